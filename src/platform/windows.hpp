#pragma once

#include <filesystem>
#include <memory>

#include "platform/app.hpp"
#include "platform/app_context.hpp"
#include "platform/invocation.hpp"

namespace orvane::platform {

struct DesktopOptions {
    // The program's data folder; the web views keep their storage under it.
    std::filesystem::path data_dir;
    // Let a WebDriver session drive both windows.
    bool automation = false;
    // The program's own commands.
    InvokeHandler invoke;
};

// The application with its windows on screen: the handle every command and
// task uses, plus the event loop. Created and run on the main thread.
class DesktopApp : public AppHandle {
  public:
    // Creates the context's windows (hidden ones stay hidden) and loads their pages.
    virtual void create_windows() = 0;
    // Runs the event loop until quit(); answers the exit status.
    virtual int run() = 0;
    // Ends the event loop; callable from any thread.
    virtual void quit() = 0;
};

// The desktop implementation of this platform (GTK windows with WebKit views).
// Call from the main thread.
std::shared_ptr<DesktopApp> make_desktop_app(std::shared_ptr<const AppContext> context,
                                             DesktopOptions options, int& argc, char**& argv);

}  // namespace orvane::platform
