// How a source pixel combines with the destination: the Porter-Duff and
// separable/non-separable blend modes on linear premultiplied values, and
// the blenders that composite on sRGB-encoded values although the pictures
// hold linear light (layer blend modes, crossfades, the background and the
// capped source-over of overlapping glyphs).
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cstdint>

#include "gpu/texel.h"

namespace oxle::canvas {

using gpu::Float4;  // a premultiplied pixel: x, y, z, w = r, g, b, a

// A colour with straight (not premultiplied) alpha, linear light.
struct Color4f {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Color4f&, const Color4f&) = default;
};
// Premultiplied; non-finite channels count as 0 and alpha is clamped to 0..1.
Float4 premultiply(Color4f c);

enum class BlendMode : std::uint8_t {
    Clear,
    Src,
    Dst,
    SrcOver,
    DstOver,
    SrcIn,
    DstIn,
    SrcOut,
    DstOut,
    SrcATop,
    DstATop,
    Xor,
    Plus,
    Modulate,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Multiply,
    Hue,
    Saturation,
    Color,
    Luminosity,
};

struct Blender {
    enum class Kind : std::uint8_t {
        Mode,        // `mode` on linear values
        Gamma,       // the layer blend function chosen by `gammaMode`, on sRGB-encoded values
        GammaMix,    // crossfade by `t` on sRGB-encoded values
        GammaUnder,  // the destination over the source, on sRGB-encoded values
        CappedOver,  // source-over whose alpha never exceeds the larger input alpha
    };
    Kind kind = Kind::Mode;
    BlendMode mode = BlendMode::SrcOver;
    float gammaMode = 0;  // 0 Normal ... 16 Luminosity, the layer blend mode numbers
    float t = 0;
    friend bool operator==(const Blender&, const Blender&) = default;
};

inline Blender modeBlender(BlendMode mode) { return {Blender::Kind::Mode, mode, 0, 0}; }
inline Blender gammaBlend(float layerMode) { return {Blender::Kind::Gamma, BlendMode::SrcOver, layerMode, 0}; }
inline Blender gammaMix(float t) { return {Blender::Kind::GammaMix, BlendMode::SrcOver, 0, t}; }
inline Blender gammaUnder() { return {Blender::Kind::GammaUnder, BlendMode::SrcOver, 0, 0}; }
inline Blender cappedOver() { return {Blender::Kind::CappedOver, BlendMode::SrcOver, 0, 0}; }

// Whether a transparent source pixel leaves the destination as it is under
// the blender (source-over, the sRGB-encoded layer modes, the separable and
// non-separable modes; not copies, clears, crossfades or the modes that keep
// or drop the destination by the source's alpha).
bool keepsDestinationUnderTransparent(const Blender& blender);

// One pixel: the result of the blender on source s and destination d.
Float4 blendPixel(const Blender& blender, Float4 s, Float4 d);

// dst[i] = dst[i] + (blend(src[i], dst[i]) - dst[i]) * coverage[i], with
// coverage 1 when null. Common blenders take loops of their own, and pass
// over the pixels they leave as they are: those of no coverage, and, for
// blenders that keep the destination under a transparent source, those
// whose source is zero in every channel at full coverage (which keep their
// destination's bits exactly, where the encoded blends would bring them
// back through the curves).
void blendRow(const Blender& blender, const Float4* src, Float4* dst, const float* coverage, int count);
// The same through blendPixel alone, the reference the fast loops answer to.
void blendRowReference(const Blender& blender, const Float4* src, Float4* dst, const float* coverage, int count);

// The sRGB transfer functions (negative inputs count as 0).
float srgbEncode(float linear);
float srgbDecode(float encoded);
// The same curves by table, as blendRow's sRGB-encoded blenders use them:
// the power segments sampled below 2 and read between samples linearly,
// within 3e-6 of the exact functions (encoded units for the encode, linear
// for the decode; half an 8-bit code is 2e-3). The linear feet, values of 2
// and up, infinities and NaN take the exact functions.
float srgbEncodeByTable(float linear);
float srgbDecodeByTable(float encoded);
// The same on count values in place, eight at a time where the processor
// can; every value as the one-value forms give it.
void srgbEncodeByTable(float* values, int count);
void srgbDecodeByTable(float* values, int count);

}  // namespace oxle::canvas
