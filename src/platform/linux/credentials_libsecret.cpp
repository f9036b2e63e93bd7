#include "platform/linux/credentials_libsecret.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace orvane::platform::linux {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.orvane.desktop.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// One asynchronous libsecret call, driven on a private main context of the
// calling thread so that it never depends on (or blocks) any other loop.
struct Pending {
    bool done = false;
    GError* error = nullptr;
    gchar* text = nullptr;      // lookup
    gboolean flag = FALSE;      // store / clear
};

// The callback owns one reference to the shared state, so a call abandoned
// after its time-out never writes into freed memory.
struct CallbackData {
    std::shared_ptr<Pending> pending;
    enum Kind { Lookup, Store, Clear } kind;
};

void on_done(GObject*, GAsyncResult* result, gpointer user) {
    std::unique_ptr<CallbackData> data(static_cast<CallbackData*>(user));
    Pending& p = *data->pending;
    switch (data->kind) {
        case CallbackData::Lookup: p.text = secret_password_lookup_finish(result, &p.error); break;
        case CallbackData::Store: p.flag = secret_password_store_finish(result, &p.error); break;
        case CallbackData::Clear: p.flag = secret_password_clear_finish(result, &p.error); break;
    }
    p.done = true;
}

gboolean on_deadline(gpointer user) {
    *static_cast<bool*>(user) = true;
    return G_SOURCE_REMOVE;
}

// Runs `start` (which begins the async call) and iterates the private context
// until it completes or `timeout` passes; then cancels and waits a short grace
// period for the cancellation to come back.
template <class Start>
std::shared_ptr<Pending> run(std::chrono::milliseconds timeout, Start start) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto pending = std::make_shared<Pending>();

    start(cancellable, new CallbackData{pending, CallbackData::Lookup});

    bool expired = false;
    GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(deadline, on_deadline, &expired, nullptr);
    g_source_attach(deadline, context);
    while (!pending->done && !expired) g_main_context_iteration(context, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);

    if (!pending->done) {
        g_cancellable_cancel(cancellable);
        bool grace_over = false;
        GSource* grace = g_timeout_source_new(1000);
        g_source_set_callback(grace, on_deadline, &grace_over, nullptr);
        g_source_attach(grace, context);
        while (!pending->done && !grace_over) g_main_context_iteration(context, TRUE);
        g_source_destroy(grace);
        g_source_unref(grace);
    }

    g_main_context_pop_thread_default(context);
    g_object_unref(cancellable);
    g_main_context_unref(context);
    return pending;
}

std::string timeout_text(std::chrono::milliseconds timeout) {
    return "the Secret Service did not answer within " + std::to_string(timeout.count()) + " ms";
}

std::string take_message(GError*& error) {
    std::string m = error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return m;
}

class LibsecretEntry final : public CredentialEntry {
public:
    LibsecretEntry(std::string service, std::string user, std::chrono::milliseconds timeout)
        : service_(std::move(service)), user_(std::move(user)), timeout_(timeout) {}

    CredentialOutcome read_secret() override {
        auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            data->kind = CallbackData::Lookup;
            secret_password_lookup(schema(), c, on_done, data, "service", service_.c_str(), "username",
                                   user_.c_str(), nullptr);
        });
        return finish(*p, [&](Pending& done) {
            if (!done.text) return CredentialOutcome::no_entry();
            std::string secret(done.text);
            secret_password_free(done.text);
            done.text = nullptr;
            return CredentialOutcome::ok(std::move(secret));
        });
    }

    CredentialOutcome write_secret(std::string_view secret) override {
        const std::string value(secret);
        const std::string label = service_ + ": " + user_;
        auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            data->kind = CallbackData::Store;
            secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), c,
                                  on_done, data, "service", service_.c_str(), "username", user_.c_str(),
                                  nullptr);
        });
        return finish(*p, [](Pending& done) {
            if (!done.flag) return CredentialOutcome::failure("the secret was not stored");
            return CredentialOutcome::ok();
        });
    }

    CredentialOutcome delete_secret() override {
        auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            data->kind = CallbackData::Clear;
            secret_password_clear(schema(), c, on_done, data, "service", service_.c_str(), "username",
                                  user_.c_str(), nullptr);
        });
        return finish(*p, [](Pending& done) {
            // FALSE without an error: nothing matched.
            return done.flag ? CredentialOutcome::ok() : CredentialOutcome::no_entry();
        });
    }

private:
    template <class OnSuccess>
    CredentialOutcome finish(Pending& p, OnSuccess on_success) {
        if (!p.done) return CredentialOutcome::failure(timeout_text(timeout_));
        if (p.error) {
            // A cancelled call is our own time-out.
            if (g_error_matches(p.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_clear_error(&p.error);
                return CredentialOutcome::failure(timeout_text(timeout_));
            }
            return CredentialOutcome::failure(take_message(p.error));
        }
        return on_success(p);
    }

    std::string service_;
    std::string user_;
    std::chrono::milliseconds timeout_;
};

}  // namespace

LibsecretCredentialStore::LibsecretCredentialStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

core::Result<std::unique_ptr<CredentialEntry>> LibsecretCredentialStore::entry(std::string_view service,
                                                                               std::string_view user) {
    // Attribute values travel as D-Bus strings: they must be valid UTF-8
    // without NUL bytes.
    for (std::string_view part : {service, user}) {
        if (part.find('\0') != std::string_view::npos ||
            !g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr)) {
            return core::fail("invalid credential name");
        }
    }
    std::unique_ptr<CredentialEntry> e =
        std::make_unique<LibsecretEntry>(std::string(service), std::string(user), timeout_);
    return e;
}

}  // namespace orvane::platform::linux
