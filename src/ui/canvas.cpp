/*
 * Wraps Cairo's ARGB32 image surfaces for drawing and as shareable pictures. Canvas owns a surface
 * and its drawing context, and reports failed creation through ok(). The Image factories check
 * their input first and return an image without a surface, of size 0 by 0, when something fails.
 * Code that reads or writes the memory directly has to flush before and mark the surface dirty
 * after writing, because Cairo may hold pending drawing or cached copies.
 */
#include "ui/canvas.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace oxle::ui {

// Sizes below 1 become 1. On failure Cairo returns an object in an error state, not null, so the
// calls that follow remain valid.
Canvas::Canvas(int width, int height)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height))),
      cr_(cairo_create(surface_)) {}

// Draws straight into the caller's memory, which must outlive the canvas. The cap keeps the row
// size within int for the cast.
Canvas::Canvas(std::uint8_t* pixels, int width, int height, std::size_t rowBytes)
    : surface_(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height,
                                                   static_cast<int>(std::min<std::size_t>(rowBytes, 1u << 30)))),
      cr_(cairo_create(surface_)) {}  // Cairo refuses rows that are too short or misaligned

Canvas::~Canvas() {
    // The context holds its own reference to the surface, and each call here drops one.
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

bool Canvas::ok() const {
    return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS && cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

int Canvas::width() const { return cairo_image_surface_get_width(surface_); }
int Canvas::height() const { return cairo_image_surface_get_height(surface_); }
std::size_t Canvas::rowBytes() const { return static_cast<std::size_t>(cairo_image_surface_get_stride(surface_)); }

// The flush completes pending drawing before the memory is read; the pointer is null when the
// surface is in an error state.
const std::uint8_t* Canvas::pixels() {
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
}

// Outside the picture the result is 0, the same as a fully transparent pixel. The value is
// premultiplied, with alpha in the top byte.
std::uint32_t Canvas::pixel(int x, int y) {
    const std::uint8_t* data = pixels();
    if (!data || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    std::uint32_t value = 0;
    std::memcpy(&value, data + static_cast<std::size_t>(y) * rowBytes() + static_cast<std::size_t>(x) * 4, 4);
    return value;
}

bool Canvas::writePng(const std::string& path, std::string* error) {
    cairo_surface_flush(surface_);
    const cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = "The picture could not be written to " + path + " (" + cairo_status_to_string(status) + ").";
        return false;
    }
    return true;
}

Image Image::fromPixels(std::span<const std::uint8_t> pixels, int width, int height, std::size_t rowBytes) {
    Image image;
    if (width <= 0 || height <= 0 || rowBytes < static_cast<std::size_t>(width) * 4) return image;
    // The last row needs no padding: 10 by 3 pixels with rows 48 bytes apart need 48 * 2 + 40 =
    // 136 bytes.
    if (pixels.size() < rowBytes * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 4)
        return image;
    std::shared_ptr<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                                             SurfaceDeleter{});
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return image;
    cairo_surface_flush(surface.get());
    std::uint8_t* data = cairo_image_surface_get_data(surface.get());
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
    // Copies row by row because Cairo's stride may differ from the source's.
    for (int y = 0; y < height; ++y) {
        std::memcpy(data + static_cast<std::size_t>(y) * stride, pixels.data() + static_cast<std::size_t>(y) * rowBytes,
                    static_cast<std::size_t>(width) * 4);
    }
    cairo_surface_mark_dirty(surface.get());
    image.surface_ = std::move(surface);
    return image;
}

Image Image::overPixels(std::uint8_t* pixels, int width, int height, std::size_t rowBytes,
                        std::shared_ptr<const void> owner) {
    Image image;
    // ARGB32 rows must be a multiple of 4 bytes apart, and the distance has to fit the int that
    // Cairo takes.
    if (!pixels || width <= 0 || height <= 0 || rowBytes % 4 != 0 || rowBytes < static_cast<std::size_t>(width) * 4 ||
        rowBytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return image;
    std::shared_ptr<cairo_surface_t> surface(
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(rowBytes)),
        SurfaceDeleter{});
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return image;
    // The owner lives as long as Cairo's own references to the picture.
    static cairo_user_data_key_t ownerKey;
    // A heap copy of the owner is attached to the surface, and Cairo deletes it with the surface.
    // Until that succeeds the unique_ptr holds it, so a failure frees it once.
    auto held = std::make_unique<std::shared_ptr<const void>>(std::move(owner));
    if (cairo_surface_set_user_data(surface.get(), &ownerKey, held.get(), [](void* p) {
            delete static_cast<std::shared_ptr<const void>*>(p);
        }) != CAIRO_STATUS_SUCCESS)
        return image;
    held.release();  // Cairo's now
    image.surface_ = std::move(surface);
    return image;
}

// For pictures made by overPixels: call it after changing the memory, or Cairo may go on drawing
// old content.
void Image::markChanged() const {
    if (surface_) cairo_surface_mark_dirty(surface_.get());
}

int Image::width() const { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }
int Image::height() const { return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0; }

}  // namespace oxle::ui
