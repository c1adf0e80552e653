// The sound file writer of a sound-only export: interleaved stereo floats at
// 48,000 Hz into WAV (24-bit PCM) or MP3 (320 kbit/s), over FFmpeg.
// Thread rule: a writer has no lock and is used by one thread at a time; the
// free function has no state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace oxle::media {

enum class AudioCodec : std::int32_t { Wav = 0, Mp3 = 1 };

class AudioWriter {
public:
    // Null with a sentence in *error when the file cannot be set up.
    static std::unique_ptr<AudioWriter> create(const std::string& path, AudioCodec codec, std::string* error = nullptr);

    // Finishes the file when that was not done.
    virtual ~AudioWriter() = default;

    virtual bool addAudio(const float* samples, std::int64_t frames, std::string* error = nullptr) = 0;
    // Flushes the encoder and writes the trailer; later calls return true.
    virtual bool finish(std::string* error = nullptr) = 0;
};

// MP3: whether the MP3 encoder is here; anything else: the 24-bit PCM encoder.
bool audioExportSupported(AudioCodec codec);

}  // namespace oxle::media
