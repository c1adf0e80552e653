#include "effects/edge_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;
using Params = std::vector<std::pair<std::string, core::Value>>;

constexpr int kEdgeDetectW = 40, kEdgeDetectH = 32;

struct EdgeDetectPicture {
    int w = 0, h = 0;
    std::vector<Float4> px;
    Float4 at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

EdgeDetectPicture edgeDetectReadPicture(const gpu::Texture& t) {
    const std::vector<float> f = readTexture(testContext(), t);
    EdgeDetectPicture p{int(t.width()), int(t.height()), std::vector<Float4>(t.width() * t.height())};
    for (std::size_t i = 0; i < p.px.size(); ++i) p.px[i] = {f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]};
    return p;
}

// The layer occupies texels (4, 4) .. (35, 27) of the 40 x 32 texture.
core::SceneEffect edgeDetectSceneEffect(Params params, bool picture = false) {
    core::SceneEffect e;
    e.effect = std::string(kEdgeDetectId);
    e.params = std::move(params);
    e.layerSize = {32, 24};
    RenderContext rc;
    rc.layerToTexture = {1, 0, 0, 1, 4, 4};
    rc.layerRect = {0, 0, 32, 24};
    rc.pictureLayer = picture;
    setRenderContext(e, rc);
    return e;
}

EdgeDetectPicture edgeDetectRender(const gpu::Texture& source, const core::SceneEffect& e) {
    gpu::Context& ctx = testContext();
    Registry registry(ctx);
    Effect* fx = registry.find(std::string(kEdgeDetectId));
    EXPECT_NE(fx, nullptr);
    const gpu::Texture out = gpu::createWorkTexture(ctx, source.width(), source.height(), "out");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx->encode(enc, e, 1, source, out, {});
    ctx.queue().submit(enc.finish());
    return edgeDetectReadPicture(out);
}

// Opaque: black left of column 20, white from it on.
const gpu::Texture& hardStep() {
    static const gpu::Texture t = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [](int x, int) {
        return x >= 20 ? Float4{1, 1, 1, 1} : Float4{0, 0, 0, 1};
    });
    return t;
}

// An opaque square (12..23 x 10..21) on transparency.
const gpu::Texture& square() {
    static const gpu::Texture t = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [](int x, int y) {
        return x >= 12 && x < 24 && y >= 10 && y < 22 ? Float4{0.6f, 0.3f, 0.1f, 1} : Float4{};
    });
    return t;
}

// Lines alone, in white: the alpha is the line strength.
Params linesAlone(Params more = {}) {
    Params p{{"edge.output", std::int64_t{2}}, {"edge.lineColor", core::Color{1, 1, 1, 1}}};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

TEST(EdgeDetect, MissingModeIsCanny) {
    const EdgeDetectPicture none = edgeDetectRender(square(), edgeDetectSceneEffect(linesAlone()));
    const EdgeDetectPicture canny =
        edgeDetectRender(square(), edgeDetectSceneEffect(linesAlone({{"edge.mode", std::int64_t{1}}})));
    const EdgeDetectPicture gradient =
        edgeDetectRender(square(), edgeDetectSceneEffect(linesAlone({{"edge.mode", std::int64_t{0}}})));
    EXPECT_EQ(none.px, canny.px);
    EXPECT_NE(none.px, gradient.px);
}

// Smoothing 0 copies instead of blurring and the gain is 1: a hard step of 1
// gives a line of exactly 1 on the two texels beside it and nothing further
// out. Smoothed, the gain keeps the step a full-strength line.
TEST(EdgeDetect, GradientGainFollowsTheSmoothing) {
    const Params sharp = linesAlone(
        {{"edge.mode", std::int64_t{0}}, {"edge.smoothing", 0.0}, {"edge.threshold", 0.0}, {"edge.strength", 1.0}});
    const EdgeDetectPicture p = edgeDetectRender(hardStep(), edgeDetectSceneEffect(sharp));
    EXPECT_NEAR(p.at(19, 16).w, 1, 1e-5);
    EXPECT_NEAR(p.at(20, 16).w, 1, 1e-5);
    EXPECT_EQ(p.at(18, 16).w, 0);
    EXPECT_EQ(p.at(21, 16).w, 0);

    Params soft = sharp;
    std::find_if(soft.begin(), soft.end(), [](const auto& q) { return q.first == "edge.smoothing"; })->second = 2.0;
    const EdgeDetectPicture s = edgeDetectRender(hardStep(), edgeDetectSceneEffect(soft));
    EXPECT_NEAR(s.at(19, 16).w, 1, 1e-5);
    EXPECT_GT(s.at(17, 16).w, 0.2);
}

TEST(EdgeDetect, ThicknessDilatesWithADisc) {
    EXPECT_EQ(EdgeDetect::dilateRadius(1.0), 0);
    EXPECT_EQ(EdgeDetect::dilateRadius(1.05), 0);
    EXPECT_EQ(EdgeDetect::dilateRadius(3.0), 1);
    EXPECT_EQ(EdgeDetect::dilateRadius(-2.0), 0);

    const auto canny = [](double thickness) {
        return edgeDetectRender(hardStep(), edgeDetectSceneEffect(linesAlone({{"edge.thickness", thickness}})));
    };
    const EdgeDetectPicture one = canny(1), flat = canny(1.05), three = canny(3);
    EXPECT_EQ(one.px, flat.px);
    // The one-pixel line at column 19, rounded by the small blur.
    EXPECT_GT(one.at(19, 16).w, 0.8);
    EXPECT_LT(one.at(18, 16).w, 0.1);
    EXPECT_LT(one.at(20, 16).w, 0.1);
    // Radius 1: the neighbours get half, the next ones nothing.
    EXPECT_NEAR(three.at(18, 16).w, 0.5, 0.1);
    EXPECT_NEAR(three.at(20, 16).w, 0.5, 0.1);
    EXPECT_LT(three.at(16, 16).w, 0.02);
    EXPECT_LT(three.at(22, 16).w, 0.02);
}

// A solid filling its bounds has no outline when it is a picture layer; the
// same shape as a drawn layer, or a smaller shape inside the bounds, has.
TEST(EdgeDetect, PictureLayerBoundsAreNoEdge) {
    const gpu::Texture solid = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [](int x, int y) {
        return x >= 4 && x < 36 && y >= 4 && y < 28 ? Float4{0.8f, 0.2f, 0.2f, 1} : Float4{};
    });
    const auto strongest = [](const EdgeDetectPicture& p) {
        float m = 0;
        for (const Float4& t : p.px) m = std::max(m, t.w);
        return m;
    };
    for (const std::int64_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const Params params = linesAlone({{"edge.mode", mode}});
        EXPECT_LT(strongest(edgeDetectRender(solid, edgeDetectSceneEffect(params, true))), 0.01);
        EXPECT_GT(strongest(edgeDetectRender(solid, edgeDetectSceneEffect(params, false))), 0.5);
        const EdgeDetectPicture shape = edgeDetectRender(square(), edgeDetectSceneEffect(params, true));
        EXPECT_GT(strongest(shape), 0.5);
        EXPECT_LT(shape.at(17, 15).w, 0.05);  // the square's flat middle
    }
}

TEST(EdgeDetect, InvertedLinesOnlyStayInsideTheShape) {
    const EdgeDetectPicture p =
        edgeDetectRender(square(), edgeDetectSceneEffect({{"edge.invert", true},
                                                          {"edge.lineColor", core::Color{1, 0, 0, 1}},
                                                          {"edge.background", core::Color{1, 1, 1, 1}}}));
    for (int y = 0; y < kEdgeDetectH; ++y)
        for (int x = 0; x < kEdgeDetectW; ++x) {
            const bool inside = x >= 12 && x < 24 && y >= 10 && y < 22;
            if (!inside) { EXPECT_NEAR(p.at(x, y).w, 0, 1e-6) << x << "," << y; }
        }
    testing::expectNear(p.at(17, 15), {1, 0, 0, 1});  // the gap in the middle drawn in the line colour
}

TEST(EdgeDetect, FullBlendReturnsTheSource) {
    const EdgeDetectPicture source = edgeDetectReadPicture(square());
    for (const double blend : {100.0, 250.0}) {
        const EdgeDetectPicture p = edgeDetectRender(square(), edgeDetectSceneEffect({{"edge.blend", blend}}));
        for (std::size_t i = 0; i < p.px.size(); ++i) testing::expectNear(p.px[i], source.px[i], 1e-6f);
    }
}

// On a soft step, across the texels or between them, along x or along y,
// every row (or column) holds exactly one line texel: no gaps and no doubles
// where two texels tie.
TEST(EdgeDetect, CannyGivesOnePixelLines) {
    for (const bool across : {false, true})
        for (const double at : {10.0, 10.5, 10.25}) {
            SCOPED_TRACE(std::to_string(at) + (across ? " along y" : " along x"));
            const gpu::Texture step = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [&](int x, int y) {
                const float v = float(0.5 + 0.5 * std::erf((double(across ? y : x) - at) / 2.5));
                return Float4{v, v, v, 1};
            });
            const EdgeDetectPicture p = edgeDetectRender(step, edgeDetectSceneEffect(linesAlone()));
            const int lines = across ? kEdgeDetectW : kEdgeDetectH, length = across ? kEdgeDetectH : kEdgeDetectW;
            for (int i = 2; i < lines - 2; ++i) {
                int count = 0;
                for (int j = 0; j < length; ++j) count += (across ? p.at(i, j) : p.at(j, i)).w > 0.5f ? 1 : 0;
                EXPECT_EQ(count, 1) << i;
            }
        }
}

// Gradient mode against plain loops written from its description: the
// luminance of the display-encoded source, a separable Gaussian with repeated
// edges, the Scharr magnitude with its gain and the thresholded line.
TEST(EdgeDetect, GradientMatchesAPlainReference) {
    const gpu::Texture disc = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [](int x, int y) {
        const float d = std::hypot(float(x) - 17, float(y) - 15);
        const float a = std::clamp(11 - d, 0.0f, 1.0f);
        return Float4{0.9f * a, 0.4f * a, 0.2f * a, a};
    });
    const EdgeDetectPicture src = edgeDetectReadPicture(disc);
    const auto clampedAt = [](const std::vector<float>& v, int x, int y) {
        return v[std::size_t(std::clamp(y, 0, kEdgeDetectH - 1)) * kEdgeDetectW + std::clamp(x, 0, kEdgeDetectW - 1)];
    };
    std::vector<float> lum(std::size_t(kEdgeDetectW) * kEdgeDetectH), tmp(lum.size()), blurred(lum.size());
    for (std::size_t i = 0; i < lum.size(); ++i) {
        const Float4 c = toDisplay(src.px[i]);
        const Float4 rgb{std::clamp(c.x, 0.0f, 1.0f) * c.w, std::clamp(c.y, 0.0f, 1.0f) * c.w,
                         std::clamp(c.z, 0.0f, 1.0f) * c.w, 0};
        lum[i] = 0.2126f * rgb.x + 0.7152f * rgb.y + 0.0722f * rgb.z;
    }
    const float sigma = 1.5f;
    const int R = int(std::ceil(3 * sigma));
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<float>& in = pass == 0 ? lum : tmp;
        std::vector<float>& out = pass == 0 ? tmp : blurred;
        for (int y = 0; y < kEdgeDetectH; ++y)
            for (int x = 0; x < kEdgeDetectW; ++x) {
                float sum = 0, total = 0;
                for (int i = -R; i <= R; ++i) {
                    const float w = std::exp(-float(i * i) / (2 * sigma * sigma));
                    sum += w * (pass == 0 ? clampedAt(in, x + i, y) : clampedAt(in, x, y + i));
                    total += w;
                }
                out[std::size_t(y) * kEdgeDetectW + x] = sum / total;
            }
    }
    const EdgeDetectPicture p =
        edgeDetectRender(disc, edgeDetectSceneEffect(linesAlone({{"edge.mode", std::int64_t{0}}})));
    const float gain = 2.5066f * sigma;
    for (int y = 0; y < kEdgeDetectH; ++y)
        for (int x = 0; x < kEdgeDetectW; ++x) {
            const auto b = [&](int dx, int dy) { return clampedAt(blurred, x + dx, y + dy); };
            const float gx = ((b(1, -1) + b(1, 1) - b(-1, -1) - b(-1, 1)) * 3 + (b(1, 0) - b(-1, 0)) * 10) / 16;
            const float gy = ((b(-1, 1) + b(1, 1) - b(-1, -1) - b(1, -1)) * 3 + (b(0, 1) - b(0, -1)) * 10) / 16;
            const float mag = std::sqrt(gx * gx + gy * gy) * gain;
            const float line = std::clamp((mag - 0.08f) * 2 / 0.92f, 0.0f, 1.0f);
            EXPECT_NEAR(p.at(x, y).w, line, 2e-4f) << x << "," << y;
        }
}

// Planes between the passes: one float (or byte) per texel, row after row
// from the start of a work texture's memory.
// A work texture whose memory starts with the bytes.
gpu::Texture edgeDetectTextureOf(int w, int h, const void* bytes, std::size_t length) {
    gpu::Context& ctx = testContext();
    std::vector<float> texels(std::size_t(w) * h * 4);
    std::memcpy(texels.data(), bytes, length);
    gpu::Texture t = gpu::createWorkTexture(ctx, w, h, "plane");
    writeTexture(ctx, t, texels);
    return t;
}

gpu::Texture edgeDetectPlaneTexture(int w, int h, const std::vector<float>& values) {
    return edgeDetectTextureOf(w, h, values.data(), values.size() * sizeof(float));
}

gpu::Texture edgeDetectByteTexture(int w, int h, const std::vector<std::uint8_t>& values) {
    return edgeDetectTextureOf(w, h, values.data(), values.size());
}

std::vector<float> edgeDetectReadPlane(const gpu::Texture& t) {
    const std::vector<float> f = readTexture(testContext(), t);
    return {f.begin(), f.begin() + std::ptrdiff_t(t.width()) * t.height()};
}

std::vector<std::uint8_t> edgeDetectReadBytes(const gpu::Texture& t) {
    const std::vector<float> f = readTexture(testContext(), t);
    std::vector<std::uint8_t> bytes(std::size_t(t.width()) * t.height());
    std::memcpy(bytes.data(), f.data(), bytes.size());
    return bytes;
}

template <class T>
gpu::BindGroupEntry edgeDetectParamsEntry(std::uint32_t binding, const T& params) {
    return gpu::bufferEntry(binding, uniformBuffer(testContext(), &params, sizeof params));
}

// Bits of two floats (NaN included) are the same.
void edgeDetectExpectSameBits(const std::vector<float>& got, const std::vector<float>& want, int w) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
            << "texel " << i % std::size_t(w) << ", " << i / std::size_t(w) << ": " << got[i] << " against " << want[i];
}

// The weights of the edge blur, their sum last.
std::vector<float> edgeDetectTaps(float sigma) {
    const int reach = int(std::min(std::ceil(3 * sigma), 512.0f));
    const float k = 1 / (2 * sigma * sigma);
    std::vector<float> w;
    float total = 0;
    for (int i = -reach; i <= reach; ++i) {
        const auto f = float(i);
        w.push_back(std::exp(-f * f * k));
        total += w.back();
    }
    w.push_back(total);
    return w;
}

// The edge blur of a plane in one direction, written plainly: each output
// sums weight x texel from 0 in tap order, edges repeated, then scales.
std::vector<float> edgeDetectPlainBlur(const std::vector<float>& in, int w, int h, float sigma, bool horizontal) {
    if (!(sigma > 0.05f)) return in;
    const std::vector<float> taps = edgeDetectTaps(sigma);
    const int R = int(taps.size() / 2) - 1;
    const float norm = 1 / taps.back();
    std::vector<float> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int j = -R; j <= R; ++j) {
                const int qx = horizontal ? std::clamp(x + j, 0, w - 1) : x;
                const int qy = horizontal ? y : std::clamp(y + j, 0, h - 1);
                sum = sum + in[std::size_t(qy) * w + qx] * taps[std::size_t(j + R)];
            }
            out[std::size_t(y) * w + x] = sum * norm;
        }
    return out;
}

// A plane of values in 0..1 with flat runs (ties), soft ramps and hard steps.
std::vector<float> edgeDetectBusyPlane(int w, int h) {
    std::vector<float> v(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
            const float ramp = 0.5f + 0.5f * std::sin(float(x) * 0.37f + float(y) * 0.21f);
            v[std::size_t(y) * w + x] = (x / 7 + y / 5) % 3 == 0 ? 0.25f : hash % 5 == 0 ? float(hash % 97) / 96 : ramp;
        }
    return v;
}

// The blur over planes, eight texels side by side in registers, gives the
// plain loop's bits: whole tiles, tiles cut by the texture's edges, planes
// narrower than the taps' reach, and the copy of a tiny sigma.
TEST(EdgeDetect, PlaneBlurMatchesThePlainLoopBitForBit) {
    const EdgeDetect fx(testContext());  // registers the kernels
    for (const auto& size : {std::pair{53, 41}, std::pair{32, 32}, std::pair{5, 3}})
        for (const float sigma : {0.45f, 1.5f, 3.7f, 0.04f})
            for (const bool horizontal : {true, false}) {
                const int w = size.first, h = size.second;
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " sigma " + std::to_string(sigma) +
                             (horizontal ? " across" : " down"));
                const std::vector<float> in = edgeDetectBusyPlane(w, h);
                const gpu::Texture src = edgeDetectPlaneTexture(w, h, in);
                const gpu::Texture dst = gpu::createWorkTexture(testContext(), w, h, "blurred");
                EdgeDetect::BlurParams p;
                p.sigma = sigma;
                p.horizontal = horizontal ? 1 : 0;
                p.packed = 1;
                testing::runKernelOnce(
                    "edge-blur", {gpu::textureEntry(0, src), gpu::textureEntry(1, dst), edgeDetectParamsEntry(2, p)}, w,
                    h);
                edgeDetectExpectSameBits(edgeDetectReadPlane(dst), edgeDetectPlainBlur(in, w, h, sigma, horizontal), w);
            }
}

// Suppression from the blurred picture, written plainly as the gradient pass
// and the suppression pass it replaces: the Scharr gradient per channel with
// the strongest channel's direction, then the magnitude read bilinearly one
// step along and against it, edges repeated.
std::vector<std::uint8_t> edgeDetectPlainSuppression(const std::vector<Float4>& in, int w, int h, int channels,
                                                     const EdgeDetect::NmsParams& P) {
    const auto at = [&](int x, int y) {
        return in[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
    };
    std::vector<float> mag(in.size()), dx(in.size()), dy(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Float4 tl = at(x - 1, y - 1), t = at(x, y - 1), tr = at(x + 1, y - 1);
            const Float4 l = at(x - 1, y), r = at(x + 1, y);
            const Float4 bl = at(x - 1, y + 1), b = at(x, y + 1), br = at(x + 1, y + 1);
            const Float4 gx = ((tr + br - tl - bl) * 3 + (r - l) * 10) * (1.0f / 16);
            const Float4 gy = ((bl + br - tl - tr) * 3 + (b - t) * 10) * (1.0f / 16);
            const float mr = std::sqrt(gx.x * gx.x + gy.x * gy.x) * P.gain;
            const float mg = std::sqrt(gx.y * gx.y + gy.y * gy.y) * P.gain;
            const float mb = std::sqrt(gx.z * gx.z + gy.z * gy.z) * P.gain;
            float m = mr, ux = gx.x, uy = gy.x;
            if (channels == 3 && mg > mr && mg >= mb) {
                m = mg;
                ux = gx.y;
                uy = gy.y;
            } else if (channels == 3 && mb > mr && mb > mg) {
                m = mb;
                ux = gx.z;
                uy = gy.z;
            }
            const float inv = 1 / std::max(m, 1e-6f);
            const std::size_t i = std::size_t(y) * w + x;
            mag[i] = m;
            dx[i] = ux * inv;
            dy[i] = uy * inv;
        }
    const auto magAt = [&](std::int64_t x, std::int64_t y) {
        return mag[std::size_t(std::clamp<std::int64_t>(y, 0, h - 1)) * w +
                   std::size_t(std::clamp<std::int64_t>(x, 0, w - 1))];
    };
    const auto sample = [&](float u, float v) {
        const float fx = u - 0.5f, fy = v - 0.5f;
        const float bx = std::floor(fx), by = std::floor(fy);
        const float ax = fx - bx, ay = fy - by;
        const auto x = std::int64_t(bx), y = std::int64_t(by);
        const float top = magAt(x, y) + (magAt(x + 1, y) - magAt(x, y)) * ax;
        const float bottom = magAt(x, y + 1) + (magAt(x + 1, y + 1) - magAt(x, y + 1)) * ax;
        return top + (bottom - top) * ay;
    };
    std::vector<std::uint8_t> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            std::uint8_t v = EdgeDetect::kNoEdge;
            if (mag[i] >= P.low && mag[i] >= sample(cx + dx[i], cy + dy[i]) && mag[i] > sample(cx - dx[i], cy - dy[i]))
                v = mag[i] >= P.high ? EdgeDetect::kStrongEdge : EdgeDetect::kWeakEdge;
            out[i] = v;
        }
    return out;
}

// Suppression over a tile and its ring of magnitudes (four texels at a time
// in registers) gives the plain passes' classes, from a plane (as it is, or
// as the horizontal half of the blur, whose vertical half it sums) and from
// the three colour channels, at the gains of no smoothing and of some.
TEST(EdgeDetect, SuppressionMatchesThePlainPassesBitForBit) {
    const EdgeDetect fx(testContext());  // registers the kernels
    for (const auto& size : {std::pair{53, 41}, std::pair{16, 16}, std::pair{3, 19}})
        for (const int channels : {1, 3})
            for (const float gain : {1.0f, 3.76f})
                for (const float sigma : {0.0f, 1.5f}) {
                    const int w = size.first, h = size.second;
                    if (channels == 3 && sigma > 0) continue;  // colour is blurred by its own passes
                    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " channels " + std::to_string(channels) +
                                 " gain " + std::to_string(gain) + " sigma " + std::to_string(sigma));
                    const std::vector<float> a = edgeDetectBusyPlane(w, h), b = edgeDetectBusyPlane(h, w);
                    const std::vector<float> blurred = edgeDetectPlainBlur(a, w, h, sigma, false);
                    std::vector<Float4> in(a.size());
                    for (std::size_t i = 0; i < in.size(); ++i) {
                        const float v = channels == 1 ? blurred[i] : a[i];
                        in[i] = channels == 1 ? Float4{v, v, v, 1} : Float4{v, b[i], 0.5f * v + 0.25f, 1};
                    }
                    const gpu::Texture src =
                        channels == 1
                            ? edgeDetectPlaneTexture(w, h, a)
                            : testing::filledTexture(w, h, [&](int x, int y) { return in[std::size_t(y) * w + x]; });
                    const gpu::Texture dst = gpu::createWorkTexture(testContext(), w, h, "classes");
                    EdgeDetect::NmsParams p;
                    p.low = 0.05f * gain;
                    p.high = 0.3f * gain;
                    p.gain = gain;
                    p.packed = channels == 1 ? 1 : 0;
                    EdgeDetect::BlurParams vertical;
                    vertical.sigma = sigma;
                    testing::runKernelOnce("edge-nms",
                                           {gpu::textureEntry(0, src), gpu::textureEntry(1, dst),
                                            edgeDetectParamsEntry(2, p), edgeDetectParamsEntry(3, vertical)},
                                           w, h);
                    const std::vector<std::uint8_t> got = edgeDetectReadBytes(dst);
                    const std::vector<std::uint8_t> want = edgeDetectPlainSuppression(in, w, h, channels, p);
                    int weak = 0, strong = 0;
                    for (std::size_t i = 0; i < got.size(); ++i) {
                        ASSERT_EQ(int(got[i]), int(want[i]))
                            << "texel " << i % std::size_t(w) << ", " << i / std::size_t(w);
                        weak += got[i] == EdgeDetect::kWeakEdge ? 1 : 0;
                        strong += got[i] == EdgeDetect::kStrongEdge ? 1 : 0;
                    }
                    if (w > 8 && h > 8) {
                        EXPECT_GT(weak, 0);
                        EXPECT_GT(strong, 0);
                    }
                }
}

// Hysteresis in passes of several steps, each workgroup over its tile and
// a margin, gives what the steps one at a time give, written out plainly:
// weak runs that cross many tiles grow from a strong end as far as the
// steps reach, and the last pass keeps the strong texels only.
TEST(EdgeDetect, FusedHysteresisMatchesThePlainSteps) {
    gpu::Context& ctx = testContext();
    const EdgeDetect fx(ctx);  // registers the kernels
    constexpr int w = 53, h = 41;
    const auto start = [](int x, int y) {
        if (y == 20 && x >= 1) return x == 1 ? 1.0f : 0.5f;            // a weak row from a strong end
        if (x == 30 && y >= 0 && y < 20) return y == 0 ? 1.0f : 0.5f;  // a weak column, the border at its end
        const int v = (x * 7 + y * 13) % 9;
        return v < 5 ? 0.0f : v < 8 ? 0.5f : 1.0f;
    };
    std::vector<float> want(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) want[std::size_t(y) * w + x] = start(x, y);
    for (int step = 0; step < EdgeDetect::kHysteresisSteps; ++step) {
        std::vector<float> next = want;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float v = want[std::size_t(y) * w + x];
                if (!(v > 0.25f && v < 0.75f)) continue;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const int qx = x + i, qy = y + j;
                        if (qx >= 0 && qy >= 0 && qx < w && qy < h && want[std::size_t(qy) * w + qx] > 0.75f)
                            next[std::size_t(y) * w + x] = 1;
                    }
            }
        want = next;
    }
    for (float& v : want) v = v > 0.75f ? 1.0f : 0.0f;

    // Suppression's bytes: none, weak or strong.
    std::vector<std::uint8_t> classes(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = start(x, y);
            classes[std::size_t(y) * w + x] = v > 0.75f   ? EdgeDetect::kStrongEdge
                                              : v > 0.25f ? EdgeDetect::kWeakEdge
                                                          : EdgeDetect::kNoEdge;
        }
    gpu::Texture a = edgeDetectByteTexture(w, h, classes);
    gpu::Texture b = gpu::createWorkTexture(ctx, w, h, "b");
    for (int done = 0, pass = 0; done < EdgeDetect::kHysteresisSteps; ++pass) {
        EdgeDetect::HysteresisParams hp;
        hp.steps = std::min(pass == 0 ? 5 : EdgeDetect::kFusedHysteresisSteps, EdgeDetect::kHysteresisSteps - done);
        done += hp.steps;
        hp.last = done == EdgeDetect::kHysteresisSteps ? 1 : 0;
        testing::runKernelOnce("edge-hysteresis",
                               {gpu::textureEntry(0, a), gpu::textureEntry(1, b), edgeDetectParamsEntry(2, hp)}, w, h);
        std::swap(a, b);
    }
    const std::vector<float> got = edgeDetectReadPlane(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(got[std::size_t(y) * w + x], want[std::size_t(y) * w + x]) << x << ", " << y;
}

// The composite thickens the detector's lines with the disc and rounds
// Canny's with the small blur as it reads them, giving the bits of those
// passes written plainly (white lines alone: the alpha is the strength).
TEST(EdgeDetect, CompositeLinesMatchThePlainPassesBitForBit) {
    gpu::Context& ctx = testContext();
    const EdgeDetect fx(ctx);  // registers the kernels
    constexpr int w = 45, h = 37;
    std::vector<float> lines(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            lines[std::size_t(y) * w + x] = (x * 5 + y * 3) % 17 == 0 ? 1.0f : (x + y) % 13 == 0 ? 0.4f : 0.0f;
    const gpu::Texture plane = edgeDetectPlaneTexture(w, h, lines);
    const gpu::Texture source = testing::filledTexture(w, h, [](int, int) { return Float4{0.2f, 0.3f, 0.4f, 1}; });
    for (const float radius : {0.0f, 1.0f, 2.6f})
        for (const bool round : {false, true})
            for (const bool frame : {false, true}) {
                SCOPED_TRACE(std::to_string(radius) + (round ? " rounded" : "") + (frame ? " framed" : ""));
                EdgeDetect::DilateParams dp;
                dp.radius = radius;
                dp.frame = frame ? 1 : 0;
                dp.round = round ? 1 : 0;
                const int rect[4] = {3, 2, 40, 33};
                std::copy(rect, rect + 4, dp.rect);
                const auto value = [&](int x, int y) {
                    if (frame && (x < rect[0] || y < rect[1] || x > rect[2] || y > rect[3])) return 0.0f;
                    return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : lines[std::size_t(y) * w + x];
                };
                std::vector<float> want(lines.size());
                const int n = int(std::ceil(radius + 0.5f));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        float best = value(x, y);
                        if (radius > 0)
                            for (int j = -n; j <= n; ++j)
                                for (int i = -n; i <= n; ++i) {
                                    const float wt =
                                        std::clamp(radius + 0.5f - std::sqrt(float(i) * float(i) + float(j) * float(j)),
                                                   0.0f, 1.0f);
                                    if (wt > 0) best = std::max(best, value(x + i, y + j) * wt);
                                }
                        want[std::size_t(y) * w + x] = best;
                    }
                if (round) want = edgeDetectPlainBlur(edgeDetectPlainBlur(want, w, h, 0.45f, true), w, h, 0.45f, false);
                for (float& v : want) v = std::clamp(v, 0.0f, 1.0f);

                EdgeDetect::CompositeParams cp;
                std::fill(cp.line, cp.line + 4, 1.0f);
                cp.output = 2;  // Transparent
                const gpu::Texture out = gpu::createWorkTexture(ctx, w, h, "out");
                testing::runKernelOnce(
                    "edge-composite",
                    {gpu::textureEntry(0, source), gpu::textureEntry(1, plane), gpu::textureEntry(2, out),
                     edgeDetectParamsEntry(3, cp), edgeDetectParamsEntry(4, dp)},
                    w, h);
                const EdgeDetectPicture p = edgeDetectReadPicture(out);
                std::vector<float> got(lines.size());
                for (std::size_t i = 0; i < got.size(); ++i) got[i] = p.px[i].w;
                edgeDetectExpectSameBits(got, want, w);
            }
}

// The padding holds half the line width beside the layer.
TEST(EdgeDetect, PaddingGrowsWithTheThickness) {
    const auto fx = makeEdgeDetect(testContext());
    EXPECT_EQ(fx->padding(edgeDetectSceneEffect({}), 1), 3);
    EXPECT_EQ(fx->padding(edgeDetectSceneEffect({{"edge.thickness", 5.0}}), 2), 7);
    EXPECT_EQ(fx->padding(edgeDetectSceneEffect({{"edge.thickness", -5.0}}), 2), 2);
    EXPECT_TRUE(fx->wantsContentRect());
}

}  // namespace
}  // namespace oxle::effects
