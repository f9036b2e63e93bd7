/*
 * Checks the fs helpers against real files in a temporary folder and against real environment
 * variables. Each test builds its own folder tree, calls a helper and compares the status, mode or
 * exact error text. The expected texts carry Linux error numbers, so they hold for that platform
 * only. The environment tests change process-wide state and rely on a scope object to put it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs/fs.hpp"
#include "support/temp_dir.hpp"

using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;

namespace fs = orvane::core::fs;

namespace {

// The mask drops the file type bits, so the result compares directly with values such as 0700. If
// stat fails, the zeroed struct makes this return 0 after recording the failure.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(EnsureDir, CreatesMissingParentsWithMode0700) {
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0755);
    const auto deep = tmp / "a" / "b" / "c";
    ASSERT_TRUE(fs::ensure_dir(deep).ok());
    EXPECT_EQ(mode_of(tmp / "a"), 0700u);
    EXPECT_EQ(mode_of(tmp / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(deep), 0700u);
    EXPECT_EQ(mode_of(tmp.path()), 0755u);  // an existing folder keeps its mode

    EXPECT_TRUE(fs::ensure_dir(deep).ok());  // already there
    // A trailing slash gives the path an empty last component; the folder before it must still be
    // made.
    EXPECT_TRUE(fs::ensure_dir(tmp.path() / "d/").ok());
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "d"));
}

TEST(EnsureDir, ErrorTexts) {
    TempDir tmp;
    write_file(tmp / "plain", "x");
    auto onto_file = fs::ensure_dir(tmp / "plain");
    ASSERT_FALSE(onto_file.ok());
    EXPECT_EQ(onto_file.error(), "File exists (os error 17)");
    // Here the plain file is a parent, not the last component, so the error is 20 (ENOTDIR)
    // instead of 17 (EEXIST).
    auto under_file = fs::ensure_dir(tmp / "plain" / "logs");
    ASSERT_FALSE(under_file.ok());
    EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");
}

TEST(ReadTextFile, AbsentErrorAndOk) {
    TempDir tmp;
    EXPECT_EQ(fs::read_text_file(tmp / "none.json").status, fs::ReadStatus::Absent);
    write_file(tmp / "plain", "x");
    // A parent that is a plain file also counts as Absent, not as Error: no such file can exist
    // there.
    EXPECT_EQ(fs::read_text_file(tmp / "plain" / "x.json").status, fs::ReadStatus::Absent);

    write_file(tmp / "ok.json", "[\"词条\", \"😀\"]");
    const auto ok = fs::read_text_file(tmp / "ok.json");
    ASSERT_EQ(ok.status, fs::ReadStatus::Ok);
    EXPECT_EQ(ok.text, "[\"词条\", \"😀\"]");

    write_file(tmp / "empty.json", "");
    // An empty file is Ok, so callers can tell it from one that is absent.
    EXPECT_EQ(fs::read_text_file(tmp / "empty.json").status, fs::ReadStatus::Ok);

    // The rows are a lead byte with nothing after it, a three-byte sequence cut after two, the
    // surrogate U+D800, and a slash spelled in two bytes where one is required.
    const struct {
        const char* name;
        std::string bytes;
    } invalid[] = {
        {"latin1", "caf\xe9"},
        {"truncated", "\xe8\xaf"},
        {"surrogate", "\xed\xa0\x80"},
        {"overlong", "\xc0\xaf"},
    };
    for (const auto& c : invalid) {
        write_file(tmp / c.name, c.bytes);
        const auto bad = fs::read_text_file(tmp / c.name);
        EXPECT_EQ(bad.status, fs::ReadStatus::Error) << c.name;
        EXPECT_EQ(bad.error, "stream did not contain valid UTF-8") << c.name;
    }

    std::filesystem::create_directory(tmp / "dir.json");
    const auto dir = fs::read_text_file(tmp / "dir.json");
    EXPECT_EQ(dir.status, fs::ReadStatus::Error);
    EXPECT_EQ(dir.error, "Is a directory (os error 21)");

    // Root may read a file whatever its mode, so the check would fail there.
    if (::geteuid() != 0) {
        write_file(tmp / "locked.json", "{}");
        ::chmod((tmp / "locked.json").c_str(), 0);
        const auto locked = fs::read_text_file(tmp / "locked.json");
        EXPECT_EQ(locked.status, fs::ReadStatus::Error);
        EXPECT_EQ(locked.error, "Permission denied (os error 13)");
    }
}

// Sets or unsets an environment variable for the scope.
class EnvVar {
  public:
    // A null value unsets the variable. The name is kept as a pointer, so it must outlive this
    // object, as string literals do.
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied because the setenv or unsetenv that follows can invalidate the
        // pointer from getenv.
        if (const char* old = std::getenv(name)) saved_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was unset before is unset again, not left as an empty string.
    ~EnvVar() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(DataDir, FromEnvironment) {
    {
        EnvVar xdg("XDG_DATA_HOME", "/srv/xdg");
        EnvVar home("HOME", "/home/someone");
        EXPECT_EQ(fs::data_dir(), std::filesystem::path("/srv/xdg/orvane"));
    }
    {
        EnvVar xdg("XDG_DATA_HOME", nullptr);
        EnvVar home("HOME", "/home/someone");
        EXPECT_EQ(fs::data_dir(), std::filesystem::path("/home/someone/.local/share/orvane"));
    }
    {
        EnvVar xdg("XDG_DATA_HOME", "relative/xdg");  // only an absolute path counts
        EnvVar home("HOME", "/home/someone");
        EXPECT_EQ(fs::data_dir(), std::filesystem::path("/home/someone/.local/share/orvane"));
    }
    // These calls pass the two values directly, so the environment plays no part. Empty strings
    // give the same result as missing ones: the relative fallback.
    EXPECT_EQ(fs::data_dir_from(std::nullopt, std::nullopt), std::filesystem::path("./orvane"));
    EXPECT_EQ(fs::data_dir_from(std::string(""), std::string("")),
              std::filesystem::path("./orvane"));
    EXPECT_EQ(fs::data_dir_from(std::nullopt, std::string("/root")),
              std::filesystem::path("/root/.local/share/orvane"));
}

TEST(FsText, OsError) {
    EXPECT_EQ(fs::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(fs::os_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
