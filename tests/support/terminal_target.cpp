/*
 * Starts real X11 programs (terminals, editors, browsers, a shell) as places to type into, and
 * reads back what reached them. A target is ready once its window is the active one and a key sent
 * with xdotool has been seen to arrive, because early keys can get lost. The text comes back by a
 * side channel: files the program writes into the target's folder, or a window title that carries
 * it as hex. The xdotool calls name no window, so their keys go to whichever has the focus, and
 * another window that takes it breaks the exchange.
 */
#include "support/terminal_target.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "support/line_process.hpp"

// After the standard headers: Xlib defines None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/x11_error_scope.hpp"

namespace orvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A window may go away while it is looked at: its errors are caught, not fatal.
struct Connection {
    Display* display = XOpenDisplay(nullptr);
    std::optional<orvane::platform::linux::XErrorScope> scope;
    Connection() {
        if (!display) return;
        orvane::platform::linux::XErrorScope::adopt(display);
        scope.emplace(display);
    }
    // The scope was built on this display, so it is ended before the display is closed. Without a
    // display there is no scope either, hence the early return.
    ~Connection() {
        if (!display) return;
        scope->sync();
        scope.reset();
        orvane::platform::linux::XErrorScope::forget(display);
        XCloseDisplay(display);
    }
};

// A file that does not exist yet reads as empty, which the polling loops count on: they start
// looking before the program has written anything.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
// char can hold.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Waits until the active window's class names `program` and `ready` holds.
template <class Ready>
unsigned long wait_for_active(const std::string& program, Ready ready) {
    // `program` has to be in lower case, since only the class is lowered: "xterm/XTerm" becomes
    // "xterm/xterm" and then contains "xterm". `ready` is called only while a matching window is
    // active, so it may send keys itself.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        const unsigned long window = active_window_now();
        if (window && lower(window_class(window)).find(program) != std::string::npos &&
            ready(window))
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error(program + " did not become the active window");
}

// Polls `done` every 20 ms until it holds or `timeout` has passed.
template <class Done>
bool poll_until(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once even with a zero timeout.
    // A slow `done` can overrun the limit, as it is not interrupted.
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// xterm as the tests start it (UTF-8, a font with CJK, six lines) running
// `command`.
std::vector<std::string> xterm_running(const std::vector<std::string>& command) {
    // -e has to stay last: xterm takes everything after it as the command and its arguments.
    std::vector<std::string> argv = {
        "xterm", "-u8", "-fa", "WenQuanYi Zen Hei Mono", "-fs", "11", "-geometry", "60x6", "-e"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

std::string from_hex(const std::string& hex) {
    std::string out;
    // Each pair of digits gives one byte, so "6869" becomes "hi". An odd digit at the end is
    // ignored; a pair that does not start with a hex digit makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The page reports through its title, which can be read from outside as a window property. Hex
// keeps the text free of spaces and line breaks, so it can be cut out again: "hi" in the focused
// area gives "F:6869". BrowserTarget depends on the two-character prefix and on the hex form.
const char kPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>W:</title></head>
<body><textarea id="area" rows="4" cols="40"></textarea>
<script>
const area = document.getElementById('area');
const hex = (s) => Array.from(new TextEncoder().encode(s), (b) => b.toString(16).padStart(2, '0')).join('');
// "F:" once the window has the keyboard focus, the area within it, and a
// first key (a Shift, which types nothing) has reached the page: key events
// that come before the browser is done starting are lost.
let keys_arrive = false;
const show = () => {
  const focused = keys_arrive && document.hasFocus() && document.activeElement === area;
  document.title = (focused ? 'F:' : 'W:') + hex(area.value);
};
area.addEventListener('keydown', (e) => { if (e.key === 'Shift') { keys_arrive = true; show(); } });
area.addEventListener('input', show);
area.addEventListener('focus', show);
window.addEventListener('focus', show);
area.focus();
show();
</script></body></html>
)";

const char kFirefoxSettings[] = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("trailhead.firstrun.didSeeAboutWelcome", true);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("app.update.disabledForTesting", true);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("extensions.autoDisableScopes", 15);
user_pref("browser.translations.enable", false);
)";

}  // namespace

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME. Empty when there is no
// display or neither property can be read.
std::string window_name(unsigned long window) {
    Connection x;
    if (!x.display) return {};
    const Atom net_name = XInternAtom(x.display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x.display, "UTF8_STRING", False);
    for (const Atom property : {net_name, static_cast<Atom>(XA_WM_NAME)}) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most 16384 bytes are read. A property the window
        // lacks still gives Success, but with format 0, so it is the format test that moves on to
        // the next one.
        if (XGetWindowProperty(x.display, window, property, 0, 4096, False,
                               property == net_name ? utf8 : AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 8) {
            std::string name(reinterpret_cast<const char*>(data), count);
            XFree(data);
            return name;
        }
        if (data) XFree(data);
    }
    return {};
}

// Gives "instance/Class", as in "xterm/XTerm", with a missing half left empty. A window without a
// class hint, or one already gone, gives an empty string, which matches no program in
// wait_for_active.
std::string window_class(unsigned long window) {
    Connection x;
    if (!x.display) return {};
    XClassHint hint{};
    if (!XGetClassHint(x.display, window, &hint)) return {};
    std::string both = std::string(hint.res_name ? hint.res_name : "") + "/" +
                       (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return both;
}

// Asks the window manager's property on the root window; 0 stands for no display, no such property
// or no active window.
unsigned long active_window_now() {
    Connection x;
    if (!x.display) return 0;
    const Atom property = XInternAtom(x.display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long window = 0;
    // Xlib hands back format 32 items as longs, even where a long has 64 bits, so the value is
    // read as an unsigned long and not as a 32-bit integer.
    if (XGetWindowProperty(x.display, DefaultRootWindow(x.display), property, 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        window = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return window;
}

// Expects a command that creates "ready" once it is set up and puts what it receives into "out",
// both in the target's folder. Throws when either the window or the first key takes longer than 30
// seconds.
void FileFedTarget::start(std::vector<std::string> argv, const std::string& program) {
    const auto ready = dir_.path() / "ready";
    const auto out = dir_.path() / "out";
    program_ = std::make_unique<SpawnedProgram>(std::move(argv));
    window_ =
        wait_for_active(program, [&](unsigned long) { return std::filesystem::exists(ready); });
    // Being the active window is not yet taking keys: on a busy machine the
    // first key typed into a program just started was seen lost. A space is
    // tapped (on the keymap's own keycode) until one reaches the file.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Each turn sends one space and gives it up to 3 seconds to show up, so a slow machine does
    // not pile up many of them.
    while (file_bytes(out).empty()) {
        if (Clock::now() >= deadline) throw std::runtime_error("no key reached " + program);
        std::system("xdotool key space");
        poll_until([&] { return !file_bytes(out).empty(); }, std::chrono::seconds(3));
    }
    // A space still on its way once one came.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Several probe spaces may have arrived. If two did, this is 2, and received() leaves out the
    // first two bytes from then on.
    probe_bytes_ = file_bytes(out).size();
}

std::string FileFedTarget::file(const char* name) const { return (dir_.path() / name).string(); }

std::string FileFedTarget::received() const {
    const std::string all = file_bytes(dir_.path() / "out");
    // An editor writes the file anew on each change, so it can be caught shorter than the probe;
    // that reads as nothing received, where substr would throw.
    return all.size() >= probe_bytes_ ? all.substr(probe_bytes_) : std::string();
}

bool FileFedTarget::wait_for_received(const std::string& expected,
                                      std::chrono::milliseconds timeout) const {
    // Asks for an exact match, so surplus bytes do not pass. A match seen at one poll is enough,
    // even if more text follows it.
    return poll_until([&] { return received() == expected; }, timeout);
}

TerminalTarget::TerminalTarget(Kind kind) {
    // Raw and without echo: each byte goes to the file as the terminal sent it.
    const std::string script =
        "stty raw -echo; : > '" + file("ready") + "'; exec cat > '" + file("out") + "'";
    // "ready" is created after stty, so the terminal is already raw when the probing starts.
    // --disable-server keeps xfce4-terminal from handing the window to an instance already
    // running, which this target could not end.
    if (kind == Kind::Xterm)
        start(xterm_running({"sh", "-c", script}), "xterm");
    else
        start(
            {"xfce4-terminal", "--disable-server", "--geometry", "60x6", "-x", "sh", "-c", script},
            "xfce4-terminal");
}

BrowserTarget::BrowserTarget(Browser browser) {
    const auto page = dir_.path() / "page.html";
    // The temporary stream is closed at the end of the statement, so the page is complete on disk
    // before a browser opens it.
    std::ofstream(page) << kPage;
    const auto profile = dir_.path() / "profile";
    std::filesystem::create_directories(profile);
    if (browser == Browser::Chromium) {
        // A profile folder of its own keeps Chromium from passing the page on to an instance
        // already running and exiting. --app shows the page in a window without tabs or an address
        // bar.
        program_ = std::make_unique<SpawnedProgram>(std::vector<std::string>{
            "chromium", "--no-sandbox", "--user-data-dir=" + profile.string(), "--no-first-run",
            "--no-default-browser-check", "--disable-gpu", "--password-store=basic",
            "--disable-features=Translate,MediaRouter", "--ozone-platform=x11",
            "--window-size=500,300", "--app=file://" + page.string()});
    } else {
        // A fresh profile shows first-run and update pages and asks to be
        // the default browser; these settings open the page alone.
        std::ofstream(profile / "user.js") << kFirefoxSettings;
        // env sets the variables for this browser alone and then replaces itself with it, so the
        // PID that is kept stays valid for ending it.
        program_ = std::make_unique<SpawnedProgram>(std::vector<std::string>{
            "env", "MOZ_CRASHREPORTER_DISABLE=1", "MOZ_DISABLE_AUTO_SAFE_MODE=1",
            "MOZ_ENABLE_WAYLAND=0", "GDK_BACKEND=x11", "firefox-esr", "--no-remote",
            "--new-instance", "--profile", profile.string(), "--width", "500", "--height", "300",
            "file://" + page.string()});
    }
    // The check also acts: while the browser's window is active but its title does not start with
    // "F:", it taps Shift, which the page needs to see once before it reports the focus.
    window_ = wait_for_active(browser == Browser::Chromium ? "chromium" : "firefox",
                              [](unsigned long window) {
                                  if (window_name(window).rfind("F:", 0) == 0) return true;
                                  // A Shift tap each turn until one arrives.
                                  std::system("xdotool key shift");
                                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                  return window_name(window).rfind("F:", 0) == 0;
                              });
}

std::string BrowserTarget::text() const {
    // Firefox adds " — Mozilla Firefox" to the page's title.
    const std::string name = window_name(window_);
    // Cuts from after the prefix to the first space: in "F:6869 — Mozilla Firefox" the space is at
    // 6, so 4 characters remain and give "hi". Without a space, npos - 2 is still longer than any
    // title, so the rest is taken whole. "W:" is skipped alike, so the text can be read without
    // the focus too.
    return name.size() >= 2 ? from_hex(name.substr(2, name.find(' ') - 2)) : std::string();
}

bool BrowserTarget::wait_for_text(const std::string& expected, std::chrono::milliseconds timeout) {
    return poll_until([&] { return text() == expected; }, timeout);
}

namespace {

// Adds the quotes and escapes nothing, so the path must not contain a double quote or a backslash.
std::string quoted_for_lisp(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

// Both editors run without the user's own configuration and rewrite "out" in full on each change,
// so it mirrors the buffer and is no log of keys. "ready" is written after the change hook is in
// place, so no probe goes unrecorded. gvim's -f keeps it in the foreground; otherwise it would
// detach and the PID held here would not be the editor's.
EditorTarget::EditorTarget(Kind kind) {
    const std::string ready = file("ready");
    const std::string out = file("out");
    if (kind == Kind::Emacs) {
        // The buffer, written whole after each change; "ready" once it is shown.
        const std::string init =
            "(progn (setq inhibit-startup-screen t) (switch-to-buffer (get-buffer-create "
            "\"target\")) (fundamental-mode) (add-hook 'after-change-functions (lambda (&rest _) "
            "(let ((coding-system-for-write 'utf-8-unix)) (write-region nil nil " +
            quoted_for_lisp(out) + " nil 'silent))) nil t) (write-region \"\" nil " +
            quoted_for_lisp(ready) + " nil 'silent))";
        // The hook is local to the target buffer, so text in the minibuffer does not reach the
        // file.
        start({"emacs", "-Q", "--geometry", "60x8", "--eval", init}, "emacs");
    } else {
        // Insert mode on an empty buffer, its lines written out after each
        // change; Vim's defaults, as a user without a vimrc has them.
        start({"gvim", "-f", "-u", "DEFAULTS", "-U", "NONE", "-i", "NONE", "--cmd",
               "set encoding=utf-8 noswapfile", "-c",
               "autocmd TextChangedI,TextChanged * call writefile(getline(1, '$'), '" + out +
                   "', 'b')",
               "-c", "call writefile([], '" + ready + "')", "-c", "startinsert"},
              "gvim");
    }
}

ShellTarget::ShellTarget() {
    const std::filesystem::path rc = dir_.path() / "rc";
    const std::string ready = (dir_.path() / "ready").string();
    // Control+X Control+L writes the command line to line.N (N counts the
    // asks); every command bash starts is written to "ran" first.
    std::ofstream(rc) << "PS1='$ '\n"
                      << "bind 'set enable-bracketed-paste on'\n"
                      << "asked=0\n"
                      << "show_line() { asked=$((asked + 1)); printf %s \"$READLINE_LINE\" > '"
                      << (dir_.path() / "line.").string() << "'$asked; }\n"
                      << "bind -x '\"\\C-x\\C-l\": show_line'\n"
                      << "trap 'printf \"%s\\n\" \"$BASH_COMMAND\" >> "
                      << (dir_.path() / "ran").string() << "' DEBUG\n"
                      << ": > '" << ready << "'\n";
    program_ = std::make_unique<SpawnedProgram>(xterm_running(
        {"env", "HISTFILE=/dev/null", "bash", "--noprofile", "--rcfile", rc.string(), "-i"}));
    window_ =
        wait_for_active("xterm", [&](unsigned long) { return std::filesystem::exists(ready); });
    // Keys reach bash once it answers the command line's key.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // No pause is needed here: an unanswered command_line() has already waited 3 seconds.
    while (!command_line()) {
        if (Clock::now() >= deadline) throw std::runtime_error("no key reached bash");
    }
}

// Types the bound keys and waits for the answer file. The number rises with each call, so the file
// of an earlier answer is not read again. No answer within 3 seconds gives nullopt, which differs
// from an empty command line.
std::optional<std::string> ShellTarget::command_line() {
    const std::filesystem::path answer = dir_.path() / ("line." + std::to_string(++asked_));
    std::system("xdotool key ctrl+x ctrl+l");
    const auto answer_by = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < answer_by) {
        if (std::filesystem::exists(answer)) {
            // The shell creates the file before printf fills it, so a read right away could find
            // it empty.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return file_bytes(answer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// An empty line counts as not there yet. After the timeout the last answer is returned: an empty
// string if bash answered, nullopt if it did not. The last ask can run up to about 3 seconds over.
std::optional<std::string> ShellTarget::wait_for_command_line(std::chrono::milliseconds timeout) {
    std::optional<std::string> line;
    poll_until(
        [&] {
            line = command_line();
            return line && !line->empty();
        },
        timeout);
    return line;
}

// Empty as long as the file does not exist; otherwise the commands in the order bash started them.
std::string ShellTarget::commands_run() const { return file_bytes(dir_.path() / "ran"); }

std::optional<std::string> read_primary_text() { return read_selection_text("primary"); }

// For messages: printable ASCII stays and other bytes become \x and two digits, so the bytes of
// "é" show as \xc3\xa9. A backslash in the input is not escaped, so the result cannot be turned
// back reliably.
std::string shown_bytes(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace orvane::testing
