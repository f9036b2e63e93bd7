#pragma once

// Images written to files, for programs outside this process that show them
// (a tray host, a desktop's icon theme). Implementation: linux/image_file_gdkpixbuf.

#include <filesystem>

#include "core/result.hpp"
#include "platform/app_context.hpp"

namespace orvane::platform {

// Writes `image` as a PNG of `size` x `size` pixels, scaled down or up from
// the image's own size when they differ, replacing any file at `path`. The
// image must be square.
core::Result<void> write_png(const RgbaImage& image, int size, const std::filesystem::path& path);

}  // namespace orvane::platform
