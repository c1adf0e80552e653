// Sound files and the sound streams of movies: the file-kind test, probing
// of the best sound stream, and whole-stream decoding into interleaved
// stereo 32-bit float at 48,000 Hz, over FFmpeg.
// Thread rule: no shared state; calls on different files run in parallel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::media {

struct AudioInfo {
    bool found = false;   // a sound stream with a decoder exists
    double duration = 0;  // seconds, 0 when the file gives none
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    std::string codec;  // the decoder's name
};

// The text after the last "." (the whole path without one), lower-cased, is
// a sound extension.
bool isAudioFile(const std::string& path);

// Headers and stream facts only; nothing is decoded.
AudioInfo probeAudio(const std::string& path, std::string* error = nullptr);

// The whole best sound stream as left/right pairs at 48,000 Hz. The output is
// cleared first. False when nothing could be decoded (an empty result has no
// error text).
bool decodeAudio(const std::string& path, std::vector<float>& out, std::string* error = nullptr);

}  // namespace oxle::media
