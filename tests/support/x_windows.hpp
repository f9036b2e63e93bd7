#pragma once

// The desktop's windows found by name, through xdotool. xdotool walks the
// whole window tree, and a window that goes away during the walk (a busy
// desktop opens and closes windows all the time: menus, a compositor's
// overlay, the web view's own) ends it with an X error and no output at
// all. Such a walk is made again.

#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.hpp"

namespace orvane::testing {

struct WindowSearch {
    std::string name;  // an extended regular expression, as xdotool takes it
    bool visible_only = true;
};

inline std::vector<unsigned long> windows_named(const WindowSearch& search) {
    const std::string command = std::string("xdotool search ") +
                                (search.visible_only ? "--onlyvisible " : "") + "--name '" +
                                search.name + "' 2>&1";
    std::vector<unsigned long> ids;
    for (int walk = 0; walk < 10; ++walk) {
        const std::string out = run_command(command);
        if (out.find("X Error") != std::string::npos) continue;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                ids.push_back(std::stoul(line));
        break;
    }
    return ids;
}

// Raises the window named so, for keys that go to the focused window.
inline void activate_window_named(const std::string& name) {
    for (const unsigned long id : windows_named({name, false}))
        run_command("timeout 10 xdotool windowactivate --sync " + std::to_string(id) + " 2>&1");
}

}  // namespace orvane::testing
