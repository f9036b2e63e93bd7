#pragma once

#include "platform/invocation.hpp"

namespace orvane::bootstrap::invoke {

// The command dispatcher: every call of a program command from a page enters
// here, on the thread that delivered it. Synchronous commands are answered
// before it returns; asynchronous ones from a task on the runtime. Answers
// false, without touching the reply, for a name that is not a command.
bool invoke_handler(platform::Invocation& call);

}  // namespace orvane::bootstrap::invoke
