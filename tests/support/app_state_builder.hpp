#pragma once

// The AppState a test runs against, built through AppState::build as the
// setup hook builds it: fresh slots, locks and flags, and only the stores,
// recorder and text inserter the test asks for.

#include <filesystem>
#include <memory>
#include <string>

#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"

namespace orvane::platform {
class AudioHost;
class CredentialStore;
}  // namespace orvane::platform

namespace orvane::testing {

struct AppStateOptions {
    // The stores the record shares; any left null stays null.
    application::state::LoadedStores stores;
    // With a host, the recorder slot holds a recorder built on it from
    // `recorder`; without one the slot stays empty.
    std::shared_ptr<platform::AudioHost> host;
    audio::RecorderConfig recorder;
    // The text inserter the slot holds; none when null.
    std::shared_ptr<text_input::TextInput> inserter;
};

std::shared_ptr<application::state::AppState> make_app_state(AppStateOptions options = {});

// The six stores as the program loads them at start-up from `folder`, the
// tokens in `credentials` (an empty memory store when null).
application::state::LoadedStores folder_stores(
    const std::filesystem::path& folder,
    std::shared_ptr<platform::CredentialStore> credentials = nullptr);

// The signed-in user of service_stores.
inline constexpr const char* kTestAccessToken = "test-access-token";
inline constexpr const char* kTestRefreshToken = "refresh-1";
inline constexpr const char* kTestEmail = "user@example.test";

// The stores of a user of the service at `base_url`: the settings name it as
// the server, the REST client talks to it, and when `signed_in` the memory
// credential store holds kTestAccessToken for kTestEmail. History,
// vocabulary and power modes are loaded from `folder`.
application::state::LoadedStores service_stores(const std::filesystem::path& folder,
                                                const std::string& base_url, bool signed_in = true);

}  // namespace orvane::testing
