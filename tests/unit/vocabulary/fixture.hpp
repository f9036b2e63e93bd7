#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/scratch_dir.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace orvane::vocabulary::test {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A store over a private data folder.
struct StoreFixture {
    orvane::testing::ScratchDir dir;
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
