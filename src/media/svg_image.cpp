#include "media/svg_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "base/ascii.h"
#include "base/parallel.h"

namespace oxle::media {

namespace {

constexpr double kDotsPerInch = 96;
constexpr std::int64_t kRowGrain = 16;

struct HandleDeleter {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

std::uint8_t straight(std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>((channel * 255 + alpha / 2) / alpha, 255));
}

}  // namespace

bool isSvg(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && base::lowerAscii(std::string_view(path).substr(dot + 1)) == "svg";
}

std::string withoutClipPaths(std::string text) {
    static constexpr std::string_view kOpen = "<clipPath";
    static constexpr std::string_view kClose = "</clipPath>";
    std::size_t at = 0;
    while ((at = text.find(kOpen, at)) != std::string::npos) {
        const std::size_t gt = text.find('>', at + kOpen.size());
        if (gt == std::string::npos) break;
        if (text[gt - 1] == '/') {
            text.erase(at, gt + 1 - at);
            continue;
        }
        const std::size_t close = text.find(kClose, gt + 1);
        text.erase(at, close == std::string::npos ? std::string::npos : close + kClose.size() - at);
    }
    return text;
}

std::unique_ptr<SvgDocument> parseSvgText(std::string text) {
    text = withoutClipPaths(std::move(text));
    auto drawing = core::svg::readSvgText(text);
    if (!drawing) return nullptr;
    auto doc = std::make_unique<SvgDocument>();
    doc->drawing = std::move(*drawing);
    doc->text = std::move(text);
    return doc;
}

std::unique_ptr<SvgDocument> parseSvgFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return parseSvgText(std::move(text));
}

void straightFromPremultiplied(const std::uint8_t* argb, int stride, int width, int height, std::uint8_t* rgba) {
    base::parallelFor({0, height}, kRowGrain, [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end; ++y) {
            const std::uint8_t* src = argb + y * stride;
            std::uint8_t* dst = rgba + y * width * 4;
            for (int x = 0; x < width; ++x) {
                std::uint32_t p;
                std::memcpy(&p, src + 4 * x, 4);
                const std::uint32_t a = p >> 24;
                std::uint8_t* o = dst + 4 * x;
                if (a == 0) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                o[0] = straight((p >> 16) & 0xFF, a);
                o[1] = straight((p >> 8) & 0xFF, a);
                o[2] = straight(p & 0xFF, a);
                o[3] = static_cast<std::uint8_t>(a);
            }
        }
    });
}

bool rasterizeSvg(const SvgDocument& document, double scale, int width, int height, Image& out) {
    if (width < 1 || height < 1) return false;
    // From memory and without a base file, librsvg loads nothing the document
    // points at outside itself.
    GError* rawError = nullptr;
    std::unique_ptr<RsvgHandle, HandleDeleter> handle(rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(document.text.data()), document.text.size(), &rawError));
    std::unique_ptr<GError, ErrorDeleter> failure(rawError);
    if (!handle) return false;
    rsvg_handle_set_dpi(handle.get(), kDotsPerInch);
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, document.drawing.width * scale, document.drawing.height * scale};
    rawError = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &rawError);
    failure.reset(rawError);
    if (!drawn) return false;
    cairo_surface_flush(surface.get());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    straightFromPremultiplied(cairo_image_surface_get_data(surface.get()),
                              cairo_image_surface_get_stride(surface.get()), width, height, pixels.data());
    out.width = width;
    out.height = height;
    out.pixels = std::move(pixels);
    out.pixels16.clear();
    out.planes.reset();
    return true;
}

}  // namespace oxle::media
