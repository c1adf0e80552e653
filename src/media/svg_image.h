// SVG documents as footage and pictures: the file-kind test, parsing into
// shapes for the vector renderer (through the core's SVG reader), and
// rasterising into an RGBA8 picture through librsvg.
// Thread rule: free functions without shared state, safe on any thread; a
// document is a plain value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/file/svg_reader.h"
#include "media/image.h"

namespace oxle::media {

// A parsed document: its shapes and size in pixels, and the text they came
// from, which the rasteriser draws.
struct SvgDocument {
    core::svg::Drawing drawing;
    std::string text;
};

// The text after the last "." of the path, lower-cased, is "svg".
bool isSvg(const std::string& path);

// The text with every clipPath element removed: clipped content is drawn
// whole, by the rasteriser as by the vector renderer. An element left open
// takes the rest of the text with it, and the elements it sat in are closed
// after it.
std::string withoutClipPaths(std::string text);

// Null, with the reader's reason in *error, when the text is not a readable
// SVG document.
std::unique_ptr<SvgDocument> parseSvgText(std::string text, std::string* error = nullptr);
// Null when the file cannot be read or is not a readable SVG document.
std::unique_ptr<SvgDocument> parseSvgFile(const std::string& path, std::string* error = nullptr);

// Draws the document scaled by `scale` into a width x height picture of
// straight-alpha RGBA8 pixels, transparent where nothing is drawn. False
// when the rasteriser refuses the document; `out` is then untouched.
bool rasterizeSvg(const SvgDocument& document, double scale, int width, int height, Image& out);

// Cairo's premultiplied native-endian ARGB32 rows into straight RGBA8,
// row by row on the shared pool.
void straightFromPremultiplied(const std::uint8_t* argb, int stride, int width, int height, std::uint8_t* rgba);

}  // namespace oxle::media
