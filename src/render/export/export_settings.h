// The record that describes one export: what is written (a PNG sequence or
// still, a movie, a sound file), where, which frames, and the codec options.
// The render dialog or a script's export options fill it; the sequence
// exporter reads it.
// Thread rule: a plain value; its functions are pure and safe on any thread.
// Copies share the sound plan, which is immutable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/mix_plan.h"

namespace oxle::render {

// The output kinds of ExportSettings::format. Movies are 1, 3, 4 and 5,
// sound files 6 and 7; every other code is written the PNG way.
constexpr std::int32_t kFormatPngSequence = 0;
constexpr std::int32_t kFormatH264 = 1;
constexpr std::int32_t kFormatPngStill = 2;
constexpr std::int32_t kFormatHevc = 3;
constexpr std::int32_t kFormatProRes = 4;
constexpr std::int32_t kFormatDnxHr = 5;
constexpr std::int32_t kFormatWav = 6;
constexpr std::int32_t kFormatMp3 = 7;

// ProRes profiles from this index on (4444, 4444 XQ) store alpha.
constexpr std::int32_t kProResFirstAlphaProfile = 4;

struct ExportSettings {
    std::int32_t format = kFormatPngSequence;
    std::string folder;
    std::string name;             // without extension or frame number
    std::int32_t stillFrame = 0;  // the composition frame a PNG still writes
    std::int32_t firstFrame = 0;
    std::int32_t endFrame = -1;  // the frame after the last; negative: the composition's end
    // Null, or a plan without entries, means no sound.
    std::shared_ptr<const oxle::audio::MixPlan> sound;
    bool audio = true;         // movies carry the sound; off drops it for all but WAV and MP3
    bool alpha = true;         // keep transparency where the format can store it
    std::int32_t profile = 0;  // ProRes and DNxHR profile index
    std::int32_t bitrate = 0;  // kbit/s; 0 leaves the choice to the video writer
    std::int32_t width = 0;    // below 1: the composition's width
    std::int32_t height = 0;   // below 1: the composition's height
    bool motionBlur = false;
    std::int32_t motionBlurSamples = 16;

    // Whether the output keeps transparency: `alpha` with a PNG format, or
    // ProRes 4444 and above.
    bool keepsAlpha() const;
    // folder + "/" + name + the extension of the format; for PNG the frame
    // suffix of the still frame (format 2) or of the first frame, 0 at the
    // least (a sequence's first file name; every frame is named by its own
    // index).
    std::string outputPath() const;
};

// The frame suffix of a PNG file: "_%05d.png" of the frame index.
std::string pngFrameSuffix(std::int32_t frame);

}  // namespace oxle::render
