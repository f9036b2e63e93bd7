// Loading and saving the whole-file stores (history, vocabulary, power modes):
// one routine each, with the texts of every store in its own words.
#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/fs/read_text_file.hpp"
#include "core/json/reader.hpp"

namespace orvane::core::fs {

// The lines a store logs about its file; "{}" takes the error text (the
// count for `loaded`).
struct StoreFileTexts {
    std::string_view read_failed;       // "Failed to read history file: {}"
    std::string_view parse_failed;      // "Failed to parse history file: {}"
    std::string_view loaded;            // "Loaded {} history entries"
    std::string_view serialize_failed;  // "Failed to serialize history: {}"
    std::string_view write_failed;      // "Failed to write history file: {}"
};

void log_store_text(spdlog::logger& log, spdlog::level::level_enum level, std::string_view text,
                    std::string_view value);

// Reads the list a store keeps in `path`. A missing file gives an empty list
// silently; an unreadable or unparsable one an empty list and one ERROR line.
template <class List>
List load_store_file(spdlog::logger& log, const std::filesystem::path& path,
                     const StoreFileTexts& texts) {
    auto file = read_text_file(path);
    switch (file.status) {
        case ReadStatus::Absent:
            return {};
        case ReadStatus::Error:
            log_store_text(log, spdlog::level::err, texts.read_failed, file.error);
            return {};
        case ReadStatus::Ok:
            break;
    }
    auto parsed = json::read_text<List>(file.text);
    if (!parsed) {
        log_store_text(log, spdlog::level::err, texts.parse_failed, parsed.error());
        return {};
    }
    log_store_text(log, spdlog::level::info, texts.loaded, std::to_string(parsed.value().size()));
    return std::move(parsed.value());
}

// Rewrites `path` whole: creates its folder when that is not there ("Failed to
// create storage directory: {}", the same text for every store), serialises,
// and replaces the file atomically. Failures are logged only.
void save_store_file(spdlog::logger& log, const std::filesystem::path& path,
                     const StoreFileTexts& texts, const std::function<std::string()>& serialise);

}  // namespace orvane::core::fs
