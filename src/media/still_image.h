// Still pictures: the file-kind test, the size without decoding, decoding
// raster files (stb_image) and SVG (rasterised at its own size, the longer
// side at most 4096 pixels) into straight-alpha RGBA8, and writing PNG files.
// Thread rule: re-entrant free functions; stb_image keeps its failure reason
// per thread.
#pragma once

#include <string>

#include "media/image.h"

namespace oxle::media {

// The text after the last "." of the path, lower-cased, is one of png, jpg,
// jpeg, bmp, tga, gif, psd, svg; false without a ".".
bool isImageFile(const std::string& path);

bool probeImage(const std::string& path, int& width, int& height, std::string* error = nullptr);

// On failure `out` is left as it was.
bool decodeImage(const std::string& path, Image& out, std::string* error = nullptr);
// The same from bytes in memory; `isSvg` says the bytes are SVG text.
bool decodeImageData(const std::string& bytes, bool isSvg, Image& out, std::string* error = nullptr);

// The picture must hold width x height x 4 bytes of RGBA8 pixels. False
// with "cannot write " and the path when the file cannot be written whole.
bool writePng(const std::string& path, const Image& image, std::string* error = nullptr);

}  // namespace oxle::media
