// The program as the updater's tests run it: the version this target was
// built with, and the updater's endpoint, key and CA file from the
// environment, so a test can serve its own manifests and sign its own
// packages. Release builds never take these from the environment.
#include <cstdlib>

#include "bootstrap/app.hpp"

namespace {

void take(std::string& setting, const char* variable) {
    if (const char* value = std::getenv(variable)) setting = value;
}

}  // namespace

int main(int argc, char** argv) {
    auto build = orvane::app_config::configured_build_info();
    build.version = ORVANE_TEST_VERSION;
    take(build.updater_endpoint, "ORVANE_TEST_UPDATER_ENDPOINT");
    take(build.updater_pubkey, "ORVANE_TEST_UPDATER_PUBKEY");
    take(build.updater_ca_file, "ORVANE_TEST_UPDATER_CA_FILE");
    return orvane::bootstrap::app::run(argc, argv, build);
}
