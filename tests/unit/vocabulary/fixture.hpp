#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace orvane::vocabulary::test {

using orvane::testing::read_file;
using orvane::testing::write_file;

// A store over a private data folder.
struct StoreFixture {
    orvane::testing::TempDir dir;
    std::filesystem::path data = dir.path() / "orvane";
    std::shared_ptr<VocabularyStorage> store;

    StoreFixture() { reload(); }
    void reload() { store = VocabularyStorage::load(data); }
    std::filesystem::path file() const { return data / "vocabulary.json"; }
    std::filesystem::path sync_file() const { return data / "vocabulary_sync.json"; }
    // Puts `bytes` into vocabulary.json and loads the store from it.
    void load_from(const std::string& bytes) {
        std::filesystem::create_directories(data);
        write_file(file(), bytes);
        reload();
    }
};

}  // namespace orvane::vocabulary::test
