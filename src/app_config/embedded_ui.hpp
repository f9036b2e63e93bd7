#pragma once

#include "platform/embedded_assets.hpp"

namespace orvane::app_config {

// The web user interface packed into the program at build time.
const platform::EmbeddedAssetSet& embedded_ui_assets();

}  // namespace orvane::app_config
