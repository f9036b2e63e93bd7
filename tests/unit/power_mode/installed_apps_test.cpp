/*
 * Builds fake application bundles in a temporary home folder and checks what the scanner lists,
 * how it names and orders the apps, and which icon path it picks. HOME must point at that folder
 * before the scan runs, so the fixture sets it up first and each test then writes its bundles and
 * scans. The scan result is checked as structs and, for names and order, also as the JSON text the
 * command layer returns. A last test covers the active-window query, which gives an empty answer
 * in this build.
 */
#include "active_window/installed_apps.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "active_window/active_window.hpp"
#include "commands/power_mode.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace orvane;
using active_window::InstalledApp;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;

// Points HOME at a folder for one test and puts the old value back.
class ScopedHome {
  public:
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned. A HOME that was not set leaves old_ empty, which is different from a HOME set to
    // an empty string.
    explicit ScopedHome(const std::filesystem::path& home) {
        if (const char* old = std::getenv("HOME")) old_ = old;
        setenv("HOME", home.c_str(), 1);
    }
    // Unsets HOME when it was unset before, so a later test in the same process sees the same
    // environment as without this one.
    ~ScopedHome() {
        if (old_)
            setenv("HOME", old_->c_str(), 1);
        else
            unsetenv("HOME");
    }

  private:
    std::optional<std::string> old_;
};

// Wraps the body in one top-level dict. The body goes in unescaped, so it must already be valid
// XML.
std::string plist(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)" +
           body + "</dict></plist>";
}

std::string kv(const std::string& key, const std::string& value) {
    return "<key>" + key + "</key><string>" + value + "</string>";
}

// Member order matters: home must exist before scoped reads its path, and on teardown HOME is put
// back before the folder is removed.
class InstalledApps : public ::testing::Test {
  protected:
    TempDir home;
    ScopedHome scoped{home.path()};
    std::filesystem::path apps = home / "Applications";

    // Writes info as it is, even when it is no property list, and returns the bundle path so that
    // icon files can be added under it.
    std::filesystem::path bundle(const std::string& folder, const std::string& info) {
        auto b = apps / folder;
        std::filesystem::create_directories(b / "Contents");
        write_file(b / "Contents/Info.plist", info);
        return b;
    }
    // The content is a single letter, not an image: the icon rules tested here go by file name and
    // place.
    void file(const std::filesystem::path& p) {
        std::filesystem::create_directories(p.parent_path());
        write_file(p, "x");
    }
};

// Three of the bundles below survive. Identifier and names are trimmed, so " dev.zed " becomes
// "dev.zed", and a blank name such as "   " counts as absent, so alpha.app still gets the name
// "alpha".
TEST_F(InstalledApps, NamesSkipsAndOrder) {
    bundle("Zed.app",
           plist(kv("CFBundleIdentifier", " dev.zed ") + kv("CFBundleDisplayName", " Zed ")));
    bundle("alpha.app", plist(kv("CFBundleIdentifier", "org.alpha") + kv("CFBundleName", "   ") +
                              kv("CFBundleExecutable", "alpha")));
    // Near misses that must stay in: "com.applebeta" is not under "com.apple.", and "Helper" with
    // a capital does not match the lowercase "helper" that drops Skip2.
    bundle("Beta.app",
           plist(kv("CFBundleIdentifier", "com.applebeta.Helper")));  // no name keys: folder name
    bundle("Skip1.app",
           plist(kv("CFBundleIdentifier", "com.apple.mail") + kv("CFBundleName", "Mail")));
    bundle("Skip2.app", plist(kv("CFBundleIdentifier", "org.x.helper") + kv("CFBundleName", "H")));
    bundle("Skip3.app", plist(kv("CFBundleIdentifier", "org.plugin") + kv("CFBundleName", "P")));
    bundle("Skip4.app", plist(kv("CFBundleName", "No id")));
    // An identifier of the wrong type counts as no identifier; the bundle is dropped and the scan
    // goes on.
    bundle("Skip5.app", plist("<key>CFBundleIdentifier</key><integer>3</integer>"));
    bundle("Skip6.app", "not a property list");
    // The folder extension is matched by case, so ".APP" is not taken for a bundle.
    bundle("Skip7.APP", plist(kv("CFBundleIdentifier", "org.upper") + kv("CFBundleName", "U")));
    // The same identifier again is listed once.
    bundle("Dup.app", plist(kv("CFBundleIdentifier", "dev.zed") + kv("CFBundleName", "Zed")));
    // A bundle folder without Contents/Info.plist is passed over without failing the scan.
    std::filesystem::create_directories(apps / "Empty.app");

    const auto found = active_window::scan_installed_apps();
    // Capitals sort before lowercase letters, so "alpha" comes last; an order by name that ignored
    // case would put it first.
    const std::vector<InstalledApp> expected{
        {"com.applebeta.Helper", "Beta", std::nullopt},
        {"dev.zed", "Zed", std::nullopt},
        {"org.alpha", "alpha", std::nullopt},
    };
    EXPECT_EQ(found, expected);
    EXPECT_EQ(commands::power_mode::get_apps(),
              R"([{"bundle_identifier":"com.applebeta.Helper","name":"Beta","icon_path":null},)"
              R"({"bundle_identifier":"dev.zed","name":"Zed","icon_path":null},)"
              R"({"bundle_identifier":"org.alpha","name":"alpha","icon_path":null}])");
}

// Each bundle isolates one icon rule, and its one-letter name is the key under which the result is
// looked up.
TEST_F(InstalledApps, IconRules) {
    const auto id = [](const std::string& n) {
        return kv("CFBundleIdentifier", "org." + n) + kv("CFBundleName", n);
    };
    // With both files present and no extension in the plist, .icns wins over .png; B has only the
    // .png and gets that.
    auto a = bundle("A.app", plist(id("a") + kv("CFBundleIconFile", "AppIcon")));
    file(a / "Contents/Resources/AppIcon.icns");
    file(a / "Contents/Resources/AppIcon.png");
    auto b = bundle("B.app", plist(id("b") + kv("CFBundleIconFile", "AppIcon")));
    file(b / "Contents/Resources/AppIcon.png");
    // The named icon does not exist, so another image in Resources is used, but not the hidden
    // one, although it is an .icns.
    auto c = bundle("C.app", plist(id("c") + kv("CFBundleIconFile", "Missing")));
    file(c / "Contents/Resources/.hidden.icns");
    file(c / "Contents/Resources/other.png");
    // CFBundleIconName works as a source too, and a name that already has its extension is used as
    // it stands.
    auto d = bundle("D.app", plist(id("d") + kv("CFBundleIconName", "icon.png")));
    file(d / "Contents/Resources/icon.png");
    // From a list of icon files the last string is taken; the integer after it is ignored and does
    // not spoil the list.
    auto e =
        bundle("E.app",
               plist(id("e") + "<key>CFBundleIcons</key><dict><key>CFBundlePrimaryIcon</key><dict>"
                               "<key>CFBundleIconFiles</key><array><string>first</string>"
                               "<string>last</string><integer>1</integer></array></dict></dict>"));
    file(e / "Contents/Resources/first.png");
    file(e / "Contents/Resources/last.png");
    // A name that climbs out of the bundle is not followed.
    auto f = bundle("F.app", plist(id("f") + kv("CFBundleIconFile", "../../../secret.png")));
    file(home / "secret.png");
    // A hidden file does not stand for the icon of the same name, and with nothing else in
    // Resources the path stays empty.
    auto g = bundle("G.app", plist(id("g") + kv("CFBundleIconFile", "AppIcon")));
    file(g / "Contents/Resources/.AppIcon.png");

    std::map<std::string, std::optional<std::string>> icons;
    for (const auto& app : active_window::scan_installed_apps()) icons[app.name] = app.icon_path;
    const auto res = [](const std::filesystem::path& b, const char* n) {
        return std::optional<std::string>((b / "Contents/Resources" / n).string());
    };
    EXPECT_EQ(icons["a"], res(a, "AppIcon.icns"));
    EXPECT_EQ(icons["b"], res(b, "AppIcon.png"));
    EXPECT_EQ(icons["c"], res(c, "other.png"));
    EXPECT_EQ(icons["d"], res(d, "icon.png"));
    EXPECT_EQ(icons["e"], res(e, "last.png"));
    EXPECT_EQ(icons["f"], std::nullopt);
    EXPECT_EQ(icons["g"], std::nullopt);
}

// An empty result is still written with its three keys, each null, so the reader of the JSON finds
// the same shape.
TEST(ActiveWindow, ThisBuildReportsNothing) {
    EXPECT_EQ(active_window::read_active_window(), active_window::ActiveWindowInfo{});
    EXPECT_EQ(commands::power_mode::get_active_window(),
              R"({"bundle_id":null,"app_name":null,"url":null})");
}

}  // namespace
