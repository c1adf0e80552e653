// The sound clip library: decoded sound files as shared clips with a peak
// overview for waveforms, decoded on a background thread on first request,
// and voice-isolated stretches of files made by an installed hook and kept in
// a cache folder on disk.
//
// Thread rule: a Library is safe on any thread; its one mutex guards the two
// maps, the hook and the cache folder and is held only while looking up or
// entering, never while decoding or isolating. Every decode and every voice
// isolation runs on a detached thread of its own that holds its own shared
// references (and copies of the hook and the folder), so the library may be
// destroyed while they run. A Clip's `samples`, `peaks`, `failed` and
// `firstFrame` are written only before its `ready` is set; read them only
// after seeing `ready`. `progress` may be read at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace oxle::audio {

struct Clip {
    std::vector<float> samples;  // interleaved stereo at 48,000 Hz
    std::vector<float> peaks;    // largest absolute sample of each 256 frames
    std::atomic<bool> ready{false};
    bool failed = false;
    std::atomic<float> progress{0.0f};  // of a voice isolation, 0..1
    std::int64_t firstFrame = 0;        // source frame at which `samples` begins
};

// One value per 256 stereo frames (the last covers the remainder): the
// largest absolute sample of either channel. Empty for fewer than 2 floats.
std::vector<float> clipPeaks(std::span<const float> samples);

// The voice stretch that covers from..to seconds: whole even seconds with at
// least one second of margin, at least two seconds long.
struct VoiceStretch {
    std::int64_t first = 0;
    std::int64_t end = 2;
};
VoiceStretch voiceStretch(double from, double to);

// "model|path|first|end".
std::string voiceKey(std::int32_t model, const std::string& path, std::int64_t first, std::int64_t end);

// The cache file name "voice-<16 hex digits>.f32" of a stretch of a source
// file with the given size in bytes and modification time (nanoseconds since
// 1970-01-01 UTC).
std::string voiceCacheName(const std::string& path, std::uint64_t fileSize, std::int64_t modifiedNs, std::int32_t model,
                           std::int64_t first, std::int64_t end);

// The hook of a voice-isolation engine: stereo 48 kHz input, the model, the
// output to fill (stereo, as many samples as the input) and a progress
// callable (fraction; returns whether to go on). True when the output holds
// the isolated voice.
using VoiceIsolator = std::function<bool(std::span<const float> input, std::int32_t model, std::vector<float>& output,
                                         const std::function<bool(double)>& progress)>;

class Library {
public:
    // The clip of a file, entered and decoded in the background on first
    // request; later calls return the same clip at once, ready or not.
    std::shared_ptr<Clip> clip(const std::string& path);

    void setVoiceIsolator(VoiceIsolator isolator);
    // No voice cache on disk while this is empty.
    void setCacheDir(std::string folder);

    // The voice clip covering from..to seconds of a file with the model. With
    // `start`, a missing (or, with a hook, a failed) stretch is made in the
    // background; without it, null when nothing covers the stretch.
    std::shared_ptr<Clip> isolated(const std::string& path, std::int32_t model, double from, double to, bool start);

    // Drops every ready clip that nobody but the library holds.
    void forgetUnused();

    // (file name, progress) of every voice clip still being made, in key order.
    std::vector<std::pair<std::string, double>> isolating() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Clip>> clips_;
    std::map<std::string, std::shared_ptr<Clip>> voices_;
    VoiceIsolator isolator_;
    std::string cacheDir_;
};

}  // namespace oxle::audio
