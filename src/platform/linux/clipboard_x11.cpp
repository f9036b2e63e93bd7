#include "platform/linux/clipboard_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <functional>
#include <vector>

#include "platform/linux/clipboard_restore.hpp"
#include "platform/linux/clipboard_text_forms.hpp"
#include "platform/linux/selection_server_x11.hpp"
#include "platform/linux/x11_client.hpp"
#include "platform/linux/x11_error_scope.hpp"
#include "platform/linux/x11_worker.hpp"

namespace orvane::platform::linux {

namespace {

using Clock = std::chrono::steady_clock;

// How long a caller waits for the worker beyond the waits of the job itself:
// a stuck X connection must not hold the inserter up for good.
constexpr std::chrono::milliseconds kCallBound{5000};

constexpr Selection kSelections[] = {Selection::Clipboard, Selection::Primary};
int index(Selection s) { return static_cast<int>(s); }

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
    Worker(std::unique_ptr<X11Worker> x11, ClipboardTiming timing);
    ~Worker();

    // Runs `job` on the worker thread and waits for its answer, at most
    // `bound`: nothing when the worker did not answer in time. The job owns
    // all it uses, so a late one harms no caller.
    template <class T>
    std::optional<T> call(std::function<T()> job, std::chrono::milliseconds bound) {
        return x11_->call<T>(
            [job = std::move(job), display = display_] {
                XErrorScope scope(display);
                return job();
            },
            bound);
    }

    std::optional<PasteTicket> take(std::string text, bool with_primary);
    void mark_before_keys(PasteTicket ticket, unsigned long target);
    void arm_restore(PasteTicket ticket, bool keys_sent);
    void hand_over(Clock::duration bound);
    // The longest a paste's restore can wait for its target.
    std::chrono::milliseconds restore_wait() const {
        return timing_.restore_fallback + timing_.fetch_hold;
    }

  private:
    void handle(const XEvent& event);
    // The worker's turn: drops stalled transfers, puts a due paste's texts
    // back, and names the next wake-up.
    std::optional<Clock::time_point> turn();
    // Handles events until one satisfies `wanted` (copied to `out`) or the
    // deadline passes.
    bool pump_until(Clock::time_point deadline, const std::function<bool(const XEvent&)>& wanted,
                    XEvent& out);
    void handle_queued_events();
    // Until the armed paste's target has fetched its text, or its fallback.
    void wait_for_fetch();

    Atom atom(Selection s) const { return s == Selection::Clipboard ? clipboard_ : XA_PRIMARY; }
    std::optional<Selection> selection_of(Atom a) const;
    // The owner's text: the text forms its TARGETS names, else (it refused
    // TARGETS) UTF8_STRING, then STRING. None when it offers no text, hands
    // over something that is no text, or does not answer in time.
    std::optional<std::string> read_owner_text(Atom selection, Clock::time_point deadline);
    // Asks the owner for `target` on our read property: false when no answer
    // came in time, else `refused` tells whether it gave none.
    bool ask_owner(Atom selection, Atom target, Clock::time_point deadline, bool& refused);
    // The name of an answer's type among the text types we know; empty for
    // any other (no need to ask the server).
    std::string_view type_name(Atom type) const;
    // The atoms of a TARGETS answer on our read property, by name.
    std::optional<std::vector<std::string>> read_atom_names();
    // The owner's TIMESTAMP (the time it took the selection); 0 when it gave none.
    ServerTime read_owner_time(Atom selection, Clock::time_point deadline);
    // An answer's bytes and type (None when it mixed types or formats).
    struct Answer {
        Atom type = None;
        std::string bytes;
    };
    std::optional<Answer> read_property(Clock::time_point deadline);
    std::optional<Time> server_time();
    bool own(Selection s, Time time);

    // A request for a selection: answered with our text while we own it.
    void serve(const XSelectionRequestEvent& request);
    void count_fetch(std::uint64_t generation, Window requestor);
    void check_restore();
    // Carries out the pending paste's restore, selection by selection.
    void restore_now();

    Display* display_;
    ClipboardTiming timing_;
    Window window_ = None;
    Atom clipboard_, targets_, timestamp_, utf8_, text_plain_utf8_, incr_, read_property_,
        stamp_property_, manager_, save_targets_, save_property_;

    std::optional<ServedText> owned_[2];  // by Selection
    std::optional<SelectionServer> server_;
    // The paste whose texts are to come back, and the window it went to.
    std::optional<PasteRestore> restore_;
    std::uint64_t restore_generation_ = 0;
    unsigned long restore_target_ = 0;
    std::uint64_t generations_ = 0;

    std::unique_ptr<X11Worker> x11_;
};

X11Clipboard::Worker::Worker(std::unique_ptr<X11Worker> x11, ClipboardTiming timing)
    : display_(x11->display()), timing_(timing), x11_(std::move(x11)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_plain_utf8_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    incr_ = XInternAtom(display_, "INCR", False);
    read_property_ = XInternAtom(display_, "ORVANE_CLIPBOARD_READ", False);
    stamp_property_ = XInternAtom(display_, "ORVANE_TIMESTAMP", False);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    save_targets_ = XInternAtom(display_, "SAVE_TARGETS", False);
    save_property_ = XInternAtom(display_, "ORVANE_CLIPBOARD_SAVED", False);
    server_.emplace(display_, [this](std::uint64_t generation, Window requestor) {
        count_fetch(generation, requestor);
    });
    // A request of ours that fails (a requestor's window gone) is caught
    // here, not fatal.
    x11_->start({.on_event =
                     [this](XEvent& event) {
                         XErrorScope scope(display_);
                         handle(event);
                     },
                 .on_turn =
                     [this] {
                         XErrorScope scope(display_);
                         return turn();
                     },
                 .on_stop = [this] { XDestroyWindow(display_, window_); }});
}

X11Clipboard::Worker::~Worker() {
    // Stops the thread (its last turn destroys our window) while the fields
    // its hooks use, this pointer among them, are still here; a turn under
    // way at the stop still reaches the worker through it.
    x11_->stop();
    x11_.reset();
}

std::optional<Clock::time_point> X11Clipboard::Worker::turn() {
    std::optional<Clock::time_point> next = server_->drop_stalled(Clock::now());
    check_restore();
    if (restore_ && restore_->deadline() && (!next || *restore_->deadline() < *next))
        next = *restore_->deadline();
    return next;
}

void X11Clipboard::Worker::handle_queued_events() {
    XErrorScope scope(display_);
    x11_->handle_pending_events();
    server_->drop_stalled(Clock::now());
}

bool X11Clipboard::Worker::pump_until(Clock::time_point deadline,
                                      const std::function<bool(const XEvent&)>& wanted,
                                      XEvent& out) {
    return x11_->pump_until(deadline, wanted, out);
}

void X11Clipboard::Worker::handle(const XEvent& event) {
    switch (event.type) {
        case SelectionRequest:
            serve(event.xselectionrequest);
            break;
        case SelectionClear:
            // Someone else owns it now: a copy of the user's, or a clipboard
            // manager with a copy of ours. The restore tells them apart.
            if (const auto s = selection_of(event.xselectionclear.selection);
                s && owned_[index(*s)]) {
                owned_[index(*s)].reset();
                if (restore_) restore_->lost(*s, event.xselectionclear.time);
            }
            break;
        case PropertyNotify:
            server_->on_property(event.xproperty);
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

std::optional<Selection> X11Clipboard::Worker::selection_of(Atom a) const {
    if (a == clipboard_) return Selection::Clipboard;
    if (a == XA_PRIMARY) return Selection::Primary;
    return std::nullopt;
}

bool X11Clipboard::Worker::own(Selection s, Time time) {
    XSetSelectionOwner(display_, atom(s), window_, time);
    return XGetSelectionOwner(display_, atom(s)) == window_;
}

std::optional<PasteTicket> X11Clipboard::Worker::take(std::string text, bool with_primary) {
    // A SelectionClear already on its way tells us we no longer own it.
    XSync(display_, False);
    handle_queued_events();

    // The paste keys of the paste before this one may not have been served
    // yet: replacing the text now would hand that target this paste's text.
    wait_for_fetch();
    // That paste's user text comes back first, so it is what this one saves.
    if (restore_) restore_now();

    struct Before {
        bool had_owner = false;
        std::optional<std::string> text;
    };
    Before before[2];
    for (const Selection s : kSelections) {
        if (s == Selection::Primary && !with_primary) continue;
        Before& b = before[index(s)];
        if (const auto& owned = owned_[index(s)]) {
            b = {true, owned->text};
        } else {
            b.had_owner = XGetSelectionOwner(display_, atom(s)) != None;
            if (b.had_owner) b.text = read_owner_text(atom(s), Clock::now() + timing_.read_bound);
        }
    }

    const std::optional<Time> now = server_time();
    if (!now || !own(Selection::Clipboard, *now)) return std::nullopt;
    const std::uint64_t generation = ++generations_;
    owned_[index(Selection::Clipboard)] = ServedText{text, *now, generation};
    restore_.emplace(text);
    restore_generation_ = generation;
    restore_target_ = 0;
    restore_->took(Selection::Clipboard, std::move(before[0].text), before[0].had_owner, *now);
    // A PRIMARY that cannot be taken stays as it is; the paste still goes on.
    if (with_primary && own(Selection::Primary, *now)) {
        owned_[index(Selection::Primary)] = ServedText{text, *now, generation};
        restore_->took(Selection::Primary, std::move(before[1].text), before[1].had_owner, *now);
    }
    return PasteTicket{generation};
}

void X11Clipboard::Worker::wait_for_fetch() {
    // Each event is handled as it comes; the wait ends with the fetch or at
    // the fallback.
    auto handled = [this](const XEvent& event) {
        handle(event);
        return true;
    };
    XEvent event;
    while (restore_ && restore_->waiting_for_fetch(Clock::now())) {
        if (!pump_until(*restore_->deadline(), handled, event)) return;
    }
}

void X11Clipboard::Worker::mark_before_keys(PasteTicket ticket, unsigned long target) {
    if (!restore_ || restore_generation_ != ticket.generation) return;
    restore_->keys_going_out(target != 0);
    restore_target_ = target;
}

void X11Clipboard::Worker::arm_restore(PasteTicket ticket, bool keys_sent) {
    if (!restore_ || restore_generation_ != ticket.generation) return;
    restore_->keys_done(keys_sent, Clock::now(),
                        {timing_.restore_fallback, timing_.fetch_hold, timing_.target_quiet});
    // The selections held no text (an image, say): the pasted text stays.
    if (!restore_->anything_to_restore()) restore_.reset();
}

void X11Clipboard::Worker::check_restore() {
    if (restore_ && restore_->due(Clock::now())) restore_now();
}

void X11Clipboard::Worker::restore_now() {
    XSync(display_, False);
    handle_queued_events();
    if (!restore_) return;
    const PasteRestore restore = std::move(*restore_);
    restore_.reset();
    for (const Selection s : kSelections) {
        std::optional<ServedText>& owned = owned_[index(s)];
        RestoreStep step = restore.step(s);
        if (step.kind == RestoreStep::Kind::Compare) {
            // The owner's time first: should anyone copy between the two
            // reads, the take with the older time is refused.
            const auto deadline = Clock::now() + timing_.read_bound;
            const ServerTime owner_time = read_owner_time(atom(s), deadline);
            const std::optional<std::string> owner_text = read_owner_text(atom(s), deadline);
            step = restore.after_compare(s, owner_text, owner_time);
        }
        switch (step.kind) {
            case RestoreStep::Kind::Nothing:
            case RestoreStep::Kind::Compare:
                break;
            case RestoreStep::Kind::Release:
                if (owned) XSetSelectionOwner(display_, atom(s), None, owned->since);
                owned.reset();
                break;
            case RestoreStep::Kind::Reclaim:
            case RestoreStep::Kind::Take:
                // The server refuses a time older than the last change of the
                // selection, so a copy made since is never overwritten.
                if (own(s, step.time)) {
                    owned = ServedText{*restore.saved(s), step.time, ++generations_};
                } else {
                    owned.reset();
                }
                break;
        }
    }
}

bool X11Clipboard::Worker::ask_owner(Atom selection, Atom target, Clock::time_point deadline,
                                     bool& refused) {
    XDeleteProperty(display_, window_, read_property_);
    XConvertSelection(display_, selection, target, read_property_, window_, CurrentTime);
    XEvent event;
    auto is_answer = [this, selection, target](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == selection && e.xselection.target == target;
    };
    if (!pump_until(deadline, is_answer, event)) return false;
    refused = event.xselection.property == None;
    return true;
}

std::optional<std::string> X11Clipboard::Worker::read_owner_text(Atom selection,
                                                                 Clock::time_point deadline) {
    if (XGetSelectionOwner(display_, selection) == None) return std::nullopt;
    bool refused = false;
    if (!ask_owner(selection, targets_, deadline, refused)) return std::nullopt;
    std::optional<std::vector<std::string>> offered;
    if (!refused) offered = read_atom_names();
    for (const std::string& name : text_targets_to_read(offered)) {
        const Atom target = XInternAtom(display_, name.c_str(), False);
        if (!ask_owner(selection, target, deadline, refused)) return std::nullopt;
        if (refused) continue;  // try the next form
        std::optional<Answer> answer = read_property(deadline);
        if (!answer) return std::nullopt;
        const std::optional<TextEncoding> encoding = text_encoding_of(type_name(answer->type));
        // Whatever was asked, an answer that is no text is not the user's text.
        if (!encoding) continue;
        if (*encoding == TextEncoding::Latin1) {
            return latin1_to_utf8(reinterpret_cast<const unsigned char*>(answer->bytes.data()),
                                  answer->bytes.size());
        }
        return std::move(answer->bytes);
    }
    return std::nullopt;
}

std::string_view X11Clipboard::Worker::type_name(Atom type) const {
    if (type == utf8_) return "UTF8_STRING";
    if (type == text_plain_utf8_) return "text/plain;charset=utf-8";
    if (type == XA_STRING) return "STRING";
    return {};
}

std::optional<std::vector<std::string>> X11Clipboard::Worker::read_atom_names() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, read_property_, 0, 4096, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success ||
        !data || format != 32) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // Format 32 data arrives as longs, whatever their width.
    std::vector<Atom> atoms(reinterpret_cast<const unsigned long*>(data),
                            reinterpret_cast<const unsigned long*>(data) + count);
    XFree(data);
    std::erase(atoms, static_cast<Atom>(None));
    std::vector<char*> names(atoms.size(), nullptr);
    std::vector<std::string> out;
    if (!atoms.empty() &&
        XGetAtomNames(display_, atoms.data(), static_cast<int>(atoms.size()), names.data()) == 0)
        return std::nullopt;
    for (char* name : names) {
        if (!name) continue;
        out.emplace_back(name);
        XFree(name);
    }
    return out;
}

ServerTime X11Clipboard::Worker::read_owner_time(Atom selection, Clock::time_point deadline) {
    XDeleteProperty(display_, window_, read_property_);
    XConvertSelection(display_, selection, timestamp_, read_property_, window_, CurrentTime);
    XEvent event;
    auto is_answer = [this, selection](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == selection && e.xselection.target == timestamp_;
    };
    if (!pump_until(deadline, is_answer, event) || event.xselection.property == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ServerTime time = 0;
    if (XGetWindowProperty(display_, window_, read_property_, 0, 1, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1) {
        // Format 32 data arrives as longs; server times have 32 bits.
        time = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFUL;
    }
    if (data) XFree(data);
    return time;
}

std::optional<X11Clipboard::Worker::Answer> X11Clipboard::Worker::read_property(
    Clock::time_point deadline) {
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
    // Only bytes are text; an answer of another format is kept as no bytes
    // of a type that is no text.
    auto append = [&](Answer& out) {
        if (format == 8 && data) {
            out.bytes.append(reinterpret_cast<const char*>(data), count);
        } else {
            out.type = None;
        }
        if (data) XFree(data);
    };
    if (!fetch()) return std::nullopt;
    Answer answer;
    if (type != incr_) {
        answer.type = type;
        append(answer);
        return answer;
    }
    if (data) XFree(data);
    // Reading (and so deleting) the INCR property asks for the first chunk;
    // a chunk of length zero ends the text. The chunks carry the real type.
    auto is_chunk = [this](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == read_property_ && e.xproperty.state == PropertyNewValue;
    };
    bool first = true;
    while (true) {
        XEvent event;
        if (!pump_until(deadline, is_chunk, event)) return std::nullopt;
        if (!fetch()) return std::nullopt;
        if (first) answer.type = type;
        first = false;
        if (type != answer.type) answer.type = None;
        if (count == 0) {
            if (data) XFree(data);
            return answer;
        }
        append(answer);
    }
}

void X11Clipboard::Worker::serve(const XSelectionRequestEvent& request) {
    const auto s = selection_of(request.selection);
    const ServedText* owned = s && owned_[index(*s)] ? &*owned_[index(*s)] : nullptr;
    const bool ours = owned && (request.time == CurrentTime || request.time >= owned->since);
    // The target still at its paste keeps the pasted text in place.
    if (ours && restore_ && restore_generation_ == owned->generation)
        restore_->asked(same_client(display_, request.requestor, restore_target_), Clock::now());
    server_->answer(request, ours ? owned : nullptr);
}

void X11Clipboard::Worker::count_fetch(std::uint64_t generation, Window requestor) {
    // A clipboard watcher fetches every new text at once, often before the
    // target does: putting the user's text back after its fetch would hand
    // the target the old text.
    if (!restore_ || restore_generation_ != generation) return;
    restore_->fetched(same_client(display_, requestor, restore_target_), Clock::now());
}

void X11Clipboard::Worker::hand_over(Clock::duration bound) {
    XSync(display_, False);
    handle_queued_events();
    // A paste still in flight gets its fetch first (within its fallback),
    // then the user's text comes back: that is the text worth keeping.
    wait_for_fetch();
    if (restore_ && restore_->deadline()) restore_now();
    // Once we are gone the clipboard has no owner; a clipboard manager keeps
    // its text when asked while we still own it. Without one there is
    // nothing to wait for. (PRIMARY follows a highlight and is not kept.)
    if (!owned_[index(Selection::Clipboard)] || XGetSelectionOwner(display_, manager_) == None)
        return;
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
    auto x11 = X11Worker::open({.name = "clipboard"});
    if (!x11.ok()) return nullptr;
    return std::unique_ptr<X11Clipboard>(
        new X11Clipboard(std::make_unique<Worker>(std::move(x11.value()), timing)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}
X11Clipboard::~X11Clipboard() = default;

std::optional<PasteTicket> X11Clipboard::take_for_paste(std::string text, bool with_primary) {
    // The take first waits for the previous paste's restore.
    return worker_
        ->call<std::optional<PasteTicket>>(
            [this, text = std::move(text), with_primary]() mutable {
                return worker_->take(std::move(text), with_primary);
            },
            kCallBound + worker_->restore_wait())
        .value_or(std::nullopt);
}

void X11Clipboard::before_keys(PasteTicket ticket, unsigned long target) {
    worker_->call<bool>(
        [this, ticket, target] {
            worker_->mark_before_keys(ticket, target);
            return true;
        },
        kCallBound);
}

void X11Clipboard::after_keys(PasteTicket ticket, bool keys_sent) {
    worker_->call<bool>(
        [this, ticket, keys_sent] {
            worker_->arm_restore(ticket, keys_sent);
            return true;
        },
        kCallBound);
}

void X11Clipboard::hand_over_for_exit(std::chrono::milliseconds bound) {
    worker_->call<bool>(
        [this, bound] {
            worker_->hand_over(bound);
            return true;
        },
        kCallBound + worker_->restore_wait() + bound);
}

}  // namespace orvane::platform::linux
