#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/app.hpp"
#include "platform/app_context.hpp"
#include "platform/invocation.hpp"

namespace orvane::platform {

class DesktopApp;

// What happened to a window, as the window-event handler sees it.
enum class WindowEventKind {
    // The user or the window manager asks the window to close (close button,
    // Alt+F4). Unless the handler prevents it, the window is destroyed.
    CloseRequested,
    Focused,
    Unfocused,
    Destroyed,
    // The window's page has finished loading (every load, reloads included).
    PageLoaded,
};

class WindowEvent {
  public:
    explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
    WindowEventKind kind() const { return kind_; }
    // CloseRequested only: the window stays; what happens to it instead is the
    // handler's business.
    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

  private:
    WindowEventKind kind_;
    bool close_prevented_ = false;
};

// Called on the main thread for every event of every window.
using WindowEventHandler =
    std::function<void(AppHandle& app, std::string_view label, WindowEvent& event)>;

// Run once on the main thread as the event loop's first work, before any
// command or window event is handled. A failure ends the loop at once.
using SetupHook = std::function<core::Result<void>(const std::shared_ptr<DesktopApp>& app)>;

struct DesktopOptions {
    // The program's data folder; the web views keep their storage under it.
    std::filesystem::path data_dir;
    // Let a WebDriver session drive both windows.
    bool automation = false;
    // The program's own commands.
    InvokeHandler invoke;
    // Optional: the program's setup step and its window-event handler.
    SetupHook setup;
    WindowEventHandler on_window_event;
};

// The application with its windows on screen: the handle every command and
// task uses, plus the event loop. Created and run on the main thread.
class DesktopApp : public AppHandle {
  public:
    // Creates the context's windows (hidden ones stay hidden) and loads their pages.
    virtual void create_windows() = 0;
    // Runs the setup hook, then the event loop until quit(); answers the exit
    // status. When the setup hook fails, answers kSetupFailed and
    // setup_error() holds its message.
    virtual int run() = 0;
    static constexpr int kSetupFailed = -1;
    virtual std::string setup_error() const = 0;
    // Runs `work` on the main thread (at once when called there); any thread.
    virtual void run_on_main(std::function<void()> work) = 0;
    // Ends the event loop; callable from any thread.
    virtual void quit() = 0;
};

// The desktop implementation of this platform (GTK windows with WebKit views).
// Call from the main thread.
std::shared_ptr<DesktopApp> make_desktop_app(std::shared_ptr<const AppContext> context,
                                             DesktopOptions options, int& argc, char**& argv);

}  // namespace orvane::platform
