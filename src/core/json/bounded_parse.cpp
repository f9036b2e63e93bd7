#include "core/json/bounded_parse.hpp"

#include <fmt/format.h>

namespace orvane::core::json {

namespace {

struct TooDeep {};

}  // namespace

core::Result<nlohmann::json> parse_bounded(std::string_view text, int limit) {
    // The callback sees each array and object as it opens, with the number of
    // containers around it: the outermost one opens at 0.
    const nlohmann::json::parser_callback_t guard =
        [limit](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= limit)
                throw TooDeep{};
            return true;
        };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), guard);
    } catch (const TooDeep&) {
        return core::fail(fmt::format("nested deeper than {} levels", limit));
    } catch (const nlohmann::json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        std::string message = e.what();
        if (const auto end = message.find("] ");
            message.starts_with("[json.exception.") && end != std::string::npos)
            message.erase(0, end + 2);
        return core::fail(std::move(message));
    }
}

}  // namespace orvane::core::json
