/*
 * The answer is stored during static initialisation, so redirecting descriptor 2 later does not
 * change it.
 */
#include "core/terminal/stderr_terminal.hpp"

#include <unistd.h>

namespace orvane::core::terminal {
namespace {

const bool started_on_terminal = ::isatty(STDERR_FILENO) == 1;

}  // namespace

bool stderr_is_terminal() { return started_on_terminal; }

}  // namespace orvane::core::terminal
