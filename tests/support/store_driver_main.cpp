// The stores of a start-up on a data folder, as the program loads them, and
// changes to each: for tests of what a start-up finds and what a save leaves.
//
//   store_driver <data folder> <log folder> once|loop
//
// Loads every store as the holder of the data folder's guard, prints
// "loaded", then makes one change in each store (settings, history,
// vocabulary, power modes, token store) and prints "saved". "once"
// then exits 0; "loop" goes on changing them until it is killed.

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "bootstrap/stores.hpp"
#include "core/logging/logging.hpp"
#include "history/history_storage.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace {

using namespace orvane;

void change_every_store(const application::state::LoadedStores& stores, unsigned round) {
    const std::string n = std::to_string(round);
    (void)stores.settings->set_asr_language(round % 2 == 0 ? "yue" : "en");
    history::history_add_entry(*stores.history, "driver transcript " + n, "driver response",
                               "Driver", round);
    (void)stores.vocabulary->add(
        vocabulary::new_vocabulary_entry("driver-term-" + n, vocabulary::VocabularyCategory::Term));
    (void)stores.power_modes->create("driver mode " + n, "x", std::nullopt);
    stores.token_storage->save_tokens("driver-access-" + n, "driver-refresh", "driver@example.com");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[3], "once") != 0 && std::strcmp(argv[3], "loop") != 0)) {
        std::fprintf(stderr, "usage: store_driver <data folder> <log folder> once|loop\n");
        return 2;
    }
    const std::filesystem::path data_dir = argv[1];
    const bool loop = std::strcmp(argv[3], "loop") == 0;
    try {
        core::logging::init(argv[2], std::string("info"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_driver: %s\n", e.what());
        return 1;
    }
    auto stores = bootstrap::stores::load_stores(
        data_dir, std::make_shared<platform::headless::MemoryCredentialStore>(),
        core::fs::DataFolderGuard::Held);
    core::logging::flush();
    std::printf("loaded\n");
    std::fflush(stdout);
    unsigned round = 0;
    do {
        change_every_store(stores, round++);
        if (round == 1) {
            core::logging::flush();
            std::printf("saved\n");
            std::fflush(stdout);
        }
    } while (loop);
    core::logging::flush();
    return 0;
}
