// Writes the program's icon (the window icon, drawn in code) as PNG files of
// an icon theme, one per size: <theme-folder>/<n>x<n>/apps/<name>.png.
//
//   write_icons <theme-folder> <name> <size>...
//
// A build tool: it runs at build time and fails loudly on any problem.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app_config/window_icon.hpp"
#include "platform/image_file.hpp"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: write_icons <theme-folder> <name> <size>...\n");
        return 2;
    }
    const std::filesystem::path theme = argv[1];
    const std::string name = argv[2];
    const auto icon = orvane::app_config::default_window_icon();
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "write_icons: not a size: %s\n", argv[i]);
            return 2;
        }
        const std::string folder_name = std::to_string(size) + "x" + std::to_string(size);
        const auto folder = theme / folder_name / "apps";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "write_icons: cannot create %s: %s\n", folder.c_str(),
                         ec.message().c_str());
            return 1;
        }
        const auto path = folder / (name + ".png");
        if (auto written = orvane::platform::write_png(icon, size, path); !written.ok()) {
            std::fprintf(stderr, "write_icons: %s: %s\n", path.c_str(), written.error().c_str());
            return 1;
        }
    }
    return 0;
}
