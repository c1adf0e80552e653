// The decoder is compiled here as a private copy: every function of it is
// static to this file, so it never clashes with another copy linked into the
// program (the glTF reader's library brings one of its own).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS (1 << 15)
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "ox3d/image_decode.h"

#include "base/file_read.h"
#include "media/image_containers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace ox3d {

namespace {

// A memory stream for the decoder's callbacks that notes any attempt to read
// beyond its end: the decoders fill missing bytes with zeros instead of
// failing, which would turn a truncated file into a half-black picture.
struct Stream {
    const unsigned char* data;
    size_t size;
    size_t pos = 0;
    bool pastEnd = false;
    // For Radiance files the missing bytes read as 0x81, a run of one pixel:
    // on zeros the decoder's run-length loop never ends. The picture is
    // refused afterwards all the same.
    bool feedRunsPastEnd = false;
};

int streamRead(void* user, char* out, int n) {
    auto* s = static_cast<Stream*>(user);
    if (n <= 0) return 0;
    const size_t left = s->size - s->pos;
    if (left == 0) {
        s->pastEnd = true;
        if (!s->feedRunsPastEnd) return 0;
        constexpr unsigned char kRunOfOne = 0x81;
        std::memset(out, kRunOfOne, static_cast<size_t>(n));
        return n;
    }
    const size_t take = std::min(left, static_cast<size_t>(n));
    std::memcpy(out, s->data + s->pos, take);
    s->pos += take;
    return static_cast<int>(take);
}

void streamSkip(void* user, int n) {
    auto* s = static_cast<Stream*>(user);
    if (n < 0) {
        // The decoder only skips backwards within what it has buffered.
        const size_t back = std::min(s->pos, static_cast<size_t>(-static_cast<long long>(n)));
        s->pos -= back;
        return;
    }
    const size_t left = s->size - s->pos;
    if (static_cast<size_t>(n) > left) {
        s->pastEnd = true;
        s->pos = s->size;
    } else {
        s->pos += static_cast<size_t>(n);
    }
}

int streamEof(void* user) {
    auto* s = static_cast<Stream*>(user);
    return s->pos >= s->size ? 1 : 0;
}

constexpr stbi_io_callbacks kCallbacks{streamRead, streamSkip, streamEof};

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string reason(const char* fallback) {
    const char* r = stbi_failure_reason();
    return r ? r : fallback;
}

// The most pixels one byte of a file can stand for, by the file's kind, with
// room to spare: deflate gives about a thousand bytes per byte of 1-bit
// pixels, a JPEG block needs at least a bit, run-length packets (TGA, HDR,
// PSD) give at most 128 per packet, BMP and PNM store every pixel. The
// decoder fills a short file with zeros, so without this bound a header
// claiming a picture of a billion pixels is decoded in full from nothing.
size_t pixelsPerFileByte(const unsigned char* data, size_t size) {
    const auto startsWith = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
    constexpr size_t kDeflated = size_t{1} << 14;  // PNG, GIF, Softimage runs
    constexpr size_t kJpeg = size_t{1} << 10;
    constexpr size_t kRuns = 128;  // TGA, HDR, PSD
    constexpr size_t kStored = 8;  // BMP at one bit a pixel, PNM
    if (startsWith("\x89PNG", 4) || startsWith("GIF8", 4) || startsWith("\x53\x80\xF6\x34", 4)) return kDeflated;
    if (startsWith("\xFF\xD8", 2)) return kJpeg;
    if (startsWith("BM", 2) || startsWith("P5", 2) || startsWith("P6", 2)) return kStored;
    return kRuns;
}

// Walks the run-length scanlines of a Radiance file the way the decoder will.
// The decoder loops for ever on a packet of length zero, and a short file
// reads as zeros, so both are refused here; anything else the decoder
// refuses by itself, or reads as flat pixels, is left to it.
bool radianceRunsEnd(const unsigned char* data, size_t size, int width, int height, std::string* error) {
    constexpr int kRunWidthEnd = 32768;  // the decoder reads wider pictures flat
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t blank = text.find("\n\n");
    if (blank == std::string_view::npos) return true;
    const size_t sizeLineEnd = text.find('\n', blank + 2);
    if (sizeLineEnd == std::string_view::npos) return true;
    size_t pos = sizeLineEnd + 1;
    const auto truncated = [&] { return fail(error, "truncated file"); };
    // From a flat row on, the decoder reads every remaining pixel as four
    // bytes, one at a time: they must all be there.
    const auto flatRest = [&](int row) {
        const size_t needed = static_cast<size_t>(height - row) * static_cast<size_t>(width) * 4;
        return size - pos >= needed ? true : truncated();
    };
    if (width < 8 || width >= kRunWidthEnd) return flatRest(0);
    for (int row = 0; row < height; ++row) {
        if (size - pos < 4) return truncated();
        const unsigned char* start = data + pos;
        if (start[0] != 2 || start[1] != 2 || (start[2] & 0x80)) return flatRest(row);
        if (((start[2] << 8) | start[3]) != width) return true;
        pos += 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (int done = 0; done < width;) {
                if (pos >= size) return truncated();
                int count = data[pos++];
                size_t skip = static_cast<size_t>(count);
                if (count > 128) {
                    count -= 128;
                    skip = 1;
                }
                if (count == 0) return fail(error, "damaged run-length data");
                if (count > width - done) return true;
                if (size - pos < skip) return truncated();
                pos += skip;
                done += count;
            }
        }
    }
    return true;
}

// The header of a binary PNM file (P5 grey, P6 RGB): the three numbers
// (width, height, largest sample value) and where the samples start, read the
// way the decoder reads them.
struct PnmHeader {
    unsigned long long width = 0, height = 0, largest = 0;
    int channels = 1;
    size_t samples = 0;
};

bool isPnm(const unsigned char* data, size_t size) {
    return size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6');
}

// False when the file holds no complete header: the decoder refuses such a
// file itself. A number of more digits than an int holds overflows the
// decoder, so it makes the header `damaged`.
bool pnmHeader(const unsigned char* data, size_t size, PnmHeader& out, bool& damaged) {
    constexpr int kMaxDigits = 9;
    constexpr int kNumbers = 3;
    const auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t pos = 2;
    unsigned long long numbers[kNumbers] = {};
    damaged = false;
    for (int n = 0; n < kNumbers; ++n) {
        for (;;) {
            while (pos < size && isSpace(data[pos])) ++pos;
            if (pos >= size || data[pos] != '#') break;
            while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
        }
        int digits = 0;
        for (; pos < size && data[pos] >= '0' && data[pos] <= '9'; ++pos) {
            if (++digits > kMaxDigits) {
                damaged = true;
                return false;
            }
            numbers[n] = numbers[n] * 10 + static_cast<unsigned>(data[pos] - '0');
        }
        if (digits == 0) return false;
    }
    out.width = numbers[0];
    out.height = numbers[1];
    out.largest = numbers[2];
    out.channels = data[1] == '6' ? 3 : 1;
    out.samples = pos + 1;  // after the one white-space character that ends the header
    return true;
}

// Binary PNM files whose samples are cut short are refused before the
// decoder reads them, and so are damaged headers. Files of 16-bit samples
// never reach the decoder (its path for them reads past its buffer): they
// are read here, by eachPnm16Pixel.
bool pnmComplete(const unsigned char* data, size_t size, std::string* error) {
    PnmHeader header;
    bool damaged = false;
    if (!pnmHeader(data, size, header, damaged)) return damaged ? fail(error, "damaged header") : true;
    const unsigned long long needed = header.width * header.height * static_cast<unsigned>(header.channels);
    if (header.samples > size || needed > size - header.samples) return fail(error, "truncated file");
    return true;
}

// The header of a binary PNM file of 16-bit samples (largest value above 255),
// or false for any other file.
bool isPnm16(const unsigned char* data, size_t size, PnmHeader& header) {
    bool damaged = false;
    return isPnm(data, size) && pnmHeader(data, size, header, damaged) && header.largest > 255;
}

// Whether the 16-bit file holds every sample its header promises, within the
// decoder's limits.
bool pnm16Readable(size_t size, const PnmHeader& h, std::string* error) {
    constexpr unsigned long long kLargestSample = 65535;
    constexpr unsigned long long kLargestSide = STBI_MAX_DIMENSIONS;
    if (h.largest > kLargestSample) return fail(error, "damaged header");
    if (h.width < 1 || h.height < 1) return fail(error, "empty picture");
    if (h.width > kLargestSide || h.height > kLargestSide) return fail(error, "picture too large");
    const unsigned long long values = h.width * h.height * static_cast<unsigned>(h.channels);
    if (h.samples > size || values > (size - h.samples) / 2) return fail(error, "truncated file");
    return true;
}

// The pixels of a readable 16-bit PNM file in order: its samples (two bytes
// each, the most significant first) as fractions of its largest value, the
// grey one repeated in all three channels; larger samples count as the
// largest.
template <class Put>
void eachPnm16Pixel(const unsigned char* data, const PnmHeader& h, Put&& put) {
    const unsigned char* p = data + h.samples;
    const auto largest = static_cast<double>(h.largest);
    const size_t pixels = static_cast<size_t>(h.width * h.height);
    for (size_t i = 0; i < pixels; ++i) {
        double rgb[3];
        for (int c = 0; c < h.channels; ++c, p += 2) {
            const unsigned v = static_cast<unsigned>(p[0]) << 8 | p[1];
            rgb[c] = std::min(static_cast<double>(v), largest) / largest;
        }
        if (h.channels == 1) rgb[1] = rgb[2] = rgb[0];
        put(i, rgb);
    }
}

// Decoder-owned memory (the deleter frees what malloc gave) for n values.
template <class T>
std::unique_ptr<T, DecodedFree> allocateDecoded(size_t n) {
    return std::unique_ptr<T, DecodedFree>(static_cast<T*>(std::malloc(n * sizeof(T))));
}

// Checks what the decoder cannot be trusted with before it runs: a header
// claiming more pixels than the bytes after it could encode (refused before
// the decoder allocates and fills it), and damaged Radiance runs. A header
// the decoder cannot read is left to the decoder to refuse with its reason.
bool safeToDecode(const unsigned char* data, size_t size, std::string* error) {
    if (!oxle::media::containerFits(data, size)) {
        const bool png = size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0;
        return fail(error, png ? "truncated file" : "damaged Huffman table");
    }
    if (isPnm(data, size) && !pnmComplete(data, size, error)) return false;
    int w = 0, h = 0, channels = 0;
    const bool radiance = size >= 2 && data[0] == '#' && data[1] == '?';
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels)) {
        // The decoder's Radiance reader goes on where its header reader gives up,
        // and then loops on the zeros of a missing end: such a file is refused.
        return radiance ? fail(error, "damaged header") : true;
    }
    if (w < 1 || h < 1) return true;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (pixels / pixelsPerFileByte(data, size) > size) return fail(error, "picture larger than its file");
    if (radiance) return radianceRunsEnd(data, size, w, h, error);
    return true;
}

}  // namespace

void DecodedFree::operator()(void* p) const { stbi_image_free(p); }

bool decodeImage8(const unsigned char* data, size_t size, DecodedImage8& out, std::string* error) {
    if (!data || size == 0) return fail(error, "empty file");
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return fail(error, "file too large");
    if (PnmHeader h; isPnm16(data, size, h)) {
        // Each sample rounded to the nearest of 256 steps; the file has no alpha.
        if (!pnm16Readable(size, h, error)) return false;
        auto pixels = allocateDecoded<unsigned char>(static_cast<size_t>(h.width * h.height) * 4);
        if (!pixels) return fail(error, "out of memory");
        eachPnm16Pixel(data, h, [&](size_t i, const double* rgb) {
            unsigned char* o = pixels.get() + i * 4;
            for (int c = 0; c < 3; ++c) o[c] = static_cast<unsigned char>(std::lround(rgb[c] * 255));
            o[3] = 255;
        });
        out.rgba = std::move(pixels);
        out.width = static_cast<int>(h.width);
        out.height = static_cast<int>(h.height);
        out.fileChannels = h.channels;
        return true;
    }
    if (!safeToDecode(data, size, error)) return false;
    Stream stream{data, size};
    stream.feedRunsPastEnd = size >= 2 && data[0] == '#' && data[1] == '?';
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, DecodedFree> pixels(
        stbi_load_from_callbacks(&kCallbacks, &stream, &w, &h, &channels, 4));
    if (!pixels) return fail(error, reason("cannot decode"));
    if (stream.pastEnd) return fail(error, "truncated file");
    if (w < 1 || h < 1) return fail(error, "empty picture");
    out.rgba = std::move(pixels);
    out.width = w;
    out.height = h;
    out.fileChannels = channels;
    return true;
}

bool decodeImageFloat(const unsigned char* data, size_t size, DecodedImageF& out, std::string* error) {
    if (!data || size == 0) return fail(error, "empty file");
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return fail(error, "file too large");
    if (PnmHeader h; isPnm16(data, size, h)) {
        // Made linear with the gamma of 2.2 that the decoder gives every
        // picture that is not of high dynamic range.
        constexpr double kGamma = 2.2;
        if (!pnm16Readable(size, h, error)) return false;
        auto pixels = allocateDecoded<float>(static_cast<size_t>(h.width * h.height) * 3);
        if (!pixels) return fail(error, "out of memory");
        eachPnm16Pixel(data, h, [&](size_t i, const double* rgb) {
            for (size_t c = 0; c < 3; ++c) pixels.get()[i * 3 + c] = static_cast<float>(std::pow(rgb[c], kGamma));
        });
        out.rgb = std::move(pixels);
        out.width = static_cast<int>(h.width);
        out.height = static_cast<int>(h.height);
        return true;
    }
    if (!safeToDecode(data, size, error)) return false;
    Stream stream{data, size};
    stream.feedRunsPastEnd = size >= 2 && data[0] == '#' && data[1] == '?';
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<float, DecodedFree> pixels(stbi_loadf_from_callbacks(&kCallbacks, &stream, &w, &h, &channels, 3));
    if (!pixels) return fail(error, reason("cannot decode"));
    if (stream.pastEnd) return fail(error, "truncated file");
    if (w < 1 || h < 1) return fail(error, "empty picture");
    out.rgb = std::move(pixels);
    out.width = w;
    out.height = h;
    return true;
}

bool readWholeFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string* error) {
    std::optional<std::string> read = oxle::base::readRegularFile(path, error, maxBytes);
    if (!read) return false;
    if (read->empty()) return fail(error, "empty file");
    bytes = std::move(*read);
    return true;
}

}  // namespace ox3d
