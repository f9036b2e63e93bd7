// The account commands and the permission and restart commands.
#include <memory>

#include "application/services/tray_menu.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/invoke_bodies.hpp"
#include "commands/auth.hpp"
#include "commands/permissions.hpp"
#include "commands/preferences.hpp"
#include "commands/user_data.hpp"

namespace orvane::bootstrap::invoke::bodies {

namespace {

namespace auth = ::orvane::commands::auth;
namespace user = ::orvane::commands::user;
namespace permissions = ::orvane::commands::permissions;

// The sign-in paths rebuild the tray menu when the program has one; without
// one there is nothing to rebuild.
std::shared_ptr<application::services::TrayMenu> tray_of(const platform::AppHandlePtr& app) {
    // `app` is dereferenced unchecked: the bodies that use this run through `start_async`, which
    // has already rejected a call without an application.
    std::shared_ptr<application::services::TrayMenu> tray =
        app->state<application::services::TrayMenu>();
    if (!tray) tray = std::make_shared<application::services::HeadlessTrayMenu>();
    return tray;
}

}  // namespace

Async login(const Call& call) {
    // Both arguments are read before the first suspension, so a rejected one ends the command with
    // no sign-in attempted. They share a type: swapping them in the call below would still
    // compile.
    std::string email = call.text("email");
    std::string password = call.text("password");
    const auto state = call.state();
    const platform::AppHandlePtr app = call.app();
    // When the program has no tray, this local is the only owner of the headless one. The await
    // below works on `*tray`, so the pointer has to stay in the frame until that is over.
    const auto tray = tray_of(app);
    call.answer(co_await auth::login(*app, *state, *tray, std::move(email), std::move(password)));
}

Async register_user(const Call& call) {
    std::string email = call.text("email");
    std::string password = call.text("password");
    const auto state = call.state();
    const platform::AppHandlePtr app = call.app();
    const auto tray = tray_of(app);
    call.answer(
        co_await auth::register_user(*app, *state, *tray, std::move(email), std::move(password)));
}

Async logout(const Call& call) {
    const auto state = call.state();
    const platform::AppHandlePtr app = call.app();
    const auto tray = tray_of(app);
    // The null answer waits for this, so the page hears back only when the sign-out has finished;
    // an exception leaves the answer to `start_async`.
    co_await auth::logout(*app, *state, *tray);
    call.resolve_null();
}

Async get_auth_state(const Call& call) {
    const auto state = call.state();
    call.resolve(auth::get_auth_state(*state));
    // Nothing above awaits, so this is what makes the function a coroutine. Without it the
    // function would run off its end without returning the `Async` it promises. The same holds for
    // the commands further down that end this way.
    co_return;
}

// The four reads of the user's data share one shape: the stored token,
// the call, and a rejected credential signing the user out through the tray.
template <auto Read>
Async read_user_data(const Call& call) {
    const auto state = call.state();
    const platform::AppHandlePtr app = call.app();
    const auto tray = tray_of(app);
    call.answer(co_await Read(*app, *state, *tray));
}

// A plain function, not a coroutine: it returns the awaitable of the template's instance, and the
// work starts when the dispatcher awaits that.
Async get_user_profile(const Call& call) { return read_user_data<&user::get_user_profile>(call); }
Async get_user_quota(const Call& call) { return read_user_data<&user::get_user_quota>(call); }
Async get_available_models(const Call& call) {
    return read_user_data<&user::get_available_models>(call);
}
Async get_user_preferences(const Call& call) {
    return read_user_data<&user::get_user_preferences>(call);
}

Async update_user_preferences(const Call& call) {
    const auto state = call.state();
    const platform::AppHandlePtr app = call.app();
    // All three have the same type, so the compiler will not notice a changed order in the call
    // below.
    std::optional<std::string> ai_provider = call.optional_text("preferredAiProvider");
    std::optional<std::string> ai_model = call.optional_text("preferredAiModel");
    std::optional<std::string> asr_provider = call.optional_text("preferredAsrProvider");
    const auto tray = tray_of(app);
    call.answer(co_await user::update_user_preferences(
        *app, *state, *tray, std::move(ai_provider), std::move(ai_model), std::move(asr_provider)));
}

Async check_permissions(const Call& call) {
    call.resolve(permissions::check_permissions());
    co_return;
}

Async open_accessibility_settings(const Call& call) {
    permissions::open_accessibility_settings();
    call.resolve_null();
    co_return;
}

Async open_microphone_settings(const Call& call) {
    permissions::open_microphone_settings();
    call.resolve_null();
    co_return;
}

Async open_input_monitoring_settings(const Call& call) {
    permissions::open_input_monitoring_settings();
    call.resolve_null();
    co_return;
}

void restart_app(const Call& call) {
    // Runs inside `invoke_handler` on the delivering thread; the null answer follows only if this
    // returns.
    permissions::restart_app(call.app());
    call.resolve_null();
}

}  // namespace orvane::bootstrap::invoke::bodies
