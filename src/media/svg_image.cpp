/*
 * Turns SVG text into two matching forms, shapes for the vector renderer and the text librsvg
 * draws, and paints the latter into a straight-alpha picture on request. parseSvgFile reads the
 * file and hands its text to parseSvgText, which strips the clip paths before anything else, so
 * both forms come from the same text. rasterizeSvg parses the kept text anew with librsvg, draws
 * it on a Cairo surface and has straightFromPremultiplied convert the rows. Library objects sit in
 * unique_ptrs, so an early return releases them.
 */
#include "media/svg_image.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "base/ascii.h"
#include "base/file_read.h"
#include "base/parallel.h"

namespace oxle::media {

namespace {

// Settles physical units for librsvg: a length of 1in becomes 96 pixels, 1cm about 37.8.
constexpr double kDotsPerInch = 96;
constexpr std::int64_t kSvgRowGrain = 16;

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

// Undoes the premultiplication, rounding to nearest: channel 64 at alpha 128 gives (16320 + 64) /
// 128 = 128. The alpha must not be 0, as it is the divisor; a channel above its alpha is capped at
// 255.
std::uint8_t straight(std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>((channel * 255 + alpha / 2) / alpha, 255));
}

// The elements a piece of XML opens and leaves open, outermost first.
// Comments, CDATA sections, processing instructions and declarations open
// none; a quoted attribute value may hold ">".
std::vector<std::string_view> openElements(std::string_view xml) {
    // The names are views into the caller's text, valid only while that text is neither changed
    // nor freed.
    std::vector<std::string_view> open;
    std::size_t at = 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = xml.find(end, at);
        at = found == std::string_view::npos ? xml.size() : found + end.size();
    };
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(at);
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            // A declaration; a document type may hold an internal subset in brackets.
            int depth = 0;
            // Only a ">" outside the brackets ends the declaration: in <!DOCTYPE svg [<!ENTITY a
            // "b">]> the first one is met at depth 1 and passed over.
            for (++at; at < xml.size() && !(xml[at] == '>' && depth == 0); ++at) {
                if (xml[at] == '[') ++depth;
                if (xml[at] == ']' && depth > 0) --depth;
            }
            // Steps over the ">". At the end of the text this leaves the position one past the
            // size, where find answers npos and the loop ends.
            ++at;
        } else if (rest.starts_with("</")) {
            // Pops the innermost element without comparing names; a closing tag with nothing open
            // is ignored.
            if (!open.empty()) open.pop_back();
            skipPast(">");
        } else {
            // Stopping at "/" as well keeps the slash of <g/> out of the name.
            const std::size_t nameEnd = xml.find_first_of(" \t\r\n/>", at + 1);
            const std::string_view name = xml.substr(at + 1, nameEnd == std::string_view::npos ? 0 : nameEnd - at - 1);
            char quote = 0;
            std::size_t gt = at + 1;
            for (; gt < xml.size(); ++gt) {
                const char c = xml[gt];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // A tag cut off by the end of the text opens nothing, and nothing can follow it.
            if (gt >= xml.size()) break;
            if (xml[gt - 1] != '/' && !name.empty()) open.push_back(name);
            at = gt + 1;
        }
    }
    return open;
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
        // A self-closing element has no closing tag to look for; searching for one would take the
        // content after it too. The position stays, since the following text has moved up to it.
        if (text[gt - 1] == '/') {
            text.erase(at, gt + 1 - at);
            continue;
        }
        const std::size_t close = text.find(kClose, gt + 1);
        if (close == std::string::npos) {
            text.erase(at);
            // What the element took with it closed the elements around it:
            // close them again, so that the rest still reads as a document.
            const std::vector<std::string_view> open = openElements(text);
            std::string closing;
            // Innermost first: if svg and then g are still open, "</g></svg>" is added. The tags
            // are gathered in a string of their own because the names still point into the text.
            for (auto name = open.rbegin(); name != open.rend(); ++name) closing += "</" + std::string(*name) + ">";
            return text + closing;
        }
        text.erase(at, close + kClose.size() - at);
    }
    return text;
}

std::unique_ptr<SvgDocument> parseSvgText(std::string text, std::string* error) {
    text = withoutClipPaths(std::move(text));
    auto drawing = core::svg::readSvgText(text, error);
    if (!drawing) return nullptr;
    auto doc = std::make_unique<SvgDocument>();
    doc->drawing = std::move(*drawing);
    doc->text = std::move(text);
    return doc;
}

std::unique_ptr<SvgDocument> parseSvgFile(const std::string& path, std::string* error) {
    // The read failure is kept apart so that the caller's message can name the path before the
    // reason.
    std::string unreadable;
    std::optional<std::string> text = base::readRegularFile(path, &unreadable);
    if (!text) {
        if (error) *error = "cannot read " + path + ": " + unreadable;
        return nullptr;
    }
    return parseSvgText(std::move(*text), error);
}

void straightFromPremultiplied(const std::uint8_t* argb, int stride, int width, int height, std::uint8_t* rgba) {
    // A row is read from and written to places of its own, so bands of rows can run in any order
    // or at once.
    base::parallelFor({0, height}, kSvgRowGrain, [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end; ++y) {
            // Source rows are stepped by Cairo's stride, which may be wider than the pixels; the
            // output rows are packed at width x 4 bytes.
            const std::uint8_t* src = argb + y * stride;
            std::uint8_t* dst = rgba + y * width * 4;
            for (int x = 0; x < width; ++x) {
                std::uint32_t p;
                // Read as one native-endian number, alpha is in the top byte whatever the
                // machine's byte order, and the copy asks for no alignment.
                std::memcpy(&p, src + 4 * x, 4);
                const std::uint32_t a = p >> 24;
                std::uint8_t* o = dst + 4 * x;
                // Covers fully transparent pixels here because straight would divide by zero.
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
    // Cairo reports a failed creation through the status of the surface, not with a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    // The viewport follows the document's exact size, not the whole-pixel picture: 100.5 units at
    // scale 1 stay 100.5 wide in a picture 101 wide, so the drawing is not stretched.
    const RsvgRectangle viewport{0, 0, document.drawing.width * scale, document.drawing.height * scale};
    // GLib wants the error pointer null before a call; a previous error already belongs to the
    // unique_ptr.
    rawError = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &rawError);
    failure.reset(rawError);
    if (!drawn) return false;
    // Pending drawing must reach the surface's memory before its bytes are read directly.
    cairo_surface_flush(surface.get());
    // Filled apart from the output, which is changed only after the last step that can refuse.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    straightFromPremultiplied(cairo_image_surface_get_data(surface.get()),
                              cairo_image_surface_get_stride(surface.get()), width, height, pixels.data());
    out.width = width;
    out.height = height;
    out.pixels = std::move(pixels);
    // The other forms of the picture are dropped, so none from an earlier use stays beside the new
    // pixels.
    out.pixels16.clear();
    out.planes.reset();
    return true;
}

}  // namespace oxle::media
