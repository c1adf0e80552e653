// Colour gradients as the model stores them: a text of colour stops
// ("pos r g b a;pos r g b a;..."), its reader and writer, and the sampler
// that mixes neighbouring stops in a chosen colour space. Evaluated scenes
// hold gradients as lists of stops sorted by position. Numbers are read and
// written without regard to the user's locale. Plain values and pure
// functions, safe on any thread.
#pragma once

#include "core/model/value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

// The most stops a gradient read from text holds; the GPU effects keep the
// stops in fixed arrays of this size.
constexpr std::size_t kMaxGradientStops = 32;

// The text of the default gradient: opaque black at 0 to opaque white at 1.
constexpr std::string_view kDefaultGradientText = "0 0 0 0 1;1 1 1 1 1";

struct GradientStop {
    double pos = 0;  // 0..1 along the gradient
    Color color;     // display-encoded, normally 0..1, not clamped

    bool operator==(const GradientStop&) const = default;
};

// The space in which neighbouring stops are mixed. Values outside 0..3 mix
// red, green and blue to 0 and still mix the alpha.
enum class GradientSpace : std::int32_t {
    Rgb = 0,
    Hls = 1,
    Hsv = 2,
    Lab = 3,
};

// The menu names of the spaces in value order: "RGB", "HLS", "HSV", "LAB".
const std::vector<std::string>& gradientSpaceNames();

// Reads up to 32 stops, skipping segments that do not start with five
// numbers, clamping positions to 0..1 and sorting them stably by position.
// Never empty: a text without a readable stop gives the default gradient.
std::vector<GradientStop> parseGradient(std::string_view text);

// Each stop as "%.4g %.4g %.4g %.4g %.4g", joined by ";"; neither sorts nor
// clamps. An empty list gives an empty text.
std::string formatGradient(const std::vector<GradientStop>& stops);

// The colour at t of stops sorted by position. Before the first stop (and at
// a t that is not a number) the first colour, after the last the last colour;
// no stops give opaque black. Results are not clamped. Allocates nothing.
Color sampleGradient(const std::vector<GradientStop>& stops, double t, GradientSpace space);

}  // namespace oxle::core
