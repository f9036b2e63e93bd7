#include "core/fs/store_file.hpp"

#include <fmt/format.h>

#include <exception>

#include "core/fs/atomic_write.hpp"
#include "core/fs/ensure_dir.hpp"

namespace orvane::core::fs {

void log_store_text(spdlog::logger& log, spdlog::level::level_enum level, std::string_view text,
                    std::string_view value) {
    log.log(level, "{}", fmt::format(fmt::runtime(text), value));
}

void save_store_file(spdlog::logger& log, const std::filesystem::path& path,
                     const StoreFileTexts& texts, const std::function<std::string()>& serialise) {
    // A missing folder and a file in the folder's place fail here alike.
    if (auto made = ensure_dir(path.parent_path()); !made) {
        log.error("Failed to create storage directory: {}", made.error());
        return;
    }
    std::string bytes;
    try {
        bytes = serialise();
    } catch (const std::exception& e) {
        log_store_text(log, spdlog::level::err, texts.serialize_failed, e.what());
        return;
    }
    if (auto written = atomic_write(path, bytes); !written) {
        log_store_text(log, spdlog::level::err, texts.write_failed, written.error());
    }
}

}  // namespace orvane::core::fs
