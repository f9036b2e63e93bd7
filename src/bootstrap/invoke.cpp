#include "bootstrap/invoke.hpp"

namespace orvane::bootstrap::invoke {

bool invoke_handler(platform::Invocation&) { return false; }

}  // namespace orvane::bootstrap::invoke
