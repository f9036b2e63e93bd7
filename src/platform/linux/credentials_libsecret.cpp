/*
 * Stores, reads and deletes secrets through libsecret, turning each asynchronous call into a
 * blocking one with a time limit. The store validates the names and hands out an entry; an entry's
 * method starts a call through run, which drives a private main context until the callback has
 * filled a shared Pending, and finish turns that Pending into an outcome. Entries with a folder go
 * through the password functions, which match on service, user name and folder. Entries without
 * one need a search, a filter on the missing attribute and then work on the single item. Where a
 * name adopts unfiled entries, reading moves such an entry into the folder and deleting removes
 * both kinds.
 */
#include "platform/linux/credentials_libsecret.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace orvane::platform::linux {
namespace {

// The data folder an entry belongs to. Entries stored before there was such
// an attribute lack it, and a look-up by service and user name alone would
// find the entries of every folder: those are searched for and filtered.
constexpr const char* kFolderAttribute = "data_folder";

// The schema is static because the asynchronous calls take a pointer to it. With
// SECRET_SCHEMA_NONE libsecret also matches on the schema name, so changing that name would make
// the entries already stored impossible to find. The null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {"com.orvane.desktop.Credential",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {kFolderAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// One asynchronous libsecret call, driven on a private main context of the
// calling thread so that it never depends on (or blocks) any other loop.
struct Pending {
    // Set last by the callback, on the thread that iterates the context, so a plain bool is
    // enough. While it is false the other fields hold no result.
    bool done = false;
    GError* error = nullptr;
    gchar* text = nullptr;      // lookup
    gboolean flag = FALSE;      // store / clear / delete
    GList* items = nullptr;     // search: SecretItem references
    GObject* object = nullptr;  // collection / create: the collection or the new item

    // Frees whatever the finish function handed over, so callers borrow text, items and object and
    // must keep the Pending alive while they use them.
    ~Pending() {
        if (text) secret_password_free(text);
        if (object) g_object_unref(object);
        g_list_free_full(items, g_object_unref);
        g_clear_error(&error);
    }
};

// The callback owns one reference to the shared state, so a call abandoned
// after its time-out never writes into freed memory.
struct CallbackData {
    std::shared_ptr<Pending> pending;
    // Selects the finish function in on_done, which must belong to the call that was started. run
    // presets Lookup and each start function overwrites it.
    enum Kind { Lookup, Store, Clear, Search, Delete, Collection, Create } kind;
};

// Takes the CallbackData back into a unique_ptr, so it is freed on return whichever branch runs. A
// finish function reports failure through p.error; a null or FALSE result without an error is left
// for the caller of finish to interpret.
void on_done(GObject* source, GAsyncResult* result, gpointer user) {
    std::unique_ptr<CallbackData> data(static_cast<CallbackData*>(user));
    Pending& p = *data->pending;
    switch (data->kind) {
        case CallbackData::Lookup:
            p.text = secret_password_lookup_finish(result, &p.error);
            break;
        case CallbackData::Store:
            p.flag = secret_password_store_finish(result, &p.error);
            break;
        case CallbackData::Clear:
            p.flag = secret_password_clear_finish(result, &p.error);
            break;
        case CallbackData::Search:
            p.items = secret_service_search_finish(nullptr, result, &p.error);
            break;
        case CallbackData::Delete:
            // The item itself is the source object of a delete, and its finish function needs it;
            // the other calls here finish from the result alone.
            p.flag = secret_item_delete_finish(SECRET_ITEM(source), result, &p.error);
            break;
        case CallbackData::Collection:
            p.object = G_OBJECT(secret_collection_for_alias_finish(result, &p.error));
            break;
        case CallbackData::Create:
            p.object = G_OBJECT(secret_item_create_finish(result, &p.error));
            // Creation yields an object and no boolean, so flag is derived from it and the caller
            // can test flag as it does after a store.
            p.flag = p.object != nullptr;
            break;
    }
    p.done = true;
}

// Serves both the deadline and the grace period: user points to a bool on the stack of run.
// Removing the source makes it fire once.
gboolean on_deadline(gpointer user) {
    *static_cast<bool*>(user) = true;
    return G_SOURCE_REMOVE;
}

// Runs `start` (which begins the async call) and iterates the private context
// until it completes or `timeout` passes; then cancels and waits a short grace
// period for the cancellation to come back.
template <class Start>
std::shared_ptr<Pending> run(std::chrono::milliseconds timeout, Start start) {
    // The context has to be the thread default before start is called, because GLib delivers an
    // asynchronous result to the context that was the default when the call began. Started
    // earlier, the callback would land in another loop and this one would wait until its deadline.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto pending = std::make_shared<Pending>();

    // start must pass the CallbackData on to a call whose callback frees it. The second reference
    // to pending lets either side finish first.
    start(cancellable, new CallbackData{pending, CallbackData::Lookup});

    bool expired = false;
    // The timer also wakes the blocking iteration below, which could otherwise sleep forever when
    // the service stays silent.
    GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(deadline, on_deadline, &expired, nullptr);
    g_source_attach(deadline, context);
    while (!pending->done && !expired) g_main_context_iteration(context, TRUE);
    // Destroying a source that has already fired is harmless; one that has not must go before
    // expired leaves scope. The unref gives up the reference from its creation.
    g_source_destroy(deadline);
    g_source_unref(deadline);

    // A call can still succeed during the grace period, and then its result counts. So a timeout
    // of 5000 ms can block for about 6000 ms: 5000 until the cancellation and up to 1000 more for
    // the callback.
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

    // The pop must match the push on this same thread, and comes before our reference to the
    // context is dropped.
    g_main_context_pop_thread_default(context);
    g_object_unref(cancellable);
    g_main_context_unref(context);
    // The result may still have done false, which finish reports as a time-out.
    return pending;
}

std::string timeout_text(std::chrono::milliseconds timeout) {
    return "the Secret Service did not answer within " + std::to_string(timeout.count()) + " ms";
}

// Takes the pointer by reference so that clearing also nulls the owner's copy; otherwise the
// destructor of Pending would free the error again. The message is copied first, since it belongs
// to the error. error must not be null.
std::string take_message(GError*& error) {
    std::string m = error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return m;
}

// An entry for one name. An empty folder selects the unfiled methods at the start of each
// operation, so adopts_unfiled matters only for a name with a folder. The time limit applies to
// each libsecret call, not to a whole operation.
class LibsecretEntry final : public CredentialEntry {
  public:
    LibsecretEntry(const CredentialName& name, std::chrono::milliseconds timeout)
        : name_(name), timeout_(timeout) {}

    CredentialOutcome read_secret() override {
        if (name_.folder.empty()) return read_unfiled();
        auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            data->kind = CallbackData::Lookup;
            secret_password_lookup(schema(), c, on_done, data, "service", name_.service.c_str(),
                                   "username", name_.user.c_str(), kFolderAttribute,
                                   name_.folder.c_str(), nullptr);
        });
        auto outcome = finish(*p, [&](Pending& done) {
            // A null text without an error means nothing matched, which is a normal answer and the
            // one that lets read_secret look for an unfiled entry.
            if (!done.text) return CredentialOutcome::no_entry();
            return CredentialOutcome::ok(done.text);
        });
        // A failed look-up ends here too: a folder entry may exist unseen, and the move would
        // overwrite it.
        if (outcome.status != CredentialStatus::NoEntry || !name_.adopts_unfiled) return outcome;
        // The entry of the time before folders: it becomes this folder's,
        // and the unfiled copy goes once the move is stored.
        auto earlier = read_unfiled();
        if (earlier.status != CredentialStatus::Ok) return earlier;
        // The order keeps the secret stored somewhere throughout: when the write fails the unfiled
        // entry stays and the next read tries the move again. The caller gets the secret either
        // way. Moving one entry takes six calls: look-up, search, store, then search, delete and a
        // last search that finds nothing.
        if (write_secret(earlier.secret).status == CredentialStatus::Ok) delete_unfiled();
        return earlier;
    }

    CredentialOutcome write_secret(std::string_view secret) override {
        const std::string value(secret);
        if (name_.folder.empty()) {
            // Only the entries of the time before folders are unfiled. A
            // store by service and user name alone would replace another
            // folder's entry (the Secret Service replaces any item carrying
            // those attributes): an existing unfiled entry takes the secret in
            // place, else a new item is created beside the others.
            auto found = search_unfiled();
            if (found.status == CredentialStatus::Failure) return found.outcome;
            // found must outlive this call, since it owns the item.
            if (found.item) return set_item_secret(found.item, value);
            return create_unfiled(value);
        }
        const std::string label = name_.service + ": " + name_.user + " (" + name_.folder + ")";
        auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            data->kind = CallbackData::Store;
            // An item that already has these three attributes is replaced, so writing twice leaves
            // one entry. The label is for display and takes no part in look-ups.
            secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                  c, on_done, data, "service", name_.service.c_str(), "username",
                                  name_.user.c_str(), kFolderAttribute, name_.folder.c_str(),
                                  nullptr);
        });
        return finish(*p, [](Pending& done) {
            if (!done.flag) return CredentialOutcome::failure("the secret was not stored");
            return CredentialOutcome::ok();
        });
    }

    CredentialOutcome delete_secret() override {
        if (name_.folder.empty()) return delete_unfiled();
        auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            data->kind = CallbackData::Clear;
            secret_password_clear(schema(), c, on_done, data, "service", name_.service.c_str(),
                                  "username", name_.user.c_str(), kFolderAttribute,
                                  name_.folder.c_str(), nullptr);
        });
        auto filed = finish(*p, [](Pending& done) {
            // FALSE without an error: nothing matched.
            return done.flag ? CredentialOutcome::ok() : CredentialOutcome::no_entry();
        });
        // Finding no filed entry is not the end when unfiled ones are adopted: the secret may not
        // have been moved yet.
        if (filed.status == CredentialStatus::Failure || !name_.adopts_unfiled) return filed;
        // An earlier entry left behind would sign the user back in at the
        // next start, through the move of read_secret.
        auto unfiled = delete_unfiled();
        // The unfiled result decides unless there was nothing to delete. Filed NoEntry with
        // unfiled Ok gives Ok, and filed Ok with unfiled Failure gives Failure, because a copy may
        // remain.
        if (unfiled.status == CredentialStatus::NoEntry) return filed;
        return unfiled;
    }

  private:
    // The first entry of these names without a folder, as its own reference.
    struct Found {
        CredentialStatus status = CredentialStatus::NoEntry;
        // Still says no entry when an item was found, so callers check status or item before they
        // return it.
        CredentialOutcome outcome = CredentialOutcome::no_entry();  // unless found
        // Borrowed from the list in keep, so it is valid as long as this Found or a copy of it
        // lives.
        SecretItem* item = nullptr;
        std::shared_ptr<Pending> keep;  // owns the items
    };

    Found search_unfiled() {
        auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            data->kind = CallbackData::Search;
            // The table has no free functions: it borrows the strings of name_, and the unref
            // releases the table alone.
            GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
            g_hash_table_insert(attributes, const_cast<char*>("service"),
                                const_cast<char*>(name_.service.c_str()));
            g_hash_table_insert(attributes, const_cast<char*>("username"),
                                const_cast<char*>(name_.user.c_str()));
            // A search returns items that carry at least the given attributes, so filed ones come
            // along. SECRET_SEARCH_ALL is needed because a single match could be a filed one,
            // hiding an unfiled one behind it. Loading the secrets here lets read_unfiled take the
            // value without another call.
            secret_service_search(
                nullptr, schema(), attributes,
                static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                               SECRET_SEARCH_LOAD_SECRETS),
                c, on_done, data);
            g_hash_table_unref(attributes);
        });
        Found found;
        found.keep = p;
        auto outcome = finish(*p, [](Pending&) { return CredentialOutcome::ok(); });
        if (outcome.status == CredentialStatus::Failure) {
            found.status = CredentialStatus::Failure;
            found.outcome = std::move(outcome);
            return found;
        }
        for (GList* l = p->items; l; l = l->next) {
            auto* item = SECRET_ITEM(l->data);
            GHashTable* attributes = secret_item_get_attributes(item);
            // The presence of the attribute decides, not its value. With one item filed under a
            // folder and one without the attribute, the first is skipped and the second is taken.
            const bool filed = g_hash_table_contains(attributes, kFolderAttribute);
            g_hash_table_unref(attributes);
            if (filed) continue;
            found.status = CredentialStatus::Ok;
            found.item = item;
            break;
        }
        return found;
    }

    CredentialOutcome read_unfiled() {
        auto found = search_unfiled();
        if (found.status != CredentialStatus::Ok) return found.outcome;
        SecretValue* value = secret_item_get_secret(found.item);
        if (!value) return CredentialOutcome::failure("the secret could not be loaded");
        // The text belongs to value, so it is copied before the unref; afterwards the pointer is
        // only compared with null. Null means the content is not plain text, which is kept apart
        // from an empty secret.
        const gchar* text = secret_value_get_text(value);
        std::string secret = text ? text : "";
        secret_value_unref(value);
        if (!text) return CredentialOutcome::failure("the secret is not text");
        return CredentialOutcome::ok(std::move(secret));
    }

    // Deletes every entry of these names without a folder.
    CredentialOutcome delete_unfiled() {
        bool deleted = false;
        // Searches again after each deletion until no unfiled item is left: two entries take three
        // searches and two deletions. An error stops the loop and is returned even when earlier
        // rounds deleted something.
        for (;;) {
            auto found = search_unfiled();
            if (found.status == CredentialStatus::Failure) return found.outcome;
            if (!found.item) break;
            auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
                data->kind = CallbackData::Delete;
                secret_item_delete(found.item, c, on_done, data);
            });
            auto outcome = finish(*p, [](Pending& done) {
                return done.flag ? CredentialOutcome::ok()
                                 : CredentialOutcome::failure("the secret was not deleted");
            });
            if (outcome.status != CredentialStatus::Ok) return outcome;
            deleted = true;
        }
        return deleted ? CredentialOutcome::ok() : CredentialOutcome::no_entry();
    }

    // Creates an item in two calls, because it needs the default collection as an object first. No
    // data_folder attribute is set, and that is what search_unfiled recognises later.
    CredentialOutcome create_unfiled(const std::string& value) {
        auto collection = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            data->kind = CallbackData::Collection;
            secret_collection_for_alias(nullptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                        c, on_done, data);
        });
        auto found = finish(*collection, [](Pending& done) {
            // An alias that points to no collection gives null without an error.
            if (!done.object) return CredentialOutcome::failure("no default collection");
            return CredentialOutcome::ok();
        });
        if (found.status != CredentialStatus::Ok) return found;
        const std::string label = name_.service + ": " + name_.user;
        SecretValue* secret = secret_value_new(value.c_str(), -1, "text/plain");
        auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            data->kind = CallbackData::Create;
            GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
            g_hash_table_insert(attributes, const_cast<char*>("service"),
                                const_cast<char*>(name_.service.c_str()));
            g_hash_table_insert(attributes, const_cast<char*>("username"),
                                const_cast<char*>(name_.user.c_str()));
            // SECRET_ITEM_CREATE_NONE adds an item without replacing one with matching attributes,
            // which keeps the entries of other folders intact. collection must stay alive here, as
            // it owns the object.
            secret_item_create(SECRET_COLLECTION(collection->object), schema(), attributes,
                               label.c_str(), secret, SECRET_ITEM_CREATE_NONE, c, on_done, data);
            g_hash_table_unref(attributes);
        });
        secret_value_unref(secret);
        return finish(*p, [](Pending& done) {
            if (!done.flag) return CredentialOutcome::failure("the secret was not stored");
            return CredentialOutcome::ok();
        });
    }

    // Changes the secret of an existing item and leaves its attributes and label as they are, so
    // it stays unfiled.
    CredentialOutcome set_item_secret(SecretItem* item, const std::string& value) {
        SecretValue* secret = secret_value_new(value.c_str(), -1, "text/plain");
        auto p = run(timeout_, [&](GCancellable* c, CallbackData* data) {
            // on_done_set does not read kind; it is set for consistency with the other calls.
            data->kind = CallbackData::Store;
            secret_item_set_secret(item, secret, c, on_done_set, data);
        });
        secret_value_unref(secret);
        return finish(*p, [](Pending& done) {
            if (!done.flag) return CredentialOutcome::failure("the secret was not stored");
            return CredentialOutcome::ok();
        });
    }

    // Separate from on_done because this call has its own finish function, which also needs the
    // item as source. It follows the same contract: free the data, fill flag or error, then set
    // done.
    static void on_done_set(GObject* source, GAsyncResult* result, gpointer user) {
        std::unique_ptr<CallbackData> data(static_cast<CallbackData*>(user));
        Pending& p = *data->pending;
        p.flag = secret_item_set_secret_finish(SECRET_ITEM(source), result, &p.error);
        p.done = true;
    }

    template <class OnSuccess>
    CredentialOutcome finish(Pending& p, OnSuccess on_success) {
        // The order of the checks matters: without done nothing else is valid, and with an error
        // the result fields mean nothing. on_success therefore sees a completed call without an
        // error, but must still tell an empty result from a good one.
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

    CredentialName name_;
    std::chrono::milliseconds timeout_;
};

}  // namespace

// Opens no connection; the limit is just handed on to each entry.
LibsecretCredentialStore::LibsecretCredentialStore(std::chrono::milliseconds timeout)
    : timeout_(timeout) {}

core::Result<std::unique_ptr<CredentialEntry>> LibsecretCredentialStore::entry(
    const CredentialName& name) {
    // Attribute values travel as D-Bus strings: they must be valid UTF-8
    // without NUL bytes.
    for (std::string_view part : {std::string_view(name.service), std::string_view(name.user),
                                  std::string_view(name.folder)}) {
        // The names are later passed as C strings, which end at the first NUL: "a\0b" would be
        // used as "a" and reach another entry. Checking here lets LibsecretEntry rely on valid
        // names. An empty folder passes, as it selects the unfiled entries.
        if (part.find('\0') != std::string_view::npos ||
            !g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr)) {
            return core::fail("invalid credential name");
        }
    }
    // Held as a pointer to the base class, the type the Result carries. Making an entry does not
    // contact the service, so an unreachable one shows up at the first read, write or delete.
    std::unique_ptr<CredentialEntry> e = std::make_unique<LibsecretEntry>(name, timeout_);
    return e;
}

}  // namespace orvane::platform::linux
