/*
 * Decodes images into RGBA textures with a chain of halved levels, samples them with wrap-around
 * filtering, and keeps them in one process-wide cache under string keys. textureFromFile looks in
 * the cache first, then reads the file and hands the bytes to textureFromMemory, which fills level
 * 0 and has buildMips derive the rest. Every access to the cache map holds g_texMutex, but reading
 * and decoding happen outside it, so a slow load does not block other lookups. Sampling an sRGB
 * texture depends on the table filled by initColorLUTs, which textureFromMemory calls before it
 * decodes.
 */
#include "ox3d/texture.h"

#include "ox3d/image_decode.h"
#include "ox3d/mesh.h"

#include "base/parallel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>
#include <string_view>

namespace ox3d {

// Linear value for each sRGB byte. It is all zero until initColorLUTs has run, so an sRGB texture
// built by hand would sample black before that.
std::array<float, 256> g_srgbLUT{};
std::once_flag g_lutOnce;
std::unordered_map<std::string, CachedTexture> g_texCache;
std::mutex g_texMutex;

namespace {

// Image files larger than this are refused before anything is read.
constexpr size_t kMaxImageFileBytes = size_t{1} << 30;

// The remainder of a negative number is negative in C++, so n is added before the second modulo:
// wrap(-1, 8) gives 7. n must be at least 1.
int wrap(int i, int n) { return ((i % n) + n) % n; }

// Does no range check, so x and y must already be wrapped into the level. Alpha is coverage and
// not colour, so it stays linear for sRGB textures too.
vec4 texel(const TexLevel& level, int x, int y, bool srgb) {
    const uint8_t* p =
        &level.rgba[(static_cast<size_t>(y) * static_cast<size_t>(level.width) + static_cast<size_t>(x)) * 4];
    if (srgb) return {g_srgbLUT[p[0]], g_srgbLUT[p[1]], g_srgbLUT[p[2]], p[3] / 255.0f};
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

vec4 mix(const vec4& a, const vec4& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f};
}

}  // namespace

// Concurrent first callers wait until the table is complete, so none returns while it is half
// filled. Byte 128 becomes about 0.216.
void initColorLUTs() {
    std::call_once(g_lutOnce, [] {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            g_srgbLUT[static_cast<size_t>(i)] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
    });
}

// Inverse of the table's curve, with input outside 0..1 clamped first: 0.216 gives about 0.502,
// which is byte 128 again.
float linearToSrgb(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    if (x <= 0.0031308f) return 12.92f * x;
    return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

namespace {

// Texels per chunk of rows when a level is halved on the workers.
constexpr int64_t kMipTexelsPerChunk = 1 << 16;

// Averages blocks of 2 by 2 texels. Odd sizes round down, so a width of 5 becomes 2, but a side
// never drops below 1.
TexLevel halve(const TexLevel& src) {
    const int w = src.width, h = src.height;
    TexLevel dst;
    dst.width = std::max(1, w / 2);
    dst.height = std::max(1, h / 2);
    dst.rgba.resize(static_cast<size_t>(dst.width) * static_cast<size_t>(dst.height) * 4);
    const auto rows = [&](oxle::base::IndexRange range) {
        for (int64_t yy = range.begin; yy < range.end; ++yy) {
            const int y = static_cast<int>(yy);
            const size_t r0 = static_cast<size_t>(std::min(2 * y, h - 1)) * static_cast<size_t>(w);
            // The clamps only matter for a side of length 1, where the single row or column is
            // read twice and not past its end.
            const size_t r1 = static_cast<size_t>(std::min(2 * y + 1, h - 1)) * static_cast<size_t>(w);
            uint8_t* out = &dst.rgba[static_cast<size_t>(y) * static_cast<size_t>(dst.width) * 4];
            for (int x = 0; x < dst.width; ++x, out += 4) {
                const size_t c0 = static_cast<size_t>(std::min(2 * x, w - 1));
                const size_t c1 = static_cast<size_t>(std::min(2 * x + 1, w - 1));
                const uint8_t* a = &src.rgba[(r0 + c0) * 4];
                const uint8_t* b = &src.rgba[(r0 + c1) * 4];
                const uint8_t* c = &src.rgba[(r1 + c0) * 4];
                const uint8_t* d = &src.rgba[(r1 + c1) * 4];
                // The 2 rounds to nearest: a sum of 7 gives 2, where plain division would give 1.
                for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
            }
        }
    };
    // Rows per chunk, at least one: a width of 1024 gives 64 rows. Each chunk writes only its own
    // rows of dst, so the workers need no lock.
    const int64_t grain = std::max<int64_t>(1, kMipTexelsPerChunk / dst.width);
    oxle::base::parallelFor({0, dst.height}, grain, rows);
    return dst;
}

}  // namespace

void Texture::buildMips() {
    if (levels.empty()) return;
    // Dropping the derived levels lets this be called again after level 0 has changed.
    levels.resize(1);
    const TexLevel& top = levels[0];
    // halve indexes the pixels without checks, so a level 0 with too few bytes is left without
    // mips. The reference top must not be used after this test, since push_back can move the
    // levels.
    if (top.width < 1 || top.height < 1 ||
        top.rgba.size() < static_cast<size_t>(top.width) * static_cast<size_t>(top.height) * 4)
        return;
    // Runs until both sides are 1 or the level limit is reached; 4 by 1 gives 4 by 1, 2 by 1 and 1
    // by 1.
    while (levels.size() < static_cast<size_t>(kMaxTexLevels) &&
           (levels.back().width > 1 || levels.back().height > 1)) {
        TexLevel next = halve(levels.back());
        levels.push_back(std::move(next));
    }
}

vec4 bilinear(const TexLevel& level, float u, float v, bool srgb) {
    if (level.width < 1 || level.height < 1) return {1, 1, 1, 1};
    // Texel centres lie at half positions, hence the 0.5. With width 4 and u = 0, x is -0.5, so
    // texels 3 and 0 are mixed half and half and the texture repeats without a seam.
    const float x = level.width * u - 0.5f;
    const float y = level.height * v - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    // Coordinates far outside the unit square are first brought near it so
    // that the integer conversion cannot overflow.
    const auto index = [](float f, int n) {
        const double r = std::fmod(static_cast<double>(f), static_cast<double>(n));
        return std::isfinite(r) ? static_cast<int>(r) : 0;
    };
    const int x0 = wrap(index(fx0, level.width), level.width);
    const int y0 = wrap(index(fy0, level.height), level.height);
    const int x1 = wrap(x0 + 1, level.width);
    const int y1 = wrap(y0 + 1, level.height);
    const vec4 top = mix(texel(level, x0, y0, srgb), texel(level, x1, y0, srgb), fx);
    const vec4 bottom = mix(texel(level, x0, y1, srgb), texel(level, x1, y1, srgb), fx);
    return mix(top, bottom, fy);
}

// Mixes the two levels around lod: 2.3 takes level 2 and 30 percent of level 3. A negative or NaN
// lod uses level 0, and one past the end uses the last level. A fraction below 0.01 skips the
// second lookup. Without levels the result is opaque white, which leaves a colour multiplied by it
// unchanged.
vec4 Texture::sample(float u, float v, float lod) const {
    if (levels.empty()) return {1, 1, 1, 1};
    float l = 0;
    if (!(lod < 0) && !std::isnan(lod)) l = std::min(lod, static_cast<float>(levels.size() - 1));
    const int i = static_cast<int>(l);
    const float f = l - static_cast<float>(i);
    const vec4 c = bilinear(levels[static_cast<size_t>(i)], u, v, srgb);
    if (f >= 0.01f && static_cast<size_t>(i) + 1 < levels.size())
        return mix(c, bilinear(levels[static_cast<size_t>(i) + 1], u, v, srgb), f);
    return c;
}

std::shared_ptr<Texture> textureFromMemory(const uint8_t* data, size_t size, bool srgb, std::string* error) {
    initColorLUTs();
    DecodedImage8 image;
    if (!decodeImage8(data, size, image, error)) return nullptr;
    try {
        auto tex = std::make_shared<Texture>();
        tex->id = Serial::next();
        tex->srgb = srgb;
        // Judged by the channels in the file, because the decoded pixels have four in any case.
        // Grey with alpha counts, and so does an RGBA image that is opaque everywhere.
        tex->hasAlpha = image.fileChannels == 4 || image.fileChannels == 2;
        TexLevel level;
        level.width = image.width;
        level.height = image.height;
        const size_t bytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
        level.rgba.assign(image.rgba.get(), image.rgba.get() + bytes);
        // Frees the decoder's copy before the mips are allocated, which lowers the peak memory
        // use.
        image.rgba.reset();
        tex->levels.push_back(std::move(level));
        tex->buildMips();
        return tex;
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory";
        return nullptr;
    }
}

std::shared_ptr<const Texture> textureFromFile(const std::string& path, bool srgb) {
    if (path.empty()) return nullptr;
    // The suffix keeps the sRGB and the linear reading of one file as separate entries.
    const std::string key = path + (srgb ? "|s" : "|l");
    {
        std::lock_guard<std::mutex> lock(g_texMutex);
        auto it = g_texCache.find(key);
        if (it != g_texCache.end()) {
            it->second.lastUse = cacheClock();
            // This may be null: a failed load is cached too, so the file is not tried again until
            // its entry is gone.
            return it->second.tex;
        }
    }
    std::string bytes, error;
    std::shared_ptr<const Texture> tex;
    if (readWholeFile(path, kMaxImageFileBytes, bytes, &error))
        tex = textureFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), srgb, &error);
    bool report = false;
    {
        // Another thread may have loaded the same key since the first lookup. Then the entry
        // exists already and takes this result.
        std::lock_guard<std::mutex> lock(g_texMutex);
        auto [it, inserted] = g_texCache.try_emplace(key);
        // A failure is reported once per key: only by the caller that made the entry.
        report = !tex && inserted;
        it->second.tex = tex;
        it->second.lastUse = cacheClock();
    }
    if (report) std::cerr << "ox3d: cannot load texture \"" << path << "\": " << error << "\n";
    return tex;
}

// Replaces an entry that has the same key; whoever still holds the old texture keeps it alive.
void textureCacheRegister(const std::string& key, std::shared_ptr<const Texture> tex) {
    std::lock_guard<std::mutex> lock(g_texMutex);
    CachedTexture& entry = g_texCache[key];
    entry.tex = std::move(tex);
    entry.lastUse = cacheClock();
}

std::shared_ptr<const Texture> textureCacheGet(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_texMutex);
    auto it = g_texCache.find(key);
    if (it == g_texCache.end()) return nullptr;
    it->second.lastUse = cacheClock();
    return it->second.tex;
}

// Does not refresh lastUse, so asking does not protect an entry from release. It is also true for
// an entry whose texture is null.
bool textureCacheHas(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_texMutex);
    return g_texCache.count(key) != 0;
}

void textureCacheErase(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_texMutex);
    g_texCache.erase(key);
}

// t is a time on the cacheClock scale, so cacheClock() - 30 drops what was not looked up for 30
// seconds. Holding a texture does not count as use, though the holder's pointer stays valid. Keys
// with the two prefixes are kept however old they are and go only through textureCacheErase.
size_t textureCacheReleaseUnusedSince(double t) {
    std::lock_guard<std::mutex> lock(g_texMutex);
    size_t dropped = 0;
    for (auto it = g_texCache.begin(); it != g_texCache.end();) {
        if (it->second.lastUse < t && !it->first.starts_with("oxle:card:") && !it->first.starts_with("model:")) {
            it = g_texCache.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

// Seconds on the steady clock, which never runs backwards, so a change of the system time cannot
// make entries look old. The values only have meaning relative to each other.
double cacheClock() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) * 1e-9;
}

}  // namespace ox3d
