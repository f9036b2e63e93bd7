#include "bootstrap/app.hpp"

#include <cstdio>

namespace orvane::bootstrap::app {

int run(int, char**) {
    // The desktop shell is not assembled yet: there is nothing to run.
    std::fputs("orvane: the desktop shell is not available in this build\n", stderr);
    return 1;
}

}  // namespace orvane::bootstrap::app
