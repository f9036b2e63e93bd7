/*
 * Fills BuildInfo by position, so the four values must follow its field order.
 */
#include "app_config/build_info.hpp"

namespace orvane::app_config {

BuildInfo configured_build_info() {
    return {ORVANE_VERSION, ORVANE_UPDATER_ENDPOINT, ORVANE_UPDATER_PUBKEY, ORVANE_UPDATER_CA_FILE};
}

}  // namespace orvane::app_config
