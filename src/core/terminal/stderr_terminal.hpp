#pragma once

namespace orvane::core::terminal {

// Whether the program's standard error was a terminal when it started. Read
// once before main: while the web processes start, standard error is a pipe
// that passes their lines on, and a check made then would say no.
bool stderr_is_terminal();

}  // namespace orvane::core::terminal
