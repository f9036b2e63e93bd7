// The updater against a manifest and package server on 127.0.0.1 over HTTPS
// with a test CA, with packages signed by the minisign tool at test time.
#include "updater/updater.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "support/fake_service.hpp"
#include "support/minisign_tool.hpp"
#include "support/temp_dir.hpp"

namespace orvane::updater {
namespace {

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

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(bin);
        installed = slurp("/bin/true");
        package = slurp("/bin/false");
        ASSERT_NE(installed, package);
        write_file(executable, installed);
        ::chmod(executable.c_str(), 0755);
        key = testing::MinisignKey::create(dir.path(), "release");
        other = testing::MinisignKey::create(dir.path(), "other");
        write_file(dir / "package", package);
        signature =
            testing::base64(minisign_sign(key, dir / "package", "timestamp:1 file:orvane hashed"));
        service.set_http_handler([this](const HttpRequest& r) { return serve(r); });
    }

    HttpResponse serve(const HttpRequest& request) {
        std::lock_guard lock(mutex);
        paths.push_back(request.target);
        if (request.target == "/api/desktop/updates/linux-x86_64.json") return manifest;
        if (request.target == "/pkg") {
            HttpResponse r{200, {{"Content-Type", "application/octet-stream"}}, served, false};
            r.chunked = chunked;
            return r;
        }
        if (request.target == "/redirect")
            return {
                302, {{"Location", service.base_url().replace(0, 5, "http") + "/pkg"}}, "", false};
        return {404, {}, "", false};
    }

    void offer(const std::string& version, const std::string& url_path = "/pkg") {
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

    UpdaterSettings settings() {
        UpdaterSettings s;
        s.endpoint = service.base_url() + "/api/desktop/updates/{{target}}-{{arch}}.json";
        s.pubkey = key.pubkey_setting();
        s.ca_file = service.ca_file().string();
        s.current_version = "0.1.1";
        s.executable = executable;
        return s;
    }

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
    std::filesystem::path bin = dir / "bin";
    std::filesystem::path executable = bin / "orvane";
    std::string installed, package, signature;
    testing::MinisignKey key, other;
    testing::FakeService service{tls_options()};
    std::mutex mutex;
    std::vector<std::string> paths;
    HttpResponse manifest;
    std::string served = {};
    bool chunked = false;
};

TEST_F(UpdaterTest, CheckAnswersOnlyStrictlyNewerUpdatesForThisPlatform) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool update;
        bool error;
    };
    const std::string pkg = R"("url":"https://127.0.0.1/p","signature":"c2ln")";
    const Case cases[] = {
        {"newer", 200,
         R"({"version":"0.2.0","notes":"n","platforms":{"linux-x86_64":{)" + pkg + "}}}", true,
         false},
        {"newer pre-release", 200, R"({"version":"0.1.2-beta.1",)" + pkg + "}", true, false},
        {"top-level package", 200, R"({"version":"1.0.0",)" + pkg + "}", true, false},
        {"equal", 200, R"({"version":"0.1.1",)" + pkg + "}", false, false},
        {"older", 200, R"({"version":"0.1.0",)" + pkg + "}", false, false},
        {"pre-release of the running version", 200, R"({"version":"0.1.1-rc.1",)" + pkg + "}",
         false, false},
        {"no content", 204, "", false, false},
        {"no entry for this platform", 200,
         R"({"version":"0.2.0","platforms":{"windows-x86_64":{)" + pkg + "}}}", false, false},
        {"server error", 500, "oops", false, true},
        {"not found", 404, "", false, true},
        {"bad JSON", 200, "{", false, true},
        {"no version", 200, R"({"notes":"x"})", false, true},
    };
    Updater updater(settings());
    for (const auto& c : cases) {
        manifest = {c.status, {{"Content-Type", "application/json"}}, c.body, false};
        const auto result = updater.check();
        EXPECT_EQ(!result.ok(), c.error) << c.name;
        if (!result.ok()) continue;
        EXPECT_EQ(result.value().has_value(), c.update) << c.name;
    }
    // The placeholders never reach the server.
    for (const auto& p : paths) EXPECT_EQ(p, "/api/desktop/updates/linux-x86_64.json");

    manifest = {200,
                {},
                R"({"version":"0.2.0","notes":"Faster","pub_date":"2026-02-01",)" + pkg + "}",
                false};
    const auto update = *updater.check().value();
    EXPECT_EQ(update.current_version, "0.1.1");
    EXPECT_EQ(update.version, "0.2.0");
    EXPECT_EQ(update.body, "Faster");
    EXPECT_EQ(update.date, "2026-02-01");
    EXPECT_EQ(update.raw.at("version"), "0.2.0");
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageWithProgressSummingToItsLength) {
    for (bool without_length : {false, true}) {
        SCOPED_TRACE(without_length ? "chunked" : "with Content-Length");
        write_file(executable, installed);
        offer("0.2.0");
        served = package;
        chunked = without_length;
        std::optional<std::uint64_t> length;
        bool started = false, finished = false;
        std::uint64_t sum = 0;
        DownloadEvents events;
        events.started = [&](std::optional<std::uint64_t> l) { started = true, length = l; };
        events.progress = [&](std::size_t n) {
            EXPECT_TRUE(started && !finished);
            sum += n;
        };
        events.finished = [&] { finished = true; };
        Updater updater(settings());
        const auto result = updater.download_and_install(found(), events);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(started && finished);
        EXPECT_EQ(sum, package.size());
        if (without_length) {
            EXPECT_FALSE(length);
        } else {
            EXPECT_EQ(length, package.size());
        }
        EXPECT_EQ(slurp(executable), package);
        struct stat info {};
        ASSERT_EQ(::stat(executable.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }
}

TEST_F(UpdaterTest, RefusedPackagesLeaveTheExecutableAsItWas) {
    std::string tampered = package;
    tampered[tampered.size() / 2] ^= 1;
    write_file(dir / "text", "#!/bin/sh\necho not an ELF\n");
    const auto text_signature =
        testing::base64(minisign_sign(key, dir / "text", "timestamp:1 file:text hashed"));
    const auto other_signature =
        testing::base64(minisign_sign(other, dir / "package", "timestamp:1 file:orvane hashed"));

    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        std::uint64_t cap;
        bool chunked;
        std::string url_path;
        const char* expected;
    };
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
        update.signature = c.signature;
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
        update.version = version;
        const auto result = updater.download_and_install(update, {});
        ASSERT_FALSE(result.ok()) << version;
        EXPECT_NE(result.error().find("not newer"), std::string::npos) << result.error();
        expect_untouched();
    }
}

// A folder that cannot be written, even by root: a read-only bind mount.
TEST_F(UpdaterTest, AReadOnlyFolderIsRefusedBeforeAnyDownload) {
    if (::mount(bin.c_str(), bin.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, bin.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        ::umount(bin.c_str());
        GTEST_SKIP() << "no read-only bind mount here: " << std::strerror(errno);
    }
    offer("0.2.0");
    served = package;
    Updater updater(settings());
    const auto update = found();
    paths.clear();
    const auto result = updater.download_and_install(update, {});
    ::umount(bin.c_str());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("is not writable"), std::string::npos) << result.error();
    EXPECT_TRUE(paths.empty());
    expect_untouched();
}

}  // namespace
}  // namespace orvane::updater
