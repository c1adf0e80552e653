// Particles of 3D layers: every particle becomes a splat drawn over the 3D
// picture with depth testing, placed by the composition camera, faded with
// depth, coloured by the layer or its gradient, or textured with the card of
// a sprite layer.
#include <algorithm>
#include <cmath>

#include "core/eval/scene_hash.h"
#include "core/model/gradient.h"
#include "ox3d/texture.h"
#include "render/bridge/layer3d_materials.h"
#include "render/bridge/layer3d_objects.h"
#include "render/bridge/scene_assembly.h"

namespace oxle::render {

namespace {

using engine3d_detail::putNumber;

// Projects the particles of a layer into picture pixels and appends them to the run's list of
// splats. addParticles writes the scene key and fetches the sprite's card and texture, then
// particleSplats computes position, radius, depth, colour and opacity for each particle. A
// particle too near, outside the picture, too small or too faint is dropped on the way, and a
// sprite that cannot be had leaves the layer without splats.
constexpr std::uint64_t kSpriteCard = 0x4000000000000000ULL;
constexpr double kSpriteSide = 256;
constexpr double kNearest = 1;
constexpr double kSmallestScale = 1e-12;
constexpr double kFaintest = 0.001;
constexpr double kFaintestSplat = 0.0005;
constexpr double kThinnestSplat = 0.05;
constexpr double kDepthUnits = 0.01;
constexpr double kGlowGain = 3;

// One row of m applied to the point (x, y, z, 1). With the view matrix, rows 0 and 1 give the
// position across the view and row 2 the depth.
double row(const core::Mat4& m, int r, double x, double y, double z) {
    const auto& a = m.m;
    const auto i = std::size_t(4 * r);
    return a[i] * x + a[i + 1] * y + a[i + 2] * z + a[i + 3];
}

}  // namespace

namespace engine3d_detail {

// The longer side keeps 0.5 and the other shrinks in proportion: 200 x 100 gives 0.5 and 0.25, a
// square gives 0.5 twice.
void spriteExtents(int width, int height, float& ex, float& ey) {
    ex = ey = 0.5f;
    if (width > height) ey = 0.5f * float(height) / float(width);
    else if (height > width) ex = 0.5f * float(width) / float(height);
}

void particleSplats(const core::SceneLayer& layer, const core::SceneFrame& frame, int width, int height, float ex,
                    float ey, const std::shared_ptr<const ox3d::Texture>& sprite, std::vector<Engine3D::Splat>& out) {
    const core::SceneParticles& p = layer.particles;
    // The frame width is a divisor further down, and the negated size test also stops a size that
    // is not a number.
    if (p.count < 1 || !(p.size > 0) || frame.width < 1) return;
    const bool gradient = !sprite && !p.gradient.empty();
    const double opacity = std::clamp(layer.opacity, 0.0, 1.0);
    // The layer colour's alpha counts only for plain discs; sprites bring their own texture and
    // gradients their own alpha.
    const double base = sprite || gradient ? opacity : std::clamp(layer.opacity * p.color.a, 0.0, 1.0);
    if (base <= kFaintest) return;
    const ox3d::vec3 plain = sprite ? ox3d::vec3{1, 1, 1} : linear(p.color);

    const core::SceneCamera& camera = frame.camera;
    const core::Mat4 m = camera.view * layer.world;
    const auto& w = layer.world.m;
    const double det =
        w[0] * (w[5] * w[10] - w[6] * w[9]) - w[1] * (w[4] * w[10] - w[6] * w[8]) + w[2] * (w[4] * w[9] - w[5] * w[8]);
    // The cube root of the volume scale stands for one even scale: a layer scaled 2, 2, 2 has
    // determinant 8 and k 2, and so has one scaled 4, 2, 1. The absolute value covers mirrored
    // layers.
    const double k = std::max(std::cbrt(std::abs(det)), kSmallestScale);
    double nearest = 1e300, farthest = -1e300;
    // The bits of c pick the corners of the particle space, so c = 5 is +x, -y, +z. Depth is
    // linear in position, hence its extremes over the box lie at corners.
    for (int c = 0; c < 8; ++c) {
        const double x = (c & 1 ? 0.5 : -0.5) * p.spaceWidth, y = (c & 2 ? 0.5 : -0.5) * p.spaceHeight,
                     z = (c & 4 ? 0.5 : -0.5) * p.spaceDepth;
        const double d = row(m, 2, x, y, z);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
    }
    // Depths in front of the near limit are not drawn, so the fade starts at 1 at the earliest. If
    // the whole box is nearer than that, farthest falls below nearest and fading is off, which
    // also prevents a division by zero.
    nearest = std::max(kNearest, nearest);
    const bool fades = p.depthFade > 0 && farthest > nearest;

    std::vector<core::ParticlePoint> points;
    core::particlePoints(p, points);
    out.reserve(out.size() + points.size());
    // Picture pixels per composition pixel: a 960 wide render of a 1920 wide frame gives 0.5.
    const double s = double(width) / frame.width;
    const double zoom = camera.zoom;
    for (const core::ParticlePoint& q : points) {
        const double d = row(m, 2, q.x, q.y, q.z);
        // Must come before the divisions by d, which would blow up near the camera and mirror
        // points behind it.
        if (d < kNearest) continue;
        Engine3D::Splat splat;
        const double x = s * (camera.center.x + row(m, 0, q.x, q.y, q.z) * zoom / d);
        // y is flipped, so splat positions count upwards from the bottom of the picture.
        const double y = height - s * (row(m, 1, q.x, q.y, q.z) * zoom / d + camera.center.y);
        // Size 10 at depth 500 with zoom 1000, s and k at 1 and ex 0.5 gives a radius of 10
        // pixels.
        const double rx = s * zoom / d * ex * k * q.size, ry = s * zoom / d * ey * k * q.size;
        if (x + rx < 0 || x - rx > width || y + ry < 0 || y - ry > height || rx < kThinnestSplat) continue;
        double o = base;
        // With a fade of 0.5 between depths 100 and 300, a particle at 200 keeps 1 - 0.5 * 0.5 =
        // 0.75 of its opacity. The clamp holds particles that lie outside the box.
        if (fades) o *= 1 - p.depthFade * std::clamp((d - nearest) / (farthest - nearest), 0.0, 1.0);
        ox3d::vec3 colour = plain;
        if (gradient) {
            // The particle's random value picks its place on the gradient, and the alpha found
            // there multiplies the opacity because linear() drops it.
            const core::Color g = core::sampleGradient(p.gradient, q.random, core::GradientSpace::Rgb);
            colour = linear(g);
            o *= std::clamp(g.a, 0.0, 1.0);
        }
        if (o <= kFaintestSplat) continue;
        splat.x = float(x);
        splat.y = float(y);
        splat.radiusX = float(rx);
        splat.radiusY = float(ry);
        splat.depth = float(d * kDepthUnits);
        splat.softness = float(p.softEdge);
        splat.color[0] = colour.x;
        splat.color[1] = colour.y;
        splat.color[2] = colour.z;
        splat.opacity = float(o);
        splat.texture = sprite;
        if (p.glowIntensity > 0) {
            splat.glowSize = float(p.glowSize);
            // An intensity of 0.5 gives a strength of 1.5. Without intensity both glow fields keep
            // their defaults.
            splat.glowStrength = float(kGlowGain * p.glowIntensity);
        }
        out.push_back(std::move(splat));
    }
}

}  // namespace engine3d_detail

void Engine3D::addParticles(engine3d_detail::Assembly& run, const core::SceneLayer& layer) {
    const core::SceneParticles& p = layer.particles;
    if (p.count < 1 || !(p.size > 0)) return;
    float ex = 0.5f, ey = 0.5f;
    std::shared_ptr<const ox3d::Texture> sprite;
    std::string& key = run.key;
    putNumber(key, double(layer.id.value));
    key += "particles|";
    if (p.layer) {
        const core::SceneLayer& source = *p.layer;
        const double scale = std::min(kSpriteSide / std::max({source.size.x, source.size.y, 1.0}), 1.0);
        // The sprite is rendered with its longer side at most 256 pixels, under an id whose extra
        // bit keeps it apart from the surface picture of the same layer.
        const CardTex* card = layerCard(run, source, scale, source.id.value | kSpriteCard);
        if (card == nullptr || card->width < 1 || card->height < 1) return;
        // The shared pointer is copied into every textured splat, so the texture stays alive as
        // long as they do.
        sprite = ox3d::textureCacheGet(card->texKey);
        if (!sprite) return;
        engine3d_detail::spriteExtents(card->width, card->height, ex, ey);
        key += card->texKey;
        key += '|';
    }
    key += std::to_string(core::layerHash(layer));
    key += '|';
    for (double v : layer.world.m) putNumber(key, v);
    putNumber(key, p.time);
    // Splats are appended, so those of layers handled earlier remain in front of them in the list.
    engine3d_detail::particleSplats(layer, run.frame, run.width, run.height, ex, ey, sprite, run.splats);
}

}  // namespace oxle::render
