// Checks of picture containers made before an image decoder sees the bytes:
// the things the decoders trust without checking, so that a damaged file is
// refused instead of overrunning a table or claiming gigabytes. Both decoders
// of the program (still pictures, 3D textures) run them.
// Thread rule: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxle::media {

// False for a PNG with a chunk that runs past the end of the file (the
// decoder grows its buffer to a chunk's claimed length before reading it, so
// a few bytes could claim gigabytes), and for a JPEG with a Huffman table of
// more than 256 codes anywhere before its end marker (the decoder builds its
// tables from the claimed code counts without bounding their sum) or with
// fill bytes before its start marker. True for any other file.
bool containerFits(const unsigned char* data, std::size_t size);

// The picture size that a PNG's header chunk (IHDR, first after the
// signature) claims; false for bytes that start no PNG with that chunk.
bool pngHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height);

}  // namespace oxle::media
