/*
 * Converts camera log signals to and from linear light, and supplies the table of input profiles
 * that pairs each curve with its primaries and adaptation. A caller looks a profile up by id, runs
 * each channel through decode with its curve, and multiplies by the matrix from inputToAP1. The
 * two halves of a curve, decode and encode, share one set of constants, so an edit to either must
 * be matched in the other. The classic functions at the end are a separate display transform and
 * its inverse, built from a per-channel curve between two matrices. Apart from the profile table,
 * built once and then read-only, no state is kept between calls.
 */
#include "color/color.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace oxle::color {

// The table is a function-local static, so it is built once on the first call, even when threads
// race for it, and the span and any Profile pointer taken from it stay valid until static
// destruction. Null primaries mark an entry that gets no matrix.
std::span<const Profile> profiles() {
    using enum Curve;
    // These two names are aliased by hand because Curve and Adaptation both have a None, so a
    // second using enum would clash with the first.
    constexpr Adaptation Cat02 = Adaptation::Cat02;
    constexpr Adaptation Bradford = Adaptation::Bradford;
    static const std::vector<Profile> list{
        {"rec709", "Rec.709 / sRGB", "Rec.709", None, nullptr, Adaptation::None, false},
        {"slog3-sgamut3cine", "Sony S-Log3 / S-Gamut3.Cine", "S-Log3 / S-Gamut3.Cine", SLog3, &kSGamut3Cine, Cat02,
         true},
        {"slog3-sgamut3", "Sony S-Log3 / S-Gamut3", "S-Log3 / S-Gamut3", SLog3, &kSGamut3, Cat02, true},
        {"slog2-sgamut", "Sony S-Log2 / S-Gamut", "S-Log2 / S-Gamut", SLog2, &kSGamut, Cat02, true},
        {"vlog", "Panasonic V-Log / V-Gamut", "V-Log / V-Gamut", VLog, &kVGamut, Bradford, true},
        {"clog3", "Canon Log 3 / Cinema Gamut", "Canon Log 3", CanonLog3, &kCinemaGamut, Cat02, true},
        {"clog2", "Canon Log 2 / Cinema Gamut", "Canon Log 2", CanonLog2, &kCinemaGamut, Cat02, true},
        {"flog2", "Fujifilm F-Log2 / F-Gamut", "F-Log2 / F-Gamut", FLog2, &kRec2020, Cat02, true},
        {"flog", "Fujifilm F-Log / F-Gamut", "F-Log / F-Gamut", FLog, &kRec2020, Cat02, true},
        {"nlog", "Nikon N-Log / N-Gamut", "N-Log / N-Gamut", NLog, &kRec2020, Cat02, true},
        {"dlog", "DJI D-Log / D-Gamut", "D-Log / D-Gamut", DLog, &kDGamut, Cat02, true},
        {"applelog", "Apple Log", "Apple Log", AppleLog, &kRec2020, Bradford, false},
        {"bmdfilm5", "Blackmagic Film Gen 5", "BMD Film Gen 5", BmdFilm5, &kBmdWideGamut5, Cat02, false},
        {"logc3", "ARRI LogC3 (EI 800) / AWG3", "LogC3 / AWG3", LogC3, &kAWG3, Cat02, true},
        {"logc4", "ARRI LogC4 / AWG4", "LogC4 / AWG4", LogC4, &kAWG4, Cat02, true},
        {"log3g10", "RED Log3G10 / RWG", "Log3G10 / RWG", Log3G10, &kRWG, Bradford, false},
        {"hlg", "HLG (Rec.2100)", "HLG", HLG, &kRec2020, Cat02, false},
        {"acescct", "ACEScct", "ACEScct", ACEScct, &kAP1, Adaptation::None, false},
    };
    return list;
}

// Walks the table in order and compares ids exactly, including case. An unknown id gives null,
// which the caller must test for, and if two entries shared an id the first would win.
const Profile* findProfile(std::string_view id) {
    for (const Profile& p : profiles())
        if (p.id == id) return &p;
    return nullptr;
}

// Null primaries yield the identity, so for the rec709 entry the values pass through unchanged and
// are not taken from Rec.709 to AP1. The other entries convert with the white point adaptation
// named in their own row.
Mat3 inputToAP1(const Profile& profile) {
    if (profile.primaries == nullptr) return kIdentity;
    return conversion(*profile.primaries, kAP1, profile.adaptation);
}

// Turns a legal-range fraction, 0 for black and 1 for white, into the full-range code fraction. At
// 10 bits the scale is 4, so 0 gives 64 / 1023 = 0.0626 and 1 gives 940 / 1023 = 0.9189. Nothing
// is clamped, so values below black or above white keep their excess.
double codeValueFromLegal(double value, std::int32_t bitDepth) {
    // Past 32 bits the powers of two would only lose precision.
    constexpr std::int32_t kWidestDepth = 32;
    const std::int32_t n = std::min(bitDepth, kWidestDepth);
    // Depths under 8, zero and negative ones included, are treated as 8 bits.
    if (n < 9) return (value * 219.0 + 16.0) / 255.0;
    const double s = std::ldexp(1.0, n - 8);
    return (value * 219.0 * s + 16.0 * s) / (std::ldexp(1.0, n) - 1.0);
}

namespace {

// The linear and log pieces meet at the break: 10.5402 * 0.0078125 + 0.0729 and (-7 + 9.72) /
// 17.52 both give 0.15525. The two break constants are the same point in light and in code, so
// they must change together.
constexpr double kCctSlope = 10.5402377416545;
constexpr double kCctOffset = 0.0729055341958355;
constexpr double kCctLinearBreak = 0.0078125;        // 2^-7
constexpr double kCctCodeBreak = 0.155251141552511;  // ACEScct of 2^-7
constexpr double kCctCodeTop = 1.4679963120447153;   // ACEScct of the largest half float
constexpr double kHalfMax = 65504.0;

// HLG scene light is scaled so that the signal 0.38 lands on 18 % grey.
constexpr double kHlgScale = 1350.0 / 361.0;
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 0.28466892;
constexpr double kHlgC = 0.55991073;

// Constants of the piecewise curves, named as their makers publish them.
namespace slog3 {
constexpr double kBreak = 0.16736099187966763;  // 171.2102946929 / 1023
}
namespace slog2 {
// This code equals (0.030001 * 876 + 64) / 1023, the point where decoded light is zero, so the
// linear piece carries only negative light.
constexpr double kBreak = 0.08825129151344577;
constexpr double kScale = 219.0 * 0.9 / 155.0;
}  // namespace slog2
namespace logc3 {
constexpr double kBreak = 0.149657834105;
constexpr double kA = 5.555556, kB = 0.052272, kC = 0.24719, kD = 0.385537;
constexpr double kE = 5.367655, kF = 0.092809;
}  // namespace logc3
namespace logc4 {
constexpr double kA = 2231.8263090676883;
constexpr double kC = 0.09286412512218964;
constexpr double kD = 0.9071358748778103;
constexpr double kS = 0.1135972086105891;
constexpr double kT = -0.01805699611991131;
}  // namespace logc4
namespace clog2 {
constexpr double kBase = 0.092864125, kC = 0.24136077, kA = 87.099375;
}
namespace clog3 {
// Between these codes the curve is linear, symmetric about kLinBase: each end lies 0.02766 away,
// which decodes to -0.0126 and +0.0126.
constexpr double kLow = 0.097465473, kHigh = 0.15277891;
constexpr double kC = 0.36726845, kA = 14.98325;
constexpr double kDownBase = 0.12783901, kUpBase = 0.12240537;
constexpr double kLinBase = 0.12512219, kLinSlope = 1.9754798;
}  // namespace clog3
namespace vlog {
constexpr double kBreak = 0.181, kB = 0.00873, kC = 0.241514, kD = 0.598206;
}
namespace flog {
constexpr double kBreak = 0.100537775223865, kA = 0.555556, kB = 0.009468, kC = 0.344676, kD = 0.790453;
constexpr double kE = 8.735631, kF = 0.092864;
}  // namespace flog
namespace flog2 {
constexpr double kBreak = 0.100686685370811, kA = 5.555556, kB = 0.064829, kC = 0.245281, kD = 0.384316;
constexpr double kE = 8.799461, kF = 0.092864;
}  // namespace flog2
namespace nlog {
constexpr double kBreak = 0.4418377321603128;  // 452 / 1023
constexpr double kCube = 0.635386119257087;    // 650 / 1023
constexpr double kBase = 0.6050830889540567;   // 619 / 1023
constexpr double kSlope = 0.1466275659824047;  // 150 / 1023
}  // namespace nlog
namespace dlog {
constexpr double kBreak = 0.14;
}
namespace applelog {
constexpr double kBreak = 0.20855531595464202;
constexpr double kC = 0.08550479, kD = 0.69336945, kB = 0.00964052;
constexpr double kGamma = 47.28711236, kR0 = 0.05641088;
}  // namespace applelog
namespace bmd5 {
constexpr double kBreak = 0.13388378308667;
constexpr double kLinBase = 0.09246575342465753, kLinSlope = 8.283605932402494;
constexpr double kBase = 0.5300133392291939, kSlope = 0.08692876065491224, kOffset = 0.005494072432257808;
}  // namespace bmd5
namespace log3g10 {
constexpr double kA = 0.224282, kB = 155.975327, kC = 0.01, kG = 15.1927;
}
namespace dvi {
constexpr double kBreak = 0.02740668, kSlope = 10.44426855, kC = 0.07329248, kOffset = 0.0075;
}

}  // namespace

// The linear piece also takes zero and negative light, where the logarithm has no finite value.
// For 0.18 the log piece gives (-2.474 + 9.72) / 17.52 = 0.4136.
double toACEScct(double x) {
    if (x <= kCctLinearBreak) return kCctSlope * x + kCctOffset;
    return (std::log2(x) + 9.72) / 17.52;
}

// Codes from kCctCodeTop upwards all return 65504. Since toACEScct has no such ceiling, light
// above that value does not survive a round trip.
double fromACEScct(double y) {
    if (y <= kCctCodeBreak) return (y - kCctOffset) / kCctSlope;
    if (y < kCctCodeTop) return std::exp2(17.52 * y - 9.72);
    return kHalfMax;
}

// Maps one channel from a code fraction of full scale, not an integer code, to linear light.
// Breaks are tested on the code value, and the piece that owns the break itself differs between
// curves, so > and >= are not interchangeable here. Curve::None returns the input as it is.
double decode(Curve curve, double v) {
    switch (curve) {
        case Curve::SLog3:
            // Code 420 makes the exponent zero, so it decodes to 0.19 - 0.01 = 0.18, and code 95
            // on the linear piece decodes to 0.
            if (v >= slog3::kBreak) return std::pow(10.0, (1023.0 * v - 420.0) / 261.5) * 0.19 - 0.01;
            return (1023.0 * v - 95.0) * 0.01125 / 76.21029469289999;
        case Curve::SLog2: {
            // This curve is defined on the legal range, so the 10-bit code is first rescaled to
            // put 64 at 0 and 940 at 1.
            const double x = (1023.0 * v - 64.0) / 876.0;
            const double s = v >= slog2::kBreak ? std::pow(10.0, (x - 0.616596 - 0.03) / 0.432699) - 0.037584
                                                : (x - 0.030001222851889303) / 5.0;
            return s * slog2::kScale;
        }
        case Curve::LogC3:
            if (v > logc3::kBreak) return (std::pow(10.0, (v - logc3::kD) / logc3::kC) - logc3::kB) / logc3::kA;
            return (v - logc3::kF) / logc3::kE;
        case Curve::LogC4:
            // At code 0 this piece reaches kT, about -0.01806, which is where the straight line
            // below it starts.
            if (v >= 0) return (std::exp2(14.0 * (v - logc4::kC) / logc4::kD + 6.0) - 64.0) / logc4::kA;
            return v * logc4::kS + logc4::kT;
        case Curve::CanonLog2:
            // Negative light is the mirror image of positive light about kBase, which itself
            // decodes to 0.
            if (v < clog2::kBase) return -(std::pow(10.0, (clog2::kBase - v) / clog2::kC) - 1.0) / clog2::kA * 0.9;
            return (std::pow(10.0, (v - clog2::kBase) / clog2::kC) - 1.0) / clog2::kA * 0.9;
        case Curve::CanonLog3:
            if (v < clog3::kLow) return -(std::pow(10.0, (clog3::kDownBase - v) / clog3::kC) - 1.0) / clog3::kA * 0.9;
            if (v <= clog3::kHigh) return (v - clog3::kLinBase) / clog3::kLinSlope * 0.9;
            return (std::pow(10.0, (v - clog3::kUpBase) / clog3::kC) - 1.0) / clog3::kA * 0.9;
        case Curve::VLog:
            if (v < vlog::kBreak) return (v - 0.125) / 5.6;
            return std::pow(10.0, (v - vlog::kD) / vlog::kC) - vlog::kB;
        case Curve::FLog:
            if (v < flog::kBreak) return (v - flog::kF) / flog::kE;
            return std::pow(10.0, (v - flog::kD) / flog::kC) / flog::kA - flog::kB / flog::kA;
        case Curve::FLog2:
            if (v < flog2::kBreak) return (v - flog2::kF) / flog2::kE;
            return std::pow(10.0, (v - flog2::kD) / flog2::kC) / flog2::kA - flog2::kB / flog2::kA;
        case Curve::NLog:
            // The exponent is a whole number, so pow accepts a negative code and returns a
            // negative cube instead of NaN.
            if (v < nlog::kBreak) return std::pow(v / nlog::kCube, 3.0) - 0.0075;
            return std::exp((v - nlog::kBase) / nlog::kSlope);
        case Curve::DLog:
            if (v <= dlog::kBreak) return (v - 0.0929) / 6.025;
            return (std::pow(10.0, 3.89616 * v - 2.27752) - 0.0108) / 0.9892;
        case Curve::AppleLog:
            if (v >= applelog::kBreak) return std::exp2((v - applelog::kD) / applelog::kC) - applelog::kB;
            if (v >= 0) return std::sqrt(v / applelog::kGamma) - applelog::kR0;
            // Negative codes all land on the curve's floor of about -0.0564, so they cannot be
            // told apart afterwards.
            return -applelog::kR0;
        case Curve::BmdFilm5:
            if (v < bmd5::kBreak) return (v - bmd5::kLinBase) / bmd5::kLinSlope;
            return std::exp((v - bmd5::kBase) / bmd5::kSlope) - bmd5::kOffset;
        case Curve::Log3G10:
            // Code 0 stands for -0.01 rather than black, and the straight line continues from
            // there for negative codes.
            if (v < 0) return v / log3g10::kG - log3g10::kC;
            return (std::pow(10.0, v / log3g10::kA) - 1.0) / log3g10::kB - log3g10::kC;
        case Curve::DaVinciIntermediate:
            if (v <= dvi::kBreak) return v / dvi::kSlope;
            return std::exp2(v / dvi::kC - 7.0) - dvi::kOffset;
        case Curve::ACEScct: return fromACEScct(v);
        case Curve::HLG: {
            // Both pieces give 1/12 at the signal 0.5. The signal 0.38 gives 0.1444 / 3 = 0.04813,
            // which the scale of about 3.74 lifts to 0.18.
            const double e = v <= 0.5 ? v * v / 3.0 : (std::exp((v - kHlgC) / kHlgA) + kHlgB) / 12.0;
            return e * kHlgScale;
        }
        case Curve::None: break;
    }
    return v;
}

// Maps linear light back to a code fraction. Most branches find their switching point by decoding
// the code break, so a changed break constant moves both directions at once.
double encode(Curve curve, double x) {
    // Each piecewise curve takes the branch on the same side of its break as decode.
    switch (curve) {
        case Curve::SLog3:
            if (x >= decode(curve, slog3::kBreak)) return (420.0 + 261.5 * std::log10((x + 0.01) / 0.19)) / 1023.0;
            return (x * 76.21029469289999 / 0.01125 + 95.0) / 1023.0;
        case Curve::SLog2: {
            const double s = x / slog2::kScale;
            const double code = x >= decode(curve, slog2::kBreak) ? 0.432699 * std::log10(s + 0.037584) + 0.646596
                                                                  : 5.0 * s + 0.030001222851889303;
            return (876.0 * code + 64.0) / 1023.0;
        }
        case Curve::LogC3:
            if (x > decode(curve, logc3::kBreak)) return logc3::kC * std::log10(logc3::kA * x + logc3::kB) + logc3::kD;
            return logc3::kE * x + logc3::kF;
        case Curve::LogC4:
            // kT is what decode returns for code 0, so it serves directly as the break. Light of 0
            // gives log2(64) - 6 = 0 and therefore the code kC.
            if (x >= logc4::kT) return (std::log2(logc4::kA * x + 64.0) - 6.0) / 14.0 * logc4::kD + logc4::kC;
            return (x - logc4::kT) / logc4::kS;
        case Curve::CanonLog2: {
            const double y = x / 0.9;
            if (y < 0) return clog2::kBase - clog2::kC * std::log10(1.0 - clog2::kA * y);
            return clog2::kBase + clog2::kC * std::log10(clog2::kA * y + 1.0);
        }
        case Curve::CanonLog3: {
            // The light is divided by 0.9 before the curve is applied, undoing the factor in
            // decode. The comparisons mirror those there: strict at the lower break and inclusive
            // at the upper one.
            if (x < decode(curve, clog3::kLow))
                return clog3::kDownBase - clog3::kC * std::log10(1.0 - clog3::kA * x / 0.9);
            if (x <= decode(curve, clog3::kHigh)) return x / 0.9 * clog3::kLinSlope + clog3::kLinBase;
            return clog3::kUpBase + clog3::kC * std::log10(clog3::kA * x / 0.9 + 1.0);
        }
        case Curve::VLog:
            if (x < decode(curve, vlog::kBreak)) return 5.6 * x + 0.125;
            return vlog::kC * std::log10(x + vlog::kB) + vlog::kD;
        case Curve::FLog:
            if (x < decode(curve, flog::kBreak)) return flog::kE * x + flog::kF;
            return flog::kC * std::log10(flog::kA * x + flog::kB) + flog::kD;
        case Curve::FLog2:
            if (x < decode(curve, flog2::kBreak)) return flog2::kE * x + flog2::kF;
            return flog2::kC * std::log10(flog2::kA * x + flog2::kB) + flog2::kD;
        case Curve::NLog:
            // cbrt has a real result for light below -0.0075, where pow with an exponent of one
            // third would return NaN.
            if (x < decode(curve, nlog::kBreak)) return nlog::kCube * std::cbrt(x + 0.0075);
            return nlog::kSlope * std::log(x) + nlog::kBase;
        case Curve::DLog:
            if (x <= decode(curve, dlog::kBreak)) return 6.025 * x + 0.0929;
            return (std::log10(0.9892 * x + 0.0108) + 2.27752) / 3.89616;
        case Curve::AppleLog:
            if (x >= decode(curve, applelog::kBreak)) return applelog::kC * std::log2(x + applelog::kB) + applelog::kD;
            if (x >= -applelog::kR0) return applelog::kGamma * (x + applelog::kR0) * (x + applelog::kR0);
            // Light under the floor encodes to 0, which decodes to the floor and not to the
            // original value.
            return 0.0;
        case Curve::BmdFilm5:
            if (x < decode(curve, bmd5::kBreak)) return x * bmd5::kLinSlope + bmd5::kLinBase;
            return bmd5::kSlope * std::log(x + bmd5::kOffset) + bmd5::kBase;
        case Curve::Log3G10:
            // The break is the light of code 0, so the line handles everything that would encode
            // to a negative code.
            if (x < -log3g10::kC) return (x + log3g10::kC) * log3g10::kG;
            return log3g10::kA * std::log10((x + log3g10::kC) * log3g10::kB + 1.0);
        case Curve::DaVinciIntermediate:
            if (x <= decode(curve, dvi::kBreak)) return x * dvi::kSlope;
            return (std::log2(x + dvi::kOffset) + 7.0) * dvi::kC;
        case Curve::ACEScct: return toACEScct(x);
        case Curve::HLG: {
            const double e = x / kHlgScale;
            // Black and negative light both become signal 0, which also keeps a negative number
            // out of the square root. At e = 1/12 the root gives sqrt(0.25) = 0.5, the break
            // decode uses.
            if (e <= 0) return 0.0;
            if (e <= 1.0 / 12.0) return std::sqrt(3.0 * e);
            return kHlgA * std::log(12.0 * e - kHlgB) + kHlgC;
        }
        case Curve::None: break;
    }
    return x;
}

namespace {
constexpr double kClassicM = 1.0220644471677853;
constexpr double kClassicS = 0.8411339173006759;
constexpr double kClassicG = 1.2526556396997897;
constexpr double kClassicT = 0.01393462825819653;
// Just below the curve's limit kClassicM^2 / (kClassicM + kClassicT).
constexpr double kClassicInverseCap = 1.008316237269934;
}  // namespace

// Compresses the magnitude and puts the sign back afterwards, so the curve is odd and pow never
// sees a negative base. Light rises towards a limit just above 1.008; 0.18 gives g = 0.1162 and a
// result of about 0.1038. The kClassicT term darkens the toe and also keeps the last division from
// being 0 / 0 at zero input.
double classicCurve(double x) {
    const double a = std::fabs(x);
    const double g = kClassicM * std::pow(a / (a + kClassicS), kClassicG);
    return std::copysign(g * g / (g + kClassicT), x);
}

// Undoes classicCurve step by step, from the toe back to the light, again on the magnitude with
// the sign restored.
double classicCurveInverse(double y) {
    // The cap keeps g below kClassicM and so t below 1. Without it, an input at or over the limit
    // would divide by zero or come out with the wrong sign; with it the largest result is about a
    // million.
    const double u = std::min(std::fabs(y), kClassicInverseCap);
    // The toe u = g * g / (g + T) rearranges to g * g - u * g - u * T = 0, and this is its
    // non-negative root.
    const double g = (u + std::sqrt(u * (u + 4.0 * kClassicT))) / 2.0;
    const double t = std::pow(g / kClassicM, 1.0 / kClassicG);
    // Solves t = a / (a + S) for the light a.
    return std::copysign(kClassicS * t / (1.0 - t), y);
}

// The curve runs on each channel in the DWG primaries, and the result is then taken to Rec.709. It
// is not clamped, so colours outside that gamut can leave with negative channels.
Rgb classicForward(const Rgb& ap0) {
    Rgb w = mul(kAP0toDWG, ap0);
    for (double& c : w) c = classicCurve(c);
    return mul(kDWGto709, w);
}

// Applies the opposite steps in the opposite order. The curve is not linear, so it must be undone
// in the same DWG primaries it was applied in, before the matrix to AP0. Channels beyond the cap
// come back as the capped value, so such colours do not round-trip.
Rgb classicInverse(const Rgb& rec709) {
    Rgb w = mul(kRec709toDWG, rec709);
    for (double& c : w) c = classicCurveInverse(c);
    return mul(kDWGtoAP0, w);
}

}  // namespace oxle::color
