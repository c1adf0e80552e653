/*
 * Decides from the stored format code whether an export keeps transparency and where its first
 * file goes.
 */
#include "render/export/export_settings.h"

#include <algorithm>
#include <cstdio>

#include "media/video_writer.h"

namespace oxle::render {

bool ExportSettings::keepsAlpha() const {
    if (!alpha) return false;
    if (format == kFormatPngSequence || format == kFormatPngStill) return true;
    return format == kFormatProRes && profile >= kProResFirstAlphaProfile;
}

std::string pngFrameSuffix(std::int32_t frame) {
    char text[32];
    // Five digits are a minimum: 7 gives _00007.png, 123456 gives _123456.png, and even
    // -2147483648 needs only 17 bytes with its terminator.
    std::snprintf(text, sizeof text, "_%05d.png", static_cast<int>(frame));
    return text;
}

std::string ExportSettings::outputPath() const {
    std::string path = folder + "/" + name;
    switch (format) {
        case kFormatH264: return path + media::videoExtension(media::VideoCodec::H264);
        case kFormatHevc: return path + media::videoExtension(media::VideoCodec::Hevc);
        case kFormatProRes: return path + media::videoExtension(media::VideoCodec::ProRes);
        case kFormatDnxHr: return path + media::videoExtension(media::VideoCodec::DnxHr);
        case kFormatWav: return path + ".wav";
        case kFormatMp3: return path + ".mp3";
        case kFormatPngStill: return path + pngFrameSuffix(stillFrame);
        // kFormatPngSequence has no case of its own and lands here with any unlisted code; a
        // firstFrame of -3 gives _00000.png.
        default: return path + pngFrameSuffix(std::max(firstFrame, 0));  // the first file written
    }
}

}  // namespace oxle::render
