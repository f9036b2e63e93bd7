/*
 * Value-initialises the record, which leaves all its optionals without a value.
 */
#include "active_window/active_window.hpp"

namespace orvane::active_window {

ActiveWindowInfo read_active_window() { return {}; }

}  // namespace orvane::active_window
