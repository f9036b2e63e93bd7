// The updater and process plugins of the page bridge: the update check, the
// download and installation with its progress on a channel, and the restart
// into the installed executable. The network and disk work runs on threads
// of its own; answers and channel messages reach the page through the main
// queue, in order.
#include <chrono>
#include <list>
#include <mutex>
#include <thread>

#include "core/logging/logging.hpp"
#include "platform/exit_steps.hpp"
#include "platform/linux/desktop_app_gtk.hpp"
#include "platform/process.hpp"
#include "platform/tray.hpp"
#include "updater/updater.hpp"

namespace orvane::platform::linux {
namespace {

// Answers a page's update check, install and restart commands. The dispatcher at the end picks a
// handler; check and download_and_install fetch the UpdaterService that the app manages, built on
// first use, and give it a job to run. A job holds no reference to the window: it carries a weak
// app pointer, the window's label and the page generation, and posts what touches the page back to
// the app's queue. An update that check finds is stored in the window under a resource id, which
// download_and_install must be given, so check comes first. Restart stops the jobs before it
// replaces the process.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::linux::updater_plugin");
    return logger;
}

// At most this often a progress message goes to the page; the bytes between
// are summed into it.
constexpr auto progress_interval = std::chrono::milliseconds(50);

// A pending update a page holds by its resource id.
struct UpdateResource final : Resource {
    explicit UpdateResource(updater::Update u) : update(std::move(u)) {}
    updater::Update update;
    // Claimed with an exchange, so of two calls for the same update only one starts a job; cleared
    // again when that job ends, which lets a failed install be tried again under the same id.
    std::atomic<bool> busy{false};
    // Set only after a successful install and not cleared here; later calls with this handle are
    // refused.
    std::atomic<bool> installed{false};
};

// The program's updater and the threads its calls run on; managed by the app,
// so an exit cancels and waits for them.
class UpdaterService {
  public:
    explicit UpdaterService(std::shared_ptr<updater::Updater> updater)
        : updater_(std::move(updater)) {}
    // A std::thread destroyed while still joinable ends the process, so each job must be joined or
    // detached before the list goes.
    ~UpdaterService() { stop(); }

    const std::shared_ptr<updater::Updater>& updater() const { return updater_; }
    // A bare pointer into the service, valid only while the service lives. Jobs keep it without
    // owning the service; the destructor's stop joins those on other threads before the flag goes.
    const std::atomic<bool>* cancelled() const { return &cancelled_; }

    // Starts one thread for each call, with no limit and no queue. The work must not throw, as an
    // exception that leaves a thread's function ends the process. Work started after stop and
    // before resume still runs, but finds the cancel flag already set.
    void run(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        // Threads that are done are joined as new ones start.
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            // The flag is the last thing a job's function sets, so this join waits only for the
            // thread to wind down and holds the mutex briefly.
            if (it->done->load()) {
                it->thread.join();
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), done] {
            work();
            done->store(true);
        });
        jobs_.push_back(Job{std::move(thread), std::move(done)});
    }

    // Lets new calls run again after a stop (a restart that failed).
    void resume() { cancelled_.store(false); }

    // Cancels running transfers and waits for their threads.
    void stop() {
        // Set before the joins, so that a transfer watching the flag can end early instead of
        // being waited for in full. It stays set until resume.
        cancelled_.store(true);
        std::list<Job> jobs;
        {
            std::lock_guard lock(mutex_);
            // The list is taken out under the lock and joined outside it, so a job that calls run
            // meanwhile does not wait for a mutex held by the thread that is joining it.
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) {
            // The last owner may be one of the jobs itself.
            if (job.thread.get_id() == std::this_thread::get_id()) {
                // A job that locks its weak app pointer may drop the last reference and so run
                // this destructor on its own thread. A thread cannot join itself, so it is let go
                // instead.
                job.thread.detach();
            } else if (job.thread.joinable()) {
                job.thread.join();
            }
        }
    }

  private:
    struct Job {
        std::thread thread;
        // A std::thread cannot be asked whether its function has returned, hence this flag. It is
        // shared because a detached thread still sets it after its list entry is gone.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::shared_ptr<updater::Updater> updater_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::list<Job> jobs_;
};

// A missing key and a value that is not a string both give an empty string, so a wrongly typed
// setting reads as unset.
std::string string_setting(const nlohmann::json& config, const char* key) {
    const auto found = config.find(key);
    return found != config.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Returns the managed service or builds it from the "updater" section of the plugin settings. On
// null the reply has been rejected already, so callers just return. A failed attempt stores
// nothing, and the next call reads the settings afresh.
std::shared_ptr<UpdaterService> service_of(GtkDesktopApp& app, const Reply& reply) {
    if (auto service = app.state<UpdaterService>()) return service;
    const auto image = app.state<ProcessImage>();
    if (!image) {
        reply.reject("the program's executable is unknown");
        return nullptr;
    }
    const AppContext& context = app.context();
    const auto config = context.plugins.is_object() && context.plugins.contains("updater")
                            ? context.plugins.at("updater")
                            : nlohmann::json::object();
    updater::UpdaterSettings settings;
    // Only the first endpoint in the list is used. A missing or empty list, or a first entry that
    // is not a string, leaves the endpoint empty, which is rejected below.
    if (const auto endpoints = config.find("endpoints");
        endpoints != config.end() && endpoints->is_array() && !endpoints->empty() &&
        endpoints->front().is_string()) {
        settings.endpoint = endpoints->front().get<std::string>();
    }
    settings.pubkey = string_setting(config, "pubkey");
    settings.ca_file = string_setting(config, "caFile");
    settings.current_version = context.package.version;
    settings.executable = image->executable;
    if (settings.endpoint.empty()) {
        reply.reject("no update endpoint is configured");
        return nullptr;
    }
    app.manage(
        std::make_shared<UpdaterService>(std::make_shared<updater::Updater>(std::move(settings))));
    return app.state<UpdaterService>();
}

// The page gets the id to pass back for the installation. An update without a date is sent with
// "date" as null, so the key is always there.
nlohmann::json update_answer(std::int64_t rid, const updater::Update& update) {
    return {{"rid", rid},
            {"currentVersion", update.current_version},
            {"version", update.version},
            {"date", update.date ? nlohmann::json(*update.date) : nlohmann::json()},
            {"body", update.body},
            {"rawJson", update.raw}};
}

void check(GtkDesktopApp& app, Window& window, const Reply& reply) {
    const auto service = service_of(app, reply);
    if (!service) return;
    // The window may close or load another page while the check runs, so the job takes the label
    // and generation by value and looks the window up again afterwards.
    std::weak_ptr<GtkDesktopApp> weak = app.self();
    const std::string label = window.label;
    const std::uint64_t generation = window.page_generation;
    auto updater = service->updater();
    const auto* cancelled = service->cancelled();
    service->run([weak, label, generation, updater, cancelled, reply] {
        // The updater logs its own failures.
        auto result = updater->check(cancelled);
        if (!result.ok()) {
            reply.reject(result.error());
            return;
        }
        // A check that succeeds without a value means there is no update; the page receives null,
        // not an error.
        if (!result.value()) {
            reply.resolve("null");
            return;
        }
        auto app = weak.lock();
        if (!app) return;
        app->queue().post([weak, label, generation, update = std::move(*result.value()), reply] {
            auto app = weak.lock();
            Window* w = app ? app->window(label) : nullptr;
            // A window with the same label but another generation shows a different page, which
            // must not receive a handle it never asked for.
            if (!w || w->page_generation != generation) {
                reply.reject("the page that asked is gone");
                return;
            }
            // One pending update per page: a new one replaces the older handles.
            for (auto it = w->resources.begin(); it != w->resources.end();) {
                if (std::dynamic_pointer_cast<UpdateResource>(it->second)) {
                    // This drops only the window's hold: a download already running has its own
                    // share of the resource and goes on. Resources of other kinds stay.
                    it = w->resources.erase(it);
                } else {
                    ++it;
                }
            }
            // Ids count up and are not reused. If the page held 3 and the next id is 4, the new
            // update gets 4, and a later install naming 3 is rejected as invalid.
            const std::int64_t rid = w->next_resource_id++;
            w->resources[rid] = std::make_shared<UpdateResource>(update);
            reply.resolve(compact_json(update_answer(rid, update)));
        });
    });
}

// The channel a call names: {__channel__: id} as the bridge sends it, or a bare id.
std::optional<std::int64_t> channel_arg(const nlohmann::json& args) {
    // Both {"onEvent": 7} and {"onEvent": {"__channel__": 7}} give 7; a string such as "7", or a
    // missing key, gives nothing.
    if (!args.is_object()) return std::nullopt;
    const auto found = args.find("onEvent");
    if (found == args.end()) return std::nullopt;
    if (found->is_number_integer()) return found->get<std::int64_t>();
    if (found->is_object()) {
        const auto id = found->find("__channel__");
        if (id != found->end() && id->is_number_integer()) return id->get<std::int64_t>();
    }
    return std::nullopt;
}

void download_and_install(GtkDesktopApp& app, Window& window, const nlohmann::json& args,
                          const Reply& reply_to_page) {
    const auto channel = channel_arg(args);
    // Every answer comes after the channel's end, so the page can let go of it.
    const Reply reply = [&] {
        if (!channel) return reply_to_page;
        std::weak_ptr<GtkDesktopApp> weak = app.self();
        // Wraps the page's reply so that resolve and reject alike first go through the queue,
        // where a message with no value ends the channel, and only then the answer is given.
        // Progress posted earlier is thus ahead of both. Without a channel the page's own reply is
        // used directly.
        return Reply([weak, label = window.label, generation = window.page_generation,
                      id = *channel, reply_to_page](bool ok, std::string body) {
            auto a = weak.lock();
            if (!a) return;
            a->queue().post([weak, label, generation, id, ok, body, reply_to_page] {
                if (auto app = weak.lock())
                    app->deliver_channel(label, generation, id, std::nullopt);
                if (ok) {
                    reply_to_page.resolve(body);
                } else {
                    reply_to_page.reject(body);
                }
            });
        });
    }();
    if (!channel) {
        reply.reject(
            "invalid args `onEvent` for command `download_and_install`: expected a channel");
        return;
    }
    // The arguments are known to be an object here, since a channel was found in them.
    const auto rid_it = args.find("rid");
    if (rid_it == args.end() || !rid_it->is_number_integer()) {
        reply.reject("invalid args `rid` for command `download_and_install`: expected an integer");
        return;
    }
    const std::int64_t rid = rid_it->get<std::int64_t>();
    const auto found = window.resources.find(rid);
    auto resource = found == window.resources.end()
                        ? nullptr
                        : std::dynamic_pointer_cast<UpdateResource>(found->second);
    if (!resource) {
        reply.reject("resource id " + std::to_string(rid) + " is invalid");
        return;
    }
    if (resource->installed.load()) {
        reply.reject("the update " + resource->update.version + " is installed already");
        return;
    }
    // From here on each way out must clear busy, or the update could not be tried again with this
    // handle.
    if (resource->busy.exchange(true)) {
        reply.reject("the update " + resource->update.version + " is being downloaded");
        return;
    }
    const auto service = service_of(app, reply);
    if (!service) {
        resource->busy.store(false);
        return;
    }
    std::weak_ptr<GtkDesktopApp> weak = app.self();
    const std::string label = window.label;
    const std::uint64_t generation = window.page_generation;
    auto updater = service->updater();
    const auto* cancelled = service->cancelled();
    const std::int64_t id = *channel;
    service->run([weak, label, generation, id, updater, cancelled, resource, reply] {
        // Posts one message for the channel. The app is looked up again when the message is
        // delivered, as it may go while the message waits.
        auto send = [&](std::optional<nlohmann::json> message) {
            auto app = weak.lock();
            if (!app) return;
            app->queue().post([weak, label, generation, id, message = std::move(message)] {
                if (auto a = weak.lock()) a->deliver_channel(label, generation, id, message);
            });
        };
        std::uint64_t pending = 0;
        auto last = std::chrono::steady_clock::now();
        // Sends the summed bytes as one message and restarts the interval; with nothing pending it
        // sends nothing and leaves the clock alone.
        auto flush = [&] {
            if (pending == 0) return;
            send(nlohmann::json{{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
            pending = 0;
            last = std::chrono::steady_clock::now();
        };
        // The callbacks refer to this job's local variables, so they may be called only until
        // download_and_install returns.
        updater::DownloadEvents events;
        events.started = [&](std::optional<std::uint64_t> length) {
            nlohmann::json data = nlohmann::json::object();
            // With an unknown length the key is left out, and the page gets an empty data object.
            if (length) data["contentLength"] = *length;
            send(nlohmann::json{{"event", "Started"}, {"data", data}});
        };
        events.progress = [&](std::size_t chunk) {
            pending += chunk;
            // With the last message at 0 ms and chunks of 1000 bytes at 10, 20, 30, 40 and 50 ms,
            // the first four only add up and the fifth sends 5000. Nothing is sent by a timer: a
            // remainder waits for the next chunk or for the end.
            if (std::chrono::steady_clock::now() - last >= progress_interval) flush();
        };
        events.finished = [&] {
            // Sends the remainder before the end is announced, so that the chunk lengths add up to
            // all the bytes reported.
            flush();
            send(nlohmann::json{{"event", "Finished"}});
        };
        auto result = updater->download_and_install(resource->update, events, cancelled);
        // Set before busy is cleared, so after a success there is no moment when both flags read
        // false.
        if (result.ok()) resource->installed.store(true);
        resource->busy.store(false);
        if (result.ok()) {
            reply.resolve("null");
        } else {
            log()->warn("Update not installed: {}", result.error());
            reply.reject(result.error());
        }
    });
}

// A restart that works gives the page no answer, since the process that would send it has been
// replaced; the reply is used only for failures.
void restart(GtkDesktopApp& app, const Reply& reply) {
    const auto image = app.state<ProcessImage>();
    if (!image) {
        reply.reject("the program's executable is unknown");
        return;
    }
    log()->info("Restarting {}", image->executable.string());
    // Nothing of this image runs on after the exec: transfers end, the tray
    // icon leaves the desktop and the log reaches the disk first.
    const auto service = app.state<UpdaterService>();
    // There is no service when no update call has been made yet, and then no transfer to end.
    if (service) service->stop();
    if (auto tray = app.state<Tray>()) tray->leave();
    if (auto steps = app.state<ExitSteps>()) steps->run();
    core::logging::flush();
    // Replaces the process when it succeeds, so the lines after it run only on failure.
    const std::string error = exec_in_place(*image);
    // Takes back the cancel flag that stop set, or each later check and download would start out
    // cancelled.
    if (service) service->resume();
    log()->error("Restart failed: {}", error);
    reply.reject("restart failed: " + error);
}

}  // namespace

// True means the command belongs here and its handler sees to the reply, be it a rejection; the
// work may still be running. False means the command is unknown here and the reply is untouched.
bool handle_updater_plugin(GtkDesktopApp& app, Window& window, std::string_view plugin,
                           std::string_view command, const nlohmann::json& args,
                           const Reply& reply) {
    if (plugin == "updater") {
        if (command == "check") return check(app, window, reply), true;
        if (command == "download_and_install")
            return download_and_install(app, window, args, reply), true;
        if (command == "download" || command == "install") {
            reply.reject("updater|" + std::string(command) +
                         " is not supported by this program: use download_and_install");
            return true;
        }
        return false;
    }
    if (plugin == "process" && command == "restart") return restart(app, reply), true;
    return false;
}

}  // namespace orvane::platform::linux
