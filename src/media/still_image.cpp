#include "media/still_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/file_read.h"
#include "media/image_containers.h"
#include "media/svg_image.h"

// The one place stb_image and stb_image_write are compiled, kept private to
// this file.
#define STB_IMAGE_STATIC
// Only the formats a still picture may be (PNM is none of them, and stb's
// PNM reader overruns its buffer on cut-short 16-bit files).
#define STBI_NO_PNM
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace oxle::media {

namespace {

constexpr std::array<const char*, 8> kImageExtensions{"png", "jpg", "jpeg", "bmp", "tga", "gif", "psd", "svg"};
constexpr float kMaxSvgSide = 4096;
// The largest side of a decoded picture: what a GPU texture can hold. A few
// header bytes can claim a picture of many gigabytes; such a claim is refused
// before anything is allocated.
constexpr int kMaxPictureSide = 16384;
// No format stb reads packs more pixels than this into one byte of its file;
// a header claiming more belongs to a cut-short or damaged file, which stb
// would otherwise decode at length as zeros.
constexpr double kMaxPixelsPerByte = 16384;

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool failStb(std::string* error, const char* fallback) {
    // stb fails some damaged files without a reason of its own.
    const char* reason = stbi_failure_reason();
    return fail(error, reason && *reason ? reason : fallback);
}

bool tooLarge(int width, int height) { return width > kMaxPictureSide || height > kMaxPictureSide; }

int sideOf(std::uint32_t claimed) { return static_cast<int>(std::min<std::uint32_t>(claimed, INT32_MAX)); }

bool failTooLarge(std::string* error, int width, int height) {
    return fail(error, "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
}

const stbi_uc* stbBytes(const std::string& bytes) { return reinterpret_cast<const stbi_uc*>(bytes.data()); }

// What the decoder is handed must fit its int lengths and pass the
// container checks it does not make itself.
bool checkRasterBytes(const std::string& bytes, std::string* error) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return fail(error, "cannot decode image");
    if (!containerFits(stbBytes(bytes), bytes.size())) {
        const bool png = bytes.starts_with("\x89PNG\r\n\x1a\n");
        return fail(error, png ? "cannot decode image: a PNG chunk runs past the end of the file"
                               : "cannot decode image: a JPEG Huffman table holds more than 256 codes");
    }
    return true;
}

// The whole raster file, checked as above.
bool readRasterFile(const std::string& path, std::string& bytes, std::string* error) {
    std::optional<std::string> read = base::readRegularFile(path, error, static_cast<std::uint64_t>(INT32_MAX));
    if (!read) return false;
    bytes = std::move(*read);
    return checkRasterBytes(bytes, error);
}

struct StbFree {
    void operator()(void* p) const { std::free(p); }
};

// A document with a size of at least 1 x 1 that its probe can answer in
// whole pixels. A larger claim (beyond a float, even) is refused before the
// size is scaled or cast.
bool svgSizeFits(const SvgDocument* doc) {
    constexpr double kMaxSvgUnits = INT32_MAX;
    const auto fits = [](double side) { return side >= 1 && side <= kMaxSvgUnits; };
    return doc && fits(doc->drawing.width) && fits(doc->drawing.height);
}

bool decodeSvg(std::unique_ptr<SvgDocument> doc, Image& out, std::string* error) {
    if (!svgSizeFits(doc.get())) return fail(error, "not a readable SVG");
    const auto w = static_cast<float>(doc->drawing.width);
    const auto h = static_cast<float>(doc->drawing.height);
    const float s = std::min(kMaxSvgSide / std::max(w, h), 1.0f);
    const float scaledW = std::ceil(w * s), scaledH = std::ceil(h * s);
    if (!(scaledW <= kMaxPictureSide) || !(scaledH <= kMaxPictureSide)) return fail(error, "not a readable SVG");
    const int width = std::max(static_cast<int>(scaledW), 1);
    const int height = std::max(static_cast<int>(scaledH), 1);
    if (!rasterizeSvg(*doc, s, width, height, out)) return fail(error, "not a readable SVG");
    return true;
}

bool takeStb(stbi_uc* data, int width, int height, Image& out) {
    std::unique_ptr<stbi_uc, StbFree> owned(data);
    out.width = width;
    out.height = height;
    out.pixels.assign(data, data + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    out.pixels16.clear();
    out.planes.reset();
    return true;
}

}  // namespace

bool isImageFile(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = base::lowerAscii(std::string_view(path).substr(dot + 1));
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end();
}

bool probeImage(const std::string& path, int& width, int& height, std::string* error) {
    if (isSvg(path)) {
        const auto doc = parseSvgFile(path);
        if (!svgSizeFits(doc.get())) return fail(error, "not a readable SVG");
        width = static_cast<int>(std::ceil(doc->drawing.width));
        height = static_cast<int>(std::ceil(doc->drawing.height));
        return true;
    }
    std::string bytes;
    if (!readRasterFile(path, bytes, error)) return false;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(stbBytes(bytes), static_cast<int>(bytes.size()), &w, &h, &channels)) {
        // The decoder gives up on a header too large for it as on any
        // unknown file; the size is what is wrong with such a PNG.
        std::uint32_t claimedWidth = 0, claimedHeight = 0;
        if (pngHeaderSize(stbBytes(bytes), bytes.size(), claimedWidth, claimedHeight) &&
            tooLarge(sideOf(claimedWidth), sideOf(claimedHeight))) {
            return failTooLarge(error, sideOf(claimedWidth), sideOf(claimedHeight));
        }
        return failStb(error, "unsupported image");
    }
    if (tooLarge(w, h)) return failTooLarge(error, w, h);
    width = w;
    height = h;
    return true;
}

bool decodeImage(const std::string& path, Image& out, std::string* error) {
    if (isSvg(path)) return decodeSvg(parseSvgFile(path), out, error);
    std::string bytes;
    if (!readRasterFile(path, bytes, error)) return false;
    const stbi_uc* raw = stbBytes(bytes);
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(raw, length, &w, &h, &channels) && tooLarge(w, h)) return failTooLarge(error, w, h);
    stbi_uc* data = stbi_load_from_memory(raw, length, &w, &h, &channels, 4);
    if (!data) return failStb(error, "cannot decode image");
    return takeStb(data, w, h, out);
}

bool decodeImageData(const std::string& bytes, bool isSvgText, Image& out, std::string* error) {
    if (isSvgText) return decodeSvg(parseSvgText(bytes), out, error);
    if (!checkRasterBytes(bytes, error)) return false;
    int w = 0, h = 0, channels = 0;
    const stbi_uc* raw = stbBytes(bytes);
    const int length = static_cast<int>(bytes.size());
    if (stbi_info_from_memory(raw, length, &w, &h, &channels)) {
        if (tooLarge(w, h)) return failTooLarge(error, w, h);
        if (static_cast<double>(w) * h > kMaxPixelsPerByte * length) return fail(error, "picture larger than its file");
    }
    stbi_uc* data = stbi_load_from_memory(raw, length, &w, &h, &channels, 4);
    if (!data) return failStb(error, "cannot decode image");
    return takeStb(data, w, h, out);
}

bool writePng(const std::string& path, const Image& image, std::string* error) {
    const std::string failure = "cannot write " + path;
    if (image.width < 1 || image.height < 1 || image.width > INT32_MAX / 4 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return fail(error, failure);
    int length = 0;
    std::unique_ptr<unsigned char, StbFree> png(
        stbi_write_png_to_mem(image.pixels.data(), image.width * 4, image.width, image.height, 4, &length));
    if (!png || length <= 0) return fail(error, failure);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return fail(error, failure);
    const std::size_t written = std::fwrite(png.get(), 1, static_cast<std::size_t>(length), file);
    const bool closed = std::fclose(file) == 0;
    if (written != static_cast<std::size_t>(length) || !closed) return fail(error, failure);
    return true;
}

}  // namespace oxle::media
