/*
 * Checks which requested file paths AssetScope lets through. Each test gets a small home folder
 * with files and symbolic links in a temporary directory, builds a scope from the shared patterns
 * and a home path, and asks resolve, which returns a path or nothing. The decision depends on
 * where a path really leads, not on how it is spelled.
 */
#include "platform/asset_scope.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// The $HOME patterns depend on the home passed to the scope. The two absolute ones match none of
// the files created here, so a permitted path must come from a $HOME pattern.
const std::vector<std::string> patterns = {"/Applications/**", "/System/Applications/**",
                                           "$HOME/Applications/**",
                                           "$HOME/Library/Caches/orvane/space-icons/**"};

class AssetScopeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The temporary directory may itself be reached through a link. Without canonical, the
        // prefix check on resolved paths could fail for files that are inside home. It is applied
        // to the parent because canonical needs an existing path and home is not created yet.
        home = fs::canonical(dir.path()) / "home";
        fs::create_directories(home / "Applications/Notes.app/Contents/Resources");
        fs::create_directories(home / "Library/Caches/orvane/space-icons");
        icon = home / "Applications/Notes.app/Contents/Resources/icon.png";
        orvane::testing::write_file(icon, "png");
        orvane::testing::write_file(home / "Library/Caches/orvane/space-icons/a.png", "png");
        orvane::testing::write_file(home / "secret.txt", "secret");
        fs::create_symlink(home / "secret.txt", home / "Applications/escape.png");
        fs::create_symlink(home / "Applications", dir.path() / "apps-link");
    }
    orvane::testing::TempDir dir;
    fs::path home;
    fs::path icon;
};

TEST_F(AssetScopeTest, DecidesOnTheCanonicalPath) {
    const AssetScope scope(patterns, home.string());
    struct Case {
        std::string path;
        bool allowed;
    };
    const Case cases[] = {
        {icon.string(), true},
        {(home / "Library/Caches/orvane/space-icons/a.png").string(), true},
        {(home / "Applications/Notes.app/../Notes.app/Contents/Resources/icon.png").string(), true},
        // ".." out of the folder
        {(home / "Applications/../secret.txt").string(), false},
        // a link inside the folder that points outside it
        {(home / "Applications/escape.png").string(), false},
        // a link from outside that leads into the folder: the file itself is inside
        {(dir.path() / "apps-link/Notes.app/Contents/Resources/icon.png").string(), true},
        // relative paths are never served
        {"Applications/Notes.app/Contents/Resources/icon.png", false},
        {"", false},
        // the folder itself and missing files
        {(home / "Applications").string(), false},
        {(home / "Applications/missing.png").string(), false},
        {(home / "secret.txt").string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto resolved = scope.resolve(c.path);
        EXPECT_EQ(resolved.has_value(), c.allowed);
        // The returned path is the real one: a request through apps-link comes back under
        // home/Applications, not under the link.
        if (resolved) EXPECT_EQ(resolved->string().rfind(home.string(), 0), 0u);
    }
}

TEST_F(AssetScopeTest, HomePatternsAreSkippedWithoutAHome) {
    for (const std::optional<std::string>& unset :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        const AssetScope scope(patterns, unset);
        // The first test resolves this same icon, so only the missing home can explain the
        // refusal. An unset home and an empty one count alike.
        EXPECT_FALSE(scope.resolve(icon.string()).has_value());
    }
    // A relative HOME names no folder either.
    EXPECT_FALSE(AssetScope(patterns, std::string("home")).resolve(icon.string()).has_value());
}

TEST_F(AssetScopeTest, AHomeGivenThroughALinkStillMatchesTheRealFiles) {
    // The first argument is the target and the second is the new link.
    fs::create_symlink(home, dir.path() / "home-link");
    const AssetScope scope(patterns, (dir.path() / "home-link").string());
    // The request uses the real path while the scope was given the link, so the home in the
    // patterns has to be resolved too. The next check sends the link spelling and must reach the
    // same file.
    EXPECT_TRUE(scope.resolve(icon.string()).has_value());
    EXPECT_TRUE(
        scope
            .resolve((dir.path() / "home-link/Applications/Notes.app/Contents/Resources/icon.png")
                         .string())
            .has_value());
    // Resolving the home must not widen the scope: a file directly in home still matches no
    // pattern.
    EXPECT_FALSE(scope.resolve((dir.path() / "home-link/secret.txt").string()).has_value());
}

}  // namespace
}  // namespace orvane::platform
