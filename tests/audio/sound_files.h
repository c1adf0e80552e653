// Sound files that the audio tests write, and waiting for the clips the
// library decodes from them.
#pragma once

#include "audio/clip_library.h"
#include "media/sound_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace oxle::audio::test {

// Writes interleaved stereo samples at 48,000 Hz as a 24-bit WAV file.
inline void writeWav(const std::string& path, const std::vector<float>& samples) {
    std::string error;
    auto writer = media::AudioWriter::create(path, media::AudioCodec::Wav, &error);
    ASSERT_TRUE(writer) << error;
    EXPECT_TRUE(writer->addAudio(samples.data(), static_cast<std::int64_t>(samples.size() / 2), &error)) << error;
    EXPECT_TRUE(writer->finish(&error)) << error;
}

// True once the clip is ready; false after twenty seconds without.
inline bool waitReady(const Clip& clip) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!clip.ready.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace oxle::audio::test
