// Particle layers of the flat 2.5D engine: every particle drawn on its own,
// as a round dot or a small copy of the sprite layer, projected with the
// scene camera, far to near, blurred by the depth of field and given a glow,
// into a picture of the target's size composited with the layer's blend mode.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/eval/particles.h"
#include "core/model/gradient.h"
#include "gpu/textures.h"
#include "render/compositing.h"
#include "render/flat_depth.h"
#include "render/renderer.h"

namespace oxle::render {

namespace {

constexpr double kSpriteSide = 256;
// Points nearer than this are skipped, which keeps the perspective divisions by z bounded.
constexpr double kNearPlane = 1;
constexpr double kParticleTinyDeterminant = 1e-12;
constexpr double kMinAlpha = 0.001;
constexpr double kMinParticleAlpha = 0.0005;
constexpr double kMinHalfWidth = 0.05;
constexpr double kMinBlurRadius = 0.5;
constexpr double kMaxGlow = 4;
constexpr double kReferenceHeight = 1080;
constexpr const char* kPictureLabel = "2.5D particles";

// One particle as it is drawn: target pixels, camera depth, alpha, colour
// (as a paint colour: linear light, straight alpha).
struct DrawnParticle {
    // x and y are the centre, and z is kept for the sort and the blur. The field order matters, as
    // drawFlatParticles fills the struct by position.
    double x = 0, y = 0, halfWidth = 0, halfHeight = 0, z = 0, alpha = 0;
    canvas::Color4f color;
};

// Row r of m times (x, y, z, 1). On the layer-to-camera matrix, rows 0 and 1 give the position
// before the perspective divide and row 2 gives the depth.
double row(const core::Mat4& m, int r, double x, double y, double z) {
    const auto& a = m.m;
    return a[r * 4] * x + a[r * 4 + 1] * y + a[r * 4 + 2] * z + a[r * 4 + 3];
}

// Determinant of the upper-left 3x3 part, the factor by which m scales volume; translation has no
// part in it.
double det3(const core::Mat4& m) {
    const auto& a = m.m;
    return a[0] * (a[5] * a[10] - a[6] * a[9]) - a[1] * (a[4] * a[10] - a[6] * a[8]) +
           a[2] * (a[4] * a[9] - a[5] * a[8]);
}

// A soft dot: full alpha out to 1 - edge of the radius, then falling to 0.
std::shared_ptr<canvas::Shader> softDot(const DrawnParticle& p, double edge) {
    // The fall starts at q and has five evenly spaced stops: edge 0.4 puts them at 0.6, 0.7, 0.8,
    // 0.9 and 1. The factors follow 1 - (3t² - 2t³) at t = 0, 1/4, 1/2, 3/4 and 1, so the alpha
    // eases in and out without a visible ring.
    const double q = std::clamp(1 - edge, 0.0, 1.0);
    const float alpha = float(p.alpha);
    const canvas::Color4f c = p.color;
    canvas::Gradient gradient;
    gradient.geometry = canvas::RadialGradient{{0, 0}, 1};
    for (const float k : {1.0f, 0.84375f, 0.5f, 0.15625f, 0.0f}) gradient.colors.push_back({c.r, c.g, c.b, alpha * k});
    for (const double at : {q, q + 0.25 * (1 - q), q + 0.5 * (1 - q), q + 0.75 * (1 - q), 1.0})
        gradient.positions.push_back(float(at));
    auto shader = std::make_shared<canvas::Shader>();
    shader->source = std::move(gradient);
    // Maps the unit circle of the gradient onto the particle's ellipse in target pixels.
    shader->localMatrix = canvas::Matrix::translate(p.x, p.y) * canvas::Matrix::scale(p.halfWidth, p.halfHeight);
    return shader;
}

}  // namespace

void Renderer::drawFlatParticles(canvas::Canvas& canvas, const core::SceneLayer& layer, const core::SceneFrame& frame,
                                 const View& view) {
    const core::SceneParticles& settings = layer.particles;
    // Written as a negation so that a NaN size is rejected too.
    if (settings.count < 1 || !(settings.size > 0)) return;

    const core::SceneLayer* sprite = settings.layer.get();
    Engine3D::Card card;
    double fx = 0.5, fy = 0.5;
    canvas::Rect spriteRect;
    if (sprite) {
        const double w = sprite->size.x, h = sprite->size.y;
        // The longer side is limited to kSpriteSide and small sprites are not enlarged: 1024 x 512
        // renders at scale 0.25, 100 x 50 at 1.
        card = renderCard(*sprite, std::min(kSpriteSide / std::max({w, h, 1.0}), 1.0), true);
        if (!card.picture) return;
        // fx and fy are half extents per unit of particle size, with the longer side spanning the
        // full size: a 200 x 100 sprite gives 0.5 and 0.25.
        const double wide = std::max(w, 1.0), tall = std::max(h, 1.0);
        if (wide >= tall) fy = 0.5 * tall / wide;
        else fx = 0.5 * wide / tall;
        const double m = card.margin;
        // Card pixels per layer unit, taken from the picture's real size, margins included. With w
        // = 100, m = 10 and a picture 60 wide, kx is 0.5 and the sprite spans 5 to 55.
        const double kx = card.picture.width() / (w + 2 * m), ky = card.picture.height() / (h + 2 * m);
        spriteRect = {m * kx, m * ky, (w + m) * kx, (h + m) * ky};
    }

    // Reused by every call on the thread, so steady playback allocates nothing here.
    static thread_local std::vector<core::ParticlePoint> points;
    core::particlePoints(settings, points);

    const core::SceneCamera& camera = frame.camera;
    const core::Mat4 m = camera.view * layer.world;
    // Depth range of the particle box, for the depth fade. Depth is linear in position, so its
    // extremes lie at the eight corners.
    double zFar = -1e30, zNear = 1e30;
    for (const double sx : {-0.5, 0.5})
        for (const double sy : {-0.5, 0.5})
            for (const double sz : {-0.5, 0.5}) {
                const double z =
                    row(m, 2, sx * settings.spaceWidth, sy * settings.spaceHeight, sz * settings.spaceDepth);
                zFar = std::max(zFar, z);
                zNear = std::min(zNear, z);
            }
    // A box reaching behind the camera starts its fade at the near plane. If it lies wholly
    // behind, zFar does not exceed zNear and the fade is skipped, which also avoids a division by
    // zero.
    zNear = std::max(zNear, kNearPlane);
    // One uniform scale for particle size, so dots stay round under uneven layer scaling: scales
    // of 1, 1 and 8 give 2. The absolute value admits mirrored layers.
    const double layerScale = std::cbrt(std::max(std::abs(det3(layer.world)), kParticleTinyDeterminant));

    const bool gradient = !settings.gradient.empty();
    // The settings colour's alpha counts for plain dots only; a gradient brings its own alpha per
    // particle below.
    const double baseAlpha = std::clamp(layer.opacity * (sprite || gradient ? 1.0 : settings.color.a), 0.0, 1.0);
    if (baseAlpha <= kMinAlpha) return;
    const FlatDepthOfField dof = flatDepthOfField(frame, view);
    const double s = flatViewScale(view);
    const canvas::Matrix toTarget = matrixOf(view.transform);

    std::vector<DrawnParticle> drawn;
    for (const core::ParticlePoint& p : points) {
        const double z = row(m, 2, p.x, p.y, p.z);
        if (z < kNearPlane) continue;
        const canvas::Point comp{camera.center.x + camera.zoom * row(m, 0, p.x, p.y, p.z) / z,
                                 camera.center.y + camera.zoom * row(m, 1, p.x, p.y, p.z) / z};
        const canvas::Point at = toTarget.map(comp);
        // Target pixels per unit of length at this depth: s = 2, zoom = 1000 and z = 500 give 4.
        const double g = s * camera.zoom / z;
        const double size = layerScale * p.size;
        const double hw = g * fx * size, hh = g * fy * size;
        // The minimum half width also keeps the later divisions by halfWidth away from zero.
        if (at.x + hw < 0 || at.x - hw > view.width || at.y + hh < 0 || hw < kMinHalfWidth || at.y - hh > view.height)
            continue;
        double alpha = baseAlpha;
        // With zNear = 100, zFar = 500, z = 300 and depthFade = 0.6 the alpha is multiplied by
        // 0.7. The clamp covers particles outside the box.
        if (settings.depthFade > 0 && zFar > zNear)
            alpha = baseAlpha * (1 - std::clamp((z - zNear) / (zFar - zNear), 0.0, 1.0) * settings.depthFade);
        core::Color c = settings.color;
        if (gradient && !sprite) {
            c = core::sampleGradient(settings.gradient, p.random, core::GradientSpace(0));
            alpha *= std::clamp(c.a, 0.0, 1.0);
        }
        if (alpha <= kMinParticleAlpha) continue;
        drawn.push_back({at.x, at.y, hw, hh, z, alpha, colorOf(c)});
    }
    // Nearer particles must paint over farther ones. The stable sort keeps particles of equal
    // depth in their generated order.
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const DrawnParticle& a, const DrawnParticle& b) { return a.z > b.z; });

    const gpu::Texture texture = gpu::createWorkTexture(context_, view.width, view.height, kPictureLabel);
    const canvas::Pixmap pixels = canvas::pixmapOf(texture);
    // Particle positions are target pixels, so the picture must match the view's size exactly.
    if (!pixels || pixels.width != view.width || pixels.height != view.height) return;
    canvas::Canvas picture(pixels);
    picture.clear({0, 0, 0, 0});

    std::shared_ptr<canvas::Shader> spriteShader;
    if (sprite) {
        // Shared base for the sprite draws; each particle copies it, because the local matrix
        // differs.
        auto shader = std::make_shared<canvas::Shader>();
        shader->source = canvas::ImageShader{card.picture,
                                             canvas::TileMode::Decal,
                                             canvas::TileMode::Decal,
                                             {canvas::FilterMode::Linear, canvas::MipmapMode::None}};
        spriteShader = shader;
    }
    for (const DrawnParticle& p : drawn) {
        canvas::Paint paint;
        paint.antiAlias = true;
        if (dof.on) {
            const double r = dof.radius(p.z);
            // The Gaussian sigma is half the radius. With amount 20 and focus 1000, a particle at
            // z = 2000 has radius 10 and sigma 5, if the limit allows it.
            if (r >= kMinBlurRadius) paint.blurSigma = r / 2;
        }
        const canvas::Rect rect{p.x - p.halfWidth, p.y - p.halfHeight, p.x + p.halfWidth, p.y + p.halfHeight};
        if (sprite) {
            // The sprite's own rectangle inside the card, stretched over the particle.
            auto shader = std::make_shared<canvas::Shader>(*spriteShader);
            // Applied right to left: the sprite's corner moves to the origin, is scaled to the
            // particle's size, then moves to the particle's corner.
            shader->localMatrix =
                canvas::Matrix::translate(rect.left, rect.top) *
                canvas::Matrix::scale(rect.width() / spriteRect.width(), rect.height() / spriteRect.height()) *
                canvas::Matrix::translate(-spriteRect.left, -spriteRect.top);
            paint.shader = shader;
            // Only alpha is set, so the settings colour does not tint sprites.
            paint.color.a = float(p.alpha);
            picture.drawRect(rect, paint);
            continue;
        }
        canvas::Path oval;
        // The gradient is used only when its fall is wider than a pixel: softEdge 0.1 gives 2
        // pixels at half width 20, but 0.5 at half width 5, which draws a plain oval.
        if (settings.softEdge * p.halfWidth > 1) {
            // Colour and alpha are already in the shader, so the paint stays neutral and neither
            // is applied twice.
            paint.color = {1, 1, 1, 1};
            paint.shader = softDot(p, settings.softEdge);
            oval.addOval(rect);
        } else {
            paint.color = {p.color.r, p.color.g, p.color.b, float(p.alpha)};
            // Insets the oval by up to half a pixel, and by no more than half its half width, so
            // tiny dots do not vanish. iy keeps the aspect ratio.
            const double ix = std::min(0.5 * p.halfWidth, 0.5), iy = ix * p.halfHeight / p.halfWidth;
            oval.addOval({rect.left + ix, rect.top + iy, rect.right - ix, rect.bottom - iy});
        }
        picture.drawPath(oval, paint);
    }

    if (settings.glowIntensity > 0) {
        const double gain = std::min(settings.glowIntensity, kMaxGlow);
        canvas::ColorMatrix matrix;
        // Colour rows scale by the gain, the alpha row by at most 1: a gain of 3 triples the
        // colour and leaves alpha alone, while 0.5 halves both.
        matrix.m = {float(gain),
                    0,
                    0,
                    0,
                    0,
                    0,
                    float(gain),
                    0,
                    0,
                    0,
                    0,
                    0,
                    float(gain),
                    0,
                    0,
                    0,
                    0,
                    0,
                    float(std::min(gain, 1.0)),
                    0};
        matrix.clamp = true;
        // glowSize is measured at the reference height: 20 in a 2160 high frame at s = 0.5 spans
        // 20 target pixels, so sigma is 10. Sigma never drops below 0.5.
        const double sigma = std::max(settings.glowSize * frame.height * s / kReferenceHeight, 1.0) * 0.5;
        auto filter = std::make_shared<canvas::ImageFilter>();
        filter->sigmaX = filter->sigmaY = sigma;
        filter->colorFilter = canvas::matrixFilter(matrix);
        // The glow reads a copy: the picture is drawn onto itself.
        canvas::Bitmap copy(pixels.width, pixels.height);
        for (int y = 0; y < pixels.height; ++y)
            std::copy_n(reinterpret_cast<const float*>(pixels.row(y)), std::size_t(pixels.width) * 4, copy.row(y));
        canvas::Paint glow;
        glow.imageFilter = filter;
        glow.blender = canvas::modeBlender(canvas::BlendMode::Screen);
        picture.drawImage(canvas::imageOf(copy.view()), 0, 0, {canvas::FilterMode::Linear}, &glow);
    }

    canvas::Paint paint;
    // The blend mode applies once to the finished picture, not per particle. Layer opacity is
    // already in the particles' alpha, so the paint adds none.
    paint.blender = canvas::gammaBlend(float(layer.blendMode));
    canvas.save();
    // The picture is already in target pixels; the caller's matrix would transform it a second
    // time.
    canvas.setMatrix({});
    canvas.drawImage(canvas::imageOf(gpu::wrapAsImage(context_, texture)), 0, 0, {}, &paint);
    canvas.restore();
}

}  // namespace oxle::render
