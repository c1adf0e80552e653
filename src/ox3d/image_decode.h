// Decoding of encoded image files for the 3D engine's textures and
// environments. The decoder reads only the bytes it is given and refuses a
// file it would have to read past the end of (a truncated file), so a
// broken file is an ordinary failure; binary PNM files of 16-bit samples are
// read by a reader of our own. Safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ox3d {

// Pixels owned by the decoder; freed by the deleter.
struct DecodedFree {
    void operator()(void* p) const;
};

struct DecodedImage8 {
    std::unique_ptr<unsigned char, DecodedFree> rgba;  // width * height * 4 bytes
    int width = 0;
    int height = 0;
    int fileChannels = 0;  // channels the file itself declares
};

struct DecodedImageF {
    std::unique_ptr<float, DecodedFree> rgb;  // width * height * 3 floats
    int width = 0;
    int height = 0;
};

// Any format the decoder knows, as RGBA bytes, rows top first.
bool decodeImage8(const unsigned char* data, size_t size, DecodedImage8& out, std::string* error);
// Any format the decoder knows, as linear RGB floats, rows top first.
bool decodeImageFloat(const unsigned char* data, size_t size, DecodedImageF& out, std::string* error);

// Reads a whole file of at most maxBytes; false with a reason otherwise.
bool readWholeFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string* error);

}  // namespace ox3d
