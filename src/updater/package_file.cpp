/*
 * Stores a downloaded package under a random hidden name beside the executable, hashes it while it
 * is written and finally renames it into place. The object owns the descriptor, its lock and the
 * name until the rename, and its destructor removes what was not installed. Use runs from
 * create_next_to through write to finish_hash, then the checks, then install_over. The sweep for
 * leftovers relies on the same name pattern and lock to tell abandoned files from downloads in
 * progress.
 */
#include "updater/package_file.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/logging/logging.hpp"

namespace orvane::updater {
namespace {

// The header reserves 384 raw bytes for this state; a libsodium with a larger one stops the build
// here instead of overrunning the buffer.
static_assert(sizeof(crypto_generichash_state) <= 384);

std::string os_error(int code) { return std::strerror(code); }

crypto_generichash_state* state_of(unsigned char* raw) {
    return reinterpret_cast<crypto_generichash_state*>(raw);
}

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::updater::package_file");
    return logger;
}

constexpr std::string_view package_prefix = ".orvane-update-";
constexpr std::size_t suffix_digits = 16;

// Must accept exactly what create_next_to generates: the prefix and 16 lowercase hex digits. A
// change to either side alone would leave abandoned files behind.
bool is_package_name(std::string_view name) {
    if (name.size() != package_prefix.size() + suffix_digits ||
        name.substr(0, package_prefix.size()) != package_prefix)
        return false;
    for (char c : name.substr(package_prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Eight random bytes give two digits each, the 16 that suffix_digits expects.
std::string random_suffix() {
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Whether `path` still names the file open as `fd`.
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat open_file {
    }, named{};
    // Device and inode together identify a file. lstat does not follow a link, so a link put under
    // the name does not count as the file itself.
    return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

core::Result<void> check_folder_writable(const std::filesystem::path& executable) {
    const auto dir = executable.parent_path();
    // Mode bits do not stop root, a read-only file system does: ask the
    // kernel rather than reading the mode.
    if (::access(dir.c_str(), W_OK) != 0) {
        return core::fail("updates cannot be installed: the program's folder " + dir.string() +
                          " is not writable (" + os_error(errno) + ")");
    }
    return {};
}

std::vector<std::filesystem::path> remove_leftover_packages(
    const std::filesystem::path& executable) {
    std::vector<std::filesystem::path> removed;
    std::error_code ec;
    // With `ec`, a folder that cannot be opened gives an empty loop rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(executable.parent_path(), ec)) {
        if (!is_package_name(entry.path().filename().string())) continue;
        // Never a link or a folder of that name: only what a download wrote.
        std::error_code type_ec;
        if (entry.symlink_status(type_ec).type() != std::filesystem::file_type::regular) continue;
        // A download in progress (of another instance, one for another data
        // folder) holds the lock on its file: that one is not left over.
        const int fd =
            ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        // An entry that vanished or became a link since the type check fails to open and is passed
        // over.
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // Read before the unlink, because afterwards the name no longer leads to the file.
        const auto size = entry.file_size(type_ec);
        // Unlinked while the lock is still held. errno is saved at once since close may overwrite
        // it.
        const int removed_errno = ::unlink(entry.path().c_str()) == 0 ? 0 : errno;
        ::close(fd);
        if (removed_errno != 0) {
            log()->warn("Cannot remove the unfinished update download {}: {}",
                        entry.path().string(), os_error(removed_errno));
            continue;
        }
        log()->info("Removed the unfinished update download {} ({} bytes)", entry.path().string(),
                    type_ec ? 0 : size);
        removed.push_back(entry.path());
    }
    return removed;
}

// No key and the full 64 bytes of output, the same length finish_hash asks for. sodium_init must
// have run, which create_next_to sees to.
PackageFile::PackageFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {
    crypto_generichash_init(state_of(hash_state_), nullptr, 0, crypto_generichash_BYTES_MAX);
}

// The hash state is plain bytes, so copying it lets the new object continue a hash already begun.
PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      size_(other.size_),
      installed_(other.installed_) {
    std::memcpy(hash_state_, other.hash_state_, sizeof hash_state_);
    other.fd_ = -1;
    // Marking the source as installed stops its destructor from unlinking the file that now
    // belongs to this object.
    other.installed_ = true;
}

PackageFile::~PackageFile() {
    // Removed while still locked: the name never looks like a leftover.
    if (!installed_ && !path_.empty()) ::unlink(path_.c_str());
    // Closing also releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

core::Result<PackageFile> PackageFile::create_next_to(const std::filesystem::path& executable) {
    if (sodium_init() < 0) return core::fail("the signature library could not start");
    if (auto writable = check_folder_writable(executable); !writable.ok())
        return core::fail(writable.error());
    const auto dir = executable.parent_path();
    // Retries cover a name already taken and a file swept away before it was locked. Other errors
    // from open end the attempts at once, as a new name would not help.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto path = dir / (std::string(package_prefix) + random_suffix());
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            // Held until the file is installed or removed, so that a start of
            // another instance does not take it for a leftover.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path))
                return PackageFile(fd, std::move(path));
            // A sweep removed it between its creation and the lock: another name.
            ::close(fd);
            continue;
        }
        if (errno != EEXIST) {
            return core::fail("cannot install the update: cannot create a file in " + dir.string() +
                              " (" + os_error(errno) + ")");
        }
    }
    return core::fail("cannot install the update: no free file name in " + dir.string());
}

// The whole input is hashed before it is written. After a failure the hash is therefore ahead of
// the file, and the object should be dropped.
core::Result<void> PackageFile::write(std::string_view bytes) {
    crypto_generichash_update(state_of(hash_state_),
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return core::fail("cannot write the update: " + os_error(errno));
        // A write may take only part: of 10000 bytes it may accept 4096, and the loop goes on with
        // the remaining 5904.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        size_ += static_cast<std::uint64_t>(n);
    }
    return {};
}

Blake2b512 PackageFile::finish_hash() {
    Blake2b512 out{};
    crypto_generichash_final(state_of(hash_state_), out.data(), out.size());
    return out;
}

// pread leaves the file offset alone, so reading back does not disturb later appends. A file
// shorter than size_ is a failure, not a shorter result.
core::Result<std::vector<std::uint8_t>> PackageFile::read_all() const {
    std::vector<std::uint8_t> out(size_);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return core::fail("cannot read the update back: " + os_error(errno));
        done += static_cast<std::size_t>(n);
    }
    return out;
}

// Looks at the header alone; a file too short to hold one is no executable. ET_DYN is accepted
// because position-independent executables carry that type.
bool PackageFile::is_elf_executable() const {
    Elf64_Ehdr header{};
    if (::pread(fd_, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        return false;
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
           (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == EM_X86_64;
}

core::Result<void> PackageFile::install_over(const std::filesystem::path& target) {
    // The contents must reach the disk before the rename, or a power cut could leave the target's
    // name on incomplete data.
    if (::fsync(fd_) != 0) return core::fail("cannot write the update: " + os_error(errno));
    if (::fchmod(fd_, 0755) != 0)
        return core::fail("cannot make the update executable: " + os_error(errno));
    // rename swaps the name in one step, so the target is either the old program or the new one. A
    // process running the old one keeps its file.
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        return core::fail("cannot install the update over " + target.string() + ": " +
                          os_error(errno));
    }
    // From here the destructor leaves the name alone; any earlier return still has the file
    // removed.
    installed_ = true;
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new program is already in place, so a folder that cannot be opened or synced does not
    // turn the result into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace orvane::updater
