#pragma once

// The downloaded package on its way to replacing the executable: a file of
// its own next to the executable (so the final rename stays on one file
// system), created exclusively with mode 0600, locked (flock) while it is
// open, and removed again unless it was installed.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "updater/minisign.hpp"

namespace orvane::updater {

// Fails, naming the folder and the reason, when the executable's folder
// cannot take a new file, so that no update can be installed over it. The
// text begins "updates cannot be installed: the program's folder ".
core::Result<void> check_folder_writable(const std::filesystem::path& executable);

// Removes the files that downloads cut short by the end of the process (a
// crash, a kill, a power cut) left next to the executable: regular files
// named exactly as PackageFile names them that no process holds locked (a
// download holds its file's lock until it is installed or removed). Answers
// the files removed.
std::vector<std::filesystem::path> remove_leftover_packages(
    const std::filesystem::path& executable);

class PackageFile {
  public:
    // Fails with a clear text when the folder cannot be written.
    static core::Result<PackageFile> create_next_to(const std::filesystem::path& executable);

    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&&) = delete;
    PackageFile(const PackageFile&) = delete;
    ~PackageFile();

    // Appends bytes and feeds them to the running BLAKE2b-512 hash.
    core::Result<void> write(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    // The hash of everything written; call once, after the last write.
    Blake2b512 finish_hash();
    // The whole contents (for the legacy signature form, which signs the file itself).
    core::Result<std::vector<std::uint8_t>> read_all() const;
    // Whether the file is an x86-64 ELF executable.
    bool is_elf_executable() const;

    // Syncs the file, makes it 0755 and renames it over `target`, then syncs
    // the folder. After success the file is no longer removed.
    core::Result<void> install_over(const std::filesystem::path& target);

    const std::filesystem::path& path() const { return path_; }

  private:
    PackageFile(int fd, std::filesystem::path path);

    int fd_ = -1;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
    // crypto_generichash_state, kept opaque so the header stays free of sodium.
    alignas(64) unsigned char hash_state_[384];
    bool installed_ = false;
};

}  // namespace orvane::updater
