#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// Read-only looks at the X server: windows, their properties and the focus.
class X11Probe {
  public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool open() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    // Managed client windows (the window manager's client list).
    std::vector<Window> clients();
    std::optional<Window> client_titled(const std::string& title);
    std::string title(Window w);
    std::vector<std::string> net_wm_state(Window w);
    std::optional<Window> active_window();
    Window input_focus();
    bool viewable(Window w);
    // Inner size of the client window.
    std::pair<int, int> size(Window w);
    // Minimum and maximum size hints; 0 when absent.
    std::pair<int, int> min_size(Window w);
    std::pair<int, int> max_size(Window w);
    // WM_HINTS input field; nullopt when the hint is absent.
    std::optional<bool> accepts_input(Window w);
    // _MOTIF_WM_HINTS decorations; nullopt when absent.
    std::optional<long> motif_decorations(Window w);
    int depth(Window w);
    // _NET_WM_DESKTOP; 0xFFFFFFFF = every workspace.
    std::optional<unsigned long> desktop(Window w);

  private:
    std::vector<unsigned long> cardinals(Window w, const char* property, Atom type);
    Display* display_ = nullptr;
};

}  // namespace orvane::testing
