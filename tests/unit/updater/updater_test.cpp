// The updater against a manifest and package server on 127.0.0.1 over HTTPS
// with a test CA, with packages signed by the minisign tool at test time.
#include "updater/updater.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "core/logging/capture.hpp"
#include "support/fake_service.hpp"
#include "support/minisign_tool.hpp"
#include "support/temp_dir.hpp"
#include "updater/package_file.hpp"

namespace orvane::updater {
namespace {

// A function, so that the fixture can construct its server with TLS already on in a member
// initializer.
testing::FakeServiceOptions tls_options() {
    testing::FakeServiceOptions options;
    options.tls = true;
    return options;
}

using testing::HttpRequest;
using testing::HttpResponse;

std::string slurp(const std::filesystem::path& p) { return testing::read_file(p); }

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test gets its own folder, keys and HTTPS server. Tests steer the server through the
// manifest, served and chunked fields, then run an updater with settings() and look at the
// executable and the recorded paths. The installed program and the package are two real system
// binaries, since a package that is no executable is refused.
class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(bin);
        installed = slurp("/bin/true");
        package = slurp("/bin/false");
        // If the two binaries were equal, no test could tell an installed package from an
        // untouched executable.
        ASSERT_NE(installed, package);
        write_file(executable, installed);
        ::chmod(executable.c_str(), 0755);
        key = testing::MinisignKey::create(dir.path(), "release");
        other = testing::MinisignKey::create(dir.path(), "other");
        // The package must be on disk and the keys made before signed_as runs, as it signs this
        // file.
        write_file(dir / "package", package);
        signature = signed_as("orvane 0.2.0 linux-x86_64");
        service.set_http_handler([this](const HttpRequest& r) { return serve(r); });
    }

    // Each target is recorded before the answer is chosen, so requests that end in a 404 are
    // counted too.
    HttpResponse serve(const HttpRequest& request) {
        std::lock_guard lock(mutex);
        paths.push_back(request.target);
        if (request.target == "/api/desktop/updates/linux-x86_64.json") return manifest;
        if (request.target == "/pkg") {
            HttpResponse r{200, {{"Content-Type", "application/octet-stream"}}, served, false};
            // A chunked answer has no Content-Length, so the updater cannot know the size
            // beforehand.
            r.chunked = chunked;
            return r;
        }
        if (request.target == "/redirect")
            return {
                // Replacing the first five characters turns "https" into "http", so the redirect
                // leads from TLS to a plain connection.
                302, {{"Location", service.base_url().replace(0, 5, "http") + "/pkg"}}, "", false};
        return {404, {}, "", false};
    }

    // The base64 signature of the package, with this trusted comment.
    std::string signed_as(const std::string& comment, const testing::MinisignKey* by = nullptr) {
        // Signs the package file on disk, not the bytes the server sends, so a test can change the
        // served bytes and keep the genuine signature. Without a given key the release key signs.
        return testing::base64(minisign_sign(by ? *by : key, dir / "package", comment));
    }

    // Uses the signature made in SetUp, whose comment names 0.2.0. Offering another version needs
    // offer_signed with a matching signature.
    void offer(const std::string& version, const std::string& url_path = "/pkg") {
        offer_signed(version, signature, url_path);
    }
    // The signature parameter hides the fixture's field of the same name, so the manifest carries
    // what the caller passed.
    void offer_signed(const std::string& version, const std::string& signature,
                      const std::string& url_path = "/pkg") {
        manifest = {
            200,
            {{"Content-Type", "application/json"}},
            nlohmann::json{{"version", version},
                           {"notes", "Faster"},
                           {"pub_date", "2026-02-01T00:00:00Z"},
                           {"platforms",
                            {{"linux-x86_64",
                              {{"url", service.base_url() + url_path}, {"signature", signature}}}}}}
                .dump(),
            false};
    }

    // Returns a fresh copy, so a test can change one setting, such as the size cap, for a single
    // updater. The running version is 0.1.1, and the versions in the tests are chosen around it.
    UpdaterSettings settings() {
        UpdaterSettings s;
        s.endpoint = service.base_url() + "/api/desktop/updates/{{target}}-{{arch}}.json";
        s.pubkey = key.pubkey_setting();
        s.ca_file = service.ca_file().string();
        s.current_version = "0.1.1";
        s.executable = executable;
        return s;
    }

    // Runs a real check with an updater of its own, so the manifest must be set first and the
    // request shows up in the recorded paths. If nothing is offered, the test is marked as failed
    // and an empty update is returned, as dereferencing the result would be invalid.
    Update found() {
        Updater updater(settings());
        auto result = updater.check();
        EXPECT_TRUE(result.ok() && result.value()) << (result.ok() ? "null" : result.error());
        return result.ok() && result.value() ? *result.value() : Update{};
    }

    // Only the executable is in the folder: nothing half-written stays behind.
    void expect_untouched() {
        EXPECT_EQ(slurp(executable), installed);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(bin)) ++files;
        EXPECT_EQ(files, 1u);
    }

    testing::TempDir dir;
    // The initializers build on one another, so dir, bin and executable must stay declared in this
    // order.
    std::filesystem::path bin = dir / "bin";
    std::filesystem::path executable = bin / "orvane";
    std::string installed, package, signature;
    testing::MinisignKey key, other;
    testing::FakeService service{tls_options()};
    std::mutex mutex;
    std::vector<std::string> paths;
    HttpResponse manifest;
    // The body sent for /pkg. It starts empty, so a test that downloads has to set it.
    std::string served = {};
    bool chunked = false;
};

TEST_F(UpdaterTest, CheckAnswersOnlyStrictlyNewerUpdatesForThisPlatform) {
    // "error" means that the check itself fails, while "update" tells whether a successful check
    // offers something. Having no update is a success with an empty value.
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool update;
        bool error;
    };
    // A package entry signed as release `version`.
    const auto pkg = [&](const std::string& version) {
        // The fragment has no braces of its own, so it fits both inside a platform entry and
        // directly at the top level of a manifest.
        return R"("url":"https://127.0.0.1/p","signature":")" +
               signed_as("orvane " + version + " linux-x86_64") + '"';
    };
    // Each package is signed for the version its manifest names. The equal, older and pre-release
    // cases are thus turned down for their version and not for a signature that does not match.
    const Case cases[] = {
        {"newer", 200,
         R"({"version":"0.2.0","notes":"n","platforms":{"linux-x86_64":{)" + pkg("0.2.0") + "}}}",
         true, false},
        {"newer pre-release", 200, R"({"version":"0.1.2-beta.1",)" + pkg("0.1.2-beta.1") + "}",
         true, false},
        {"top-level package", 200, R"({"version":"1.0.0",)" + pkg("1.0.0") + "}", true, false},
        {"equal", 200, R"({"version":"0.1.1",)" + pkg("0.1.1") + "}", false, false},
        {"older", 200, R"({"version":"0.1.0",)" + pkg("0.1.0") + "}", false, false},
        {"pre-release of the running version", 200,
         R"({"version":"0.1.1-rc.1",)" + pkg("0.1.1-rc.1") + "}", false, false},
        {"no content", 204, "", false, false},
        {"no entry for this platform", 200,
         R"({"version":"0.2.0","platforms":{"windows-x86_64":{)" + pkg("0.2.0") + "}}}", false,
         false},
        {"server error", 500, "oops", false, true},
        {"not found", 404, "", false, true},
        {"bad JSON", 200, "{", false, true},
        {"no version", 200, R"({"notes":"x"})", false, true},
    };
    // One updater runs through all cases, so a failed check must not spoil the ones after it.
    Updater updater(settings());
    for (const auto& c : cases) {
        manifest = {c.status, {{"Content-Type", "application/json"}}, c.body, false};
        const auto result = updater.check();
        EXPECT_EQ(!result.ok(), c.error) << c.name;
        // A failed result has no value to look at.
        if (!result.ok()) continue;
        EXPECT_EQ(result.value().has_value(), c.update) << c.name;
    }
    // The placeholders never reach the server.
    for (const auto& p : paths) EXPECT_EQ(p, "/api/desktop/updates/linux-x86_64.json");

    // This answer has no Content-Type, and the manifest must be read all the same.
    manifest = {
        200,
        {},
        R"({"version":"0.2.0","notes":"Faster","pub_date":"2026-02-01",)" + pkg("0.2.0") + "}",
        false};
    const auto update = *updater.check().value();
    EXPECT_EQ(update.current_version, "0.1.1");
    EXPECT_EQ(update.version, "0.2.0");
    EXPECT_EQ(update.body, "Faster");
    EXPECT_EQ(update.date, "2026-02-01");
    // The manifest's JSON stays available next to the fields taken from it.
    EXPECT_EQ(update.raw.at("version"), "0.2.0");
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageWithProgressSummingToItsLength) {
    for (bool without_length : {false, true}) {
        SCOPED_TRACE(without_length ? "chunked" : "with Content-Length");
        // The first pass has replaced the executable, so the old one is put back before the
        // second.
        write_file(executable, installed);
        offer("0.2.0");
        served = package;
        chunked = without_length;
        std::optional<std::uint64_t> length;
        bool started = false, finished = false;
        std::uint64_t sum = 0;
        DownloadEvents events;
        // The comma operator sets both variables, so a missing length can be told from an event
        // that never came.
        events.started = [&](std::optional<std::uint64_t> l) { started = true, length = l; };
        events.progress = [&](std::size_t n) {
            // Progress may be reported only between the started and finished events.
            EXPECT_TRUE(started && !finished);
            sum += n;
        };
        events.finished = [&] { finished = true; };
        Updater updater(settings());
        const auto result = updater.download_and_install(found(), events);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(started && finished);
        // The pieces reported must add up to the package exactly, also when the length was not
        // known beforehand.
        EXPECT_EQ(sum, package.size());
        if (without_length) {
            EXPECT_FALSE(length);
        } else {
            // The length announced is the package's full size, taken from Content-Length.
            EXPECT_EQ(length, package.size());
        }
        EXPECT_EQ(slurp(executable), package);
        struct stat info {};
        ASSERT_EQ(::stat(executable.c_str(), &info), 0);
        // The mask keeps the permission bits together with set-user-id, set-group-id and sticky,
        // so the new file must have exactly the 0755 given to the old one.
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }
}

TEST_F(UpdaterTest, RefusedPackagesLeaveTheExecutableAsItWas) {
    std::string tampered = package;
    // One flipped bit in the middle keeps the size and the start of the file, which leaves the
    // signature as the thing that notices.
    tampered[tampered.size() / 2] ^= 1;
    write_file(dir / "text", "#!/bin/sh\necho not an ELF\n");
    // The text file gets a valid signature by the release key, so it passes verification and is
    // refused for not being an executable.
    const auto text_signature =
        testing::base64(minisign_sign(key, dir / "text", "orvane 0.2.0 linux-x86_64"));
    const auto other_signature = signed_as("orvane 0.2.0 linux-x86_64", &other);

    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        // Zero stands for the default limit; other values replace it in the loop.
        std::uint64_t cap;
        bool chunked;
        std::string url_path;
        const char* expected;
    };
    // The cap is tried with and without Content-Length, because a chunked body reveals its size
    // only while it arrives. The redirect case must fail although the package behind it is the
    // right one.
    const Case cases[] = {
        {"tampered package", tampered, signature, 0, false, "/pkg", "does not verify"},
        {"signed by another key", package, other_signature, 0, false, "/pkg", "another key"},
        {"not an executable", "#!/bin/sh\necho not an ELF\n", text_signature, 0, false, "/pkg",
         "not an executable"},
        {"over the cap", package, signature, 1000, false, "/pkg", "larger than 1000"},
        {"over the cap, no length", package, signature, 1000, true, "/pkg", "larger than 1000"},
        {"redirect to http", package, signature, 0, false, "/redirect", "download failed"},
        {"missing package", package, signature, 0, false, "/nothing", "HTTP status 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offer("0.2.0", c.url_path);
        served = c.served;
        chunked = c.chunked;
        auto s = settings();
        if (c.cap) s.max_package_bytes = c.cap;
        Updater updater(s);
        Update update = found();
        // Swapped in after the check, which had the good signature. With the bad one in the
        // manifest, the check could offer nothing and the installation would not be tested.
        update.signature = c.signature;
        // The empty braces pass events without callbacks, so none of them may be required.
        const auto result = updater.download_and_install(update, {});
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().find(c.expected), std::string::npos) << result.error();
        expect_untouched();
    }

    // A signed package of an older version (a rollback) or of the running one.
    for (const char* version : {"0.1.0", "0.1.1"}) {
        offer("0.2.0");
        served = package;
        Updater updater(settings());
        Update update = found();
        // The server offers a genuine 0.2.0, and only the update handed over is changed. The
        // installation must compare versions itself and not rely on an earlier check.
        update.version = version;
        const auto result = updater.download_and_install(update, {});
        ASSERT_FALSE(result.ok()) << version;
        EXPECT_NE(result.error().find("not newer"), std::string::npos) << result.error();
        expect_untouched();
    }
}

// The manifest is not signed: only the trusted comment of the package's
// signature says which release the package is. A manifest that names a new
// version but carries the signature of an older release (or of the running
// one, or of another platform) offers nothing, and the installation checks
// the same again whatever update it is handed.
TEST_F(UpdaterTest, OnlyAPackageSignedAsTheOfferedReleaseIsOfferedOrInstalled) {
    // A signature of 0.1.0 whose comment was then rewritten to name 9.9.9.
    std::string altered = minisign_sign(key, dir / "package", "orvane 0.1.0 linux-x86_64");
    const auto at = altered.find("orvane 0.1.0");
    ASSERT_NE(at, std::string::npos);
    // Both texts are 12 characters long, so only the version in the comment changes. The signature
    // is still plain text here and is encoded in the table below, whereas signed_as returns it
    // encoded.
    altered.replace(at, 12, "orvane 9.9.9");

    struct Case {
        const char* name;
        std::string signature;
        // Serves for both steps: whether the check offers the release and whether a direct
        // installation succeeds.
        bool offered;
    };
    // The comment must have exactly the form of the last entry: the name in this spelling, the
    // offered version, the platform and nothing more. That entry must stay last, as it replaces
    // the executable and the others expect the old one.
    const Case cases[] = {
        {"an older release under a newer manifest", signed_as("orvane 0.1.0 linux-x86_64"), false},
        {"the running release", signed_as("orvane 0.1.1 linux-x86_64"), false},
        {"another platform", signed_as("orvane 9.9.9 windows-x86_64"), false},
        {"a comment without a version", signed_as("timestamp:1 file:orvane hashed"), false},
        {"the platform left out", signed_as("orvane 9.9.9"), false},
        {"more after the platform", signed_as("orvane 9.9.9 linux-x86_64 beta"), false},
        {"another product's name", signed_as("Orvane 9.9.9 linux-x86_64"), false},
        {"the comment rewritten after signing", testing::base64(altered), false},
        {"the right form, another key", signed_as("orvane 9.9.9 linux-x86_64", &other), false},
        {"the right form", signed_as("orvane 9.9.9 linux-x86_64"), true},
    };
    // The genuine package is served in each case, so the outcome depends on the signature and its
    // comment alone.
    served = package;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offer_signed("9.9.9", c.signature);
        Updater updater(settings());
        const auto checked = updater.check();
        ASSERT_TRUE(checked.ok()) << checked.error();
        // A signature that does not fit makes the check succeed without an update; it is not
        // reported as an error.
        EXPECT_EQ(checked.value().has_value(), c.offered);

        // Built by hand, because the check offers nothing in the refused cases. This takes the
        // same signature straight to the installation.
        Update update;
        update.current_version = "0.1.1";
        update.version = "9.9.9";
        update.url = service.base_url() + "/pkg";
        update.signature = c.signature;
        const auto result = updater.download_and_install(update, {});
        EXPECT_EQ(result.ok(), c.offered) << (result.ok() ? "installed" : result.error());
        if (c.offered) {
            EXPECT_EQ(slurp(executable), package);
        } else {
            expect_untouched();
        }
    }
}

// A folder that cannot be written, even by root: a read-only bind mount.
// Nothing could ever be installed, so every check fails naming the folder,
// without fetching anything; the log says why once.
TEST_F(UpdaterTest, AReadOnlyFolderFailsEveryCheckAndDownload) {
    offer("0.2.0");
    served = package;
    Updater updater(settings());
    // Fetched while the folder is still writable, as the check would fail later and leave nothing
    // to install.
    const auto update = found();
    // Two calls are needed, since Linux ignores the read-only flag when a bind mount is created
    // and applies it only on a remount.
    if (::mount(bin.c_str(), bin.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, bin.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        ::umount(bin.c_str());
        // Mounting needs privileges that the test may not have, so it is skipped then and not
        // failed.
        GTEST_SKIP() << "no read-only bind mount here: " << std::strerror(errno);
    }
    core::logging::CaptureLog log;
    // Drops the request made by found(), so that the list being empty at the end proves that
    // nothing was fetched.
    paths.clear();
    const std::string reason = "updates cannot be installed: the program's folder " + bin.string() +
                               " is not writable (Read-only file system)";
    for (int i = 0; i < 3; ++i) {
        const auto checked = updater.check();
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), reason);
    }
    // The result is kept and examined after the unmount, so a failed assertion on it does not
    // leave the folder mounted.
    const auto result = updater.download_and_install(update, {});
    ::umount(bin.c_str());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), reason);
    EXPECT_TRUE(paths.empty());
    // Three checks failed for the same reason, yet only one warning may be logged.
    EXPECT_EQ(log.count(spdlog::level::warn, "Update check failed: " + reason), 1u);
    expect_untouched();

    // Writable again, the next check goes on as usual.
    EXPECT_TRUE(updater.check().ok());
}

// A failed check says so once: the reason follows without a second prefix.
TEST_F(UpdaterTest, AFailedCheckIsLoggedOnceWithItsReason) {
    manifest = {500, {}, "oops", false};
    core::logging::CaptureLog log;
    Updater updater(settings());
    const auto checked = updater.check();
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "the server answered HTTP status 500");
    const auto lines = log.lines();
    std::vector<std::string> warnings;
    for (const auto& line : lines)
        if (line.level == spdlog::level::warn) warnings.push_back(line.message);
    // The complete list of warnings is compared, so a second warning or a repeated prefix fails
    // the test.
    EXPECT_EQ(warnings,
              std::vector<std::string>{"Update check failed: the server answered HTTP status 500"});
}

// What a download cut short by the end of the process leaves behind is
// removed, and only that: a file named exactly as downloads name theirs.
TEST_F(UpdaterTest, LeftoversOfDownloadsCutShortAreRemovedAndNothingElse) {
    // A real one: a process that ends in the middle of writing its package.
    const pid_t child = ::fork();
    // The child ends with _exit, which runs no destructors, so the package file gets no chance to
    // clean up after itself, just as when a process is killed. It also keeps the child from
    // running the rest of the test.
    if (child == 0) {
        auto file = PackageFile::create_next_to(executable);
        if (!file.ok() || !file.value().write(package.substr(0, 4096)).ok()) ::_exit(1);
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A status of 1 means that the child could not create or write its file, and there would be no
    // leftover to test.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's file name is not known here, so the leftover is found as the one entry besides
    // the executable.
    std::vector<std::filesystem::path> cut;
    for (const auto& e : std::filesystem::directory_iterator(bin))
        if (e.path() != executable) cut.push_back(e.path());
    ASSERT_EQ(cut.size(), 1u);

    // A second leftover, made by hand, with the 16 lowercase hex digits that the sweep looks for.
    write_file(bin / ".orvane-update-0123456789abcdef", "partial");
    const std::vector<std::string> kept = {
        ".orvane-update-0123456789ABCDEF",   // not a name downloads make
        ".orvane-update-0123456789abcde",    // 15 digits
        ".orvane-update-0123456789abcdef0",  // 17 digits
        ".orvane-update-0123456789abcdeg",   // not hex
        "orvane-update-0123456789abcdef",    // no leading dot
        ".orvane-update-",                   // no digits
        "orvane.old",
    };
    for (const auto& name : kept) write_file(bin / name, "keep");
    // The name fits, but this is a directory, and the sweep may remove only files.
    std::filesystem::create_directory(bin / ".orvane-update-fedcba9876543210");
    write_file(dir / "outside", "keep");
    // A link with a fitting name: neither the link nor the file it points to may be removed.
    std::filesystem::create_symlink(dir / "outside", bin / ".orvane-update-1111111111111111");

    core::logging::CaptureLog log;
    auto removed = remove_leftover_packages(executable);
    // Directory entries come in no fixed order, so both lists are sorted before they are compared.
    std::sort(removed.begin(), removed.end());
    std::vector<std::filesystem::path> expected = {cut[0], bin / ".orvane-update-0123456789abcdef"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& p : expected) {
        EXPECT_FALSE(std::filesystem::exists(p)) << p;
        EXPECT_TRUE(log.contains(spdlog::level::info,
                                 "Removed the unfinished update download " + p.string()))
            << p;
    }
    for (const auto& name : kept) EXPECT_EQ(slurp(bin / name), "keep") << name;
    EXPECT_TRUE(std::filesystem::is_directory(bin / ".orvane-update-fedcba9876543210"));
    EXPECT_TRUE(std::filesystem::is_symlink(bin / ".orvane-update-1111111111111111"));
    EXPECT_EQ(slurp(dir / "outside"), "keep");
    EXPECT_EQ(slurp(executable), installed);
    // A second sweep finds nothing more, although all the near misses are still there.
    EXPECT_TRUE(remove_leftover_packages(executable).empty());
}

// Another instance (another data folder, the same executable) starts while
// this one downloads: its sweep leaves the download alone, which then installs.
TEST_F(UpdaterTest, ADownloadInProgressIsNoLeftoverForAnotherInstancesStart) {
    auto file = PackageFile::create_next_to(executable);
    ASSERT_TRUE(file.ok()) << file.error();
    // Only the first 4096 bytes are written and the file stays open, which is the state of a
    // download in progress.
    ASSERT_TRUE(file.value().write(package.substr(0, 4096)).ok());
    const auto path = file.value().path();

    // The other instance's start, in a process of its own.
    const pid_t child = ::fork();
    // The child reports through its exit status: 0 if the sweep removed nothing, 1 if it did. With
    // _exit it leaves its copy of the open package file undestroyed.
    if (child == 0) ::_exit(remove_leftover_packages(executable).empty() ? 0 : 1);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the sweep removed a download";
    ASSERT_TRUE(std::filesystem::exists(path));

    // Continues at offset 4096, so the two writes together make up the whole package, and the
    // installation shows that the sweep did the file no harm.
    ASSERT_TRUE(file.value().write(package.substr(4096)).ok());
    ASSERT_TRUE(file.value().install_over(executable).ok());
    EXPECT_EQ(slurp(executable), package);
}

}  // namespace
}  // namespace orvane::updater
