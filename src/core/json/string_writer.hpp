#pragma once

#include <string>
#include <string_view>

namespace orvane::core::json {

// One JSON string, quoted and escaped exactly as the compact and pretty
// writers do, for writers that produce a large document straight into a
// buffer instead of building a tree first.
void append_string(std::string& out, std::string_view s);

}  // namespace orvane::core::json
