// The colour grade record of a footage or adjustment layer: the settings of
// the colour corrector, neutral by default. The model only stores these
// numbers and knows their neutral values. Plain value, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oxle::core::grade {

constexpr std::int32_t kWarpHues = 6;
constexpr std::int32_t kWarpRings = 4;

// A colour wheel; neutral when all three are 0.
struct Wheel {
    double x = 0;
    double y = 0;
    double master = 0;
    bool operator==(const Wheel&) const = default;
};

// One point of the colour warper mesh: hue shift and saturation factor;
// neutral at (0, 1).
struct WarpPoint {
    double h = 0;
    double s = 1;
    bool operator==(const WarpPoint&) const = default;
};

// Size of the warper mesh: hue sectors by saturation rings.
struct WarpMesh {
    std::int32_t hues = kWarpHues;
    std::int32_t rings = kWarpRings;
    bool operator==(const WarpMesh&) const = default;
};

// Equal when every field is equal: input byte for byte, every number exactly,
// and the warp list point by point.
struct Grade {
    std::string input = "auto";    // "auto" or the id of a colour space such as "rec709"
    std::int32_t toneMapping = 0;  // 0 "ACES 2.0", 1 "Classic"
    double exposure = 0;
    double contrast = 1;
    double pivot = 0.4135884024924423;  // the ACEScct code value of 18 % grey
    double saturation = 1;
    double hue = 0;
    double blackPoint = 0;
    double whitePoint = 1;
    double temperature = 0;
    double tint = 0;
    Wheel lift;
    Wheel gamma;
    Wheel gain;
    Wheel offset;
    WarpMesh warpMesh;
    // hues x rings points, ring by ring: all hue sectors of the innermost ring first.
    std::vector<WarpPoint> warp = std::vector<WarpPoint>(static_cast<std::size_t>(kWarpHues * kWarpRings));

    // Every correction is neutral (compared exactly); the input colour space,
    // the tone mapping and the mesh size are not looked at (grade_helpers.cpp).
    bool untouched() const;
    // Every warp point is exactly (0, 1); true for an empty warp.
    bool warpStill() const;

    bool operator==(const Grade&) const = default;
};

}  // namespace oxle::core::grade
