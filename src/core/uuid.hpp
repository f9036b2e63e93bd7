#pragma once

#include <string>

namespace orvane::core {

// A random version-4 UUID in its 36-character lower-case hyphenated form,
// from the system's cryptographic random source.
std::string uuid_v4();

}  // namespace orvane::core
