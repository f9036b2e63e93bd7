// The exact compact text of every stored and exchanged record, each with all
// its optional members set and with all of them absent: the key order, which
// members are left out and which are written as null, and the number forms
// are what the files on disk and the speech service expect. Every readable
// record also reads its own text back to the same value.
#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <string>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "history/history_records.hpp"
#include "network/message_records.hpp"
#include "power_mode/power_mode_records.hpp"
#include "records/account_records.hpp"
#include "settings/settings_record.hpp"
#include "vocabulary/vocabulary_records.hpp"

namespace orvane {
namespace {

namespace json = core::json;

// Only asks whether Codec<T>::read compiles for a json::Value; the result type is not checked. A
// record whose codec has no read is treated as write-only and loses its read-back check without
// any test failing, so dropping a read by accident goes unnoticed here.
template <class T>
concept Readable = requires(const json::Value& v) {
    json::Codec<T>::read(v);
};

// Hides the record's type behind std::function, so that unrelated records can share one vector and
// one test loop.
struct Case {
    std::string name;
    // Used twice: as the text the writer must produce and as the input the reader is given.
    std::string expected;
    // Writing is deferred until the test calls this, so it runs inside the loop, under the trace
    // that names the record.
    std::function<std::string()> written;
    // Empty when the record is written only; else the read-back check's failure.
    std::function<std::string()> read_back;
};

// Builds the checks for one record while its type T is still known. After this only strings and
// callables remain, which is why the reading and comparing must be set up here and not in the test
// body.
template <class T>
Case form(std::string name, T value, std::string expected) {
    // The lambda captures value by copy because the parameter is gone once form returns. The
    // expected text is copied, not moved, since the read-back lambda below needs it too. The last
    // braces leave read_back empty, which the test takes as "nothing to read".
    Case c{std::move(name), expected, [value] { return json::write_compact(value); }, {}};
    // Must be if constexpr: for a write-only record the branch is discarded at compile time,
    // whereas a plain if would still instantiate read_text<T> and fail to compile.
    if constexpr (Readable<T>) {
        // Returns the first failure as text, or "" when all steps pass. It parses the expected
        // literal and not the writer's output, so a fault in the writer does not disturb the
        // reader's check.
        c.read_back = [value, expected]() -> std::string {
            auto read = json::read_text<T>(expected);
            // Returning here matters, as the steps below use read.value(), which has meaning only
            // after a successful read.
            if (!read.ok()) return "read failed: " + read.error();
            // Works for records without operator== too: a member lost or altered while reading
            // changes the text on the second writing.
            if (json::write_compact(read.value()) != expected) return "written again differs";
            // Comparison is added only for types that support it. It can catch a read value that
            // differs from the original although both print the same text.
            if constexpr (std::equality_comparable<T>) {
                if (!(read.value() == value)) return "read value differs";
            }
            return "";
        };
    }
    return c;
}

// Each of the four parts has content, and terms has two items so that their order is tested. The
// positional order is names, terms, corrections, abbreviations.
power_mode::SpaceVocabulary sample_space_vocabulary() {
    return {{"Ann"}, {"t1", "t2"}, {{"k8", "k8s"}}, {{"ab", "abbr"}}};
}

// The values are positional, so they must follow the member order of PowerModeSettings. Each
// string is different, so that two swapped members cannot produce the same text. The last member
// is an optional holding an empty vocabulary, which must be written as an object with four empty
// containers and not as null.
power_mode::PowerModeSettings full_power_mode_settings() {
    return {"en", false, "pcm", "hold", "mic", "p",  "m",
            "a",  "h",   "ap",  "pp",   "pt",  "ls", power_mode::SpaceVocabulary{}};
}

// Shared by the case for the settings alone and the one for a whole PowerModeConfig, where it is
// spliced in as the "settings" member. Keys stand in member order here, not alphabetically as in
// the recording context.
constexpr const char* kFullPowerModeSettings =
    R"({"asr_language":"en","auto_punctuation":false,"audio_encoding":"pcm","recording_mode":"hold",)"
    R"("input_device":"mic","preferred_ai_provider":"p","preferred_ai_model":"m","preferred_asr_provider":"a",)"
    R"("asr_hotwords":"h","asr_prompt":"ap","prompt_preset":"pp","prompt_template_id":"pt","llm_system_prompt":"ls",)"
    R"("vocabulary":{"names":[],"terms":[],"corrections":{},"abbreviations":{}}})";

// Absent settings are written as null and keep their keys, so all fourteen keys appear whether set
// or not. The session case below repeats this pattern with two of them filled.
constexpr const char* kEmptyPowerModeSettings =
    R"({"asr_language":null,"auto_punctuation":null,"audio_encoding":null,"recording_mode":null,)"
    R"("input_device":null,"preferred_ai_provider":null,"preferred_ai_model":null,"preferred_asr_provider":null,)"
    R"("asr_hotwords":null,"asr_prompt":null,"prompt_preset":null,"prompt_template_id":null,"llm_system_prompt":null,)"
    R"("vocabulary":null})";

// Builds the whole table, grouped by the file or exchange the records belong to. Most expected
// texts are raw literals joined by the compiler. Where a shared text is spliced in at run time,
// one operand must be a std::string, hence the s suffix on the PowerModeConfig literals: two
// character pointers cannot be added. A new optional member usually needs two entries here, one
// with it set and one without, because records differ in how they write absence.
std::vector<Case> cases() {
    using namespace std::string_literals;
    using history::HistoryEntry;
    using history::HistoryMetrics;
    using vocabulary::VocabularyCategory;
    using vocabulary::VocabularyEntry;
    using vocabulary::VocabularyEntryApi;
    // Used both alone and nested in the login response, which shows that the nested form equals
    // the standalone one.
    const records::UserInfo user{"u1", "a@b.c", "Ann", "pro"};
    // Only the three members without an optional are given. The unset ones are dropped from the
    // text, so the result has "term", "category" and "enabled" and no nulls.
    const VocabularyEntryApi bare_api{std::nullopt, "t",  std::nullopt, "x",
                                      std::nullopt, true, std::nullopt, std::nullopt};
    // Spliced into the two synchronisation cases, where the same entry sits in a list. It is a
    // std::string so that literals can be added on either side.
    const std::string bare_api_text = R"({"term":"t","category":"x","enabled":true})";
    // Starts from all members absent and sets two, so the session case shows set and null members
    // mixed within one object.
    power_mode::PowerModeSettings session_settings;
    session_settings.asr_language = "zh";
    session_settings.auto_punctuation = true;

    // Numbers sit at the edges of their types: 18446744073709551615 is the largest unsigned 64-bit
    // value and would lose digits if it passed through a double. Absence differs by record and
    // must be kept so: UserPreferenceResponse writes null for an unset model but
    // UserPreferenceUpdate drops the key, and VocabularyEntry does both, with a null id and no
    // "note". VocabularyBatchItem is an array, so a null must hold the place of a missing item.
    // Maps are sorted ("a" before "b" in "ai_models"), while lists keep their order ("b","a" in
    // "ai_providers").
    return {
        // history.json and the history commands.
        form("HistoryEntry full",
             HistoryEntry{"id-1", "hé \"q\"", "r\n", "Desktop", -5, 18446744073709551615ULL},
             R"({"id":"id-1","transcript":"hé \"q\"","response_text":"r\n","app_name":"Desktop",)"
             R"("timestamp":-5,"duration_seconds":18446744073709551615})"),
        form(
            "HistoryEntry absent", HistoryEntry{},
            R"({"id":"","transcript":"","response_text":"","app_name":"","timestamp":0,"duration_seconds":null})"),
        form(
            "HistoryMetrics", HistoryMetrics{1, 2, 3, 4},
            R"({"total_dictation_seconds":1,"total_characters":2,"saved_seconds":3,"average_characters_per_minute":4})"),

        // The WebSocket envelope.
        form("JsonMessage data",
             network::JsonMessage{"t", nlohmann::json::parse(R"({"b":1,"a":[null,-1.5]})")},
             R"({"type":"t","data":{"a":[null,-1.5],"b":1}})"),
        form("JsonMessage absent", network::JsonMessage{"stop_recording", std::nullopt},
             R"({"type":"stop_recording","data":null})"),

        // settings.json.
        form(
            "AppSettings full",
            settings::AppSettings{"https://x.example/", "en", "pcm", false, "hold", "Alt+Z", false,
                                  true, "mic 1", "p", "m", "a", "ja"},
            R"({"server_url":"https://x.example/","asr_language":"en","audio_encoding":"pcm",)"
            R"("auto_punctuation":false,"recording_mode":"hold","shortcut":"Alt+Z","show_in_dock":false,)"
            R"("show_text_in_floating_window":true,"input_device":"mic 1","preferred_ai_provider":"p",)"
            R"("preferred_ai_model":"m","preferred_asr_provider":"a","ui_language":"ja"})"),
        form(
            "AppSettings absent",
            settings::AppSettings{"s", "zh", "opus", true, "toggle", "Control+Space", true, false,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, "system"},
            R"({"server_url":"s","asr_language":"zh","audio_encoding":"opus","auto_punctuation":true,)"
            R"("recording_mode":"toggle","shortcut":"Control+Space","show_in_dock":true,)"
            R"("show_text_in_floating_window":false,"input_device":null,"preferred_ai_provider":null,)"
            R"("preferred_ai_model":null,"preferred_asr_provider":null,"ui_language":"system"})"),

        // power_modes.json and power_mode_session.json.
        form("AppConfig", power_mode::AppConfig{"a", "com.x", "X"},
             R"({"id":"a","bundle_identifier":"com.x","app_name":"X"})"),
        form("UrlConfig", power_mode::UrlConfig{"u", "https://e/"},
             R"({"id":"u","url":"https://e/"})"),
        form(
            "SpaceVocabulary full", sample_space_vocabulary(),
            R"({"names":["Ann"],"terms":["t1","t2"],"corrections":{"k8":"k8s"},"abbreviations":{"ab":"abbr"}})"),
        form("SpaceVocabulary empty", power_mode::SpaceVocabulary{},
             R"({"names":[],"terms":[],"corrections":{},"abbreviations":{}})"),
        form("PowerModeSettings full", full_power_mode_settings(), kFullPowerModeSettings),
        form("PowerModeSettings absent", power_mode::PowerModeSettings{}, kEmptyPowerModeSettings),
        form(
            "PowerModeConfig full",
            power_mode::PowerModeConfig{"m1",
                                        "Work",
                                        "🚀",
                                        "i",
                                        {{"a", "com.x", "X"}},
                                        {{"u", "https://e/"}},
                                        full_power_mode_settings(),
                                        false,
                                        true,
                                        -1,
                                        9223372036854775807LL},
            R"({"id":"m1","name":"Work","emoji":"🚀","icon":"i",)"
            R"("app_configs":[{"id":"a","bundle_identifier":"com.x","app_name":"X"}],)"
            R"("url_configs":[{"id":"u","url":"https://e/"}],"settings":)"s +
                kFullPowerModeSettings +
                R"(,"is_enabled":false,"is_default":true,"created_at":-1,"updated_at":9223372036854775807})"),
        form(
            "PowerModeConfig absent", power_mode::PowerModeConfig{},
            R"({"id":"","name":"","emoji":"","icon":null,"app_configs":[],"url_configs":[],"settings":)"s +
                kEmptyPowerModeSettings +
                R"(,"is_enabled":true,"is_default":false,"created_at":0,"updated_at":0})"),
        form(
            "PowerModeSession", power_mode::PowerModeSession{"m1", session_settings, 7},
            R"({"config_id":"m1","original_settings":{"asr_language":"zh","auto_punctuation":true,)"
            R"("audio_encoding":null,"recording_mode":null,"input_device":null,"preferred_ai_provider":null,)"
            R"("preferred_ai_model":null,"preferred_asr_provider":null,"asr_hotwords":null,"asr_prompt":null,)"
            R"("prompt_preset":null,"prompt_template_id":null,"llm_system_prompt":null,"vocabulary":null},)"
            R"("started_at":7})"),

        // The account side: REST bodies and token_metadata.json.
        form("UserInfo full", user,
             R"({"id":"u1","email":"a@b.c","nickname":"Ann","subscription_tier":"pro"})"),
        form("UserInfo absent", records::UserInfo{"u1", "a@b.c", std::nullopt, "free"},
             R"({"id":"u1","email":"a@b.c","nickname":null,"subscription_tier":"free"})"),
        form(
            "LoginResponse full", records::LoginResponse{"a", "r", user},
            R"({"access_token":"a","refresh_token":"r","user":{"id":"u1","email":"a@b.c","nickname":"Ann",)"
            R"("subscription_tier":"pro"}})"),
        form("LoginResponse absent", records::LoginResponse{"a", "r", std::nullopt},
             R"({"access_token":"a","refresh_token":"r","user":null})"),
        form("QuotaInfo",
             records::QuotaInfo{"free", -2147483648, 2147483647, 1, 2, 3, 4, true, "d", "m"},
             R"({"tier":"free","daily_used":-2147483648,"daily_limit":2147483647,"monthly_used":1,)"
             R"("monthly_limit":2,"daily_remaining":3,"monthly_remaining":4,"is_unlimited":true,)"
             R"("reset_daily_at":"d","reset_monthly_at":"m"})"),
        form("AvailableModelsResponse",
             records::AvailableModelsResponse{
                 "pro", {"b", "a"}, {{"b", {"m2", "m1"}}, {"a", {}}}, "b", "m2", {"w"}, "w", {"f"}},
             R"({"tier":"pro","ai_providers":["b","a"],"ai_models":{"a":[],"b":["m2","m1"]},)"
             R"("default_ai_provider":"b","default_ai_model":"m2","asr_providers":["w"],)"
             R"("default_asr_provider":"w","features":["f"]})"),
        form(
            "UserPreferenceResponse", records::UserPreferenceResponse{"p", std::nullopt, "a"},
            R"({"preferred_ai_provider":"p","preferred_ai_model":null,"preferred_asr_provider":"a"})"),
        form("UserPreferenceUpdate some", records::UserPreferenceUpdate{"p", std::nullopt, "a"},
             R"({"preferred_ai_provider":"p","preferred_asr_provider":"a"})"),
        form("UserPreferenceUpdate none", records::UserPreferenceUpdate{}, "{}"),
        form("TokenMetadata full", records::TokenMetadata{"e@x", -5},
             R"({"user_email":"e@x","expires_at":-5})"),
        form("TokenMetadata absent", records::TokenMetadata{},
             R"({"user_email":null,"expires_at":null})"),

        // vocabulary.json, vocabulary_sync.json and the synchronisation.
        form(
            "VocabularyEntry full",
            VocabularyEntry{"id1", "k8s", "Kubernetes", VocabularyCategory::Abbreviation,
                            4294967295U, 18446744073709551615ULL, "n", false, 1, 2},
            R"({"id":"id1","term":"k8s","display_as":"Kubernetes","category":"abbreviation",)"
            R"("usage_count":4294967295,"last_used_at":18446744073709551615,"note":"n","enabled":false,)"
            R"("created_at":1,"updated_at":2})"),
        form(
            "VocabularyEntry absent",
            VocabularyEntry{std::nullopt, "t", std::nullopt, VocabularyCategory::Term, 0,
                            std::nullopt, std::nullopt, true, 3, 4},
            R"({"id":null,"term":"t","category":"term","usage_count":0,"enabled":true,"created_at":3,"updated_at":4})"),
        form(
            "VocabularyEntryApi full",
            VocabularyEntryApi{"i", "t", "d", "name", "n", false, "c", "u"},
            R"({"id":"i","term":"t","display_as":"d","category":"name","note":"n","enabled":false,)"
            R"("created_at":"c","updated_at":"u"})"),
        form("VocabularyEntryApi absent", bare_api, bare_api_text),
        form("VocabularySyncRequest full", vocabulary::VocabularySyncRequest{{bare_api}, "2024"},
             R"({"local_changes":[)" + bare_api_text + R"(],"last_sync_time":"2024"})"),
        form("VocabularySyncRequest absent", vocabulary::VocabularySyncRequest{},
             R"({"local_changes":[],"last_sync_time":null})"),
        form("VocabularySyncResponse", vocabulary::VocabularySyncResponse{{bare_api}, {"d1"}, "s"},
             R"({"server_changes":[)" + bare_api_text +
                 R"(],"deleted_ids":["d1"],"sync_time":"s"})"),
        form("VocabularyBatchItem full", vocabulary::VocabularyBatchItem{"t", "name", "d", "n"},
             R"(["t","name","d","n"])"),
        form("VocabularyBatchItem absent",
             vocabulary::VocabularyBatchItem{"t", "x", std::nullopt, std::nullopt},
             R"(["t","x",null,null])"),
        form("SyncTime full", vocabulary::SyncTime{"2024-01-01T00:00:00Z"},
             R"({"last_sync_at":"2024-01-01T00:00:00Z"})"),
        form("SyncTime absent", vocabulary::SyncTime{}, R"({"last_sync_at":null})"),
    };
}

// Runs both directions for each entry of the table. A new record is covered by adding a form call
// to cases(); nothing here needs to change.
TEST(RecordForms, EveryRecordWritesItsExactTextAndReadsItBack) {
    // The vector returned by cases() is kept alive for the whole loop, so the references into it
    // stay valid.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so one wrong record does not hide the ones after it, and its
        // read-back check still runs.
        EXPECT_EQ(c.written(), c.expected);
        // Calling an empty std::function throws, so write-only records must be skipped. Comparing
        // with "" makes the failure text appear in the test output.
        if (c.read_back) EXPECT_EQ(c.read_back(), "");
    }
}

}  // namespace
}  // namespace orvane
