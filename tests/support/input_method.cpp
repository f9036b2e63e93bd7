#include "support/input_method.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

// After the standard headers: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

namespace orvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The first line a command prints; empty when it fails.
std::string first_line(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 256> buffer{};
        if (std::fgets(buffer.data(), buffer.size(), pipe)) out = buffer.data();
        if (pclose(pipe) != 0) out.clear();
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

template <class Ready>
void wait_until(Ready ready, const std::string& what) {
    // An input method daemon starts in seconds on a busy machine.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (Clock::now() >= deadline) throw std::runtime_error(what);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool xim_server_owned(const std::string& name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom server = XInternAtom(display, ("@server=" + name).c_str(), True);
    const bool owned = server != None && XGetSelectionOwner(display, server) != None;
    XCloseDisplay(display);
    return owned;
}

// pinyin after the keyboard in fcitx5's one group; Control+Space switches.
void write_fcitx5_profile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (!config) throw std::runtime_error("no XDG_CONFIG_HOME: not on a test desktop");
    const std::filesystem::path dir = std::filesystem::path(config) / "fcitx5";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "profile") << "[Groups/0]\nName=Default\nDefault Layout=us\n"
                                      "DefaultIM=pinyin\n\n"
                                      "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                                      "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                                      "[GroupOrder]\n0=Default\n";
}

}  // namespace

InputMethod::InputMethod(Kind kind) : kind_(kind) {
    const char* module = kind == Kind::Fcitx5 ? "fcitx" : "ibus";
    setenv("GTK_IM_MODULE", module, 1);
    setenv("QT_IM_MODULE", module, 1);
    setenv("XMODIFIERS", (std::string("@im=") + module).c_str(), 1);
    if (kind == Kind::Fcitx5) {
        write_fcitx5_profile();
        daemon_ = std::make_unique<SpawnedProgram>(std::vector<std::string>{"fcitx5", "--replace"});
        wait_until([] { return xim_server_owned("fcitx") && !first_line("fcitx5-remote").empty(); },
                   "fcitx5 did not start");
    } else {
        daemon_ = std::make_unique<SpawnedProgram>(
            std::vector<std::string>{"ibus-daemon", "--xim", "--panel=disable", "--replace"});
        wait_until([] { return xim_server_owned("ibus") && !first_line("ibus address").empty(); },
                   "ibus did not start");
        // One engine for every window: libpinyin, which starts in Chinese mode.
        // (Its exit status says nothing: it fails while it takes the engine.)
        wait_until(
            [] {
                if (first_line("ibus engine") == "libpinyin") return true;
                std::system("ibus engine libpinyin >/dev/null 2>&1");
                return false;
            },
            "ibus did not take libpinyin");
    }
}

InputMethod::~InputMethod() {
    // ibus' X11 part ends with its daemon; the server's name goes with it.
    daemon_.reset();
    const std::string server = kind_ == Kind::Fcitx5 ? "fcitx" : "ibus";
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (xim_server_owned(server) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    unsetenv("GTK_IM_MODULE");
    unsetenv("QT_IM_MODULE");
    unsetenv("XMODIFIERS");
}

void InputMethod::switch_on() {
    if (kind_ == Kind::Fcitx5) {
        // 2: active for the focused window.
        wait_until(
            [] {
                if (first_line("fcitx5-remote") == "2") return true;
                std::system("fcitx5-remote -o >/dev/null 2>&1");
                return false;
            },
            "fcitx5 did not switch on");
    } else {
        wait_until([] { return first_line("ibus engine") == "libpinyin"; },
                   "ibus did not switch libpinyin on");
    }
}

}  // namespace orvane::testing
