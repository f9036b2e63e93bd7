#include "platform/linux/clipboard_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/x11_client.hpp"
#include "platform/linux/x11_error_scope.hpp"

namespace orvane::platform::linux {

namespace {

using Clock = std::chrono::steady_clock;

// A requestor that stops taking chunks of a large text is dropped after this.
constexpr std::chrono::seconds kIncrementalStall{5};

std::string latin1_to_utf8(const unsigned char* data, unsigned long length) {
    std::string out;
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char c = data[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

class X11Clipboard::Worker {
  public:
    Worker(Display* display, ClipboardTiming timing);
    ~Worker();

    // Runs `job` on the worker thread and waits for its answer.
    template <class T>
    T call(std::function<T()> job) {
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
        auto answer = task->get_future();
        post([task] { (*task)(); });
        return answer.get();
    }

    std::optional<PasteTicket> take(std::string text);
    void mark_before_keys(PasteTicket ticket, unsigned long target);
    void arm_restore(PasteTicket ticket, bool keys_sent);
    void hand_over(Clock::duration bound);

  private:
    struct Owned {
        std::string text;
        Time since = CurrentTime;
        std::uint64_t generation = 0;
    };
    // The previous text of one paste, waiting to come back.
    struct Restore {
        std::uint64_t generation = 0;
        std::optional<std::string> saved;
        bool armed = false;
        // From Control+V on, a fetch by a window of the target's client ends
        // the wait; 0 when the focused window was not known (any fetch does).
        bool keys_out = false;
        unsigned long target = 0;
        bool target_fetched = false;
        Clock::time_point deadline;
    };
    // A large text handed over in chunks (the INCR protocol).
    struct Outgoing {
        Window requestor = None;
        Atom property = None;
        Atom type = None;
        std::string data;
        std::size_t offset = 0;
        std::uint64_t generation = 0;
        bool finished_data = false;
        Clock::time_point stall_deadline;
    };

    void post(std::function<void()> job);
    void run();
    void handle(const XEvent& event);
    // Handles events until one satisfies `wanted` (copied to `out`) or the
    // deadline passes.
    bool pump_until(Clock::time_point deadline, const std::function<bool(const XEvent&)>& wanted,
                    XEvent& out);
    void handle_queued_events();
    // Until the armed paste's target has fetched its text, or its fallback.
    void wait_for_fetch();

    std::optional<std::string> read_owner_text(Clock::time_point deadline);
    std::optional<std::string> read_property(Clock::time_point deadline);
    std::optional<Time> server_time();

    void serve(const XSelectionRequestEvent& request);
    // Puts the text in `target`'s form on the requestor's property; false
    // when there is no such form (or it would need chunks and may not).
    bool convert(Window requestor, Atom target, Atom property, bool incremental);
    bool convert_multiple(Window requestor, Atom property);
    void send_chunk(Outgoing& out);
    void on_property(const XPropertyEvent& event);
    void count_fetch(std::uint64_t generation, Window requestor);
    void check_restore();
    void restore_now(Restore restore);

    Display* display_;
    ClipboardTiming timing_;
    Window window_ = None;
    Atom clipboard_, targets_, timestamp_, multiple_, utf8_, text_, text_plain_utf8_, incr_,
        read_property_, stamp_property_, manager_, save_targets_, save_property_;
    std::size_t chunk_bytes_;
    int wake_fd_;

    std::optional<Owned> owned_;
    std::optional<Restore> restore_;
    std::vector<Outgoing> outgoing_;
    std::uint64_t generations_ = 0;

    std::mutex jobs_mutex_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

X11Clipboard::Worker::Worker(Display* display, ClipboardTiming timing)
    : display_(display), timing_(timing), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
    multiple_ = XInternAtom(display_, "MULTIPLE", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_ = XInternAtom(display_, "TEXT", False);
    text_plain_utf8_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    incr_ = XInternAtom(display_, "INCR", False);
    read_property_ = XInternAtom(display_, "ORVANE_CLIPBOARD_READ", False);
    stamp_property_ = XInternAtom(display_, "ORVANE_TIMESTAMP", False);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    save_targets_ = XInternAtom(display_, "SAVE_TARGETS", False);
    save_property_ = XInternAtom(display_, "ORVANE_CLIPBOARD_SAVED", False);
    long max_request = XExtendedMaxRequestSize(display_);
    if (max_request == 0) max_request = XMaxRequestSize(display_);
    // Request sizes count 4-byte units; leave room for the request header.
    chunk_bytes_ = static_cast<std::size_t>(max_request) * 4 - 1024;
    if (chunk_bytes_ > 256 * 1024) chunk_bytes_ = 256 * 1024;
    XFlush(display_);
    thread_ = std::thread([this] { run(); });
}

X11Clipboard::Worker::~Worker() {
    post([this] { stopping_ = true; });
    thread_.join();
    if (wake_fd_ >= 0) close(wake_fd_);
    XDestroyWindow(display_, window_);
    XErrorScope::forget(display_);
    XCloseDisplay(display_);
}

void X11Clipboard::Worker::post(std::function<void()> job) {
    {
        std::lock_guard lock(jobs_mutex_);
        jobs_.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

void X11Clipboard::Worker::run() {
    const int x_fd = ConnectionNumber(display_);
    while (!stopping_) {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(jobs_mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) {
            XErrorScope scope(display_);
            job();
        }
        handle_queued_events();
        check_restore();
        if (stopping_) break;

        int timeout_ms = -1;
        const auto now = Clock::now();
        auto consider = [&](Clock::time_point when) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
            const int bounded = ms < 0 ? 0 : static_cast<int>(ms > INT_MAX ? INT_MAX : ms);
            if (timeout_ms < 0 || bounded < timeout_ms) timeout_ms = bounded;
        };
        if (restore_ && restore_->armed) consider(restore_->deadline);
        for (const auto& out : outgoing_) consider(out.stall_deadline);
        XFlush(display_);
        if (XPending(display_) > 0) continue;
        pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        poll(fds, 2, timeout_ms);
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read_bytes = read(wake_fd_, &count, sizeof count);
        }
    }
}

void X11Clipboard::Worker::handle_queued_events() {
    XErrorScope scope(display_);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
    const auto now = Clock::now();
    std::erase_if(outgoing_, [&](const Outgoing& out) { return now >= out.stall_deadline; });
}

bool X11Clipboard::Worker::pump_until(Clock::time_point deadline,
                                      const std::function<bool(const XEvent&)>& wanted,
                                      XEvent& out) {
    const int x_fd = ConnectionNumber(display_);
    while (true) {
        while (XPending(display_) > 0) {
            XNextEvent(display_, &out);
            if (wanted(out)) return true;
            handle(out);
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd = {x_fd, POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

void X11Clipboard::Worker::handle(const XEvent& event) {
    switch (event.type) {
        case SelectionRequest:
            serve(event.xselectionrequest);
            break;
        case SelectionClear:
            // Someone else copied: what they copied stays; nothing is put back over it.
            if (event.xselectionclear.selection == clipboard_ && owned_) {
                owned_.reset();
                restore_.reset();
            }
            break;
        case PropertyNotify:
            on_property(event.xproperty);
            break;
        default:
            break;
    }
}

std::optional<Time> X11Clipboard::Worker::server_time() {
    // A zero-length append changes nothing but brings a PropertyNotify that
    // carries the server's time.
    XChangeProperty(display_, window_, stamp_property_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    auto is_stamp = [this](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == stamp_property_;
    };
    if (!pump_until(Clock::now() + std::chrono::seconds(1), is_stamp, event)) return std::nullopt;
    return event.xproperty.time;
}

std::optional<PasteTicket> X11Clipboard::Worker::take(std::string text) {
    // A SelectionClear already on its way tells us we no longer own it.
    XSync(display_, False);
    handle_queued_events();

    // Control+V of the paste before this one may not have been served yet:
    // replacing the text now would hand that target this paste's text.
    wait_for_fetch();

    std::optional<std::string> saved;
    if (restore_) {
        // A paste moments ago has not put the user's text back yet: that text,
        // not the one we pasted, is what comes back after this paste.
        saved = restore_->saved;
    } else if (owned_) {
        saved = owned_->text;
    } else {
        saved = read_owner_text(Clock::now() + timing_.read_bound);
    }

    const std::optional<Time> now = server_time();
    if (!now) return std::nullopt;
    XSetSelectionOwner(display_, clipboard_, window_, *now);
    if (XGetSelectionOwner(display_, clipboard_) != window_) return std::nullopt;
    owned_ = Owned{std::move(text), *now, ++generations_};
    restore_.emplace();
    restore_->generation = owned_->generation;
    restore_->saved = std::move(saved);
    return PasteTicket{owned_->generation};
}

void X11Clipboard::Worker::wait_for_fetch() {
    const int x_fd = ConnectionNumber(display_);
    while (restore_ && restore_->armed && !restore_->target_fetched) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
        if (!restore_ || restore_->target_fetched) return;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(restore_->deadline - Clock::now()).count();
        if (left <= 0) return;
        pollfd fd = {x_fd, POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

void X11Clipboard::Worker::mark_before_keys(PasteTicket ticket, unsigned long target) {
    if (!restore_ || restore_->generation != ticket.generation) return;
    restore_->keys_out = true;
    restore_->target = target;
}

void X11Clipboard::Worker::arm_restore(PasteTicket ticket, bool keys_sent) {
    if (!restore_ || restore_->generation != ticket.generation) return;
    if (!restore_->saved) {
        // The clipboard held no text (an image, say): the pasted text stays.
        restore_.reset();
        return;
    }
    restore_->armed = true;
    // No keys went out, so no one will fetch: put the text back at once.
    restore_->deadline = keys_sent ? Clock::now() + timing_.restore_fallback : Clock::now();
}

void X11Clipboard::Worker::check_restore() {
    if (!restore_ || !restore_->armed) return;
    if (restore_->target_fetched || Clock::now() >= restore_->deadline) {
        Restore restore = std::move(*restore_);
        restore_.reset();
        restore_now(std::move(restore));
    }
}

void X11Clipboard::Worker::restore_now(Restore restore) {
    XSync(display_, False);
    handle_queued_events();
    if (!owned_ || owned_->generation != restore.generation) return;
    // Reclaiming with the time we took it at is refused by the server when
    // anyone has taken the clipboard since, so a copy made in this instant
    // is never overwritten either.
    XSetSelectionOwner(display_, clipboard_, window_, owned_->since);
    if (XGetSelectionOwner(display_, clipboard_) != window_) {
        owned_.reset();
        return;
    }
    owned_->text = std::move(*restore.saved);
    owned_->generation = ++generations_;
}

std::optional<std::string> X11Clipboard::Worker::read_owner_text(Clock::time_point deadline) {
    if (XGetSelectionOwner(display_, clipboard_) == None) return std::nullopt;
    for (const Atom target : {utf8_, static_cast<Atom>(XA_STRING)}) {
        XDeleteProperty(display_, window_, read_property_);
        XConvertSelection(display_, clipboard_, target, read_property_, window_, CurrentTime);
        XEvent event;
        auto is_answer = [this, target](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                   e.xselection.selection == clipboard_ && e.xselection.target == target;
        };
        if (!pump_until(deadline, is_answer, event)) return std::nullopt;
        if (event.xselection.property == None) continue;  // refused: try the next form
        return read_property(deadline);
    }
    return std::nullopt;
}

std::optional<std::string> X11Clipboard::Worker::read_property(Clock::time_point deadline) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    auto fetch = [&] {
        data = nullptr;
        return XGetWindowProperty(display_, window_, read_property_, 0, LONG_MAX / 4, True,
                                  AnyPropertyType, &type, &format, &count, &after,
                                  &data) == Success;
    };
    auto append = [&](std::string& out) {
        if (format == 8 && data) {
            if (type == XA_STRING) {
                out += latin1_to_utf8(data, count);
            } else {
                out.append(reinterpret_cast<const char*>(data), count);
            }
        }
        if (data) XFree(data);
    };
    if (!fetch()) return std::nullopt;
    std::string text;
    if (type != incr_) {
        append(text);
        return text;
    }
    if (data) XFree(data);
    // Reading (and so deleting) the INCR property asks for the first chunk;
    // a chunk of length zero ends the text.
    auto is_chunk = [this](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == read_property_ && e.xproperty.state == PropertyNewValue;
    };
    while (true) {
        XEvent event;
        if (!pump_until(deadline, is_chunk, event)) return std::nullopt;
        if (!fetch()) return std::nullopt;
        if (count == 0) {
            if (data) XFree(data);
            return text;
        }
        append(text);
    }
}

void X11Clipboard::Worker::serve(const XSelectionRequestEvent& request) {
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.display = request.display;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    // Clients of the oldest conventions name no property: use the target.
    const Atom property = request.property == None ? request.target : request.property;
    answer.property = None;

    const bool ours = request.selection == clipboard_ && owned_ &&
                      (request.time == CurrentTime || request.time >= owned_->since);
    if (ours && request.target == multiple_ && request.property != None) {
        if (convert_multiple(request.requestor, request.property)) answer.property = property;
    } else if (ours && convert(request.requestor, request.target, property, true)) {
        answer.property = property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
}

bool X11Clipboard::Worker::convert(Window requestor, Atom target, Atom property, bool incremental) {
    if (target == targets_) {
        const Atom offered[] = {targets_, timestamp_, multiple_, utf8_, text_, text_plain_utf8_};
        XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 6);
        return true;
    }
    if (target == timestamp_) {
        const long since = static_cast<long>(owned_->since);
        XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&since), 1);
        return true;
    }
    if (target != utf8_ && target != text_ && target != text_plain_utf8_) return false;
    const Atom type = target == text_plain_utf8_ ? text_plain_utf8_ : utf8_;
    const std::string& text = owned_->text;
    if (text.size() <= chunk_bytes_) {
        XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        count_fetch(owned_->generation, requestor);
        return true;
    }
    if (!incremental) return false;
    const long size = static_cast<long>(text.size());
    XSelectInput(display_, requestor, PropertyChangeMask);
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    outgoing_.push_back(Outgoing{requestor, property, type, text, 0, owned_->generation, false,
                                 Clock::now() + kIncrementalStall});
    return true;
}

bool X11Clipboard::Worker::convert_multiple(Window requestor, Atom property) {
    // The requestor's property lists (target, property) pairs; each is
    // converted in turn, and a pair that could not be is answered with None
    // in place of its property. Clipboard managers save a text this way.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, requestor, property, 0, LONG_MAX / 4, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success ||
        !data || format != 32) {
        if (data) XFree(data);
        return false;
    }
    // Format 32 data arrives as longs, whatever their width.
    std::vector<Atom> pairs(reinterpret_cast<const unsigned long*>(data),
                            reinterpret_cast<const unsigned long*>(data) + count);
    XFree(data);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i + 1] == None || pairs[i] == multiple_ ||
            !convert(requestor, pairs[i], pairs[i + 1], false))
            pairs[i + 1] = None;
    }
    XChangeProperty(display_, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    return true;
}

void X11Clipboard::Worker::on_property(const XPropertyEvent& event) {
    if (event.state != PropertyDelete) return;
    for (auto it = outgoing_.begin(); it != outgoing_.end(); ++it) {
        if (it->requestor != event.window || it->property != event.atom) continue;
        if (it->finished_data) {
            // The empty chunk that ends the text has been sent before: done.
            outgoing_.erase(it);
            return;
        }
        send_chunk(*it);
        return;
    }
}

void X11Clipboard::Worker::send_chunk(Outgoing& out) {
    const std::size_t length = std::min(chunk_bytes_, out.data.size() - out.offset);
    XChangeProperty(display_, out.requestor, out.property, out.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(out.data.data() + out.offset),
                    static_cast<int>(length));
    out.offset += length;
    out.stall_deadline = Clock::now() + kIncrementalStall;
    if (length == 0) {
        out.finished_data = true;
        count_fetch(out.generation, out.requestor);
    }
}

void X11Clipboard::Worker::count_fetch(std::uint64_t generation, Window requestor) {
    // A clipboard watcher fetches every new text at once, often before the
    // target does: putting the user's text back after its fetch would hand
    // the target the old text.
    if (!restore_ || restore_->generation != generation || !restore_->keys_out) return;
    if (restore_->target == 0 || same_client(display_, requestor, restore_->target))
        restore_->target_fetched = true;
}

void X11Clipboard::Worker::hand_over(Clock::duration bound) {
    XSync(display_, False);
    handle_queued_events();
    // A paste still in flight gets its fetch first (within its fallback),
    // then the user's text comes back: that is the text worth keeping.
    wait_for_fetch();
    if (restore_ && restore_->armed) {
        Restore restore = std::move(*restore_);
        restore_.reset();
        restore_now(std::move(restore));
    }
    // Once we are gone the clipboard has no owner; a clipboard manager keeps
    // its text when asked while we still own it. Without one there is
    // nothing to wait for.
    if (!owned_ || XGetSelectionOwner(display_, manager_) == None) return;
    XConvertSelection(display_, manager_, save_targets_, save_property_, window_, CurrentTime);
    XEvent event;
    auto is_answer = [this](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == manager_;
    };
    // Its requests for our text are served while we wait.
    pump_until(Clock::now() + bound, is_answer, event);
}

// ---------------------------------------------------------------------------

std::unique_ptr<X11Clipboard> X11Clipboard::open(ClipboardTiming timing) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    XErrorScope::adopt(display);
    return std::unique_ptr<X11Clipboard>(
        new X11Clipboard(std::make_unique<Worker>(display, timing)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}
X11Clipboard::~X11Clipboard() = default;

std::optional<PasteTicket> X11Clipboard::take_for_paste(std::string text) {
    return worker_->call<std::optional<PasteTicket>>(
        [this, &text] { return worker_->take(std::move(text)); });
}

void X11Clipboard::before_keys(PasteTicket ticket, unsigned long target) {
    worker_->call<void>([this, ticket, target] { worker_->mark_before_keys(ticket, target); });
}

void X11Clipboard::hand_over_for_exit(std::chrono::milliseconds bound) {
    worker_->call<void>([this, bound] { worker_->hand_over(bound); });
}

void X11Clipboard::after_keys(PasteTicket ticket, bool keys_sent) {
    worker_->call<void>([this, ticket, keys_sent] { worker_->arm_restore(ticket, keys_sent); });
}

}  // namespace orvane::platform::linux
