#pragma once

// The objects AppState shares but does not define. Each is built by its own
// module; AppState only holds shared references to them.
namespace orvane::network {
class WebSocketClient;
}
namespace orvane::application::services {
struct DictationShared;
}
namespace orvane::audio {
class AudioRecorder;
}
namespace orvane::text_input {
class TextInput;
}
namespace orvane::api_client {
class ApiClient;
}
namespace orvane::token_storage {
class TokenStorage;
}
namespace orvane::history {
class HistoryStorage;
}
namespace orvane::settings {
class SettingsStorage;
}
namespace orvane::vocabulary {
class VocabularyStorage;
}
namespace orvane::power_mode {
class PowerModeStorage;
}
namespace orvane::core::fs {
class StoreSaves;
class StoreSaveRetries;
}  // namespace orvane::core::fs
