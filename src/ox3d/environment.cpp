/*
 * Turns a choice of environment into lighting data. getEnvironment finds or builds a record: a
 * picture is read from an EXR or another image that decodes to floats, or painted as a studio, and
 * buildIBL reduces it to a sharp base, a set of levels blurred by roughness and nine spherical
 * harmonic coefficients. Shading then reads the record through irradiance, specular and radiance,
 * and takes the reflectance factors from a table that is built once. The lookups and the builders
 * share one mapping between directions and picture positions, envUV and its inverse envTexelDir,
 * so the two must change together. The record cache and the resource directory are shared between
 * threads under one mutex.
 */
#include "ox3d/environment.h"

#include "base/ascii.h"
#include "base/parallel.h"
#include "ox3d/image_decode.h"
#include "ox3d/mesh.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string_view>

namespace ox3d {

// Row is roughness, column is the cosine between normal and view; x holds the scale and y the bias
// of the reflectance. The cells stay zero until envBRDFLUT has run the build.
std::array<vec2, 32 * 32> g_brdfLUT{};
std::once_flag g_brdfOnce;
std::string g_resourceDir;
// Keyed by the text getEnvironment makes from the preset and path. The values are shared pointers,
// so clearing the map does not end a record that a caller still holds.
std::unordered_map<std::string, std::shared_ptr<const EnvIBL>> g_envCache;
// Guards g_resourceDir and g_envCache. It is not recursive, so resourceDir() must not be called
// while it is held; getEnvironment makes its key before locking for that reason.
std::mutex g_envMutex;

namespace {

constexpr float kEnvironmentPi = 3.14159265358979f;
constexpr float kTwoPi = 2 * kEnvironmentPi;
constexpr size_t kMaxEnvFileBytes = size_t{1} << 30;
// Pictures with more texels than this are refused (about 1.6 GB of floats).
constexpr size_t kMaxEnvTexels = size_t{1} << 27;

// The remainder keeps the sign of i in C++, hence the second step: for n = 8, i = -1 gives -1,
// then 7. n must be above 0.
int wrapIndex(int i, int n) { return ((i % n) + n) % n; }

// The integer part of a float coordinate, kept in int range.
int floorIndex(float f, int n) {
    // Reducing by n before the cast matters because casting a float outside int range is
    // undefined. The result lies between -n and n and can be negative, so callers still pass it
    // through wrapIndex. An infinite or NaN coordinate ends up as 0.
    const double r = std::fmod(std::floor(static_cast<double>(f)), static_cast<double>(n));
    return std::isfinite(r) ? static_cast<int>(r) : 0;
}

// The row below a float coordinate, kept within two rows of the picture.
int floorRow(float y, int height) {
    if (std::isnan(y)) return 0;
    // The two spare rows do not change a result: from row -2 the cubic lookup reads rows -3 to 0,
    // which all clamp to the first row, and from height + 1 all four clamp to the last.
    return static_cast<int>(std::clamp(std::floor(y), -2.0f, static_cast<float>(height) + 1));
}

vec3 mix(const vec3& a, const vec3& b, float f) { return a + (b - a) * f; }
vec3 maxZero(const vec3& c) { return {std::max(0.0f, c.x), std::max(0.0f, c.y), std::max(0.0f, c.z)}; }

float sanitize(float v) { return std::isnan(v) ? 0.0f : std::max(0.0f, v); }

// Mirrors the bits of the index about the binary point by swapping ever smaller or larger groups:
// 1 gives 0.5, 2 gives 0.25, 3 gives 0.75. The callers here pass indices below 128, so their
// results are multiples of 1/128 and stay below 1, spread evenly for any power of two count.
float radicalInverse(uint32_t bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return static_cast<float>(static_cast<double>(bits) / 4294967296.0);
}

// Samples a chain of halvings at a fractional level index.
vec3 sampleChain(const std::vector<EnvLevel>& chain, float lod, float u, float v) {
    float l = 0;
    // A negative or NaN level reads the first picture and one past the end reads the last. The
    // chain must hold at least one level, or size() - 1 would wrap.
    if (!(lod < 0) && !std::isnan(lod)) l = std::min(lod, static_cast<float>(chain.size() - 1));
    const int i = static_cast<int>(l);
    const float f = l - static_cast<float>(i);
    const vec3 c = chain[static_cast<size_t>(i)].sample(u, v);
    // A share under one percent is not worth a second lookup. Level 2.25, for example, mixes 75
    // percent of level 2 with 25 percent of level 3.
    if (f >= 0.01f && static_cast<size_t>(i) + 1 < chain.size())
        return mix(c, chain[static_cast<size_t>(i) + 1].sample(u, v), f);
    return c;
}

// The first nine real spherical harmonics, for a unit vector. The order (constant, y, z, x, xy,
// yz, z squared, xz, x squared minus y squared) is the order of EnvIBL::sh, and irradiance relies
// on it index by index.
std::array<float, 9> shBasis(const vec3& d) {
    const float x = d.x, y = d.y, z = d.z;
    return {0.282095f,
            0.488603f * y,
            0.488603f * z,
            0.488603f * x,
            1.092548f * x * y,
            1.092548f * y * z,
            0.94617593f * z * z - 0.315392f,
            1.092548f * x * z,
            0.546274f * (x * x - y * y)};
}

// Returning false lets a caller report and leave in one statement; error may be null.
bool environmentFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

using oxle::base::lowerAscii;

// Copies the first three floats of every stride floats. out is replaced once the whole picture has
// been converted, so a refused size leaves it as it was.
bool fillLevel(EnvLevel& out, int w, int h, const float* data, int stride) {
    if (w < 1 || h < 1) return false;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Checked before the resize, so an oversized picture costs no memory here.
    if (count > kMaxEnvTexels) return false;
    EnvLevel level;
    level.width = w;
    level.height = h;
    level.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const float* p = data + i * static_cast<size_t>(stride);
        level.pixels[i] = {sanitize(p[0]), sanitize(p[1]), sanitize(p[2])};
    }
    out = std::move(level);
    return true;
}

// OpenEXR reads every compression of the format (DWAA and DWAB among them,
// which most shipped HDR environments use) and says why it refuses a file.
// Its sanity check refuses headers claiming pictures wider or taller than
// this, before the tables sized by the height are made.
constexpr int kMaxExrSide = 1 << 16;
constexpr uint32_t kExrMultiPart = 0x1000;
constexpr uint32_t kExrLongNames = 0x400;
// Longest name in bytes with its terminating zero counted, since this is how far the search for
// that zero goes.
constexpr size_t kExrShortName = 32;
constexpr size_t kExrLongName = 256;

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters.
uint32_t readLE32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// False when an attribute of an EXR header claims more bytes than the file
// holds after it: OpenEXR sizes an attribute's value by its claimed length
// before reading it, so 30 bytes could ask for gigabytes. Any other fault
// is left to OpenEXR, which names it.
bool exrAttributesFit(const unsigned char* data, size_t size) {
    // Too short for the magic number and the version word that come before the first attribute.
    if (size < 8) return true;
    const uint32_t version = readLE32(data + 4);
    const size_t longestName = (version & kExrLongNames) ? kExrLongName : kExrShortName;
    // Past a name or type text and its terminating zero; 0 when there is none.
    const auto text = [&](size_t at) -> size_t {
        // The subtraction needs at to be no larger than size; both calls below are made after that
        // has been checked.
        const size_t span = std::min(longestName, size - at);
        const void* zero = std::memchr(data + at, 0, span);
        return zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - data) + 1 : 0;
    };
    size_t at = 8;
    for (;;) {
        // One header: attributes until an empty name.
        for (;;) {
            if (at >= size) return true;
            if (data[at] == 0) {
                ++at;
                break;
            }
            const size_t type = text(at);
            // An attribute is a name, a type, a four-byte length and the value, so the text after
            // the type's zero starts at the length field. A missing terminator gives 0 and ends
            // the walk.
            const size_t length = type && type < size ? text(type) : 0;
            if (!length || size - length < 4) return true;
            const uint64_t claimed = readLE32(data + length);
            // Comparing with what remains, instead of adding to the position, cannot overflow.
            // With 100 bytes in the file and the length field at 40, the value may claim at most
            // 56.
            if (claimed > size - length - 4) return false;
            at = length + 4 + static_cast<size_t>(claimed);
        }
        // A multi-part file has one header a part, and an empty one after the last.
        if (!(version & kExrMultiPart) || at >= size || data[at] == 0) return true;
    }
}

// The file's bytes as OpenEXR's input, under the file's name for its
// messages; a read past the end throws as a file's would.
class ExrMemoryStream : public Imf::IStream {
public:
    // Keeps a pointer into bytes and no copy, so the string must outlive the stream and stay
    // unchanged.
    ExrMemoryStream(const std::string& path, const std::string& bytes)
        : Imf::IStream(path.c_str()), data_(bytes.data()), size_(bytes.size()) {}

    bool read(char c[], int n) override {
        // pos_ is compared with size_ first, as the subtraction after it would wrap to a huge
        // number if pos_ were larger.
        if (n < 0 || pos_ > size_ || static_cast<size_t>(n) > size_ - pos_)
            throw std::runtime_error("the file ends early");
        std::memcpy(c, data_ + pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return true;
    }
    uint64_t tellg() override { return pos_; }
    // A seek past the end parks one byte beyond it, so the next read throws rather than the seek
    // itself.
    void seekg(uint64_t pos) override { pos_ = static_cast<size_t>(std::min<uint64_t>(pos, size_ + 1)); }

private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The size limits are static settings of the OpenEXR library and hold for the whole process, so
// they are set once, before the first file is opened.
void initOpenExr() {
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::staticInitialize();
        Imf::Header::setMaxImageSize(kMaxExrSide, kMaxExrSide);
        Imf::Header::setMaxTileSize(kMaxExrSide, kMaxExrSide);
    });
}

// R, G and B (a missing one reads as 0), else Y or the one channel there is
// on all three; alpha and other layers are not read.
bool loadExr(const std::string& path, const std::string& bytes, EnvLevel& out, std::string* error) {
    static constexpr std::string_view kFailure = "cannot decode EXR: ";
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Must come before the InputFile below, whose constructor already reads the header attributes.
    if (!exrAttributesFit(data, bytes.size()))
        return environmentFail(error, std::string(kFailure) + "a header attribute runs past the end of the file");
    initOpenExr();
    try {
        ExrMemoryStream stream(path, bytes);
        Imf::InputFile file(stream);
        const Imath::Box2i window = file.header().dataWindow();
        // The window's bounds are inclusive, hence the 1: from -10 to 9 is 20 pixels. The 64-bit
        // type is needed because the difference of two ints can overflow.
        const int64_t w = int64_t{window.max.x} - window.min.x + 1;
        const int64_t h = int64_t{window.max.y} - window.min.y + 1;
        if (w < 1 || h < 1) return environmentFail(error, std::string(kFailure) + "the picture is empty");
        if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxEnvTexels)
            return environmentFail(error, "picture too large");
        const Imf::ChannelList& channels = file.header().channels();
        std::vector<const char*> names;
        if (channels.findChannel("R") || channels.findChannel("G") || channels.findChannel("B")) {
            names = {"R", "G", "B"};
        } else if (channels.findChannel("Y")) {
            names = {"Y"};
        } else if (auto only = channels.begin(); only != channels.end() && ++channels.begin() == channels.end()) {
            // The name points into the header's channel list, so file has to stay alive while
            // names is in use.
            names = {only.name()};
        } else {
            return environmentFail(error, std::string(kFailure) + "no R, G, B or Y channel");
        }
        // Sized after the texel check above. A picture with one channel fills the first float of
        // each three and is spread to the other two after the read.
        std::vector<float> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        Imf::FrameBuffer frame;
        // Slice c starts at component c and steps three floats a pixel. Make takes the window into
        // account, so a picture whose corner is not at 0, 0 still lands at the start of rgb.
        for (size_t c = 0; c < names.size(); ++c)
            frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, rgb.data() + c, window, 3 * sizeof(float),
                                                    3 * sizeof(float) * static_cast<size_t>(w)));
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
        if (names.size() == 1)
            for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 1] = rgb[i + 2] = rgb[i];
        if (!fillLevel(out, static_cast<int>(w), static_cast<int>(h), rgb.data(), 3))
            return environmentFail(error, "picture too large");
        return true;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stand first to be reached.
        return environmentFail(error, "out of memory");
    } catch (const std::exception& e) { return environmentFail(error, std::string(kFailure) + e.what()); }
}

}  // namespace

// The middle of the picture is -z: (0, 0, -1) gives u = 0.5 at yaw 0, and +x gives 0.75. v runs
// from 0 straight up to 1 straight down. Yaw is added to the angle and the result wrapped into one
// turn.
vec2 envUV(const vec3& d, float yaw) {
    const float a = (std::atan2(d.x, -d.z) + yaw) / kTwoPi + 0.5f;
    // Rounding can leave d.y slightly beyond 1, where acos would return NaN; the clamp prevents
    // that.
    return {a - std::floor(a), std::acos(std::clamp(d.y, -1.0f, 1.0f)) / kEnvironmentPi};
}

// The inverse of envUV at yaw 0, taken at the texel's centre: feeding the result back gives u = (i
// + 0.5) / width and v = (j + 0.5) / height.
vec3 envTexelDir(int i, int j, int width, int height) {
    const float phi = kTwoPi * (static_cast<float>(i) + 0.5f) / static_cast<float>(width) - kEnvironmentPi;
    const float theta = kEnvironmentPi * (static_cast<float>(j) + 0.5f) / static_cast<float>(height);
    return {std::sin(theta) * std::sin(phi), std::cos(theta), -std::sin(theta) * std::cos(phi)};
}

// Bilinear lookup. Columns wrap because the picture closes around the horizon; rows clamp because
// it ends at the poles.
vec3 EnvLevel::sample(float u, float v) const {
    if (width < 1 || height < 1) return {0, 0, 0};
    // The half moves from edges to texel centres. With width 8, u = 0 gives x = -0.5, so columns 7
    // and 0 are mixed half and half across the seam.
    const float x = width * u - 0.5f, y = height * v - 0.5f;
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    const int x0 = wrapIndex(floorIndex(x, width), width);
    const int x1 = wrapIndex(x0 + 1, width);
    const int yr = floorRow(y, height);
    const int y0 = std::clamp(yr, 0, height - 1);
    const int y1 = std::clamp(yr + 1, 0, height - 1);
    const auto at = [&](int c, int r) {
        return pixels[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)];
    };
    const vec3 top = mix(at(x0, y0), at(x1, y0), fx);
    const vec3 bottom = mix(at(x0, y1), at(x1, y1), fx);
    return mix(top, bottom, fy);
}

vec3 EnvLevel::sampleCubic(float u, float v) const {
    if (width < 1 || height < 1) return {0, 0, 0};
    const float x = width * u - 0.5f, y = height * v - 0.5f;
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    const int x0 = floorIndex(x, width);
    const int y0 = floorRow(y, height);
    // Catmull-Rom weights for the texels at -1, 0, 1 and 2. They sum to 1: t = 0 gives 0, 1, 0, 0,
    // which returns the texel itself, and t = 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625.
    const auto weights = [](float t) {
        const float t2 = t * t, t3 = t2 * t;
        return std::array<float, 4>{-0.5f * t3 + t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1,
                                    -1.5f * t3 + 2 * t2 + 0.5f * t, 0.5f * t3 - 0.5f * t2};
    };
    const std::array<float, 4> wx = weights(fx), wy = weights(fy);
    vec3 sum;
    for (int r = 0; r < 4; ++r) {
        const int row = std::clamp(y0 - 1 + r, 0, height - 1);
        vec3 line;
        for (int c = 0; c < 4; ++c) {
            const int col = wrapIndex(x0 - 1 + c, width);
            line = line + pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)] *
                              wx[static_cast<size_t>(c)];
        }
        sum = sum + line * wy[static_cast<size_t>(r)];
    }
    // The outer weights are negative, so a dark texel beside a bright one can come out below zero.
    return maxZero(sum);
}

// Evaluates the nine coefficients for a normal, with each band of shBasis already multiplied by
// its cosine factor: pi, 2 pi / 3 and pi / 4. The result is not divided by pi: a picture that is 1
// everywhere gives about 3.14.
vec3 EnvIBL::irradiance(const vec3& n, float yaw) const {
    if (none) return {0, 0, 0};
    const float s = std::sin(yaw), c = std::cos(yaw);
    // Turns the normal by yaw about the y axis, which matches envUV adding yaw to the angle;
    // diffuse and reflected light would drift apart if one sign changed.
    const float x = n.x * c - n.z * s, y = n.y, z = n.x * s + n.z * c;
    const vec3 e = 0.886227f * sh[0] + 1.023328f * (sh[1] * y + sh[2] * z + sh[3] * x) +
                   0.858086f * (sh[4] * (x * y) + sh[5] * (y * z) + sh[7] * (x * z)) +
                   sh[6] * (0.743125f * z * z - 0.247708f) + 0.429043f * sh[8] * (x * x - y * y);
    // Nine terms cannot follow a strong small light exactly and may dip below zero on the side
    // facing away from it.
    return maxZero(e);
}

vec3 EnvIBL::specular(const vec3& d, float roughness, float yaw) const {
    if (none || specularLevels.empty()) return {0, 0, 0};
    const vec2 uv = envUV(d, yaw);
    const float r = std::isnan(roughness) ? 0.0f : std::clamp(roughness, 0.0f, 1.0f);
    // Spreads roughness evenly over the levels, which fits the steps of 0.2 that buildIBL filters
    // with. With six levels, roughness 0.5 gives 2.5, so levels 2 and 3 are mixed equally.
    const float R = r * static_cast<float>(specularLevels.size() - 1);
    const int i = static_cast<int>(R);
    const float f = R - static_cast<float>(i);
    const EnvLevel& level = specularLevels[static_cast<size_t>(i)];
    // The unfiltered first level shows its texels when magnified, so it is read with the smoother
    // cubic lookup while it dominates; with six levels that is below roughness 0.1.
    const vec3 c = (i == 0 && R < 0.5f) ? level.sampleCubic(uv.x, uv.y) : level.sample(uv.x, uv.y);
    if (f >= 0.01f && static_cast<size_t>(i) + 1 < specularLevels.size())
        return mix(c, specularLevels[static_cast<size_t>(i) + 1].sample(uv.x, uv.y), f);
    return c;
}

vec3 EnvIBL::radiance(const vec3& d, float roughness, float yaw) const {
    constexpr float kSharp = 0.001f;
    // Nearly mirror-like surfaces read the base picture, which may be 4096 wide, where the first
    // level of specular is at most 2048. Without a base the levels serve instead.
    if (roughness > kSharp || base.width < 1) return specular(d, roughness, yaw);
    const vec2 uv = envUV(d, yaw);
    return base.sampleCubic(uv.x, uv.y);
}

// Integrates a GGX reflection over 128 half vectors for each pair of roughness and view cosine, in
// a frame whose normal is +z. The light's colour plays no part, so one table serves all
// environments.
void buildBRDF() {
    constexpr int kN = 32, kSamples = 128;
    for (int i = 0; i < kN; ++i) {
        const float r = (static_cast<float>(i) + 0.5f) / kN;
        const float a2 = r * r * r * r, k = a2 / 2;
        for (int j = 0; j < kN; ++j) {
            const float nv = (static_cast<float>(j) + 0.5f) / kN;
            const vec3 V{std::sqrt(1 - nv * nv), 0, nv};
            float scale = 0, bias = 0;
            for (int s = 0; s < kSamples; ++s) {
                const float xi = radicalInverse(static_cast<uint32_t>(s));
                const float phi = (static_cast<float>(s) + 0.5f) * kTwoPi / kSamples;
                // Inverts the GGX distribution: xi = 0 gives the normal itself, and larger xi
                // tilts the half vector away, more so for a rough surface.
                const float cos2 = (1 - xi) / (1 + (a2 - 1) * xi);
                const float sinT = std::sqrt(std::max(0.0f, 1 - cos2));
                const vec3 H = normalizeOr({sinT * std::sin(phi), -sinT * std::cos(phi), std::sqrt(cos2)}, {0, 0, 1});
                float vh = dot(V, H);
                // The z of the view vector mirrored about H, which is the cosine between normal
                // and light.
                const float nl = std::clamp(2 * vh * H.z - nv, 0.0f, 1.0f);
                // Light from below the surface adds nothing, but the sample still counts in the
                // division by kSamples; that loss is part of the result.
                if (nl <= 0) continue;
                const float nh = std::clamp(H.z, 0.0f, 1.0f);
                vh = std::clamp(vh, 0.0f, 1.0f);
                const float G = vh * nv * nl / ((nh * nv + 1e-6f) * (nv * (1 - k) + k) * (nl * (1 - k) + k));
                const float fc = std::pow(1 - vh, 5.0f);
                // Splits the Fresnel term so that the reflectance at normal incidence factors out:
                // the reflected share is that reflectance times scale, plus bias.
                scale += G * (1 - fc);
                bias += G * fc;
            }
            g_brdfLUT[static_cast<size_t>(i * kN + j)] = {scale / kSamples, bias / kSamples};
        }
    }
}

// The first caller builds the table, and callers arriving meanwhile wait until it is complete.
const vec2* envBRDFLUT() {
    std::call_once(g_brdfOnce, buildBRDF);
    return g_brdfLUT.data();
}

vec2 envBRDF(float NdotV, float roughness) {
    const vec2* lut = envBRDFLUT();
    const auto clamp01 = [](float f) { return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f); };
    const float x = clamp01(NdotV) * 31, y = clamp01(roughness) * 31;
    const int c = static_cast<int>(x), rw = static_cast<int>(y);
    const float fx = x - static_cast<float>(c), fy = y - static_cast<float>(rw);
    // Keeps the neighbour inside the table: at x = 31 both c and c1 are 31 and fx is 0, so the
    // last cell is returned.
    const int c1 = std::min(c, 30) + 1, r1 = std::min(rw, 30) + 1;
    const auto at = [&](int row, int col) { return lut[row * 32 + col]; };
    const auto lerp = [](const vec2& a, const vec2& b, float f) {
        return vec2{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
    };
    return lerp(lerp(at(rw, c), at(rw, c1), fx), lerp(at(r1, c), at(r1, c1), fx), fy);
}

// A separator is added at the end because users of the directory append "hdri/" directly. An empty
// directory stays empty, which makes those paths relative to the working directory.
void setResourceDir(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_envMutex);
    g_resourceDir = dir;
    if (!g_resourceDir.empty() && g_resourceDir.back() != '/' && g_resourceDir.back() != '\\') g_resourceDir += '/';
}

std::string resourceDir() {
    std::lock_guard<std::mutex> lock(g_envMutex);
    return g_resourceDir;
}

// The dot is part of the result: "Sky.EXR" gives ".exr". A path without a dot gives an empty
// string.
std::string lowerExt(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    return lowerAscii(path.substr(dot));
}

std::vector<std::string> listResourceHDRs() {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // The error code form does not throw for a directory that is missing or unreadable; the loop
    // is then skipped and the list is empty.
    fs::directory_iterator it(resourceDir() + "hdri/", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string ext = lowerExt(name);
        if (ext == ".hdr" || ext == ".exr") names.push_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return lowerAscii(a) < lowerAscii(b); });
    return names;
}

bool loadEnvImage(const std::string& path, EnvLevel& out, std::string* error) {
    std::string bytes;
    if (!readWholeFile(path, kMaxEnvFileBytes, bytes, error)) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    try {
        // The extension picks the decoder, not the contents. bytes must live until the decoder
        // returns, as both work on its memory.
        if (lowerExt(path) == ".exr") return loadExr(path, bytes, out, error);
        DecodedImageF image;
        if (!decodeImageFloat(data, bytes.size(), image, error)) return false;
        if (!fillLevel(out, image.width, image.height, image.rgb.get(), 3))
            return environmentFail(error, "picture too large");
        return true;
    } catch (const std::bad_alloc&) { return environmentFail(error, "out of memory"); }
}

// Averages blocks of 2 x 2 texels. An odd side loses its last line: width 5 becomes 2 from columns
// 0 to 3. A side of 1 stays 1 and its single line is read twice, which the min calls allow.
EnvLevel downsample(const EnvLevel& level) {
    const int w = level.width, h = level.height;
    EnvLevel out;
    out.width = std::max(1, w / 2);
    out.height = std::max(1, h / 2);
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    if (w < 1 || h < 1) return out;
    const auto at = [&](int x, int y) {
        return level.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };
    for (int y = 0; y < out.height; ++y) {
        const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
                0.25f * (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1));
        }
    }
    return out;
}

// Entry k is the working picture halved k times, the layout sampleChain's level index counts on. A
// width of 2048 gives nine entries, down to 8.
std::vector<EnvLevel> envSamplingChain(const EnvLevel& working) {
    std::vector<EnvLevel> chain{working};
    while (chain.back().width > 8) chain.push_back(downsample(chain.back()));
    return chain;
}

// Blurs the environment around n as a GGX lobe of the given roughness, with the view taken to be
// along n. roughness must be above 0; buildIBL passes 0.2 to 1. texelSolidAngle is that of a texel
// in the chain's first level.
vec3 prefilteredRadiance(const std::vector<EnvLevel>& chain, const vec3& n, float roughness, float texelSolidAngle) {
    constexpr int kSamples = 64;
    // Near the z axis the cross product with z would shrink towards zero, so x takes its place.
    const vec3 up = std::fabs(n.z) < 0.999f ? vec3{0, 0, 1} : vec3{1, 0, 0};
    const vec3 t = normalizeOr(cross(up, n), {0, 0, 1});
    const vec3 b = cross(n, t);
    const float alpha = roughness * roughness, a2 = alpha * alpha;
    vec3 sum;
    float weight = 0;
    for (int j = 0; j < kSamples; ++j) {
        const float xi = radicalInverse(static_cast<uint32_t>(j));
        const float phi = (static_cast<float>(j) + 0.5f) * kTwoPi / kSamples;
        const float cos2 = (1 - xi) / (1 + (a2 - 1) * xi);
        const float sinT = std::sqrt(std::max(0.0f, 1 - cos2)), cosT = std::sqrt(cos2);
        const vec3 h = normalizeOr(t * (sinT * std::cos(phi)) + b * (sinT * std::sin(phi)) + n * cosT, {0, 0, 1});
        const vec3 l = 2 * dot(n, h) * h - n;
        const float nl = dot(n, l);
        if (!(nl > 0)) continue;
        const float nh = std::clamp(dot(n, h), 0.0f, 1.0f);
        const float q = nh * nh * (a2 - 1) + 1;
        const float D = a2 / (kEnvironmentPi * q * q);
        // Picks a level whose texels are about as large as the sample's share of the sphere, so
        // that 64 samples do not miss small bright lights. A sample spans about 1 / (16 D), and a
        // level up has texels four times as large: a span of 16 texels gives 2, plus 1 for extra
        // smoothness. The small constant keeps the divisor above zero.
        const float lod = 0.5f * std::log2(1 / (texelSolidAngle * (16 * D + 6.4e-5f))) + 1;
        const vec2 uv = envUV(l, 0);
        sum = sum + sampleChain(chain, lod, uv.x, uv.y) * nl;
        weight += nl;
    }
    // With no sample above the surface there is nothing to average, and the division below would
    // fail.
    if (!(weight > 0)) return {0, 0, 0};
    return sum * (1 / weight);
}

EnvLevel prefilterLevel(const std::vector<EnvLevel>& chain, float roughness, float texelSolidAngle, int width) {
    EnvLevel level;
    level.width = width;
    level.height = width / 2;
    level.pixels.resize(static_cast<size_t>(level.width) * static_cast<size_t>(level.height));
    // Rows can run at once because each one writes its own stretch of pixels, sized beforehand,
    // and the chain is read but not changed.
    const auto rows = [&](oxle::base::IndexRange range) {
        for (int64_t j = range.begin; j < range.end; ++j) {
            vec3* out = &level.pixels[static_cast<size_t>(j) * static_cast<size_t>(level.width)];
            for (int i = 0; i < level.width; ++i)
                out[i] = prefilteredRadiance(chain, envTexelDir(i, static_cast<int>(j), level.width, level.height),
                                             roughness, texelSolidAngle);
        }
    };
    oxle::base::parallelFor({0, level.height}, 1, rows);
    return level;
}

// Reduces a picture to a lighting record in an order that matters: the base is limited first, the
// working picture is made from it, and both the blurred levels and the harmonics come from the
// working picture. An empty picture is replaced by a single texel.
std::shared_ptr<EnvIBL> buildIBL(const EnvLevel& picture) {
    constexpr int kBaseWidth = 4096, kWorkWidth = 2048, kShWidth = 128, kLevels = 6;
    auto ibl = std::make_shared<EnvIBL>();
    ibl->id = Serial::next();
    ibl->base = picture;
    if (ibl->base.width < 1 || ibl->base.height < 1) { ibl->base = EnvLevel{1, 1, {vec3{}}}; }
    while (ibl->base.width > kBaseWidth) ibl->base = downsample(ibl->base);
    EnvLevel work = ibl->base;
    while (work.width > kWorkWidth) work = downsample(work);
    // The mean solid angle of a texel, the whole sphere divided by their number: about 6e-6 for
    // 2048 x 1024.
    const float omega = 4 * kEnvironmentPi / (static_cast<float>(work.width) * static_cast<float>(work.height));
    const std::vector<EnvLevel> chain = envSamplingChain(work);

    ibl->specularLevels.reserve(kLevels);
    ibl->specularLevels.push_back(work);
    for (int k = 1; k < kLevels; ++k) {
        // Blurrier levels need fewer texels. A working width of 2048 gives 256, 256, 256, 128 and
        // 64 for k from 1 to 5, and one of 512 gives 256, 128, 64, 32 and 32.
        const int size = std::max(32, std::min(256, work.width >> k));
        // The roughness of level k must stay k / (kLevels - 1), since specular finds a level by
        // that rule.
        ibl->specularLevels.push_back(prefilterLevel(chain, 0.2f * static_cast<float>(k), omega, size));
    }

    // The nine functions vary slowly over the sphere, so a picture at most 128 wide carries enough
    // detail for them.
    EnvLevel small = work;
    while (small.width > kShWidth) small = downsample(small);
    constexpr double kTwoPiSquared = 19.73921;
    const double texels = static_cast<double>(small.width) * static_cast<double>(small.height);
    // Three colour sums for each coefficient in turn, in double because thousands of small terms
    // are added.
    std::array<double, 27> acc{};
    for (int j = 0; j < small.height; ++j) {
        for (int i = 0; i < small.width; ++i) {
            const vec3 d = envTexelDir(i, j, small.width, small.height);
            const double theta = kEnvironmentPi * (j + 0.5) / small.height;
            // The area of a texel on the sphere: 2 pi / width times pi / height, times the sine
            // that narrows rows towards the poles. Without the sine the sky's top and the floor
            // would count far too much.
            const double dw = std::sin(theta) * kTwoPiSquared / texels;
            const vec3& c =
                small.pixels[static_cast<size_t>(j) * static_cast<size_t>(small.width) + static_cast<size_t>(i)];
            const std::array<float, 9> basis = shBasis(d);
            for (size_t k = 0; k < 9; ++k) {
                acc[k * 3 + 0] += c.x * basis[k] * dw;
                acc[k * 3 + 1] += c.y * basis[k] * dw;
                acc[k * 3 + 2] += c.z * basis[k] * dw;
            }
        }
    }
    for (size_t k = 0; k < 9; ++k)
        ibl->sh[k] = {static_cast<float>(acc[k * 3]), static_cast<float>(acc[k * 3 + 1]),
                      static_cast<float>(acc[k * 3 + 2])};
    return ibl;
}

EnvLevel studioPicture() {
    constexpr int kW = 512, kH = 256;
    // Angles are in degrees. Yaw 0 faces -z, a positive pitch is above the horizon, and the half
    // sizes are measured from the box's centre.
    struct Softbox {
        float yaw, pitch, halfWidth, halfHeight, intensity;
        vec3 color;
    };
    constexpr Softbox kBoxes[] = {
        {-40, 45, 26, 18, 7.0f, {1.0f, 0.98f, 0.94f}},
        {70, 12, 38, 26, 1.6f, {0.92f, 0.96f, 1.0f}},
        {180, 38, 46, 10, 4.5f, {1, 1, 1}},
        {0, -60, 60, 20, 0.5f, {1, 1, 1}},
    };
    constexpr float kDeg = kEnvironmentPi / 180, kToDeg = 57.295776f;
    struct Frame {
        vec3 l, r, v;
    };
    std::array<Frame, 4> frames;
    for (size_t b = 0; b < 4; ++b) {
        const float y = kBoxes[b].yaw * kDeg, p = kBoxes[b].pitch * kDeg;
        const vec3 L{std::cos(p) * std::sin(y), std::sin(p), -std::cos(y) * std::cos(p)};
        // A box almost straight above or below would make the cross product with y vanish, so x
        // replaces it.
        const vec3 U = std::fabs(L.y) < 0.99f ? vec3{0, 1, 0} : vec3{1, 0, 0};
        const vec3 R = normalizeOr(cross(U, L), {0, 0, 1});
        frames[b] = {L, R, cross(L, R)};
    }
    EnvLevel pic;
    pic.width = kW;
    pic.height = kH;
    pic.pixels.resize(static_cast<size_t>(kW) * kH);
    for (int j = 0; j < kH; ++j) {
        const float v = (static_cast<float>(j) + 0.5f) / kH, t = 1 - v;
        vec3 bg;
        // t is above one half in the upper half of the picture. Both formulas meet at the horizon
        // in 0.2, 0.21, 0.23, so no edge shows there; the sky brightens to about 0.55 at the top.
        if (t > 0.5f) {
            const float lift = 0.35f * (1 - 2 * v);
            bg = {0.2f + lift, 0.21f + lift, 0.23f + lift};
        } else {
            bg = {0.05f + 0.3f * t, 0.05f + 0.32f * t, 0.055f + 0.35f * t};
        }
        for (int i = 0; i < kW; ++i) {
            const vec3 d = envTexelDir(i, j, kW, kH);
            vec3 c = bg;
            for (size_t b = 0; b < 4; ++b) {
                const Frame& f = frames[b];
                const float dl = dot(d, f.l);
                // Directions a quarter turn or more from the box's centre cannot lie on it.
                if (dl <= 0) continue;
                const float a = std::atan2(dot(d, f.r), dl) * kToDeg;
                const float bb = std::atan2(dot(d, f.v), dl) * kToDeg;
                const float ra = a / kBoxes[b].halfWidth, rb = bb / kBoxes[b].halfHeight;
                // An elliptical distance in which 1 is the box's rim, since both angles are
                // divided by the half sizes.
                const float rho = std::sqrt(ra * ra + rb * rb);
                // Full light up to 0.85 of the rim, then a smooth fall to nothing at 1. At 0.925,
                // s is 0.5 and half the intensity remains.
                const float s = std::clamp((rho - 0.85f) / 0.15f, 0.0f, 1.0f);
                c = c + kBoxes[b].color * (kBoxes[b].intensity * (1 - 3 * s * s + 2 * s * s * s));
            }
            pic.pixels[static_cast<size_t>(j) * kW + static_cast<size_t>(i)] = c;
        }
    }
    return pic;
}

namespace {

// A record for no environment. The none flag makes irradiance and specular return black early, and
// the small black level keeps specularLevels from being empty.
std::shared_ptr<const EnvIBL> noneRecord() {
    auto ibl = std::make_shared<EnvIBL>();
    ibl->id = Serial::next();
    ibl->none = true;
    EnvLevel black;
    black.width = 8;
    black.height = 4;
    black.pixels.resize(32);
    ibl->specularLevels.push_back(std::move(black));
    return ibl;
}

}  // namespace

// Returns the cached record for the chosen preset or builds it. The lock is released while
// loading, so two threads may build the same key at once; both get a usable record, and the one
// stored last stays in the cache.
std::shared_ptr<const EnvIBL> getEnvironment(const Environment& env) {
    std::string key;
    // The directory is part of the key for preset 2, so after setResourceDir the same name leads
    // to a new entry rather than the old record.
    if (env.preset == 0) key = "none";
    else if (env.preset == 1) key = "studio_proc";
    else if (env.preset == 2) key = "file:" + resourceDir() + "hdri/" + env.hdrName;
    else key = "custom:" + env.hdrPath;
    {
        std::lock_guard<std::mutex> lock(g_envMutex);
        auto it = g_envCache.find(key);
        if (it != g_envCache.end()) return it->second;
    }
    std::shared_ptr<const EnvIBL> record;
    if (key == "none") {
        record = noneRecord();
    } else {
        EnvLevel picture;
        bool loaded = false;
        std::string path, error;
        if (key.starts_with("file:")) path = key.substr(5);
        else if (key.starts_with("custom:")) path = env.hdrPath;
        if (key != "studio_proc") {
            loaded = loadEnvImage(path, picture, &error);
            if (!loaded)
                std::cerr << "ox3d: cannot load environment \"" << path << "\": " << error
                          << "; using the studio lighting\n";
        }
        // A file that fails to load gets the studio picture, and that record is stored under the
        // file's key. The file is therefore not tried again until the cache is cleared.
        if (!loaded) picture = studioPicture();
        record = buildIBL(picture);
    }
    std::lock_guard<std::mutex> lock(g_envMutex);
    // The cache holds at most four records. When a fifth build finishes, all are dropped and the
    // new one is stored alone; records in use live on through their shared pointers.
    if (g_envCache.size() >= 4) g_envCache.clear();
    g_envCache[key] = record;
    return record;
}

}  // namespace ox3d
