#include "canvas/shader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oxle::canvas {

namespace {

float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// Tiles a coordinate into [0, 1] (Clamp, Mirror, Repeat); Decal leaves it.
double tile(TileMode mode, double t) {
    switch (mode) {
        case TileMode::Clamp: return std::clamp(t, 0.0, 1.0);
        case TileMode::Repeat: return t - std::floor(t);
        case TileMode::Mirror: {
            const double m = t - 2 * std::floor(t / 2);
            return m > 1 ? 2 - m : m;
        }
        case TileMode::Decal: return t;
    }
    return t;
}

// A texel index tiled into [0, n); -1 for Decal outside the image.
int tileIndex(TileMode mode, std::int64_t i, int n) {
    switch (mode) {
        case TileMode::Clamp: return static_cast<int>(std::clamp<std::int64_t>(i, 0, n - 1));
        case TileMode::Repeat: return static_cast<int>(((i % n) + n) % n);
        case TileMode::Mirror: {
            const std::int64_t p = ((i % (2 * n)) + 2 * n) % (2 * n);
            return static_cast<int>(p < n ? p : 2 * n - 1 - p);
        }
        case TileMode::Decal: return i >= 0 && i < n ? static_cast<int>(i) : -1;
    }
    return -1;
}

Float4 texel(const ImageView& v, TileMode tx, TileMode ty, std::int64_t x, std::int64_t y) {
    const int ix = tileIndex(tx, x, v.width), iy = tileIndex(ty, y, v.height);
    if (ix < 0 || iy < 0) return {};
    return v.at(ix, iy);
}

// Keeps coordinates in a range where the integer casts below are defined.
constexpr double kCoordinateLimit = 1e15;

Float4 sampleLevel(const ImageView& v, FilterMode filter, TileMode tx, TileMode ty, double u, double w) {
    if (filter == FilterMode::Nearest)
        return texel(v, tx, ty, static_cast<std::int64_t>(std::floor(u)), static_cast<std::int64_t>(std::floor(w)));
    const double fu = u - 0.5, fv = w - 0.5;
    const double x0 = std::floor(fu), y0 = std::floor(fv);
    const float ax = static_cast<float>(fu - x0), ay = static_cast<float>(fv - y0);
    const auto ix = static_cast<std::int64_t>(x0), iy = static_cast<std::int64_t>(y0);
    const Float4 a = texel(v, tx, ty, ix, iy), b = texel(v, tx, ty, ix + 1, iy);
    const Float4 c = texel(v, tx, ty, ix, iy + 1), d = texel(v, tx, ty, ix + 1, iy + 1);
    const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    return top + (bottom - top) * ay;
}

ImageView levelView(const Image& image, int level) {
    if (level <= 0 || !image.levels) return image.base;
    return (*image.levels)[static_cast<std::size_t>(level - 1)].view();
}

}  // namespace

Float4 premultiply(Color4f c) {
    const float a = std::clamp(finiteOr0(c.a), 0.0f, 1.0f);
    return {finiteOr0(c.r) * a, finiteOr0(c.g) * a, finiteOr0(c.b) * a, a};
}

ImageView viewOf(const gpu::Texture& texture) {
    if (!texture || texture.format() != gpu::TextureFormat::RGBA32Float) return {};
    return {reinterpret_cast<const float*>(texture.data()), static_cast<int>(texture.width()),
            static_cast<int>(texture.height()), static_cast<std::int64_t>(texture.rowPitch() / sizeof(float))};
}

Image imageOf(ImageView view) { return {view, nullptr}; }

Image withMipmaps(ImageView view) {
    Image image{view, nullptr};
    if (!view) return image;
    auto levels = std::make_shared<std::vector<Bitmap>>();
    ImageView prev = view;
    while (prev.width > 1 || prev.height > 1) {
        Bitmap next(std::max(1, prev.width / 2), std::max(1, prev.height / 2));
        for (int y = 0; y < next.height; ++y) {
            float* out = next.row(y);
            const int y0 = std::min(2 * y, prev.height - 1), y1 = std::min(2 * y + 1, prev.height - 1);
            for (int x = 0; x < next.width; ++x) {
                const int x0 = std::min(2 * x, prev.width - 1), x1 = std::min(2 * x + 1, prev.width - 1);
                const Float4 s = (prev.at(x0, y0) + prev.at(x1, y0) + prev.at(x0, y1) + prev.at(x1, y1)) * 0.25f;
                out[4 * x] = s.x;
                out[4 * x + 1] = s.y;
                out[4 * x + 2] = s.z;
                out[4 * x + 3] = s.w;
            }
        }
        levels->push_back(std::move(next));
        prev = levels->back().view();
    }
    image.levels = std::move(levels);
    return image;
}

Float4 sampleImage(const Image& image, const Sampling& sampling, TileMode tx, TileMode ty, double u, double v,
                   double lod) {
    if (!image.base || !std::isfinite(u) || !std::isfinite(v)) return {};
    u = std::clamp(u, -kCoordinateLimit, kCoordinateLimit);
    v = std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
    const int levelCount = image.levels ? static_cast<int>(image.levels->size()) : 0;
    if (sampling.mipmap == MipmapMode::None || levelCount == 0 || !(lod > 0))
        return sampleLevel(image.base, sampling.filter, tx, ty, u, v);
    lod = std::min(lod, static_cast<double>(levelCount));
    auto at = [&](int level) {
        const ImageView view = levelView(image, level);
        const double sx = static_cast<double>(view.width) / image.base.width;
        const double sy = static_cast<double>(view.height) / image.base.height;
        return sampleLevel(view, sampling.filter, tx, ty, u * sx, v * sy);
    };
    if (sampling.mipmap == MipmapMode::Nearest) return at(static_cast<int>(std::lround(lod)));
    const int l0 = static_cast<int>(std::floor(lod));
    const float f = static_cast<float>(lod - l0);
    const Float4 a = at(l0);
    if (f == 0 || l0 >= levelCount) return a;
    return a + (at(l0 + 1) - a) * f;
}

double gradientParameter(const Gradient& g, Point p) {
    if (const auto* lin = std::get_if<LinearGradient>(&g.geometry)) {
        const Point d = lin->end - lin->start;
        const double len2 = dot(d, d);
        if (!(len2 > 0)) return std::nan("");
        return dot(p - lin->start, d) / len2;
    }
    if (const auto* rad = std::get_if<RadialGradient>(&g.geometry)) {
        if (!(rad->radius > 0)) return std::nan("");
        return length(p - rad->centre) / rad->radius;
    }
    const auto& sw = std::get<SweepGradient>(g.geometry);
    const Point d = p - sw.centre;
    double angle = std::atan2(d.y, d.x) * 180 / std::numbers::pi;
    if (angle < 0) angle += 360;
    const double span = sw.endAngle - sw.startAngle;
    if (!(std::abs(span) > 0)) return std::nan("");
    return (angle - sw.startAngle) / span;
}

Float4 gradientColor(const Gradient& g, double t) {
    const std::size_t n = g.colors.size();
    if (n == 0 || std::isnan(t)) return {};
    if (g.tile == TileMode::Decal && !(t >= 0 && t <= 1)) return {};
    t = tile(g.tile, t);
    if (n == 1) return premultiply(g.colors[0]);
    auto position = [&](std::size_t i) {
        if (g.positions.size() != n) return static_cast<double>(i) / static_cast<double>(n - 1);
        return static_cast<double>(std::clamp(finiteOr0(g.positions[i]), 0.0f, 1.0f));
    };
    // Positions made non-decreasing as they are read.
    double prev = position(0);
    if (t <= prev) return premultiply(g.colors[0]);
    for (std::size_t i = 1; i < n; ++i) {
        const double p = std::max(prev, position(i));
        if (t <= p) {
            const float f = p > prev ? static_cast<float>((t - prev) / (p - prev)) : 1.0f;
            const Color4f a = g.colors[i - 1], b = g.colors[i];
            return premultiply(
                {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f});
        }
        prev = p;
    }
    return premultiply(g.colors[n - 1]);
}

}  // namespace oxle::canvas
