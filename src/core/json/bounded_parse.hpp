#pragma once

// nlohmann's own parser with the strict reader's nesting limit, for outside
// texts that are kept as nlohmann values (the update manifest, the page's
// messages, a later launch's hand-over line). Copying a value is recursive,
// so a text nested without limit (a few hundred kilobytes reach 100,000
// levels) would overflow the stack long after it was accepted; it fails here,
// before the deeper levels are built.

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/result.hpp"

namespace orvane::core::json {

// The value of `text`, or why there is none: "nested deeper than 127 levels"
// for a text past the limit, "syntax error ..." (nlohmann's own text) for
// text that is not JSON.
core::Result<nlohmann::json> parse_bounded(std::string_view text, int limit = max_depth);

}  // namespace orvane::core::json
