#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/logging/capture.hpp"
#include "history/history_storage.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "support/temp_dir.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace {

using orvane::core::logging::CaptureLog;
using orvane::testing::TempDir;
using orvane::testing::write_file;
namespace fs = std::filesystem;

// A store whose data folder is taken by a plain file: the folder does not
// exist and cannot be made, so every store reports the same fault, and the
// next change tries again.
TEST(StoreFile, AFileInTheDataFolderPlaceFailsFolderCreationInEveryStore) {
    TempDir dir;
    const fs::path taken = dir.path() / "orvane";
    write_file(taken, "x");
    struct Case {
        const char* store;
        std::function<void()> change;
    } cases[] = {
        {"history",
         [&] {
             auto storage = orvane::history::history_load(taken);
             orvane::history::history_add_entry(*storage, "t", "r", "Desktop", std::nullopt);
             orvane::history::history_clear(*storage);
         }},
        {"vocabulary",
         [&] {
             auto storage = orvane::vocabulary::VocabularyStorage::load(taken);
             ASSERT_TRUE(storage->add(orvane::vocabulary::new_vocabulary_entry(
                 "term", orvane::vocabulary::VocabularyCategory::Term)));
             ASSERT_TRUE(storage->add(orvane::vocabulary::new_vocabulary_entry(
                 "name", orvane::vocabulary::VocabularyCategory::Name)));
         }},
        {"power modes",
         [&] {
             auto storage = orvane::power_mode::PowerModeStorage::load(taken);
             ASSERT_TRUE(storage->create("a", "x", std::nullopt));
             ASSERT_TRUE(storage->create("b", "x", std::nullopt));
         }},
    };
    for (const auto& c : cases) {
        CaptureLog log;
        c.change();
        EXPECT_EQ(log.count(spdlog::level::err,
                            "Failed to create storage directory: File exists (os error 17)"),
                  2u)
            << c.store;
        std::size_t errors = 0;
        for (const auto& line : log.lines()) errors += line.level == spdlog::level::err;
        EXPECT_EQ(errors, 2u) << c.store;
    }
}

}  // namespace
