// The flat 2.5D engine: a run of 3D layers drawn as flat pictures placed on
// planes in camera space. The planes are ordered far to near by a binary
// space partition that splits a layer where it cuts through another on
// screen; each piece is drawn through its layer's projection, or as a
// textured card where the projection cannot be used, optionally blurred by
// the camera's depth of field, and composited with the layer's blend mode.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/blur.h"
#include "effects/ball_renderer.h"
#include "gpu/textures.h"
#include "render/compositing.h"
#include "render/flat_depth.h"
#include "render/renderer.h"

namespace oxle::render {

namespace {

using core::SceneKind;
using core::Vec2;
using core::Vec3;

// Compared with the length of the cross product of a layer's two axes; a layer flattened to a line
// or a point falls below it and gets neither a plane nor a piece.
constexpr double kTinyNormal = 1e-12;
// Camera-space depth at which ordinary layers are cut, so that the projection is not asked to
// divide by a depth near zero or behind the camera.
constexpr double kFlatNearPlane = 1;
constexpr double kTinyW = 1e-12;
// Half thickness of a dividing plane, in camera-space units: a piece whose vertices all lie within
// 0.001 of the plane counts as lying on it, which keeps rounding errors from splitting layers that
// share a plane.
constexpr double kCoplanar = 0.001;
constexpr double kBoundsPad = 2;
// Smallest distance between the camera and a layer's plane at which 1/z is worked out across the
// screen. inverseDepth divides by this distance, so a plane seen edge-on takes one uniform blur
// instead.
constexpr double kEdgeOn = 1e-6;
constexpr double kMinDepth = 1e-6;
// Starting value of the smallest blur radius; it stays in place when depth of field is off, and no
// blur is then computed from it.
constexpr double kNoRadius = 1e30;
constexpr double kFlatMinBlurRadius = 0.5;
// The blurs use a sigma of half the radius, so a margin of 1.5 radii is three sigmas, beyond which
// a Gaussian has practically faded out.
constexpr double kFlatBlurMargin = 1.5;
constexpr double kPlainMargin = 2;
// The largest float below 2^31, namely 2^31 - 128, so a coordinate clamped to it still fits an int
// when converted.
constexpr double kBoundsLimit = 2147483520.0;
constexpr double kFlatTinyDeterminant = 1e-12;
constexpr int kLensRowMultiple = 16;
constexpr double kNearlyUniform = 0.15;
constexpr double kFirstSigma = 0.75;
// Counts the sharp picture too: with sigmas doubling from 0.75, the seven blurred levels end at
// sigma 48, which is a radius of 96 pixels. bokehPixel indexes exactly this many inputs.
constexpr int kMaxLevels = 8;
constexpr double kCardStep = 0.001;
constexpr double kMinCardScale = 0.0625;
constexpr double kMaxCardScale = 4;
constexpr int kCardTaps = 16;
constexpr double kBallScale = 1.0;
constexpr const char* kBokehLabel = "2.5D bokeh";
constexpr const char* kPieceLabel = "2.5D piece";
constexpr const char* kBlurLabel = "2.5D blur";

// One layer of the run as a plane in camera space; skipped layers keep an
// invalid all-zero plane.
struct FlatPlane {
    // Layer point (0, 0) in camera space. A layer point v lies at origin + v.x * axisX + v.y *
    // axisY, and the axes keep the layer's scale, so they need not have unit length.
    Vec3 origin;
    Vec3 axisX;
    Vec3 axisY;
    Vec3 normal;
    // Signed distance from the camera, which sits at (0, 0, 0), to the plane along the unit
    // normal: dot(normal, p) equals it for every point p of the plane. It is negative when the
    // camera lies on the side the normal points to.
    double distance = 0;
    bool valid = false;
};

// The kept side of a polygon: c + a x + b y >= 0.
struct HalfPlane {
    double a = 0, b = 0, c = 0;
};

// A convex part of one layer, in that layer's coordinates.
struct FlatPiece {
    // Position of the layer in the run, and equally in the plane and projection arrays. Parts
    // split off a layer keep it.
    std::uint64_t index = 0;
    std::vector<Vec2> polygon;
    // Set once the polygon has been cut, by the near plane or by another layer; unless it is drawn
    // as a card, the drawing must then be confined to the polygon.
    bool clipped = false;
    // Part of the layer lay nearer than the near plane, so cardMode draws the piece as a card,
    // whose pixels are bounded by the cut polygon. Parts split later inherit it.
    bool nearCut = false;
    // The piece is drawn by its layer as a whole, so a divider crossing it puts it on one side
    // instead of splitting it.
    bool keepWhole = false;
};

// The pieces lying on one dividing plane, with the rest sorted to either side: front is the side
// the plane's normal points to, back the other. A null child means nothing lies on that side. The
// node owns its pieces, and the painting order only points at them.
struct BspNode {
    std::uint64_t plane = 0;
    std::vector<FlatPiece> pieces;
    std::unique_ptr<BspNode> front;
    std::unique_ptr<BspNode> back;
};

double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A layer point through the row-major 3x3 projection; a vanishing w gives 0.
Vec2 projectPoint(const core::Mat3& matrix, Vec2 p) {
    const auto& m = matrix.m;
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    const double f = std::abs(w) < kTinyW ? 0 : 1 / w;
    return {(m[0] * p.x + m[1] * p.y + m[2]) * f, (m[3] * p.x + m[4] * p.y + m[5]) * f};
}

// Sutherland-Hodgman against one line.
std::vector<Vec2> keepSide(const std::vector<Vec2>& polygon, const HalfPlane& side) {
    // The vertices keep their order, so a convex polygon stays convex with the same winding.
    // Points exactly on the line count as kept, and a polygon wholly outside comes back empty.
    std::vector<Vec2> out;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 p = polygon[i], q = polygon[(i + 1) % n];
        const double l = side.c + side.a * p.x + side.b * p.y;
        const double h = side.c + side.a * q.x + side.b * q.y;
        if (l >= 0) out.push_back(p);
        if ((l >= 0 && h < 0) || (l < 0 && h >= 0)) {
            // l and h have different signs or one of them is zero, never both, so the divisor
            // cannot be 0. With l = 3 and h = -1, t is 0.75: the crossing lies three quarters of
            // the way from p to q.
            const double t = l / (l - h);
            out.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
        }
    }
    return out;
}

// The piece's composition-space bounds, two pixels around each vertex.
canvas::Rect compBounds(const FlatPiece& piece, const core::Mat3& projection) {
    if (piece.polygon.empty()) return {0, 0, 0, 0};
    const auto single = [](double v) { return double(float(v)); };
    // Inside out to begin with, so the first vertex sets all four edges.
    canvas::Rect r{1e300, 1e300, -1e300, -1e300};
    for (const Vec2& v : piece.polygon) {
        const Vec2 p = projectPoint(projection, v);
        r.left = std::min(r.left, single(p.x - kBoundsPad));
        r.top = std::min(r.top, single(p.y - kBoundsPad));
        r.right = std::max(r.right, single(p.x + kBoundsPad));
        r.bottom = std::max(r.bottom, single(p.y + kBoundsPad));
    }
    return r;
}

// Strict comparisons: rectangles that merely share an edge do not overlap, and neither does an
// empty one with anything. For instance, spans 0 to 10 and 10 to 20 leave max(left) = min(right) =
// 10, which fails.
bool overlaps(const canvas::Rect& a, const canvas::Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// Builds the tree by taking the first piece's plane as the divider and sorting the other layers'
// pieces against it. The recursion ends because no piece of the divider's layer reaches a child,
// so the children hold fewer distinct layers even when splitting adds pieces. The pieces must
// refer to valid planes, which firstPieces ensures.
std::unique_ptr<BspNode> buildBsp(std::vector<FlatPiece> pieces, const std::vector<FlatPlane>& planes,
                                  const std::vector<core::Mat3>& projections) {
    if (pieces.empty()) return nullptr;
    auto node = std::make_unique<BspNode>();
    node->plane = pieces.front().index;
    const FlatPlane& divider = planes[node->plane];
    canvas::Rect bounds{0, 0, 0, 0};
    bool first = true;
    std::vector<FlatPiece> others, front, back;
    for (FlatPiece& piece : pieces) {
        if (piece.index != node->plane) {
            others.push_back(std::move(piece));
            continue;
        }
        // Only the divider layer's own pieces enter the bounds. They tell below whether a crossing
        // layer really meets the divider on screen, or just crosses its endless plane somewhere
        // else.
        const canvas::Rect b = compBounds(piece, projections[piece.index]);
        bounds = first ? b : canvas::unite(bounds, b);
        first = false;
        node->pieces.push_back(std::move(piece));
    }
    for (FlatPiece& piece : others) {
        const FlatPlane& own = planes[piece.index];
        // The signed distance of a layer point from the divider is linear in the layer's
        // coordinates: base + x * du + y * dv. Testing the vertices is therefore enough to place
        // the whole convex polygon.
        const double base = dot(divider.normal, own.origin) - divider.distance;
        const double du = dot(divider.normal, own.axisX), dv = dot(divider.normal, own.axisY);
        bool inFront = false, behind = false;
        double sum = 0;
        for (const Vec2& v : piece.polygon) {
            const double d = base + v.x * du + v.y * dv;
            inFront = inFront || d > kCoplanar;
            behind = behind || d < -kCoplanar;
            sum += d;
        }
        if (behind && !inFront) {
            back.push_back(std::move(piece));
        } else if (inFront && !behind) {
            front.push_back(std::move(piece));
        } else if (!inFront && !behind) {
            // Within kCoplanar of the divider at every vertex: the piece shares the node, and the
            // sort below decides its place.
            node->pieces.push_back(std::move(piece));
        } else if (piece.keepWhole || !overlaps(compBounds(piece, projections[piece.index]), bounds)) {
            (sum >= 0 ? front : back).push_back(std::move(piece));
        } else {
            // The same linear distance serves as the half plane: sign 1 keeps the part in front,
            // and sign -1 negates all three terms and keeps the part behind. Parts with fewer than
            // three vertices have no area and are dropped.
            for (const double sign : {1.0, -1.0}) {
                FlatPiece part;
                part.index = piece.index;
                part.nearCut = piece.nearCut;
                part.clipped = true;
                part.polygon = keepSide(piece.polygon, {sign * du, sign * dv, sign * base});
                if (part.polygon.size() > 2) (sign > 0 ? front : back).push_back(std::move(part));
            }
        }
    }
    // Layers on one plane have no depth order, so they paint in the run's order, the later ones on
    // top.
    std::stable_sort(node->pieces.begin(), node->pieces.end(),
                     [](const FlatPiece& a, const FlatPiece& b) { return a.index < b.index; });
    node->front = buildBsp(std::move(front), planes, projections);
    node->back = buildBsp(std::move(back), planes, projections);
    return node;
}

// Appends the pieces in painting order: the side away from the camera (the
// origin) first.
void farToNear(const BspNode* node, const std::vector<FlatPlane>& planes, std::vector<const FlatPiece*>& out) {
    while (node) {
        // The camera is the origin, whose signed distance from the plane is 0 - distance. A plane
        // with distance -5 has the camera 5 units in front of it, so its back subtree is painted
        // first, then its own pieces, then its front.
        const bool cameraInFront = planes[node->plane].distance < 0;
        farToNear(cameraInFront ? node->back.get() : node->front.get(), planes, out);
        for (const FlatPiece& piece : node->pieces) out.push_back(&piece);
        // The near side is handled by looping rather than by a second recursive call. The pointers
        // handed out refer to pieces inside the tree, so the tree must outlive them.
        node = cameraInFront ? node->front.get() : node->back.get();
    }
}

// The first pieces of a run: one per drawable layer, cut at the near plane.
std::vector<FlatPiece> firstPieces(const Renderer& renderer, const std::vector<const core::SceneLayer*>& run,
                                   const core::SceneCamera& camera, std::vector<FlatPlane>& planes) {
    std::vector<FlatPiece> pieces;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const core::SceneLayer& layer = *run[i];
        if (layer.kind == SceneKind::none || layer.kind == SceneKind::model || layer.kind == SceneKind::primitive ||
            layer.kind == SceneKind::polyline3d)
            continue;
        const core::Mat4 m = camera.view * layer.world;
        const auto& a = m.m;
        FlatPlane& plane = planes[i];
        // The matrix is row-major: its fourth column is the layer's origin in camera space, and
        // its first and second columns are the steps for one layer unit along x and y.
        plane.origin = {a[3], a[7], a[11]};
        plane.axisX = {a[0], a[4], a[8]};
        plane.axisY = {a[1], a[5], a[9]};
        const Vec3 normal = cross(plane.axisX, plane.axisY);
        const double length = std::sqrt(dot(normal, normal));
        if (length < kTinyNormal) {
            plane = {};
            continue;
        }
        plane.normal =
            length > kTinyNormal ? Vec3{normal.x / length, normal.y / length, normal.z / length} : Vec3{0, 0, 1};
        // The normal has unit length by now, so this is a true distance, in the same units as
        // kCoplanar and kEdgeOn.
        plane.distance = dot(plane.normal, plane.origin);
        plane.valid = true;

        FlatPiece piece;
        piece.index = i;
        // The rectangle is widened by the layer's reach on all four sides, so that clipping to the
        // polygon does not cut off what is drawn outside the layer's own box.
        const double r = renderer.layerReach(layer);
        const double x = layer.origin.x, y = layer.origin.y, w = layer.size.x, h = layer.size.y;
        piece.polygon = {{x - r, y - r}, {x + w + r, y - r}, {x + w + r, y + h + r}, {x - r, y + h + r}};
        if (layer.kind == SceneKind::particles) {
            // A particle layer's polygon is its space centred on (0, 0), not its box. Neither it
            // nor a ball layer is tested against the near plane here. A layer of this kind must
            // have its particles set.
            const double hw = layer.particles->spaceWidth / 2, hh = layer.particles->spaceHeight / 2;
            piece.polygon = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
            piece.keepWhole = true;
        } else if (layer.ballScatter) {
            piece.keepWhole = true;
        } else {
            int ahead = 0;
            // Counts the vertices beyond the near plane. With none the layer is dropped, with all
            // of them it stays uncut, and otherwise the near part is cut away. With origin.z = 5
            // and axisX.z = -0.1, depth 1 is reached at x = 40, and the half plane 4 - 0.1 x >= 0
            // keeps x up to 40.
            for (const Vec2& v : piece.polygon)
                if (plane.origin.z - kFlatNearPlane + v.x * plane.axisX.z + v.y * plane.axisY.z > 0) ++ahead;
            if (ahead == 0) continue;
            if (ahead < int(piece.polygon.size())) {
                piece.polygon =
                    keepSide(piece.polygon, {plane.axisX.z, plane.axisY.z, plane.origin.z - kFlatNearPlane});
                piece.clipped = piece.nearCut = true;
            }
        }
        if (piece.polygon.size() > 2) pieces.push_back(std::move(piece));
    }
    return pieces;
}

// A work texture and the picture it holds, or a region of a larger one.
struct Offscreen {
    gpu::Texture texture;
    canvas::Pixmap pixmap;
    canvas::Image image() const {
        canvas::Image picture = canvas::imageOf(pixmap.view());
        picture.texture = texture;
        return picture;
    }
};

// Views the top left width x height pixels of a texture that may be larger. The texture's own row
// length is kept, so rows still step over the unused columns. A texture without pixels to map, or
// one that is too small, gives an empty result, and callers test its pixmap.
Offscreen offscreenOf(const gpu::Texture& texture, int width, int height) {
    Offscreen out;
    const canvas::Pixmap whole = canvas::pixmapOf(texture);
    if (!whole || whole.width < width || whole.height < height) return out;
    out.texture = texture;
    out.pixmap = {whole.pixels, width, height, whole.rowFloats};
    return out;
}

Offscreen newOffscreen(gpu::Context& context, int width, int height, const char* label) {
    return offscreenOf(gpu::createWorkTexture(context, width, height, label), width, height);
}

// The picture blurred by a Gaussian of sigma (outside counts as
// transparent), at its own size; the picture itself when no texture is had.
canvas::Image blurredSnapshot(gpu::Context& context, const canvas::Image& picture, double sigma,
                              std::vector<float>& scratch) {
    const Offscreen out = newOffscreen(context, picture.width(), picture.height(), kBlurLabel);
    if (!out.pixmap) return picture;
    canvas::blurPicture(picture.base, out.pixmap.pixels, out.pixmap.rowFloats, sigma, sigma, scratch);
    return out.image();
}

// The bokeh shader's uniforms: the plane's inverse depth over target pixels,
// the blur constants and where the offscreen pictures lie in the target.
struct BokehUniforms {
    float inv[3];
    float amount, focus, largest, mode, s0, levels;
    float left, top;
};

// Blends between the pre-blurred levels by the blur the plane's depth asks
// for at the pixel.
canvas::Float4 bokehPixel(const canvas::PixelPass& pass, canvas::Point p) {
    const BokehUniforms& u = pass.uniforms<BokehUniforms>();
    // Seen through a perspective camera, 1/z of a plane changes linearly across the screen while z
    // does not, so three coefficients give the depth at any pixel.
    const float iz = u.inv[0] * float(p.x) + u.inv[1] * float(p.y) + u.inv[2];
    float r = iz > 0 ? std::min(u.amount * std::abs(1 - u.focus * iz), u.largest) : 0.0f;
    // Mode 1 leaves what is nearer than the focus sharp, and mode 2 what is farther; other modes
    // blur both sides.
    if ((u.mode == 1 && iz > 1 / u.focus) || (u.mode == 2 && iz < 1 / u.focus)) r = 0;
    const float sigma = r * 0.5f;
    // Level 0 is sharp, level 1 has sigma s0, and each further level doubles it. Below s0 the
    // position runs linearly from 0 to 1. With s0 = 0.75, sigma 3 gives 1 + log2(4) = 3, exactly
    // level 3, while sigma 0.375 gives 0.5, half sharp and half level 1.
    float t = sigma < u.s0 ? sigma / u.s0 : 1 + std::log2(sigma / u.s0);
    t = std::clamp(t, 0.0f, u.levels - 1);
    const float k = std::floor(t);
    const std::size_t level = std::size_t(std::min(k, float(kMaxLevels - 1)));
    const canvas::Point at{p.x - u.left, p.y - u.top};
    const canvas::Float4 a = pass.sample(level, at);
    if (t - k < 0.001f) return a;
    const canvas::Float4 b = pass.sample(std::min(level + 1, std::size_t(kMaxLevels - 1)), at);
    const float f = t - k;
    return a * (1 - f) + b * f;
}

// Samples outside the picture are transparent, so a picture's border pixels are not smeared over
// the area around it.
canvas::ImageShader decal(const canvas::Image& image) {
    return {image,
            canvas::TileMode::Decal,
            canvas::TileMode::Decal,
            {canvas::FilterMode::Linear, canvas::MipmapMode::None}};
}

canvas::Matrix flatInverseOrIdentity(const canvas::Matrix& m) {
    // A view transform that cannot be inverted gives the identity, so callers always get a usable
    // matrix.
    if (std::abs(m.determinant()) < kFlatTinyDeterminant) return {};
    return canvas::invert(m).value_or(canvas::Matrix{});
}

bool flatInvertedMatte(std::int32_t mode) {
    return mode == std::int32_t(core::MatteMode::AlphaInverted) || mode == std::int32_t(core::MatteMode::LumaInverted);
}

bool flatLumaMatte(std::int32_t mode) {
    return mode == std::int32_t(core::MatteMode::Luma) || mode == std::int32_t(core::MatteMode::LumaInverted);
}

// Holds the renderer's two lens-blur pictures while one piece draws with
// them and hands them back after. A nested composition drawing a run of its
// own meanwhile finds none and makes its own, so it never draws over the
// piece's picture.
struct ScratchLease {
    // With taken false nothing is moved and the slots stay as they are, so the destructor has
    // nothing to hand back either.
    ScratchLease(gpu::Texture (&slots)[2], bool taken) : slots_(slots) {
        if (taken)
            for (int i = 0; i < 2; ++i) textures[i] = std::move(slots_[i]);
    }
    // Runs on each way out of FlatRun::draw, early returns included, so the pictures are kept even
    // when the piece ends up not being drawn. Textures enlarged meanwhile replace the smaller
    // ones.
    ~ScratchLease() {
        for (int i = 0; i < 2; ++i)
            if (textures[i]) slots_[i] = std::move(textures[i]);
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    gpu::Texture textures[2];

private:
    gpu::Texture (&slots_)[2];
};

// Draws the pieces of one run; lives for one drawFlat3D call.
class FlatRun {
public:
    // Keeps references to its arguments, which must outlive it. The depth of field is worked out
    // once here and shared by the run's pieces.
    FlatRun(Renderer& renderer, gpu::Context& context, gpu::Texture (&scratch)[2],
            std::unique_ptr<effects::BallRenderer>& balls, canvas::Canvas& canvas, const core::SceneFrame& frame,
            const View& view)
        : renderer_(renderer),
          context_(context),
          scratch_(scratch),
          balls_(balls),
          canvas_(canvas),
          frame_(frame),
          view_(view),
          dof_(flatDepthOfField(frame, view)) {}

    void draw(const FlatPiece& piece, const core::SceneLayer& layer, const FlatPlane& plane,
              const core::Mat3& projection);

private:
    void drawBalls(const core::SceneLayer& layer);
    void drawPiece(canvas::Canvas& canvas, const FlatPiece& piece, const core::SceneLayer& layer,
                   const core::Mat3& projection, const canvas::Path& outline, bool card, bool offscreen);
    bool cardMode(const FlatPiece& piece, const core::SceneLayer& layer) const;
    // The plane's 1/z over target pixel centres: inv[0] x + inv[1] y + inv[2].
    std::array<double, 3> inverseDepth(const FlatPlane& plane) const;
    std::shared_ptr<canvas::Shader> bokeh(const canvas::Image& sharp, const FlatPlane& plane, double largest,
                                          const canvas::IRect& bounds);

    Renderer& renderer_;
    gpu::Context& context_;
    gpu::Texture (&scratch_)[2];
    std::unique_ptr<effects::BallRenderer>& balls_;
    canvas::Canvas& canvas_;
    const core::SceneFrame& frame_;
    const View& view_;
    const FlatDepthOfField dof_;
    std::vector<float> blurScratch_;
};

bool FlatRun::cardMode(const FlatPiece& piece, const core::SceneLayer& layer) const {
    // The layer's own projection cannot be used on a piece that was cut at the near plane,
    // whatever its effects are.
    if (piece.nearCut) return true;
    bool styled = false, readsBackdrop = false;
    for (const core::SceneEffect& e : layer.effects) {
        if (!isLayerStyle(e)) continue;
        styled = true;
        if (const effects::Effect* effect = renderer_.registry().find(e.effect))
            readsBackdrop = readsBackdrop || effect->wantsBackdrop();
    }
    // A layer with styles is drawn as a card unless one of them reads the backdrop: a card is
    // rendered apart from the canvas, so such a style would have no backdrop to read.
    return styled && !readsBackdrop;
}

void FlatRun::drawPiece(canvas::Canvas& canvas, const FlatPiece& piece, const core::SceneLayer& layer,
                        const core::Mat3& projection, const canvas::Path& outline, bool card, bool offscreen) {
    // The matte is always taken off, because draw applies it to the offscreen picture. The blend
    // mode is reset for an offscreen drawing, because draw uses the layer's mode when it puts that
    // picture on the canvas; otherwise both would act twice.
    core::SceneLayer copy = layer;
    if (offscreen) copy.blendMode = 0;
    copy.matte = nullptr;
    if (!card) {
        renderer_.drawComposited(canvas, copy, view_, 0);
        return;
    }
    // The card's resolution follows the piece's largest magnification on screen.
    const canvas::Matrix toTarget = matrixOf(view_.transform);
    // Takes a layer point to composition space through the projection and on to target pixels
    // through the view.
    const auto onScreen = [&](Vec2 v) {
        const Vec2 c = projectPoint(projection, v);
        return toTarget.map({c.x, c.y});
    };
    double scale = kMinCardScale;
    for (const Vec2& v : piece.polygon) {
        const canvas::Point p = onScreen(v);
        const canvas::Point e1 = onScreen({v.x + kCardStep, v.y}) - p;
        const canvas::Point e2 = onScreen({v.x, v.y + kCardStep}) - p;
        // Square root of how much a tiny square at the vertex grows in area. If both 0.001 steps
        // become 0.002 pixels long at right angles, the area ratio is 4 and the scale 2. In front
        // of the camera a projection magnifies a convex polygon most at one of its vertices, so
        // testing those suffices.
        const double magnification = std::sqrt(std::abs(canvas::cross(e1, e2)) / (kCardStep * kCardStep));
        if (magnification > scale) scale = magnification;
    }
    scale = std::min(scale, kMaxCardScale);
    const Engine3D::Card made = renderer_.renderCard(layer, scale, false);
    if (!made.picture) return;
    const canvas::Image mipmapped = canvas::withMipmaps(made.picture);
    canvas::ImageShader source = decal(mipmapped);
    if (mipmapped.levels) source.sampling = canvas::Sampling::anisotropic(kCardTaps);
    const double m = made.margin;
    const double x = layer.origin.x, y = layer.origin.y, w = layer.size.x, h = layer.size.y;
    auto shader = std::make_shared<canvas::Shader>();
    shader->source = source;
    // Read from right to left: card pixels to layer units, then to the card's corner, then through
    // the projection. With w = 100, a margin of 10 and a card 240 pixels wide, the factor is 120 /
    // 240 = 0.5, so pixels 0 to 240 cover x - 10 to x + 110.
    shader->localMatrix =
        matrixOf(projection) * canvas::Matrix::translate(x - m, y - m) *
        canvas::Matrix::scale((w + 2 * m) / made.picture.width(), (h + 2 * m) / made.picture.height());
    canvas::Paint paint;
    paint.shader = shader;
    paint.color.a = float(std::clamp(layer.opacity, 0.0, 1.0));
    paint.blender = canvas::gammaBlend(float(copy.blendMode));
    // Filling the outline already confines the card to its piece, which is why draw does not clip
    // cards again.
    canvas.drawPath(outline, paint);
}

std::array<double, 3> FlatRun::inverseDepth(const FlatPlane& plane) const {
    // The composition point q of a pixel lies on the plane at depth z where
    // n . (z (q - centre) / zoom, z) = distance.
    const core::SceneCamera& camera = frame_.camera;
    const canvas::Matrix q = flatInverseOrIdentity(matrixOf(view_.transform));
    // Solving the plane equation for 1/z gives (n.x (q.x - cx) + n.y (q.y - cy)) / (zoom *
    // distance) + n.z / distance. The distance must not be near zero, which callers check against
    // kEdgeOn. A plane facing the camera at distance 500 gives 0, 0 and 0.002.
    const double k = 1 / (camera.zoom * plane.distance);
    const Vec3 n = plane.normal;
    return {(n.x * q.m[0] + n.y * q.m[3]) * k, (n.x * q.m[1] + n.y * q.m[4]) * k,
            (n.x * (q.m[2] - camera.center.x) + n.y * (q.m[5] - camera.center.y)) * k + n.z / plane.distance};
}

std::shared_ptr<canvas::Shader> FlatRun::bokeh(const canvas::Image& sharp, const FlatPlane& plane, double largest,
                                               const canvas::IRect& bounds) {
    std::vector<canvas::Image> levels{sharp};
    for (double sigma = kFirstSigma;; sigma *= 2) {
        levels.push_back(blurredSnapshot(context_, sharp, sigma, blurScratch_));
        // Stops at the first level whose sigma reaches half the largest radius, or at kMaxLevels.
        // A largest radius of 10 asks for sigma 5, so the blurs are 0.75, 1.5, 3 and 6, five
        // levels with the sharp one.
        if (sigma >= largest / 2 || int(levels.size()) == kMaxLevels) break;
    }
    auto shader = std::make_shared<canvas::Shader>();
    canvas::PixelShader pass;
    pass.fn = bokehPixel;
    // Fills the unused inputs with the last level, so that every index bokehPixel can compute has
    // a picture behind it.
    for (int i = 0; i < kMaxLevels; ++i)
        pass.inputs.push_back(decal(levels[std::min(std::size_t(i), levels.size() - 1)]));

    const std::array<double, 3> inv = inverseDepth(plane);
    BokehUniforms u{};
    for (std::size_t i = 0; i < 3; ++i) u.inv[i] = float(inv[i]);
    u.amount = float(dof_.amount);
    u.focus = float(dof_.focus);
    u.largest = float(dof_.largest);
    u.mode = float(dof_.range);
    u.s0 = float(kFirstSigma);
    u.levels = float(levels.size());
    // The shader gets target pixels and subtracts this corner itself, so it carries no local
    // matrix and must be drawn with the canvas matrix reset.
    u.left = float(bounds.left);
    u.top = float(bounds.top);
    pass.setUniforms(u);
    shader->source = std::move(pass);
    return shader;
}

void FlatRun::drawBalls(const core::SceneLayer& layer) {
    const Engine3D::Card made = renderer_.renderCard(layer, kBallScale, true);
    const core::SceneCamera& camera = frame_.camera;
    std::optional<effects::BallLayer> ball = ballLayerOf(context_, layer, made, camera);
    if (!ball) return;
    // Made on the first ball layer and kept by the Renderer for later pieces and frames.
    if (!balls_) balls_ = std::make_unique<effects::BallRenderer>(context_);
    effects::BallView v;
    v.width = view_.width;
    v.height = view_.height;
    const auto& t = view_.transform;
    v.a = t[0], v.b = t[1], v.c = t[2], v.d = t[3], v.tx = t[4], v.ty = t[5];
    v.zoom = camera.zoom;
    v.cx = camera.center.x;
    v.cy = camera.center.y;
    v.blurAmount = dof_.on ? dof_.amount : 0;
    v.focus = dof_.on ? dof_.focus : 1;
    v.largestRadius = dof_.on ? dof_.largest : 0;
    v.blurRange = dof_.on ? dof_.range : 0;
    const gpu::Texture drawn = balls_->render({*ball}, v, {}, 0);
    const canvas::Image picture = canvas::imageOf(gpu::wrapAsImage(context_, drawn));
    if (!picture) return;
    canvas::Paint paint;
    paint.blender = canvas::gammaBlend(float(layer.blendMode));
    canvas_.save();
    // The balls were drawn in target pixels at the view's size, with the view transform already
    // applied, so the picture goes on unscaled at (0, 0).
    canvas_.setMatrix({});
    canvas_.drawImage(picture, 0, 0, {}, &paint);
    canvas_.restore();
}

void FlatRun::draw(const FlatPiece& piece, const core::SceneLayer& layer, const FlatPlane& plane,
                   const core::Mat3& projection) {
    // Particles and balls bring their own drawing, so they leave before the outline, clipping and
    // blur steps, which apply to flat pictures.
    if (layer.kind == SceneKind::particles) {
        renderer_.drawFlatParticles(canvas_, layer, frame_, view_);
        return;
    }
    if (layer.ballScatter) {
        drawBalls(layer);
        return;
    }
    canvas::Path outline;
    for (std::size_t i = 0; i < piece.polygon.size(); ++i) {
        const Vec2 p = projectPoint(projection, piece.polygon[i]);
        if (i == 0) outline.moveTo(p.x, p.y);
        else outline.lineTo(p.x, p.y);
    }
    outline.close();
    const bool card = cardMode(piece, layer);

    double zmin = 1e30, zmax = 0;
    for (const Vec2& v : piece.polygon) {
        // Depth is linear over the layer, so the nearest and farthest points of the piece are
        // among its vertices.
        const double z = plane.origin.z + v.x * plane.axisX.z + v.y * plane.axisY.z;
        zmin = std::min(zmin, z);
        zmax = std::max(zmax, z);
    }
    double rMax = 0, rMin = kNoRadius;
    if (dof_.on) {
        const double rNear = dof_.radius(std::max(zmin, kMinDepth));
        const double rFar = dof_.radius(std::max(zmax, kMinDepth));
        rMax = std::max({rNear, rFar, 0.0});
        // A piece that reaches through the focus depth is sharp somewhere, so its smallest radius
        // is 0 even if both ends are blurred.
        rMin = zmin <= dof_.focus && dof_.focus <= zmax ? 0 : std::min(rNear, rFar);
    }
    const bool clipToPiece = piece.clipped && !card;
    const bool blur = dof_.on && rMax >= kFlatMinBlurRadius;
    // Without blur, clipping or a matte the piece goes straight onto the canvas, and drawPiece
    // then keeps the layer's own blend mode.
    if (!blur && !clipToPiece && !layer.matte) {
        drawPiece(canvas_, piece, layer, projection, outline, card, false);
        return;
    }

    const canvas::Matrix total = canvas_.totalMatrix();
    const canvas::Rect shown = total.mapRect(outline.bounds());
    // Room for the blur to spread: with rMax = 10 the picture grows by 1.5 * 10 + 2 = 17 pixels on
    // each side.
    const double grow = blur ? kFlatBlurMargin * rMax + 2 : kPlainMargin;
    const auto limit = [](double v) { return int(std::clamp(v, -kBoundsLimit, kBoundsLimit)); };
    const canvas::IRect grown{limit(std::floor(shown.left - grow)), limit(std::floor(shown.top - grow)),
                              limit(std::ceil(shown.right + grow)), limit(std::ceil(shown.bottom + grow))};
    // Pixels outside the view are not worked on, so a layer reaching far beyond it costs no more
    // than the view's size.
    const canvas::IRect bounds = canvas::intersect(grown, canvas::IRect{0, 0, view_.width, view_.height});
    if (bounds.isEmpty()) return;
    const int width = bounds.width(), height = bounds.height();

    // The lens blur's pictures are kept between pieces and frames, rows a
    // multiple of 16 wide.
    const bool lens = blur && frame_.camera.bokeh && std::abs(plane.distance) >= kEdgeOn;
    ScratchLease lease(scratch_, lens);
    Offscreen off;
    // Rounds up to the next multiple: a width of 100 becomes 112.
    const int wide = (width + kLensRowMultiple - 1) / kLensRowMultiple * kLensRowMultiple;
    if (lens) {
        for (gpu::Texture& t : lease.textures) {
            const int oldWidth = t ? int(t.width()) : 0, oldHeight = t ? int(t.height()) : 0;
            // The textures only grow: a new one is at least as large as the old in both
            // directions, so pieces of changing shape do not cause a new texture each time.
            if (!t || oldWidth < wide || oldHeight < height)
                t = gpu::createWorkTexture(context_, std::max(oldWidth, wide), std::max(oldHeight, height),
                                           kBokehLabel);
        }
        // The lens blur reads the whole rounded width: nothing of an earlier
        // piece may stay past the layer's columns.
        const Offscreen whole = offscreenOf(lease.textures[0], wide, height);
        if (whole.pixmap) canvas::Canvas(whole.pixmap).clear({0, 0, 0, 0});
        off = offscreenOf(lease.textures[0], width, height);
    } else {
        off = newOffscreen(context_, width, height, kPieceLabel);
    }
    if (!off.pixmap) return;
    {
        canvas::Canvas drawing(off.pixmap);
        drawing.clear({0, 0, 0, 0});
        // Shifts the target so that pixel (left, top) falls on the picture's first pixel, then
        // applies the canvas's own matrix: the piece is drawn as it would be on the canvas.
        drawing.translate(-bounds.left, -bounds.top);
        drawing.concat(total);
        drawPiece(drawing, piece, layer, projection, outline, card, true);
        if (layer.matte) {
            canvas::Paint mattePaint;
            // DstIn keeps the piece where the matte is opaque, and DstOut where it is transparent.
            // For luma modes the brightness is turned into alpha first. This happens before the
            // blur, so the matte's edges blur along with the layer.
            mattePaint.blender = canvas::modeBlender(flatInvertedMatte(layer.matteMode) ? canvas::BlendMode::DstOut
                                                                                        : canvas::BlendMode::DstIn);
            if (flatLumaMatte(layer.matteMode)) mattePaint.colorFilter = canvas::lumaToAlphaFilter();
            drawing.saveLayer(nullptr, &mattePaint);
            renderer_.drawComposited(drawing, *layer.matte, view_, 1);
            drawing.restore();
        }
    }
    const canvas::Image snapshot = off.image();

    // The lens path blurs on the 3D engine's GPU rasterizer when there is
    // one, and otherwise takes the blurs below.
    std::shared_ptr<canvas::Shader> shader;
    canvas::Image shownPicture = snapshot;
    bool lensBlurred = false;
    Engine3D* engine = lens ? renderer_.engine3d() : nullptr;
    if (engine) {
        const std::array<double, 3> inv = inverseDepth(plane);
        // Texel (x, y) of the picture is target pixel (left + x, top + y).
        const Engine3D::LensBlur record{
            float(inv[0]),     float(inv[1]),      float(inv[2] + inv[0] * bounds.left + inv[1] * bounds.top),
            float(dof_.focus), float(dof_.amount), float(dof_.largest),
            dof_.range};
        // The result goes into the second texture, so the sharp picture is still there for the
        // blurs below if this fails.
        if (engine->lensBlur(lease.textures[0], wide, height, record, lease.textures[1])) {
            const Offscreen blurred = offscreenOf(lease.textures[1], width, height);
            if (blurred.pixmap) {
                shownPicture = blurred.image();
                lensBlurred = true;
            }
        }
    }
    if (blur && !lensBlurred) {
        // When the radius hardly varies over the piece, one blur with the mean radius is enough:
        // rMax 10 and rMin 9 differ by 1, less than 1.5, and give sigma 19 / 4 = 4.75, half the
        // mean radius. With rMin 4 the difference of 6 calls for the per-pixel blur. An edge-on
        // plane always takes the single blur.
        if (rMax - rMin < std::max(kNearlyUniform * rMax, kFlatMinBlurRadius) || std::abs(plane.distance) < kEdgeOn)
            shownPicture = blurredSnapshot(context_, snapshot, (rMax + rMin) * 0.25, blurScratch_);
        else shader = bokeh(snapshot, plane, rMax, bounds);
    }
    if (!shader) {
        shader = std::make_shared<canvas::Shader>();
        shader->source = decal(shownPicture);
        // Puts the picture's first pixel back at (left, top) of the target.
        shader->localMatrix = canvas::Matrix::translate(bounds.left, bounds.top);
    }

    canvas::Paint paint;
    paint.shader = shader;
    paint.blender = canvas::gammaBlend(float(layer.blendMode));
    canvas_.save();
    canvas_.setMatrix({});
    // A cut piece was drawn offscreen without regard to its polygon, so it is shown only inside
    // the outline, here mapped to target pixels; other parts of the layer are painted at their own
    // place in the order. An uncut piece fills the whole rectangle, so its blur can spread past
    // the layer's edges.
    if (clipToPiece) canvas_.drawPath(canvas::transformed(outline, total), paint);
    else
        canvas_.drawRect({double(bounds.left), double(bounds.top), double(bounds.right), double(bounds.bottom)}, paint);
    canvas_.restore();
}

}  // namespace

void Renderer::drawFlat3D(canvas::Canvas& canvas, const std::vector<const core::SceneLayer*>& run,
                          const core::SceneFrame& frame, const View& view) {
    if (run.empty()) return;
    // Planes, projections and pieces all share the run's index, so skipped layers still take up a
    // slot.
    std::vector<FlatPlane> planes(run.size());
    std::vector<FlatPiece> pieces = firstPieces(*this, run, frame.camera, planes);
    if (pieces.empty()) return;
    std::vector<core::Mat3> projections(run.size());
    for (std::size_t i = 0; i < run.size(); ++i)
        if (planes[i].valid) projections[i] = run[i]->matrix;
    const std::unique_ptr<BspNode> root = buildBsp(std::move(pieces), planes, projections);
    // The order points into the tree, so root has to stay alive until the last piece is drawn.
    std::vector<const FlatPiece*> order;
    farToNear(root.get(), planes, order);
    FlatRun drawing(*this, context_, bokehTextures_, ballRenderer_, canvas, frame, view);
    // Far to near, because each piece blends with what is already on the canvas.
    for (const FlatPiece* piece : order)
        drawing.draw(*piece, *run[piece->index], planes[piece->index], projections[piece->index]);
}

}  // namespace oxle::render
