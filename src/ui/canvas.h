// The painter's Cairo target: an 8-bit premultiplied ARGB picture (BGRA in
// memory, the layout of the window's swap-chain images), either its own
// memory or rows it draws into without owning them; and Image, a shared
// picture to draw from, a copy of its own or a view of rows kept elsewhere.
// Thread rule: a canvas belongs to the thread that paints it; an Image of its
// own pixels is immutable once made and may be shared; one over rows kept
// elsewhere is read while drawing, so its rows change only between paints,
// on the painting thread.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace oxle::ui {

class Canvas {
public:
    // A cleared (transparent) picture of its own; at least 1 x 1.
    Canvas(int width, int height);
    // Draws into rows owned by the caller, which must outlive the canvas;
    // rowBytes must be a multiple of 4 and at least width x 4.
    Canvas(std::uint8_t* pixels, int width, int height, std::size_t rowBytes);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // False when Cairo refused the picture (for example a bad row size).
    bool ok() const;
    cairo_t* context() const { return cr_; }
    int width() const;
    int height() const;
    std::size_t rowBytes() const;
    // The pixels, after finishing any drawing in flight.
    const std::uint8_t* pixels();
    // Premultiplied 0xAARRGGBB at a pixel; 0 outside.
    std::uint32_t pixel(int x, int y);
    bool writePng(const std::string& path, std::string* error = nullptr);

private:
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

class Image {
public:
    Image() = default;
    // A copy of premultiplied BGRA rows; empty when the size is not positive
    // or the rows are too short.
    static Image fromPixels(std::span<const std::uint8_t> pixels, int width, int height, std::size_t rowBytes);
    // A view of premultiplied BGRA rows that stay where they are: nothing is
    // copied, and drawing reads the rows as they are at that time. `owner`
    // keeps the rows alive while Cairo holds the picture. Empty when the size
    // is not positive or rowBytes is not a multiple of 4 of at least width x 4.
    static Image overPixels(std::uint8_t* pixels, int width, int height, std::size_t rowBytes,
                            std::shared_ptr<const void> owner);
    // Tells Cairo that the rows behind the image were rewritten.
    void markChanged() const;
    explicit operator bool() const { return static_cast<bool>(surface_); }
    int width() const;
    int height() const;
    cairo_surface_t* surface() const { return surface_.get(); }

private:
    std::shared_ptr<cairo_surface_t> surface_;
};

}  // namespace oxle::ui
