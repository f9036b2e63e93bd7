// The vocabulary page of the real program with an empty vocabulary and with
// 10,000 entries, signed in against the fake service on a private desktop:
// - open: a click on the page's sidebar item until the first frame with its
//   list drawn; filter: a search typed until the frame with the narrowed
//   list, and the same for clearing it (in-page times, 5 of each);
// - the recorder panel, which shares the settings window's web process: how
//   long a recording-state-changed event takes from the shortcut's key press
//   to the panel's page, with the settings page idle and while it opens or
//   filters;
// - the web process's PSS on the open page, and its peak over the run.
// Figures are printed beside their goals, never judged.
//
// Run directly it starts itself again inside tests/support/desktop-session
// with the test microphone; without Xvfb it reports that and succeeds.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.hpp"
#include "settings/settings_storage.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/process_memory.hpp"
#include "support/program_session.hpp"
#include "vocabulary/vocabulary_storage.hpp"

// After the others: Xlib defines None and Bool as macros.
#include "support/xtest_keyboard.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using orvane::testing::ProgramSession;
using orvane::testing::pss_kb;

// sign_in() types this pair into the login form and measure() registers the same pair with
// FakeRest, so the two uses must stay equal.
const std::string email = "ann@example.com";
const std::string password = "secret-pass-7";

// The program's web process: a child of the program named WebKitWebProces.
pid_t web_process_of(pid_t program) {
    // The literal has 15 characters, the length Linux cuts a process name to. The prefix test
    // takes the first such child, and -1 falls below the callers' > 0 test.
    for (const auto& child : orvane::testing::children_of(program))
        if (child.name.rfind("WebKitWebProces", 0) == 0) return child.pid;
    return -1;
}

// System clock rather than steady clock: dictation_latency() subtracts this from the Date.now()
// the panel's page noted, and both count milliseconds since the Unix epoch.
long long wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Samples of one Run. The busy latencies mix opening, filtering and clearing; a press that brought
// no event adds no sample, so the vectors can be shorter than the number of attempts.
struct Figures {
    std::vector<double> open_ms, filter_ms, clear_ms;
    std::vector<double> idle_latency_ms, busy_latency_ms;
    double web_mb = -1;
    double web_peak_mb = -1;
};

std::string summary(std::vector<double> v) {
    // Filter and clear have no samples for an empty vocabulary. The early return also keeps
    // v.size() - 1 from wrapping around.
    if (v.empty()) return "none";
    std::sort(v.begin(), v.end());
    char out[96];
    // The two middle indexes coincide for an odd count: 5 samples give 2 and 2, while 4 give 1 and
    // 2, whose values are averaged.
    std::snprintf(out, sizeof out, "median %.0f ms, max %.0f ms (%zu)",
                  (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2, v.back(), v.size());
    return out;
}

// One program start with its own folders and a vocabulary of fixed size. The service is held by
// reference and has to outlive the Run.
class Run {
  public:
    Run(const fs::path& dir, orvane::testing::FakeService& service, std::size_t entries)
        : dir_(dir), service_(service), entries_(entries) {}

    // The order matters: the panel's listener has to exist before the first key press, and the
    // idle presses come before anything opens the vocabulary page.
    bool measure(Figures& out) {
        if (!start()) return false;
        // The panel's page notes when each state arrives.
        program_->use_window("main");
        // The array lives in the panel's page and only grows; arrivals() reads it back whole. A
        // payload without a state is kept as null, so it still counts as an arrival.
        program_->execute(R"JS(
          window.__arrivals = [];
          window.__ORVANE_IPC__.listen('recording-state-changed', (event) =>
            window.__arrivals.push({ at: Date.now(), state: event?.payload?.state ?? null }));
        )JS");
        program_->use_window("settings");
        if (!navigate("profile")) return fail("no profile page");

        std::atomic<bool> sampling{true};
        std::atomic<long> peak_kb{0};
        // Looks the web process up afresh each time and keeps the largest PSS seen, so a peak
        // shorter than the 100 ms pause can be missed. Only this thread writes peak_kb, so a plain
        // load and store is enough.
        std::thread sampler([&] {
            while (sampling) {
                if (const pid_t web = web_process_of(pid_); web > 0)
                    peak_kb = std::max(peak_kb.load(), pss_kb(web));
                std::this_thread::sleep_for(100ms);
            }
        });

        // With empty work the settings page stays on the profile while the event travels, which
        // gives the figure the busy samples are compared with.
        for (int i = 0; i < 3; ++i) {
            const auto latency = dictation_latency(0ms, [] {});
            if (latency >= 0) out.idle_latency_ms.push_back(latency);
        }
        const std::string expected_all = std::to_string(entries_);
        for (int i = 0; i < 5; ++i) {
            // Leaving the vocabulary first makes the next click a real opening; otherwise open()
            // would find the list already drawn.
            if (!navigate("profile")) return fail("no profile page");
            // The press moves through the opening in steps of 0, 10, 20, 30 and 40 ms, so it meets
            // the page at different stages of its work.
            const auto delay = std::chrono::milliseconds(10 * i);
            // One pass yields both figures: open() stores its time from within the work, and the
            // latency is kept apart from it.
            const auto latency = dictation_latency(delay, [&] { out.open_ms.push_back(open()); });
            if (latency >= 0) out.busy_latency_ms.push_back(latency);
        }
        // The page is still on the vocabulary from the last open(), so the search field is there.
        // With no entries the loop does not run.
        for (int i = 0; i < 5 && entries_ > 0; ++i) {
            const auto delay = std::chrono::milliseconds(10 * i);
            // Terms carry five digits, so "term-0999" matches term-09990 to term-09999, ten
            // entries, and the badge has to read 10.
            const auto narrowed = dictation_latency(
                delay, [&] { out.filter_ms.push_back(filter("term-0999", "10")); });
            // Clearing has to follow the narrowing: filter() waits for the badge to show the full
            // count, which it would show at once if nothing were filtered.
            const auto widened =
                dictation_latency(delay, [&] { out.clear_ms.push_back(filter("", expected_all)); });
            if (narrowed >= 0) out.busy_latency_ms.push_back(narrowed);
            if (widened >= 0) out.busy_latency_ms.push_back(widened);
        }
        // Lets the last filtering settle before the page's PSS is read; the sampler goes on
        // meanwhile, so this pause still counts towards the peak.
        std::this_thread::sleep_for(2s);
        if (const pid_t web = web_process_of(pid_); web > 0) out.web_mb = pss_kb(web) / 1024.0;
        sampling = false;
        // After the join nothing writes peak_kb any more, so the value read next is final.
        sampler.join();
        out.web_peak_mb = peak_kb / 1024.0;
        return true;
    }

    // Ends the session before any member goes; by declaration order keyboard_ would otherwise be
    // destroyed before program_.
    ~Run() { program_.reset(); }

  private:
    bool fail(const std::string& what) {
        std::fprintf(stderr, "vocabulary page (%zu entries): %s\n", entries_, what.c_str());
        return false;
    }

    // Everything the program reads at its start comes first: folders, environment, server address
    // and vocabulary. Only then is the session created, as a child process inherits the
    // environment of that moment.
    bool start() {
        for (const char* sub : {"run", "data"}) fs::create_directories(dir_ / sub);
        // The XDG base directory rules ask for a runtime folder that its owner alone can access.
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        ::setenv("ORVANE_LOG", "warn", 1);
        const fs::path data = dir_ / "data" / "orvane";
        auto settings = orvane::settings::SettingsStorage::load(data);
        if (!settings->set_server_url(service_.base_url()).ok()) return fail("no settings");
        if (entries_ > 0) {
            static const orvane::vocabulary::VocabularyCategory categories[] = {
                orvane::vocabulary::VocabularyCategory::Name,
                orvane::vocabulary::VocabularyCategory::Term,
                orvane::vocabulary::VocabularyCategory::Abbreviation,
                orvane::vocabulary::VocabularyCategory::Correction,
                orvane::vocabulary::VocabularyCategory::Phrase,
            };
            std::vector<orvane::vocabulary::VocabularyEntry> batch;
            for (std::size_t i = 0; i < entries_; ++i) {
                char term[32];
                // Zero padding gives equal lengths up to 99,999, such as term-00042 for 42, and
                // the filter's expected count relies on it. Even a 20-digit number fits the
                // buffer.
                std::snprintf(term, sizeof term, "term-%05zu", i);
                auto entry = orvane::vocabulary::new_vocabulary_entry(term, categories[i % 5]);
                // Optional fields are spread unevenly so that rows differ: entry 21 gets both a
                // display form and a note, entry 9 only the first, entry 14 only the second.
                if (i % 3 == 0) entry.display_as = "shown " + std::to_string(i);
                if (i % 7 == 0) entry.note = "a note about entry " + std::to_string(i);
                batch.push_back(std::move(entry));
            }
            orvane::vocabulary::VocabularyStorage::load(data)->add_batch(std::move(batch));
        }
        orvane::testing::ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        options.log_file = dir_ / "webdriver.log";
        options.launcher_dir = dir_;
        program_ = std::make_unique<ProgramSession>(std::move(options));
        if (!program_->ready()) return fail(program_->failure());
        pid_ = program_->program_pid().value_or(-1);
        program_->use_window("settings");
        return sign_in();
    }

    // Gets through the guide to the login form within 30 s, signs in, and returns only once the
    // service has a session open, since the dictations need one.
    bool sign_in() {
        const auto end = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            // Each poll clicks at most one guide button, so a guide of several pages takes several
            // turns of the loop.
            const auto seen = program_->execute(R"JS(
              if (document.querySelector('[data-login-card] #email')) return 'login';
              const guide = document.querySelector('[data-continue]');
              if (guide) { guide.click(); return 'guide'; }
              return '';
            )JS");
            if (seen == "login") break;
            if (std::chrono::steady_clock::now() > end) return fail("no login page");
            std::this_thread::sleep_for(50ms);
        }
        // A null answer counts as success for each step, and the first other answer stops the
        // chain.
        if (!program_->type("#email", email).is_null() ||
            !program_->type("#password", password).is_null() ||
            !program_->click("[data-submit]").is_null())
            return fail("cannot fill in the login form");
        if (!program_->wait_for("return document.querySelector('[data-content]')?.dataset."
                                "content === 'profile';"))
            return fail("not signed in");
        return service_.wait_until(
            [](const orvane::testing::FakeServiceStats& s) { return s.sessions_open >= 1; }, 15s);
    }

    // A missing sidebar item is not an error in the click; it shows as the wait failing. The page
    // name goes into the script unescaped, so pass plain names only.
    bool navigate(const std::string& page) {
        program_->execute("document.querySelector(arguments[0])?.click();",
                          json::array({"[data-nav=\"" + page + "\"]"}));
        return program_->wait_for(
            "return document.querySelector('[data-content]')?.dataset."
            "content === '" +
            page + "';");
    }

    // Click on the sidebar item until the frame after the list is drawn.
    double open() {
        // WebDriver appends its callback as the last argument. The timeout set inside an animation
        // frame runs after that frame's callbacks, and timing within the page keeps WebDriver's
        // own round trips out of the figure.
        return program_
            ->execute_async(R"JS(
              const done = arguments[arguments.length - 1];
              const started = performance.now();
              document.querySelector('[data-nav="vocabulary"]').click();
              const drawn = () =>
                !document.querySelector('[data-loading]') &&
                document.querySelector('[data-entry], [data-empty]');
              const check = () => {
                if (!drawn()) return requestAnimationFrame(check);
                requestAnimationFrame(() => setTimeout(() => done(performance.now() - started), 0));
              };
              check();
            )JS")
            .get<double>();
    }

    // A search typed as one input event until the frame after the badge
    // shows `count` listed entries.
    double filter(const std::string& text, const std::string& count) {
        // Setting value from a script fires no event, hence the one sent by hand. The count must
        // differ from what the badge shows beforehand, or the check passes before the list has
        // changed.
        return program_
            ->execute_async(R"JS(
              const [text, count, done] = arguments;
              const input = document.querySelector('[data-search]');
              const started = performance.now();
              input.value = text;
              input.dispatchEvent(new Event('input', { bubbles: true }));
              const check = () => {
                if (document.querySelector('[data-count]')?.textContent.trim() !== count)
                  return requestAnimationFrame(check);
                requestAnimationFrame(() => setTimeout(() => done(performance.now() - started), 0));
              };
              check();
            )JS",
                            json::array({text, count}))
            .get<double>();
    }

    // The panel's arrivals so far.
    json arrivals() {
        // Switches back to the settings window before returning, because the scripts that follow
        // expect it to be current.
        program_->use_window("main");
        auto seen = program_->execute("return window.__arrivals;");
        program_->use_window("settings");
        return seen.is_array() ? seen : json::array();
    }

    // Presses the shortcut `delay` after `work` starts and answers how long
    // the first state took to reach the panel (-1 when none came); then ends
    // the dictation and waits until the panel is idle again.
    double dictation_latency(std::chrono::milliseconds delay, const std::function<void()>& work) {
        // Nothing focused in the page: the dictated text goes nowhere.
        program_->execute("document.activeElement?.blur();");
        // Earlier dictations stay in the array, so this count is also the index of the first event
        // belonging to this one.
        const std::size_t before = arrivals().size();
        std::atomic<long long> pressed_at{0};
        // work() blocks this thread until the page answers, so the press needs a thread of its own
        // to land in the middle of it. The join below comes before the release, so the two never
        // use keyboard_ at once.
        std::thread presser([&] {
            std::this_thread::sleep_for(delay);
            pressed_at = wall_ms();
            keyboard_.press({XK_Control_L, XK_space});
        });
        work();
        presser.join();
        // Until the recording runs (or failed), then a little audio.
        json seen;
        const auto until = std::chrono::steady_clock::now() + 20s;
        auto has_state = [&](const char* state) {
            for (std::size_t i = before; i < seen.size(); ++i)
                if (seen[i].value("state", json()) == state) return true;
            return false;
        };
        do {
            seen = arrivals();
            if (has_state("recording") || has_state("error")) break;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < until);
        std::this_thread::sleep_for(500ms);
        keyboard_.release({XK_Control_L, XK_space});
        // Waiting for idle keeps a late event of this dictation from being taken for the first one
        // of the next. The list is fetched at least once even when the time is up.
        do {
            seen = arrivals();
            if (has_state("idle")) break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < until + 20s);
        // The first event counts whatever its state: a press at 1000 and an arrival at 1042 give
        // 42 ms.
        if (seen.size() <= before) return -1;
        return static_cast<double>(seen[before].value("at", 0LL) - pressed_at.load());
    }

    fs::path dir_;
    orvane::testing::FakeService& service_;
    std::size_t entries_;
    std::unique_ptr<ProgramSession> program_;
    pid_t pid_ = -1;
    orvane::testing::XTestKeyboard keyboard_;
};

void report(const char* what, const Figures& f) {
    std::printf("%s\n", what);
    std::printf("  open             %s\n", summary(f.open_ms).c_str());
    std::printf("  filter           %s\n", summary(f.filter_ms).c_str());
    std::printf("  clear the search %s\n", summary(f.clear_ms).c_str());
    std::printf("  panel event, page idle        %s\n", summary(f.idle_latency_ms).c_str());
    std::printf("  panel event, page busy        %s\n", summary(f.busy_latency_ms).c_str());
    std::printf("  web process PSS on the page %.1f MB, peak %.1f MB\n", f.web_mb, f.web_peak_mb);
}

int measure() {
    const fs::path base = std::getenv("ORVANE_DESKTOP_DIR");
    orvane::testing::FakeRest rest;
    rest.add_account({email, password, "user-7", std::string("Ann"), "pro"});
    orvane::testing::FakeServiceOptions options;
    options.transcript = "你好世界";
    // The deltas joined together equal ai_result.
    options.ai_deltas = {"你好，", "世界。"};
    options.ai_result = "你好，世界。";
    orvane::testing::FakeService service(options);
    service.set_http_handler(rest.handler());
    // The validator keeps a pointer to rest, which is declared before service and so destroyed
    // after it.
    service.set_token_validator(
        [r = &rest](std::string_view token) { return r->accepts_access_token(token); });

    Figures empty, full;
    {
        // The scope ends the first program before the second starts, so the two never compete for
        // the machine or the keyboard.
        Run run(base / "vocabulary-empty", service, 0);
        if (!run.measure(empty)) return 1;
    }
    {
        Run run(base / "vocabulary-10000", service, 10000);
        if (!run.measure(full)) return 1;
    }
    report("empty vocabulary", empty);
    report("10,000 entries", full);
    // The signed differences are full minus empty: 180 MB against 150 MB prints +30.0.
    std::printf(
        "goals: open and filter of 10,000 entries under 300 ms; a panel event within "
        "100 ms while the page opens or filters; the web process within 50 MB of its "
        "figure with an empty vocabulary (here %+.1f MB on the page, %+.1f MB at peak)\n",
        full.web_mb - empty.web_mb, full.web_peak_mb - empty.web_peak_mb);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The variable marks the inner start, inside the private desktop; without it the code below
    // wraps this same program and starts it again.
    if (std::getenv("ORVANE_DESKTOP_DIR")) return measure();
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        std::printf("vocabulary page: skipped, no Xvfb for a private desktop\n");
        return 0;
    }
    // Each wrapper starts what follows it: the desktop, then the microphone, then this program
    // with its own arguments.
    std::vector<std::string> args = {ORVANE_DESKTOP_SESSION, "--", ORVANE_WITH_MICROPHONE, argv[0]};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return orvane::bench::run_to_end(args);
}
