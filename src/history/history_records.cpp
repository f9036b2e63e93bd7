#include "history/history_records.hpp"

namespace orvane::core::json {

history::HistoryEntry Codec<history::HistoryEntry>::read(const Value& v) {
    history::HistoryEntry e;
    read_struct(v, "HistoryEntry",
                {
                    required("id", e.id),
                    required("transcript", e.transcript),
                    required("response_text", e.response_text),
                    required("app_name", e.app_name),
                    required("timestamp", e.timestamp),
                    optional("duration_seconds", e.duration_seconds),
                });
    return e;
}

nlohmann::ordered_json Codec<history::HistoryEntry>::write(const history::HistoryEntry& e) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = e.id;
    j["transcript"] = e.transcript;
    j["response_text"] = e.response_text;
    j["app_name"] = e.app_name;
    j["timestamp"] = e.timestamp;
    j["duration_seconds"] = e.duration_seconds ? nlohmann::ordered_json(*e.duration_seconds)
                                               : nlohmann::ordered_json(nullptr);
    return j;
}

history::HistoryMetrics Codec<history::HistoryMetrics>::read(const Value& v) {
    history::HistoryMetrics m;
    read_struct(v, "HistoryMetrics",
                {
                    required("total_dictation_seconds", m.total_dictation_seconds),
                    required("total_characters", m.total_characters),
                    required("saved_seconds", m.saved_seconds),
                    required("average_characters_per_minute", m.average_characters_per_minute),
                });
    return m;
}

nlohmann::ordered_json Codec<history::HistoryMetrics>::write(const history::HistoryMetrics& m) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["total_dictation_seconds"] = m.total_dictation_seconds;
    j["total_characters"] = m.total_characters;
    j["saved_seconds"] = m.saved_seconds;
    j["average_characters_per_minute"] = m.average_characters_per_minute;
    return j;
}

}  // namespace orvane::core::json
