// Installing the program as a desktop program: `cmake --install` of this
// build into a fresh prefix, then what a desktop reads from it (the desktop
// entry, checked by the desktop's own validator, and the icon theme's PNGs).

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_config/window_icon.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvane::testing::read_file;
using orvane::testing::run_with_status;
using orvane::testing::shell_quoted;

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> entry_keys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (in_group && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// Red, green, blue, alpha of one pixel.
std::array<int, 4> pixel(GdkPixbuf* pixbuf, int x, int y) {
    const guchar* row = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* p = row + x * gdk_pixbuf_get_n_channels(pixbuf);
    return {p[0], p[1], p[2], p[3]};
}

TEST(Install, PutsTheProgramItsDesktopEntryAndItsIconsUnderThePrefix) {
    orvane::testing::TempDir dir;
    // The second prefix has a space, which the entry's Exec key must quote.
    for (const std::string name : {"prefix", "my prefix"}) {
        SCOPED_TRACE(name);
        const fs::path prefix = dir / name;
        const auto [out, status] = run_with_status(shell_quoted(ORVANE_CMAKE_COMMAND) +
                                                   " --install " + shell_quoted(ORVANE_BUILD_DIR) +
                                                   " --prefix " + shell_quoted(prefix.string()));
        ASSERT_EQ(status, 0) << out;

        // Only these: no autostart entry, nothing else.
        EXPECT_EQ(files_under(prefix),
                  (std::set<std::string>{"bin/orvane", "share/applications/orvane.desktop",
                                         "share/icons/hicolor/32x32/apps/orvane.png",
                                         "share/icons/hicolor/128x128/apps/orvane.png",
                                         "share/icons/hicolor/256x256/apps/orvane.png"}));

        const fs::path program = prefix / "bin" / "orvane";
        EXPECT_EQ(read_file(program), read_file(fs::path(ORVANE_BUILD_DIR) / "orvane"));
        EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);

        const fs::path entry = prefix / "share" / "applications" / "orvane.desktop";
        const auto [report, valid] =
            run_with_status("desktop-file-validate " + shell_quoted(entry.string()));
        EXPECT_EQ(valid, 0) << report;
        EXPECT_EQ(report, "");
        const auto keys = entry_keys(read_file(entry));
        EXPECT_EQ(
            keys,
            (std::map<std::string, std::string>{
                {"Type", "Application"},
                {"Name", "Orvane"},
                {"Exec", name == "prefix" ? program.string() : "\"" + program.string() + "\""},
                {"Icon", "orvane"}}));
    }

    // The icons: the window icon itself at 256, scaled for the smaller sizes.
    const auto icon = orvane::app_config::default_window_icon();
    for (const int size : {32, 128, 256}) {
        SCOPED_TRACE(size);
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path png =
            dir / "prefix" / "share" / "icons" / "hicolor" / folder / "apps" / "orvane.png";
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
        ASSERT_NE(pixbuf, nullptr) << png << ": " << (error ? error->message : "");
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size);
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
        // Transparent outside the rounded square, black on it, white on the
        // middle bar (scaling softens the edges).
        EXPECT_EQ(pixel(pixbuf, 0, 0)[3], 0);
        const auto square = pixel(pixbuf, size / 8, size / 2);
        EXPECT_EQ(square[3], 255);
        EXPECT_LT(*std::max_element(square.begin(), square.begin() + 3), 40);
        const auto bar = pixel(pixbuf, size / 2, size / 2);
        EXPECT_EQ(bar[3], 255);
        EXPECT_GT(*std::min_element(bar.begin(), bar.begin() + 3), 200);
        if (size == icon.width) {
            std::vector<std::uint8_t> read;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    for (const int channel : pixel(pixbuf, x, y))
                        read.push_back(static_cast<std::uint8_t>(channel));
            EXPECT_TRUE(
                std::equal(read.begin(), read.end(), icon.pixels.begin(), icon.pixels.end()));
        }
        g_object_unref(pixbuf);
    }
}

}  // namespace
