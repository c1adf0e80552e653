// Cards of the 3D layer bridge: flat pictures of layers kept as textures of
// the 3D scene (uploaded to the GPU rasterizer with a small CPU copy, or a
// full CPU copy), the textured quads of flat layers with their track mattes,
// the ball layers drawn over the 3D picture, and the shared mesh cache, the
// prototype object and the deformers every layer's objects start from.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "canvas/canvas.h"
#include "core/eval/scene_hash.h"
#include "effects/ball_renderer.h"
#include "effects/texture_pool.h"
#include "gpu/textures.h"
#include "ox3d/texture.h"
#include "render/bridge/layer3d_geometry.h"
#include "render/bridge/layer3d_materials.h"
#include "render/bridge/scene_assembly.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {

namespace {

using engine3d_detail::Assembly;
using engine3d_detail::Clock;
using engine3d_detail::gTiming;
using engine3d_detail::msSince;
using engine3d_detail::putNumber;

// Each new card picture takes the next value; engines on several threads
// share the texture cache.
std::atomic<std::uint64_t> gCardVersion{0};

// Set in a layer's id to name its matte's entry in cards_, so the matte and the layer's own
// picture do not replace each other. This needs layer ids that leave the bit clear.
constexpr std::uint64_t kMatteCard = 0x1000000000000000ULL;
constexpr std::size_t kMeshCacheLimit = 257;
// Longest side of the CPU copy of a card that the GPU rasterizer has taken; other cards are copied
// at full size.
constexpr int kGpuCopySide = 512;
constexpr double kMaxCardSide = 4096;
constexpr double kMinCardScale = 0.05;
// Points whose perspective denominator is not above this are left out of the scale estimate, as
// the division would blow up or change sign.
constexpr double kTinyDenominator = 1e-6;
constexpr double kStep = 0.001;
// Blur radii are given for a picture of this height and scaled to the real one.
constexpr double kBallReference = 1080;
constexpr double kBallLargestBlur = 64;
constexpr double kBallDepthScale = 0.01;

// Src replaces what is in the target, alpha included. The upload and readback textures are reused,
// so blending would let the previous card show through.
canvas::Paint sourcePaint() {
    canvas::Paint paint;
    paint.blender = canvas::modeBlender(canvas::BlendMode::Src);
    paint.antiAlias = false;
    return paint;
}

// A texture of exactly width x height in `slot`, remade when the size differs.
bool ensureTexture(gpu::Context& context, gpu::Texture& slot, int width, int height, gpu::TextureFormat format,
                   const char* label) {
    // Only the size is compared, so a slot must be used with the same format each time.
    if (slot && int(slot.width()) == width && int(slot.height()) == height) return true;
    slot = gpu::createTexture(context, width, height, format, gpu::kWorkTextureUsage, label);
    return static_cast<bool>(slot);
}

// Two triangles with six vertices of their own, facing -z. Texture coordinates run from 0, 0 at
// (x0, y0) to 1, 1 at (x1, y1), so the picture covers the quad exactly.
std::shared_ptr<ox3d::Mesh> quadMesh(double x0, double y0, double x1, double y1) {
    auto mesh = std::make_shared<ox3d::Mesh>();
    const auto fx0 = float(x0), fy0 = float(y0), fx1 = float(x1), fy1 = float(y1);
    const ox3d::vec3 n{0, 0, -1};
    mesh->addTri({fx0, fy0, 0}, {fx0, fy1, 0}, {fx1, fy1, 0}, n, n, n, {0, 0}, {0, 1}, {1, 1});
    mesh->addTri({fx0, fy0, 0}, {fx1, fy1, 0}, {fx1, fy0, 0}, n, n, n, {0, 0}, {1, 1}, {1, 0});
    mesh->parts.push_back({0, 6, 0});
    // The quad's own box: the 3D effects measure their bend, sphere and
    // noise against it, and a card without one would stay flat.
    for (const ox3d::vec3& p : mesh->positions) ox3d::grow(mesh->bounds, p);
    return mesh;
}

}  // namespace

namespace engine3d_detail {

double halfPowerScale(double needed) { return std::exp2(std::ceil(2 * std::log2(needed) - 1e-4) / 2); }

// Finds how many output pixels a layer unit covers by measuring the projective map at the centre
// and the four corners. The largest result wins, so the card is fine enough where perspective
// magnifies it most at these points.
double flatCardScale(const core::SceneLayer& layer, double renderScale) {
    const double x = layer.origin.x, y = layer.origin.y, w = layer.size.x, h = layer.size.y;
    const auto& m = layer.matrix.m;
    const auto denominator = [&](double px, double py) { return m[6] * px + m[7] * py + m[8]; };
    const auto map = [&](double px, double py) {
        const double d = denominator(px, py);
        return core::Vec2{(m[0] * px + m[1] * py + m[2]) / d, (m[3] * px + m[4] * py + m[5]) / d};
    };
    double needed = kMinCardScale;
    const core::Vec2 points[] = {{x + w / 2, y + h / 2}, {x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    for (const core::Vec2& p : points) {
        // Written as a negated comparison so that a NaN denominator is skipped too.
        if (!(denominator(p.x, p.y) > kTinyDenominator)) continue;
        const core::Vec2 c = map(p.x, p.y), a = map(p.x + kStep, p.y), b = map(p.x, p.y + kStep);
        // The area spanned by the images of two tiny steps; its root is the mean enlargement
        // there. A map that doubles both axes gives 0.002 x 0.002, which divided by the squared
        // step is 4, so s is 2 times the render scale.
        const double area = std::abs((a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x));
        const double s = std::sqrt(area / (kStep * kStep)) * renderScale;
        if (std::isfinite(s)) needed = std::max(needed, s);
    }
    // The side limit is applied after the rounding and may break the half-power steps: a layer
    // 3000 wide gets at most 4096 / 3000, about 1.365. The 1.0 prevents a division by zero for an
    // empty layer.
    return std::min(halfPowerScale(needed), kMaxCardSide / std::max({w, h, 1.0}));
}

// Turns premultiplied RGBA bytes into straight alpha in place and tells whether some pixel is not
// fully opaque.
bool unpremultiply(std::vector<std::uint8_t>& rgba) {
    bool translucent = false;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a != 255) translucent = true;
        // Opaque pixels need no change, and at alpha 0 there is nothing to divide by; such a pixel
        // still counts as translucent.
        if (a == 0 || a == 255) continue;
        // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (64 + 16320) / 128 = 128.
        // The limit of 255 catches a colour greater than its alpha, which would otherwise wrap in
        // the byte.
        for (std::size_t k = 0; k < 3; ++k)
            rgba[i + k] = std::uint8_t(std::min(255u, (a / 2 + rgba[i + k] * 255u) / a));
    }
    return translucent;
}

ox3d::SceneObject prototypeObject() {
    ox3d::SceneObject o;
    o.name = "Layer";
    o.visible = true;
    return o;
}

// Converts the layer's deforms in order and appends their numbers to the key, so a changed deform
// changes the key. With layerPixels, lengths stay in layer units; without it they shrink to a
// hundredth and y and z flip, so an origin of (100, 50, 0) becomes a pull of (1, -0.5, 0).
std::vector<ox3d::SceneObject::TextBend> deformers(const core::SceneLayer& layer, bool layerPixels, std::string& key) {
    // Relative centres of the preset directions.
    static constexpr float kDirections[8][3] = {{0, 0, 0},  {0, 0, 0}, {0, 1, 0},  {0, -1, 0},
                                                {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    constexpr int kMotion = 5;
    const float s = layerPixels ? 1.0f : 0.01f;
    const float g = layerPixels ? 1.0f : -1.0f;
    std::vector<ox3d::SceneObject::TextBend> out;
    for (const core::SceneDeform& d : layer.deforms) {
        ox3d::SceneObject::TextBend b;
        b.mode = d.kind;
        b.time = float(d.phase);
        b.smooth = float(d.smoothness);
        if (d.kind == kMotion) {
            b.amount = 1;
            b.size = -g;
            b.pull = {s * float(d.origin.x), s * g * float(d.origin.y), s * g * float(d.origin.z)};
            b.twist = {float(d.axis.x), g * float(d.axis.y), g * float(d.axis.z)};
            b.stiffness = float(d.radius);
            // A nonzero mode takes its centre from the table, relative to the object: mode 2 is
            // (0, 1, 0) with layerPixels and (0, -1, 0) without. Modes outside the table are
            // clamped to its ends. Mode 0 uses the deform's extent as an absolute centre.
            if (d.mode != 0) {
                const auto& r = kDirections[std::clamp(d.mode, 0, 7)];
                b.useRelCentre = true;
                b.relCentre = {r[0], g * r[1], g * r[2]};
                b.centre = {0, 0, 0};
            } else {
                b.useRelCentre = false;
                b.relCentre = {0, 0, 0};
                b.centre = {s * float(d.extent.x), g * s * float(d.extent.y), 0};
            }
            for (double v : {d.origin.x, d.origin.y, d.origin.z, d.axis.x, d.axis.y, d.axis.z, d.radius, double(d.mode),
                             d.extent.x, d.extent.y})
                putNumber(key, v);
        } else {
            // Kind 0 turns its amount round in layer pixels. Kinds up to 2 have a size of their
            // own; for the others the field carries only a sign, -1 in layer pixels and 1
            // otherwise.
            b.amount = float(d.kind == 0 && layerPixels ? -d.amount : d.amount);
            b.size = d.kind <= 2 ? float(d.size) : -g;
        }
        for (double v : {double(d.kind), d.amount, d.size, d.phase, d.smoothness}) putNumber(key, v);
        out.push_back(b);
    }
    return out;
}

}  // namespace engine3d_detail

// The card is copied pixel for pixel into a new texture, so the returned layer does not depend on
// a texture that a later card reuses.
std::optional<effects::BallLayer> ballLayerOf(gpu::Context& context, const core::SceneLayer& layer,
                                              const Engine3D::Card& made, const core::SceneCamera& camera) {
    if (!layer.ballScatter || !made.picture) return std::nullopt;
    const int cw = made.picture.width(), ch = made.picture.height();
    const gpu::Texture card = gpu::createWorkTexture(context, cw, ch, "ball-card");
    const canvas::Pixmap pixels = canvas::pixmapOf(card);
    if (!pixels) return std::nullopt;
    {
        canvas::Canvas copy(pixels);
        const canvas::Paint paint = sourcePaint();
        copy.drawImage(made.picture, 0, 0, {canvas::FilterMode::Nearest}, &paint);
    }
    const core::BallScatter& s = *layer.ballScatter;
    effects::BallLayer ball;
    ball.card = card;
    ball.cardPad = made.margin;
    // Card pixels per layer unit, margins included: a 440 pixel card for a layer 200 wide with a
    // margin of 10 gives 440 / 220 = 2. The lower bound of 1 keeps the divisor positive.
    ball.cardScale = cw / std::max(2 * made.margin + layer.size.x, 1.0);
    ball.originX = layer.origin.x;
    ball.originY = layer.origin.y;
    ball.width = layer.size.x;
    ball.height = layer.size.y;
    // Layer coordinates go to the world first and then to the camera, so the order of the product
    // matters.
    ball.toCamera = (camera.view * layer.world).m;
    ball.opacity = layer.opacity;
    ball.cellSize = s.grid;
    ball.ballSize = s.size;
    ball.vanish = s.vanish;
    ball.priority = s.priority;
    ball.mode = s.mode;
    ball.scatter = s.scatter;
    ball.scatterX = s.x;
    ball.scatterY = s.y;
    ball.scatterZ = s.z;
    ball.seed = s.seed;
    ball.displace = s.displace;
    ball.displaceProperty = s.property;
    ball.displaceAxis = s.axis;
    ball.pivot = s.offset;
    return ball;
}

// Calls make only when the key is not cached. The key must therefore describe everything the mesh
// depends on.
std::shared_ptr<const ox3d::Mesh> Engine3D::sharedMesh(const std::string& key,
                                                       const std::function<std::shared_ptr<const ox3d::Mesh>()>& make) {
    // A full cache is emptied whole, even if the wanted key is in it. Objects that hold a mesh by
    // shared pointer keep it alive.
    if (meshes_.size() >= kMeshCacheLimit) meshes_.clear();
    auto it = meshes_.find(key);
    if (it == meshes_.end()) it = meshes_.emplace(key, make()).first;
    return it->second;
}

// Returns the card kept under this id, calling the producer only when the key has changed. Null
// means there was no picture or a copy failed; an older card then stays in the entry under its old
// key, so asking again with the new key tries again.
const Engine3D::CardTex* Engine3D::cardTexture(const std::string& key, std::uint64_t id,
                                               const std::function<Card()>& producer) {
    RasterWgpu* raster = nativeRaster() ? native() : nullptr;
    // A card for the GPU rasterizer may have only a small CPU copy, so the two kinds need
    // different keys; switching rasterizers then remakes the card.
    const std::string fullKey = raster != nullptr ? key + "|gpu" : key;
    CardTex& entry = cards_[id];
    entry.lastUsed = effects::nowSeconds();
    if (entry.key == fullKey && !entry.texKey.empty()) return &entry;

    auto timer = Clock::now();
    const Card card = producer ? producer() : Card{};
    gTiming.card += msSince(timer);
    if (!card.picture) return nullptr;
    const int w = card.picture.width(), h = card.picture.height();

    auto texture = std::make_shared<ox3d::Texture>();
    texture->id = ox3d::Serial::next();
    texture->srgb = true;
    int copyWidth = w, copyHeight = h;
    bool uploaded = false;
    // If the texture or the upload fails, the copy size stays w x h and the card goes on as a full
    // CPU copy.
    if (raster != nullptr &&
        ensureTexture(context_, uploadTexture_, w, h, gpu::TextureFormat::RGBA32Float, "card-upload")) {
        {
            canvas::Canvas canvas(canvas::pixmapOf(uploadTexture_));
            const canvas::Paint paint = sourcePaint();
            canvas.drawImage(card.picture, 0, 0, {canvas::FilterMode::Nearest}, &paint);
        }
        int levels = 0;
        if (raster->uploadCard(texture->id, uploadTexture_, levels)) {
            uploaded = true;
            texture->gpuWidth = w;
            texture->gpuHeight = h;
            texture->gpuLayer = levels;
            // A 2048 x 1024 card gets a 512 x 256 copy, and a 300 x 200 card keeps its size
            // because the scale stops at 1. The lower bound of 1 below saves thin cards: 4096 x 2
            // would otherwise round to a height of 0.
            const double scale = std::min(double(kGpuCopySide) / std::max(w, h), 1.0);
            copyWidth = std::max(1, int(std::lround(scale * w)));
            copyHeight = std::max(1, int(std::lround(scale * h)));
        }
    }

    timer = Clock::now();
    // The canvas draws in linear floats; the readback makes the 8-bit sRGB
    // premultiplied copy.
    gpu::Texture& target = readback_.texture;
    if (!ensureTexture(context_, target, copyWidth, copyHeight, gpu::TextureFormat::RGBA32Float, "card-readback")) {
        // The entry does not know the new upload's id yet, so each failure from here on must drop
        // it or the rasterizer would keep it with no owner.
        if (uploaded) raster->dropCard(texture->id);
        return nullptr;
    }
    readback_.colorSpace = gpu::workColorSpace();
    {
        canvas::Canvas canvas(canvas::pixmapOf(target));
        const canvas::Paint paint = sourcePaint();
        // Equal sizes are copied pixel for pixel; only a reduced copy is filtered.
        if (copyWidth == w && copyHeight == h) {
            canvas.drawImage(card.picture, 0, 0, {canvas::FilterMode::Nearest}, &paint);
        } else {
            canvas.drawImageRect(card.picture, canvas::Rect::fromXYWH(0, 0, copyWidth, copyHeight),
                                 {canvas::FilterMode::Linear}, &paint);
        }
    }
    ox3d::TexLevel level;
    level.width = copyWidth;
    level.height = copyHeight;
    if (!context_.readPixels(gpu::wrapAsImage(context_, target), level.rgba, true)) {
        if (uploaded) raster->dropCard(texture->id);
        return nullptr;
    }
    // Must run while the pixels are still in level, which is moved into the texture below, and
    // before the mips are built from them.
    texture->hasAlpha = engine3d_detail::unpremultiply(level.rgba);
    gTiming.readback += msSince(timer);
    timer = Clock::now();
    texture->levels.push_back(std::move(level));
    texture->buildMips();
    gTiming.mips += msSince(timer);

    // The old picture leaves the texture cache and the rasterizer for good:
    // card keys are never released as idle.
    if (!entry.texKey.empty()) ox3d::textureCacheErase(entry.texKey);
    // Asks raster_ and not the local raster, which is null when this call makes a CPU card; the
    // card being replaced may still have been uploaded earlier.
    if (entry.gpuId != 0 && raster_) raster_->dropCard(entry.gpuId);
    entry.gpuId = uploaded ? texture->id : 0;
    // The version gives each new picture a name of its own, so anything keyed by the name sees the
    // change even though the layer id is the same.
    entry.texKey = "oxle:card:" + std::to_string(id) + ":" + std::to_string(++gCardVersion);
    // Read before the next line moves the texture away.
    entry.hasAlpha = texture->hasAlpha;
    ox3d::textureCacheRegister(entry.texKey, std::move(texture));
    // Stored only after everything has succeeded, since a matching key makes later calls return
    // this entry without any work.
    entry.key = fullKey;
    entry.margin = card.margin;
    entry.width = w;
    entry.height = h;
    return &entry;
}

// The scale is part of the key, so the same layer at another scale is drawn again. The lambda's
// references are good because the producer runs inside this call.
const Engine3D::CardTex* Engine3D::layerCard(Assembly& run, const core::SceneLayer& layer, double scale,
                                             std::uint64_t id) {
    if (!run.callbacks.card) return nullptr;
    const auto& draw = run.callbacks.card;
    return cardTexture(cardKey(layer) + std::to_string(scale), id, [&] { return draw(layer, scale); });
}

// Adds a flat layer to the scene as one textured quad in layer coordinates, placed by its world
// matrix, and appends what it used to run.key. Without a card the layer adds nothing to either.
void Engine3D::addFlatCard(Assembly& run, const core::SceneLayer& layer) {
    const double scale = engine3d_detail::flatCardScale(layer, run.renderScale);
    const CardTex* card = layerCard(run, layer, scale, layer.id.value);
    if (card == nullptr) return;
    // Copied because the matte's cardTexture call below can add to cards_; card is not used after
    // that call.
    const std::string texKey = card->texKey;
    const double m = card->margin;
    const double x = layer.origin.x, y = layer.origin.y, w = layer.size.x, h = layer.size.y;
    // The card's picture includes a margin on each side, so the quad must grow by the same amount:
    // a 200 x 100 layer at the origin with margin 10 spans -10 to 210 and -10 to 110.
    const double x0 = x - m, y0 = y - m, x1 = x + w + m, y1 = y + h + m;
    char quadKey[160];
    // Quads that agree to four decimals share one mesh.
    std::snprintf(quadKey, sizeof quadKey, "%.4f %.4f %.4f %.4f", x0, y0, x1, y1);

    ox3d::SceneObject object = engine3d_detail::prototypeObject();
    object.type = 3;
    object.mesh = sharedMesh(quadKey, [&] { return quadMesh(x0, y0, x1, y1); });
    object.useMatrix = true;
    object.matrix = engine3d_detail::toEngine(run.toWorld * layer.world);

    const core::SceneMaterial& sm = layer.material;
    const double opacity = std::clamp(layer.opacity, 0.0, 1.0);
    ox3d::Material material;
    material.baseColorTex = texKey;
    material.baseColor = {1, 1, 1};
    material.metallic = float(sm.metallic);
    material.roughness = float(sm.roughness);
    material.doubleSided = true;
    material.opacity = float(opacity);
    // The card's own transparency and the layer's opacity blend.
    material.alphaMode = 2;
    material.fade = true;

    if (layer.matte && run.callbacks.matte) {
        const core::SceneLayer& matteLayer = *layer.matte;
        // The matte is drawn again when its layer's content, mode, picture size or matrix changes;
        // the matrix is added number by number in the loop below.
        std::string key = "matte|" + std::to_string(core::layerHash(matteLayer)) + "|" +
                          std::to_string(layer.matteMode) + "|" + std::to_string(run.matteWidth) + "x" +
                          std::to_string(run.matteHeight) + "|";
        for (double v : matteLayer.matrix.m) putNumber(key, v);
        const auto& draw = run.callbacks.matte;
        const int mw = run.matteWidth, mh = run.matteHeight;
        const CardTex* matte = cardTexture(key, layer.id.value | kMatteCard, [&] {
            return Card{draw(layer, mw, mh), 0};
        });
        // If the matte cannot be made, the layer is still added, without a matte.
        if (matte != nullptr) {
            material.matteTex = matte->texKey;
            material.matteXf = engine3d_detail::matteTransform(run.frame.camera, run.frame.width, run.frame.height);
        }
    }
    const bool lit = run.lightSources && sm.lit;
    object.slots.push_back(directSlot(surface(std::move(material), sm, lit), sm));

    // The texture key changes with each new picture, so it stands for the pixels here; the
    // geometry and material numbers follow.
    run.key += texKey;
    run.key += '|';
    putPreset(run.key, sm);
    for (double v :
         {m, x, y, w, h, opacity, sm.glass ? 1.0 : 0.0, sm.roughness, sm.metallic, sm.refraction, sm.aberration})
        putNumber(run.key, v);
    for (double v : layer.world.m) putNumber(run.key, v);
    // Also appends the deforms to run.key. The quad is in layer units, hence the true.
    object.bends = engine3d_detail::deformers(layer, true, run.key);
    run.scene.objects.push_back(std::move(object));
}

// Draws the run's ball layers over the finished 3D picture. The renderer is made on the first call
// and kept, even if no layer turns out to have a ball card.
void Engine3D::ballOverlay(const Assembly& run, canvas::Canvas& canvas, int width, int height, const float* depth,
                           int depthWidth, int depthHeight) {
    if (!balls_) balls_ = std::make_unique<effects::BallRenderer>(context_);
    const core::SceneCamera& camera = run.frame.camera;
    std::vector<effects::BallLayer> layers;
    for (const core::SceneLayer* layer : run.balls) {
        if (!run.callbacks.card) break;
        // Cards are asked for at scale 1; a layer that gives no ball layer is skipped and the rest
        // are still drawn.
        if (auto ball = ballLayerOf(context_, *layer, run.callbacks.card(*layer, 1), camera))
            layers.push_back(std::move(*ball));
    }
    if (layers.empty()) return;

    effects::BallView view;
    view.width = width;
    view.height = height;
    // Output pixels per frame unit: 960 pixels for a frame 1920 wide gives 0.5. The lower bound
    // avoids dividing by zero.
    view.a = double(width) / std::max(run.frame.width, 1);
    view.d = double(height) / std::max(run.frame.height, 1);
    view.zoom = camera.zoom;
    view.cx = camera.center.x;
    view.cy = camera.center.y;
    if (camera.depthOfField && camera.blurAmount > 0 && !run.frame.spaceView) {
        // At a height of 540 a blur amount of 20 becomes 10 and the largest radius 32, so a
        // smaller preview looks as blurred as the full picture.
        view.blurAmount = camera.blurAmount * height / kBallReference;
        view.focus = camera.focusDistance;
        view.largestRadius = kBallLargestBlur * height / kBallReference;
        view.blurRange = camera.dofRange;
    }
    gpu::Texture depthTexture;
    // Depth is used only when it has at least as many values as the picture has pixels. The
    // products are taken in 64 bits so large sizes cannot overflow. Otherwise an empty texture
    // goes to the renderer.
    if (depth != nullptr && std::int64_t{depthWidth} * depthHeight >= std::int64_t{width} * height) {
        depthTexture = gpu::createTexture(context_, depthWidth, depthHeight, gpu::TextureFormat::R32Float,
                                          gpu::kWorkTextureUsage, "scene-depth");
        if (depthTexture) {
            // One four-byte float per pixel, with rows packed without padding; the depth buffer
            // must be laid out this way.
            const auto rowBytes = static_cast<std::uint32_t>(depthWidth) * 4;
            context_.queue().writeTexture(
                {depthTexture}, depth, std::size_t{rowBytes} * depthHeight, {0, rowBytes, 0},
                {static_cast<std::uint32_t>(depthWidth), static_cast<std::uint32_t>(depthHeight)});
        }
    }
    const gpu::Texture drawn = balls_->render(layers, view, depthTexture, kBallDepthScale);
    const canvas::Image picture = canvas::imageOf(gpu::wrapAsImage(context_, drawn));
    if (picture) canvas.drawImage(picture, 0, 0, {});
}

}  // namespace oxle::render
