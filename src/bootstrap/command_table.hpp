#pragma once

#include <span>
#include <string_view>

#include "bootstrap/invoke_bodies.hpp"

namespace orvane::bootstrap::invoke {

// sync: answered on the delivering thread before the dispatcher returns.
// async: a detached task on the runtime takes the arguments and answers.
enum class Mode { Sync, Async };

using SyncBody = void (*)(const Call&);
using AsyncBody = bodies::Async (*)(const Call&);

// One of the program's commands. A row without a body is a command whose
// body is not part of this build yet: its name is answered like an unknown
// one until the body is added to its row.
struct CommandRow {
    std::string_view name;
    Mode mode;
    SyncBody sync = nullptr;
    AsyncBody async = nullptr;

    bool wired() const { return mode == Mode::Sync ? sync != nullptr : async != nullptr; }
};

// Every command name, in the order of the command areas.
std::span<const CommandRow> command_table();

// The row whose name equals `name` byte for byte, or null. Allocates nothing.
const CommandRow* find_command(std::string_view name);

}  // namespace orvane::bootstrap::invoke
