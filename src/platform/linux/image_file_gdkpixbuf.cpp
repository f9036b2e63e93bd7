/*
 * Writes a square RGBA image to a PNG file at the requested size, scaling it first if needed, and
 * returns any failure as a message.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "platform/image_file.hpp"

namespace orvane::platform {

core::Result<void> write_png(const RgbaImage& image, int size, const std::filesystem::path& path) {
    // A 16 by 16 image must hold exactly 16 * 16 * 4 = 1024 bytes, because GdkPixbuf gets only a
    // pointer and cannot check the length.
    if (image.pixels.empty() || image.width <= 0 || image.width != image.height || size <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return core::fail("not a square RGBA image");
    // The pixels are only read: the buffer stays the caller's.
    GdkPixbuf* source =
        gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                 image.height, image.width * 4, nullptr, nullptr);
    // The extra reference lets both branches yield a pixbuf to release separately from source.
    GdkPixbuf* pixbuf = size == image.width
                            ? GDK_PIXBUF(g_object_ref(source))
                            : gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
    g_object_unref(source);
    if (!pixbuf) return core::fail("cannot scale the image to " + std::to_string(size) + " pixels");
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (saved) return {};
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return core::fail(std::move(message));
}

}  // namespace orvane::platform
