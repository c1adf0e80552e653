/*
 * Packs a track into text and reads it back: a magic mark, the reference frame and the record
 * count, each ended by a semicolon, then records of fixed width in base64. The fixed width lets
 * header check the count against the text length, after which Track::record jumps straight to a
 * frame. getRecord checks no bounds, so a caller must have seen a sound header and a frame below
 * the count first. Smoothing and the search for a nearby sample run on the text itself and decode
 * records as they visit them.
 */
#include "analysis/track_data.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace oxle::core::track {
namespace {

constexpr std::string_view kMagic = "OT1;";
// Six 4-byte floats make 24 bytes, and base64 turns 3 bytes into 4 characters: 24 / 3 * 4 = 32,
// with no padding.
constexpr std::size_t kRecordChars = 32;
constexpr std::size_t kRecordBytes = 24;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet read as 0, so damage inside a record only
// zeroes bits and never shifts the records behind it.
constexpr std::array<std::uint8_t, 256> decodeTable() {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return t;
}
constexpr std::array<std::uint8_t, 256> kDecode = decodeTable();

struct Header {
    // This can be set while sound is false: a text cut short still tells its reference frame,
    // though none of its records may be read.
    std::int64_t refFrame = -1;
    std::int64_t count = 0;
    std::size_t first = 0;  // character offset of record 0
    bool sound = false;
};

// Reads a decimal integer at the start of s; no digits read as 0, and a
// number that does not fit makes `fits` false.
std::int64_t readNumber(std::string_view s, bool& fits) {
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    (void)ptr;
    fits = ec != std::errc::result_out_of_range;
    return ec == std::errc{} ? v : 0;
}

Header header(std::string_view text) {
    Header h;
    if (text.size() < 5 || !text.starts_with(kMagic)) return h;
    const std::size_t p1 = text.find(';', kMagic.size());
    if (p1 == std::string_view::npos || p1 + 1 >= text.size()) return h;
    const std::size_t p2 = text.find(';', p1 + 1);
    if (p2 == std::string_view::npos) return h;
    bool refFits = true;
    bool countFits = true;
    // Both substrings run on to the end of the text, but the parse stops at the first character
    // that is no digit: "OT1;0;120;" gives 0 and 120.
    const std::int64_t ref = readNumber(text.substr(kMagic.size()), refFits);
    const std::int64_t count = readNumber(text.substr(p1 + 1), countFits);
    // A reference frame that does not fit discards the whole header, while a count that does not
    // fit only makes it unsound.
    if (!refFits) return h;
    h.refFrame = ref;
    h.count = count;
    h.first = p2 + 1;
    // Compared by division so that no count, however large, can overflow the
    // size check and let reads run past the text.
    const std::size_t room = (text.size() - h.first) / kRecordChars;
    // 70 characters after the header hold 2 whole records, so a count of 2 is sound and 3 is not;
    // the 6 left over are ignored. The cast is reached only for a count of 0 or more.
    h.sound = countFits && count >= 0 && static_cast<std::uint64_t>(count) <= room;
    return h;
}

float readFloat(const std::uint8_t* p) {
    // Built with shifts, lowest byte first, so the text means the same whatever the byte order of
    // the machine.
    const std::uint32_t bits =
        std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    return std::bit_cast<float>(bits);
}

void writeFloat(std::uint8_t* p, double v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

Sample getRecord(const char* chars) {
    std::array<std::uint8_t, kRecordBytes> bytes{};
    for (std::size_t g = 0; g < kRecordChars / 4; ++g) {
        std::uint32_t v = 0;
        // Four 6-bit values fill 24 bits, the first one highest: "AQAB" is 0, 16, 0, 1 and gives
        // the bytes 1, 0, 1.
        for (std::size_t i = 0; i < 4; ++i) v = (v << 6) | kDecode[static_cast<unsigned char>(chars[g * 4 + i])];
        bytes[g * 3] = static_cast<std::uint8_t>(v >> 16);
        bytes[g * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
        bytes[g * 3 + 2] = static_cast<std::uint8_t>(v);
    }
    Sample s;
    s.position = {readFloat(&bytes[0]), readFloat(&bytes[4])};
    s.rotation = readFloat(&bytes[8]);
    s.scale = readFloat(&bytes[12]);
    s.confidence = readFloat(&bytes[16]);
    const float validFloat = readFloat(&bytes[20]);
    // One bad number makes the whole frame invalid. Confidence is not tested here because smoothed
    // reads a NaN or negative one as 0.
    s.valid = validFloat > 0.5f && std::isfinite(s.position.x) && std::isfinite(s.position.y) &&
              std::isfinite(s.rotation) && std::isfinite(s.scale) && s.scale > 0;
    return s;
}

void putRecord(std::string& out, const Sample& s, bool valid) {
    std::array<std::uint8_t, kRecordBytes> bytes{};
    writeFloat(&bytes[0], s.position.x);
    writeFloat(&bytes[4], s.position.y);
    writeFloat(&bytes[8], s.rotation);
    writeFloat(&bytes[12], s.scale);
    writeFloat(&bytes[16], s.confidence);
    writeFloat(&bytes[20], valid ? 1.0 : 0.0);
    // The exact reverse of the loop in getRecord; the two must change together.
    for (std::size_t i = 0; i < kRecordBytes; i += 3) {
        const std::uint8_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        out += kAlphabet[b2 & 63];
    }
}

// A sound header gives random access to its records.
struct Track {
    // Only a view, so the text must outlive the Track.
    std::string_view text;
    Header h;
    Sample record(std::int64_t frame) const {
        return getRecord(text.data() + h.first + static_cast<std::size_t>(frame) * kRecordChars);
    }
};

Sample smoothed(const Track& t, std::int64_t i, double smoothing) {
    constexpr double kSigmaPerHundred = 4.0;
    constexpr double kMinSigma = 0.05;
    const Sample own = t.record(i);
    // A gap is not filled from its neighbours; sampleNear relies on this to know that it has to
    // search.
    if (!own.valid) return own;
    const double amount = smoothing > 0 ? std::min(smoothing, 100.0) : 0.0;  // NaN reads as 0
    const double sigma = amount / 100.0 * kSigmaPerHundred;
    // Below a smoothing of 1.25 the record is returned untouched, which also keeps a sigma of 0
    // out of the division below.
    if (sigma < kMinSigma) return own;
    // Smoothing 50 gives sigma 2 and k = 5, so up to 11 frames are averaged, fewer at the ends of
    // the track.
    const auto k = static_cast<std::int64_t>(std::ceil(2.5 * sigma));
    const std::int64_t lo = std::max<std::int64_t>(i - k, 0);
    const std::int64_t hi = std::min<std::int64_t>(i + k, t.h.count - 1);
    double weights = 0, x = 0, y = 0, rotation = 0, scale = 0;
    for (std::int64_t j = lo; j <= hi; ++j) {
        const Sample s = t.record(j);
        if (!s.valid) continue;
        const double d = static_cast<double>(j - i);
        const double confidence = s.confidence > 0 ? std::min(s.confidence, 1.0) : 0.0;
        // The weight falls with distance in time and with low confidence, but a frame of
        // confidence 0 still counts with 15 percent.
        const double w = std::exp(-d * d / (2 * sigma * sigma)) * (0.15 + 0.85 * confidence);
        weights += w;
        x += w * s.position.x;
        y += w * s.position.y;
        rotation += w * s.rotation;
        scale += w * s.scale;
    }
    Sample out = own;
    if (weights > 0) {
        // Dividing by the summed weights makes up for skipped frames and a window cut off at the
        // ends. Confidence stays that of the frame itself.
        out.position = {x / weights, y / weights};
        out.rotation = rotation / weights;
        out.scale = scale / weights;
    }
    return out;
}

}  // namespace

std::string encode(const Data& data) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < data.samples.size(); ++i) {
        // Invalid samples before the last valid one are kept, since a record's place in the text
        // is its frame number.
        if (data.samples[i].valid) count = i + 1;
    }
    if (count == 0) return {};
    std::string out(kMagic);
    out += std::to_string(data.refFrame);
    out += ';';
    out += std::to_string(count);
    out += ';';
    out.reserve(out.size() + count * kRecordChars);
    for (std::size_t i = 0; i < count; ++i) putRecord(out, data.samples[i], data.samples[i].valid);
    return out;
}

Data decode(std::string_view text) {
    const Header h = header(text);
    Data data;
    if (!h.sound) return data;
    const Track t{text, h};
    data.refFrame = h.refFrame;
    data.samples.reserve(static_cast<std::size_t>(h.count));
    // Invalid records are pushed too, so that index and frame stay equal.
    for (std::int64_t i = 0; i < h.count; ++i) data.samples.push_back(t.record(i));
    return data;
}

std::optional<Sample> sampleAt(std::string_view text, std::int64_t frame) {
    const Header h = header(text);
    if (!h.sound || frame < 0 || frame >= h.count) return std::nullopt;
    const Sample s = Track{text, h}.record(frame);
    if (!s.valid) return std::nullopt;
    return s;
}

std::int64_t refFrameOf(std::string_view text) { return header(text).refFrame; }

bool hasTrack(std::string_view text) {
    const Header h = header(text);
    if (!h.sound) return false;
    const Track t{text, h};
    for (std::int64_t i = 0; i < h.count; ++i) {
        if (t.record(i).valid) return true;
    }
    return false;
}

std::optional<Sample> sampleNear(std::string_view text, std::int64_t frame, double fraction, double smoothing) {
    constexpr double kMinFraction = 1e-6;
    const Header h = header(text);
    if (!h.sound || h.count == 0) return std::nullopt;
    const Track t{text, h};
    const std::int64_t e = std::clamp<std::int64_t>(frame, 0, h.count - 1);
    // The frame lies inside the track exactly when clamping left it alone; only then does fraction
    // apply.
    if (frame == e) {
        Sample s = smoothed(t, e, smoothing);
        if (s.valid) {
            // With x at 10 here and 14 in the next frame, a fraction of 0.25 gives 11. If the next
            // frame is missing or invalid, this sample is held.
            if (fraction > kMinFraction && frame + 1 < h.count) {
                const Sample next = smoothed(t, frame + 1, smoothing);
                if (next.valid) {
                    s.position.x += (next.position.x - s.position.x) * fraction;
                    s.position.y += (next.position.y - s.position.y) * fraction;
                    s.rotation += (next.rotation - s.rotation) * fraction;
                    s.scale += (next.scale - s.scale) * fraction;
                }
            }
            return s;
        }
    }
    if (const Sample s = smoothed(t, e, smoothing); s.valid) return s;
    // Searches outward one frame at a time, the earlier side first, so of two valid frames equally
    // far away the earlier wins.
    for (std::int64_t d = 1; d < h.count; ++d) {
        if (e - d >= 0) {
            if (const Sample s = smoothed(t, e - d, smoothing); s.valid) return s;
        }
        if (e + d < h.count) {
            if (const Sample s = smoothed(t, e + d, smoothing); s.valid) return s;
        }
        if (e - d < 0 && e + d >= h.count) break;
    }
    return std::nullopt;
}

}  // namespace oxle::core::track
