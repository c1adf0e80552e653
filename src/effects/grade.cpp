/*
 * Turns a scene effect's grade parameters into the kernel's uniform block and applies that block
 * to texels. params() reads, limits and packs the settings; displayLight() and shownValue() then
 * take one colour from the input curve through the grading steps to a display value, and
 * gradeTexel() joins the two. The kernel body runs the same gradeTexel() over a workgroup, so
 * every per-pixel result comes from one formula. encode() first offers the work to the tables and
 * runs the kernel between two display conversions only when they decline it.
 */
#include "effects/grade.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "base/check.h"
#include "color/aces2.h"
#include "color/color.h"
#include "effects/grade_kernel.h"
#include "effects/grade_table.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using gradefx::Vec3;

// The binding numbers here, the indices read in runGradeGrade and the argument list of the
// dispatch in encode() describe one layout, so they have to change together. The 16 by 16
// workgroup is likewise what groups16 in encode() counts in.
constexpr KernelSignature kGradeGradeKernel{
    "grade",
    {16, 16, 1},
    "struct Params { inRow: array<vec4f, 3>, lift: vec4f, gammaInv: vec4f, gain: vec4f, offset: vec4f, "
    "ap1to0: array<vec4f, 3>, ap0to1: array<vec4f, 3>, ap0toDwg: array<vec4f, 3>, dwgTo709: array<vec4f, 3>, "
    "rec709toDwg: array<vec4f, 3>, dwgToAp0: array<vec4f, 3>, warp: array<vec4f, 36>, exposure: f32, contrast: f32, "
    "pivot: f32, saturation: f32, curve: i32, legal: i32, bitDepth: i32, ap1Upper: f32, hue: f32, toneMapping: i32, "
    "look: i32, blackPoint: f32, classic: vec4f, warpHues: i32, warpRings: i32, whitePoint: f32, pad2: f32, "
    "ringSat: array<vec4f, 2>, balance: vec4f }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params, "
    "3 A: storage array<f32, read>"};

using P = Grade::Params;
// The block is copied to the GPU as raw bytes, so each field must sit where the struct text in the
// signature puts it. A new or moved field needs the C++ struct, that text and these offsets
// changed together. For example, pad2 fills bytes 1052 to 1055 so that ringSat starts at 1056, a
// multiple of the 16 bytes that a uniform array of vec4f needs.
static_assert(sizeof(P) == 1104);
static_assert(offsetof(P, inRow) == 0 && offsetof(P, lift) == 48 && offsetof(P, gammaInv) == 64);
static_assert(offsetof(P, gain) == 80 && offsetof(P, offset) == 96 && offsetof(P, ap1to0) == 112);
static_assert(offsetof(P, ap0to1) == 160 && offsetof(P, ap0toDwg) == 208 && offsetof(P, dwgTo709) == 256);
static_assert(offsetof(P, rec709toDwg) == 304 && offsetof(P, dwgToAp0) == 352 && offsetof(P, warp) == 400);
static_assert(offsetof(P, exposure) == 976 && offsetof(P, contrast) == 980 && offsetof(P, pivot) == 984);
static_assert(offsetof(P, saturation) == 988 && offsetof(P, curve) == 992 && offsetof(P, legal) == 996);
static_assert(offsetof(P, bitDepth) == 1000 && offsetof(P, ap1Upper) == 1004 && offsetof(P, hue) == 1008);
static_assert(offsetof(P, toneMapping) == 1012 && offsetof(P, look) == 1016 && offsetof(P, blackPoint) == 1020);
static_assert(offsetof(P, classic) == 1024 && offsetof(P, warpHues) == 1040 && offsetof(P, warpRings) == 1044);
static_assert(offsetof(P, whitePoint) == 1048 && offsetof(P, pad2) == 1052 && offsetof(P, ringSat) == 1056);
static_assert(offsetof(P, balance) == 1088);

// The Classic curve: m, s, g, t.
constexpr float kClassic[4] = {1.0220644471677853f, 0.8411339173006759f, 1.2526556396997897f, 0.01393462825819653f};
constexpr float kDisplayGamma = 2.4f;  // BT.1886
constexpr float kGradeDegrees = 180.0f / 3.14159265358979f;
// The largest mesh is 12 hues by 6 rings, which is 72 points, and two points share each of the 36
// vec4 in Params::warp.
constexpr int kMaxWarpPoints = 72;
constexpr std::int32_t kWidestBitDepth = 32;

// lo for NaN, so that no NaN reaches the display.
float clampTo(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// Multiplies by a 3x3 matrix stored as three rows of four floats; the fourth float of each row is
// padding and is not read.
Vec3 rows(const float (*m)[4], const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The matrix is row-major with nine entries, so entry (r, c) is at r * 3 + c. The fourth float of
// each output row keeps its initial 0.
void setRows(float (*out)[4], const color::Mat3& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = static_cast<float>(m[static_cast<std::size_t>(r * 3 + c)]);
}

void setTriple(float* out, double a, double b, double c) {
    out[0] = static_cast<float>(a);
    out[1] = static_cast<float>(b);
    out[2] = static_cast<float>(c);
}

// Works on the magnitude and puts the sign back, so negative channels mirror positive ones. Base
// rises from 0 towards 1 as x grows, which makes the result level off at m * m / (m + t), about
// 1.008. An x equal to s gives base 0.5 and a result of about 0.415.
float classicCurve(const P& p, float x) {
    const float m = p.classic[0], s = p.classic[1], g = p.classic[2], t = p.classic[3];
    const float ax = std::fabs(x);
    const float base = ax / (ax + s);
    const float f = m * (base > 0.0f ? std::pow(base, g) : 0.0f);
    return std::copysign(f * f / (f + t), x);
}

float classicCurveInv(const P& p, float y) {
    const float m = p.classic[0], s = p.classic[1], g = p.classic[2], t = p.classic[3];
    // The curve only approaches m * m / (m + t), so a larger value has no source. The cap just
    // below that limit keeps q under 1; at 1 the last division would be by zero, and past it the
    // sign would flip.
    const float a = std::min(std::fabs(y), 0.999999f * m * m / (m + t));
    // The positive root of f * f - a * f - a * t = 0, which is the curve's last step, a = f * f /
    // (f + t), solved for f.
    const float f = (a + std::sqrt(a * (a + 4.0f * t))) / 2.0f;
    const float q = std::pow(f / m, 1.0f / g);
    return std::copysign(s * q / (1.0f - q), y);
}

Vec3 classicFwd(const P& p, const Vec3& ap0) {
    Vec3 w = rows(p.ap0toDwg, ap0);
    for (float& c : w) c = classicCurve(p, c);
    return rows(p.dwgTo709, w);
}

// Undoes classicFwd step by step in reverse order, and has to stay its mirror for a Rec.709 input
// to come back unchanged through a neutral grade.
Vec3 classicInv(const P& p, const Vec3& rec709) {
    Vec3 w = rows(p.rec709toDwg, rec709);
    for (float& c : w) c = classicCurveInv(p, c);
    return rows(p.dwgToAp0, w);
}

// Point i takes floats 2i and 2i + 1 of the array. Point 5, for instance, is the second half of
// warp[2].
std::array<float, 2> warpPoint(const P& p, int i) {
    const float* v = p.warp[i / 2] + 2 * (i % 2);
    return {v[0], v[1]};
}

std::array<float, 2> gradeMix(const std::array<float, 2>& a, const std::array<float, 2>& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
}

// (turn in degrees, colourfulness factor) of the warp mesh at a hue and a
// saturation.
std::array<float, 2> warpAt(const P& p, float hue, float sat) {
    // Points are stored ring by ring, so the one at ring k and hue index s is k * hues + s. The
    // lookup blends along the hue within a ring first, then between two rings.
    const int hues = p.warpHues;
    const int rings = p.warpRings;
    // Brings any hue, negative ones included, into one turn.
    const float h = hue - 360.0f * std::floor(hue / 360.0f);
    const float pos = h / (360.0f / static_cast<float>(hues));
    // The remainder matters when rounding leaves h at exactly 360, where the index would be one
    // past the last hue. The next hue index wraps as well: with 6 hues, a hue of 330 gives pos 5.5
    // and blends points 5 and 0 in equal parts.
    const int s0 = static_cast<int>(std::floor(pos)) % hues;
    const int s1 = (s0 + 1) % hues;
    const float t = pos - std::floor(pos);
    // Written as a negated comparison so that a NaN saturation also takes the neutral answer, no
    // turn and a factor of 1.
    if (!(sat > 0.0f)) return {0.0f, 1.0f};
    const auto ring = [&](int k) { return gradeMix(warpPoint(p, k * hues + s0), warpPoint(p, k * hues + s1), t); };
    // Inside the first ring the effect fades to neutral at the centre, which keeps greys still.
    // Halfway to a ring point of 20 degrees and factor 1.4 the result is 10 degrees and 1.2.
    if (sat <= p.ringSat[0]) {
        const float u = sat / p.ringSat[0];
        const auto r0 = ring(0);
        return {r0[0] * u, 1.0f + (r0[1] - 1.0f) * u};
    }
    // The first ring that is not inside the saturation closes the interval, so ringSat must rise
    // strictly; two equal entries would make the divisor zero.
    for (int k = 1; k < rings; ++k)
        if (sat <= p.ringSat[k])
            return gradeMix(ring(k - 1), ring(k), (sat - p.ringSat[k - 1]) / (p.ringSat[k] - p.ringSat[k - 1]));
    // Past the outermost ring its values hold, without extrapolation.
    return ring(rings - 1);
}

// Turns and scales the (a, b) pair while leaving the achromatic value as it was, so hue and
// colourfulness change and J does not.
Vec3 look(const P& p, const float* A, const Vec3& ap0) {
    Vec3 aab = gradefx::rgbToAab(A, ap0, gradefx::kJIn);
    // With no positive achromatic response J would be 0, so there is no saturation to look up and
    // the colour passes unchanged.
    if (aab[0] <= 0.0f) return ap0;
    const float M = std::sqrt(aab[1] * aab[1] + aab[2] * aab[2]);
    float h = gradefx::atan2Precise(aab[2], aab[1]) * kGradeDegrees;
    if (h < 0.0f) h += 360.0f;
    const float J = gradefx::achromaticToJ(A, aab[0], gradefx::kJIn);
    // The mesh is addressed by M / J. Near black that ratio is unstable, so J at or below 1e-4
    // counts as saturation 0 and gets the neutral warp.
    const auto [turn, factor] = warpAt(p, h, J > 1e-4f ? M / J : 0.0f);
    const float k = factor * p.saturation;
    float a = aab[1] * k;
    float b = aab[2] * k;
    const float angle = turn + p.hue;
    if (angle != 0.0f) {
        const float r = angle / kGradeDegrees;
        const float c = std::cos(r), s = std::sin(r);
        // Kept apart because the next line still needs the old a.
        const float a2 = a * c - b * s;
        b = a * s + b * c;
        a = a2;
    }
    return gradefx::aabToRgb(A, {aab[0], a, b}, gradefx::kJIn);
}

// Expects e from 0 to 1 and bends only the ends. Each bend reaches zero, with zero slope, at the
// knee k, so the curve joins the untouched middle smoothly.
float softPoints(const P& p, float e) {
    const float black = p.blackPoint;
    const float white = p.whitePoint;
    if (black > 0.0f) {
        // A knee at least three times the lift keeps the slope at 0 at one third or more, so dark
        // tones stay in order. With black 0.1 the knee is 0.3: 0 becomes 0.1 and 0.15 becomes
        // 0.175.
        const float k = std::max(0.2f, 3.0f * black);
        if (e < k) e += black * (1.0f - e / k) * (1.0f - e / k);
    } else if (black < 0.0f) {
        constexpr float k = 0.3f;
        // A negative black point deepens the shadows and leaves 0 at 0. The cap of 0.9 keeps a
        // slope of at least 0.1 there, so tones do not fold over. With black -0.1, 0.15 becomes
        // about 0.116.
        const float a = std::min(0.9f, -9.0f * black);
        if (e < k) e -= a * e * (1.0f - e / k) * (1.0f - e / k);
    }
    if (white < 1.0f) {
        const float d = 1.0f - white;
        // The mirror of the raised black: 1 lands on the white point. With white 0.9 the knee
        // starts at 0.7, and 0.85 becomes 0.825.
        const float k = std::max(0.2f, 3.0f * d);
        if (e > 1.0f - k) {
            const float t = 1.0f - (1.0f - e) / k;
            e -= d * t * t;
        }
    }
    return e;
}

void runGradeGrade(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& p = *wg.buffer<const P>(2);
    const float* A = wg.buffer<const float>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) { return Grade::gradeTexel(p, A, src.at(x, y)); });
}

// The id of a numbered parameter ("grade.warpH" and the index) in a buffer
// that needs no allocation.
struct IndexedId {
    char text[32]{};
    IndexedId(std::string_view base, int index) {
        // The base must leave room for the digits and the terminator. The longest use here is 11
        // characters plus a two-digit index, since i stays below 72.
        std::copy(base.begin(), base.end(), text);
        *std::to_chars(text + base.size(), text + sizeof text - 1, index).ptr = '\0';
    }
};

}  // namespace

std::unique_ptr<Effect> makeGrade(gpu::Context& context) { return std::make_unique<Grade>(context); }

std::span<const ParamSpec> gradeParams() { return {}; }

Grade::Grade(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      convert_(context),
      kernel_(kernel(context, kGradeGradeKernel, runGradeGrade)),
      tables_(std::make_unique<GradeTables>(context)) {
    const std::vector<float> table = color::aces2::gpuTable();
    // The grade functions read the table at fixed indices, so a size mismatch has to stop here,
    // before the upload.
    OXLE_CHECK(table.size() == static_cast<std::size_t>(gradefx::kTableFloats), "ACES table of the wrong size");
    tableBytes_ = table.size() * sizeof(float);
    table_ = storageBuffer(ctx_, table.data(), tableBytes_);
}

// Defined here, where GradeTables is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
Grade::~Grade() = default;

// For callers that want only the block; the values go into a temporary.
Grade::Params Grade::params(const core::SceneEffect& effect) {
    color::GradeValues values;
    return params(effect, values);
}

// Fills v completely before packing, since v may hold an earlier call's settings.
Grade::Params Grade::params(const core::SceneEffect& effect, color::GradeValues& v) {
    // 1. The input profile; an unknown one grades as Rec.709 / sRGB.
    const core::Value* input = effect.param("grade.input");
    // A missing parameter and one of another type both end as a null pointer here and select
    // "rec709".
    const std::string* inputId = input ? std::get_if<std::string>(input) : nullptr;
    const color::Profile* profile = color::findProfile(inputId ? std::string_view(*inputId) : "rec709");
    if (!profile) profile = &color::profiles().front();

    // 2. The values, from the neutral grade.
    const auto num = [&effect](const char* id, double fallback) {
        return finiteOr(number(effect, id, fallback), fallback);
    };
    const color::GradeValues neutral;
    v.exposure = num("grade.exposure", 0);
    v.contrast = num("grade.contrast", 1);
    v.pivot = num("grade.pivot", neutral.pivot);
    v.saturation = num("grade.saturation", 1);
    v.hue = num("grade.hue", 0);
    v.blackPoint = num("grade.blackPoint", 0);
    v.whitePoint = num("grade.whitePoint", 1);
    v.temperature = num("grade.temperature", 0);
    v.tint = num("grade.tint", 0);
    v.toneMapping = choice(effect, "grade.toneMapping", 0) == color::kToneMappingClassic ? color::kToneMappingClassic
                                                                                         : color::kToneMappingAces2;
    // These limits bound the mesh at 72 points and 6 rings, which is what warp and ringSat can
    // hold. Three hues is the least.
    v.warp.cols = static_cast<std::int32_t>(std::clamp<std::int64_t>(choice(effect, "grade.warpHues", 6), 3, 12));
    v.warp.rows = static_cast<std::int32_t>(std::clamp<std::int64_t>(choice(effect, "grade.warpRings", 4), 1, 6));
    const int points = v.warp.cols * v.warp.rows;
    v.warp.points.resize(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i) {
        color::WarpPoint& w = v.warp.points[static_cast<std::size_t>(i)];
        // The index counts along the hues first and then outwards by ring, the order in which
        // warpAt reads the points back.
        w.shift = num(IndexedId("grade.warpH", i).text, 0);
        w.factor = num(IndexedId("grade.warpS", i).text, 1);
    }
    const std::array<std::pair<const char*, color::Wheel*>, 4> wheels{
        {{"grade.lift", &v.lift}, {"grade.gamma", &v.gamma}, {"grade.gain", &v.gain}, {"grade.offset", &v.offset}}};
    for (const auto& [base, wheel] : wheels) {
        char id[24];
        const std::size_t n = std::string_view(base).size();
        std::copy(base, base + n, id);
        // The terminator goes one past the letter and stays put, while the letter at n is replaced
        // for each read: "grade.liftX", "grade.liftY", "grade.liftM".
        id[n + 1] = '\0';
        id[n] = 'X';
        wheel->x = num(id, 0);
        id[n] = 'Y';
        wheel->y = num(id, 0);
        id[n] = 'M';
        wheel->master = num(id, 0);
    }

    // 3. The block.
    Params p;
    setRows(p.inRow, color::inputToAP1(*profile));
    const std::array<double, 12> w = color::wheelRgb(v);
    setTriple(p.lift, w[0], w[1], w[2]);
    // Stored as reciprocals because the kernel uses them directly as exponents. The twelve wheel
    // values come in threes: lift, gamma, gain, offset.
    setTriple(p.gammaInv, 1.0 / w[3], 1.0 / w[4], 1.0 / w[5]);
    setTriple(p.gain, w[6], w[7], w[8]);
    setTriple(p.offset, w[9], w[10], w[11]);
    setRows(p.ap1to0, color::kAP1toAP0);
    setRows(p.ap0to1, color::kAP0toAP1);
    setRows(p.ap0toDwg, color::kAP0toDWG);
    setRows(p.dwgTo709, color::kDWGto709);
    setRows(p.rec709toDwg, color::kRec709toDWG);
    setRows(p.dwgToAp0, color::kDWGtoAP0);
    for (int i = 0; i < std::min(points, kMaxWarpPoints); ++i) {
        const color::WarpPoint& pt = v.warp.points[static_cast<std::size_t>(i)];
        float* slot = p.warp[i / 2] + 2 * (i % 2);
        slot[0] = static_cast<float>(pt.shift);
        slot[1] = static_cast<float>(pt.factor);
    }
    p.warpHues = v.warp.cols;
    p.warpRings = v.warp.rows;
    // Ring k sits at the scaled fraction (k + 1) / rows, so four rings use warpScale of 0.25, 0.5,
    // 0.75 and 1. warpAt compares M / J with these numbers.
    for (int k = 0; k < v.warp.rows; ++k) p.ringSat[k] = static_cast<float>(color::warpScale((k + 1.0) / v.warp.rows));
    p.hue = static_cast<float>(v.hue);
    // The range softPoints is shaped for: -0.1 reaches its 0.9 cap exactly, and 0.2 puts the knee
    // at 0.6.
    p.blackPoint = static_cast<float>(std::clamp(v.blackPoint, -0.1, 0.2));
    p.whitePoint = static_cast<float>(std::clamp(v.whitePoint, 0.8, 1.0));
    p.toneMapping = v.toneMapping;
    // A neutral look lets displayLight skip the trip through the Aab space for every texel.
    p.look = v.lookNeutral() ? 0 : 1;
    std::copy(std::begin(kClassic), std::end(kClassic), p.classic);
    p.exposure = static_cast<float>(std::exp2(v.exposure));
    const color::Rgb balance = color::whiteBalance(v.temperature, v.tint);
    setTriple(p.balance, balance[0], balance[1], balance[2]);
    p.balance[3] = 1;
    p.contrast = static_cast<float>(v.contrast);
    p.pivot = static_cast<float>(v.pivot);
    p.saturation = static_cast<float>(v.saturation);
    p.curve = static_cast<std::int32_t>(profile->curve);
    // The flag counts only for a profile that has legal codes; otherwise a leftover setting is
    // ignored.
    p.legal = profile->legalCodes && flag(effect, "grade.legal", false) ? 1 : 0;
    // Past 32 bits the powers of two would overflow a float.
    p.bitDepth =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(choice(effect, "grade.bitDepth", 10), 0, kWidestBitDepth));
    p.ap1Upper = static_cast<float>(color::ap1UpperBound());
    return p;
}

gradefx::Vec3 Grade::displayLight(const Params& p, const float* A, Float4 px) {
    // Into scene-linear AP1.
    Vec3 ap1;
    // Curve 0 is a display-referred picture. Its light goes back through the inverse of the tone
    // mapping that will be applied at the end, so a neutral grade returns nearly the same picture.
    // This branch therefore uses ap0to1 instead of inRow.
    if (p.curve == 0) {
        Vec3 d{px.x, px.y, px.z};
        // The clamp comes first because a negative base with a fractional power is NaN.
        for (float& c : d) c = std::pow(clampTo(c, 0.0f, 1.0f), kDisplayGamma);
        ap1 = rows(p.ap0to1, p.toneMapping == 1 ? classicInv(p, d) : gradefx::outputInv(A, d));
    } else {
        Vec3 v{px.x, px.y, px.z};
        for (float& c : v) {
            // The camera curves take code values, so legal-range input is rescaled before
            // decoding.
            if (p.legal != 0) c = gradefx::codeValue(c, p.bitDepth);
            c = gradefx::decode(p.curve, c);
        }
        ap1 = rows(p.inRow, v);
    }

    // Exposure, white balance, the wheels and contrast in ACEScct.
    Vec3 lin;
    // The order of these steps is part of the look: exposure and balance multiply linear light,
    // the rest acts on the ACEScct value.
    for (int c = 0; c < 3; ++c) {
        float x = gradefx::toCct(ap1[static_cast<std::size_t>(c)] * p.exposure * p.balance[c]);
        x += p.offset[c];
        // Lift fades out towards 1. With lift 0.1, 0 becomes 0.1, 0.5 becomes 0.55 and 1 stays.
        x += p.lift[c] * (1.0f - x);
        x *= p.gain[c];
        // Values at or below 0 skip the power, which would give NaN for negative ones.
        if (x > 0.0f && p.gammaInv[c] != 1.0f) x = std::pow(x, p.gammaInv[c]);  // x^1 is x
        x = (x - p.pivot) * p.contrast + p.pivot;
        // Bounds the linear value before the tone mapping; the floor also removes negatives that
        // the ACEScct toe can produce.
        lin[static_cast<std::size_t>(c)] = clampTo(gradefx::fromCct(x), 0.0f, p.ap1Upper);
    }

    // The look and the tone mapping.
    Vec3 ap0 = rows(p.ap1to0, lin);
    if (p.look == 1) ap0 = look(p, A, ap0);
    return p.toneMapping == 1 ? classicFwd(p, ap0) : gradefx::outputFwd(A, ap0);
}

float Grade::shownValue(const Params& p, float light) {
    return softPoints(p, std::pow(clampTo(light, 0.0f, 1.0f), 1.0f / kDisplayGamma));
}

Float4 Grade::gradeTexel(const Params& p, const float* A, Float4 px) {
    const Vec3 light = displayLight(p, A, px);
    return {shownValue(p, light[0]), shownValue(p, light[1]), shownValue(p, light[2]), px.w};
}

void Grade::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double, const gpu::Texture& source,
                   const gpu::Texture& destination, const InputMap&) {
    const int w = static_cast<int>(source.width());
    const int h = static_cast<int>(source.height());
    // An empty picture leaves the destination unwritten.
    if (w == 0 || h == 0) return;
    const Params p = params(effect, values_);
    // True means that the tables have written the destination, so the per-pixel path must not run
    // as well.
    if (tables_->encode(encoder, p, Bind(table_, tableBytes_), source, destination)) return;
    // Two pool slots are needed because the kernel reads one texture while writing the other.
    const gpu::Texture display = pool_.get(0, w, h);
    const gpu::Texture graded = pool_.get(1, w, h);
    convert_.encode(encoder, source, display, Display::LinearToDisplayStraight, false, {});
    dispatch(ctx_, encoder, kernel_, {display, graded, uniform(ctx_, p), Bind(table_, tableBytes_)},
             groups16(source.width()), groups16(source.height()));
    convert_.encode(encoder, graded, destination, Display::DisplayStraightToLinear, false, {});
}

void Grade::releaseUnusedSince(double time) { tables_->releaseUnusedSince(time); }

}  // namespace oxle::effects
