// The path masks: a path mapped into texels and flattened, filled into a
// texture (the route that grows or shrinks it by blurring) or its coverage
// bytes into a plane over its box only, blurred by stepped passes only
// where its coverage reaches; and a whole run in three passes when every
// mask of it allows the plane route.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/coverage.h"
#include "canvas/geometry.h"
#include "canvas/path.h"
#include "effects/kernels/cubic_axis.h"
#include "effects/shape_mask.h"
#include "effects/shape_mask/passes.h"

namespace oxle::effects::shape_mask {
namespace {

constexpr double kPathTolerance = 0.05;       // texels
constexpr double kMaskDeviceTolerance = 0.1;  // the canvas's, for a path already in texels

// The path in texels, flattened, as the canvas fills it.
canvas::Path maskFlatPath(const core::Path& path, const ShapeMask::Mapping& mapping) {
    // The mapping is affine, so the curves' control points map exactly.
    canvas::Path bezier;
    const auto at = [&](double x, double y) {
        const core::Vec2 p = mapping.map({x, y});
        return canvas::Point{p.x, p.y};
    };
    const std::size_t n = path.v.size();
    bezier.moveTo(at(path.v[0].x, path.v[0].y));
    for (std::size_t i = 1; i <= n; ++i) {
        const core::PathVertex& a = path.v[i - 1];
        const core::PathVertex& b = path.v[i % n];
        if (a.outX == 0 && a.outY == 0 && b.inX == 0 && b.inY == 0) {
            bezier.lineTo(at(b.x, b.y));
        } else {
            bezier.cubicTo(at(a.x + a.outX, a.y + a.outY), at(b.x + b.inX, b.y + b.inY), at(b.x, b.y));
        }
    }
    bezier.close();
    return canvas::pathOf(canvas::flatten(bezier, kPathTolerance), canvas::FillType::Winding);
}

// The texels of a w x h texture whose four-point cubic reads a sample in
// [first, last) of `samples` at `step` (the fill's reach of those samples).
std::pair<int, int> maskFillReach(int size, std::int32_t step, int samples, int first, int last) {
    int from = size, to = 0;
    for (int p = 0; p < size; ++p) {
        const CubicAxis a = cubicAxisAt(p, step, samples);
        if (a.at[3] >= first && a.at[0] < last) {
            from = std::min(from, p);
            to = p + 1;
        }
    }
    return {from, to};
}

// The samples of a stepped pass over `size` texels (sample i at (i - 1) x
// step, taps within radius, edges repeated) whose taps reach [lo, hi).
std::pair<int, int> maskSampleReach(int samples, int size, std::int32_t step, std::int32_t radius, int lo, int hi) {
    int from = samples, to = 0;
    for (int i = 0; i < samples; ++i) {
        const std::int64_t c = std::int64_t{i - 1} * step;
        const std::int64_t a = std::clamp<std::int64_t>(c - radius, 0, size - 1),
                           b = std::clamp<std::int64_t>(c + radius, 0, size - 1);
        if (b >= lo && a < hi) {
            from = std::min(from, i);
            to = i + 1;
        }
    }
    return {from, to};
}

// A stepped blur of a path's coverage plane, limited to where it is not 0:
// the samples whose taps reach the coverage's box, the passes that work them
// out (the rows, then the columns with three samples of zeros more on each
// side for the fill to read) and the texels the fill reads them for.
struct MaskReach {
    int columns = 0, rows = 0;  // the samples across and down
    MaskPlanePass rows_, columns_;
    std::int32_t fill[4] = {0, 0, 0, 0};  // empty when the taps reach nothing
};

MaskReach maskReach(double feather, const std::array<std::int32_t, 4>& box, int width, int height) {
    MaskReach r;
    const auto sigma = static_cast<float>(feather * 0.5);
    const std::int32_t step = MaskBlur::step(sigma);
    const auto radius = static_cast<std::int32_t>(std::ceil(3 * sigma));
    r.columns = (width - 1) / step + 4;
    r.rows = (height - 1) / step + 4;
    const auto [i0, i1] = maskSampleReach(r.columns, width, step, radius, box[0], box[2]);
    const auto [j0, j1] = maskSampleReach(r.rows, height, step, radius, box[1], box[3]);
    MaskPlanePass& h = r.rows_;
    h.sigma = sigma;
    h.radius = radius;
    h.step = step;
    h.horizontal = 1;
    std::copy(box.begin(), box.end(), h.box);
    h.out[0] = i0, h.out[1] = box[1], h.out[2] = i1, h.out[3] = box[3];
    h.width = width;
    h.height = height;
    MaskPlanePass& v = r.columns_;
    v = h;
    v.horizontal = 0;
    std::copy(h.out, h.out + 4, v.box);
    v.out[0] = std::max(i0 - 3, 0), v.out[1] = std::max(j0 - 3, 0);
    v.out[2] = std::min(i1 + 3, r.columns), v.out[3] = std::min(j1 + 3, r.rows);
    v.width = r.columns;
    const auto [x0, x1] = maskFillReach(width, step, r.columns, i0, i1);
    const auto [y0, y1] = maskFillReach(height, step, r.rows, j0, j1);
    if (x0 < x1 && y0 < y1) r.fill[0] = x0, r.fill[1] = y0, r.fill[2] = x1, r.fill[3] = y1;
    return r;
}

}  // namespace
}  // namespace oxle::effects::shape_mask

namespace oxle::effects {

bool ShapeMask::planeRoute(const Mask& mask) {
    if (std::abs(mask.expansion) >= kMinMaskTexels) return false;
    return mask.feather < kMinMaskTexels || MaskBlur::step(static_cast<float>(mask.feather * 0.5)) > 1;
}

std::array<std::int32_t, 4> ShapeMask::drawPlane(const Mask& mask, std::size_t index, const Mapping& mapping,
                                                 const gpu::Texture& planes, int firstRow, int width, int height) {
    // The coverage bytes the canvas fills for drawPath (the same box, path
    // and rule), each texel byte / 255 as the canvas blends white over the
    // cleared texture; 0 outside the box.
    if (pathCoverage_.size() <= index) pathCoverage_.resize(index + 1);
    canvas::Mask& bytes = pathCoverage_[index];
    const canvas::Path flat = shape_mask::maskFlatPath(*shape_mask::validPath(*mask.effect), mapping);
    const canvas::Matrix identity;
    canvas::IRect box;
    if (flat.isFinite() && !flat.isEmpty()) {
        box = canvas::intersect(canvas::roundOut(identity.mapRect(flat.bounds()).outset(1)), {0, 0, width, height});
    }
    if (box.isEmpty()) return {0, 0, 0, 0};
    canvas::resetMask(bytes, box);
    canvas::fillMask(bytes, canvas::transformed(flat, identity, shape_mask::kMaskDeviceTolerance), true);
    const std::int64_t stride = maskPlaneStride(planes);
    float* base = reinterpret_cast<float*>(planes.data()) + std::int64_t{firstRow} * stride;
    for (int y = box.top; y < box.bottom; ++y) {
        const std::uint8_t* from = bytes.bytes.data() + static_cast<std::size_t>(y - box.top) * bytes.stride;
        float* to = base + y * stride + box.left;
        for (int x = 0; x < box.width(); ++x) to[x] = from[x] * (1.0f / 255);
    }
    return {box.left, box.top, box.right, box.bottom};
}

void ShapeMask::combinePlanePath(const Mask& mask, std::size_t index, const Combine& combine, FillCombine f,
                                 const Mapping& mapping, const gpu::Texture& acc, int width, int height) {
    const gpu::Texture plane =
        pool_.get(shape_mask::kSlotPath + static_cast<int>(index), maskPlaneTexels(width), height);
    const std::array<std::int32_t, 4> box = drawPlane(mask, index, mapping, plane, 0, width, height);
    // A coverage of 0 leaves the run's coverage (which stays in 0 .. 1) as
    // it is unless the mask is inverted or intersects, or starts the run.
    float m0 = 0;
    if (combine.invert != 0) m0 = 1 - m0;
    m0 *= combine.opacity;
    f.source = 0;
    f.whole = m0 == 0 && static_cast<Mode>(combine.mode) != Mode::Intersect && f.start < 0 ? 0 : 1;
    std::copy(box.begin(), box.end(), f.box);
    gpu::Texture coverage = plane;
    if (mask.feather >= kMinMaskTexels && box[0] < box[2]) {
        const shape_mask::MaskReach r = shape_mask::maskReach(mask.feather, box, width, height);
        const gpu::Texture across = pool_.get(shape_mask::kMaskSlotPlaneRows, maskPlaneTexels(r.columns), height);
        const gpu::Texture samples = pool_.get(shape_mask::kMaskSlotPlaneSamples, maskPlaneTexels(r.columns), r.rows);
        const auto over = [](int n) { return groups16(static_cast<std::uint32_t>(std::max(n, 0))); };
        const auto storage = [&](const MaskPlanePass& p) { return Bind(storageBuffer(ctx_, &p, sizeof p), sizeof p); };
        dispatch(ctx_, *encoder_, planeBlur_, {plane, across, storage(r.rows_)}, over(r.rows_.out[2] - r.rows_.out[0]),
                 over(r.rows_.out[3] - r.rows_.out[1]));
        dispatch(ctx_, *encoder_, planeBlur_, {across, samples, storage(r.columns_)},
                 over(r.columns_.out[2] - r.columns_.out[0]), over(r.columns_.out[3] - r.columns_.out[1]));
        f.step = r.rows_.step;
        f.samplesW = r.columns;
        f.samplesH = r.rows;
        std::copy(r.fill, r.fill + 4, f.box);
        coverage = samples;
    }
    std::uint32_t gx = groups16(static_cast<std::uint32_t>(width)), gy = groups16(static_cast<std::uint32_t>(height));
    if (f.whole == 0) {
        if (f.box[0] >= f.box[2] || f.box[1] >= f.box[3]) return;
        f.tiles[0] = f.box[0] / 16, f.tiles[1] = f.box[1] / 16;
        gx = static_cast<std::uint32_t>((f.box[2] - 1) / 16 - f.tiles[0] + 1);
        gy = static_cast<std::uint32_t>((f.box[3] - 1) / 16 - f.tiles[1] + 1);
    }
    dispatch(ctx_, *encoder_, fillCombine_,
             {coverage, acc, uniform(ctx_, f), uniform(ctx_, combine), uniform(ctx_, Coverage{})}, gx, gy);
}

bool ShapeMask::encodeRun(const std::vector<Mask>& masks, const Mapping& mapping, const gpu::Texture& source,
                          const gpu::Texture& destination, int width, int height) {
    int paths = 0;
    for (const Mask& mask : masks) {
        if (mask.kind != Kind::Path) continue;
        if (!planeRoute(mask)) return false;
        ++paths;
    }
    // The stacked planes of every path: coverage, blur rows and samples (the
    // samples' rows at the smallest step), room for as many paths as a run
    // has had, so that runs of fewer paths keep the textures.
    const auto limit = static_cast<std::int64_t>(gpu::Limits{}.maxTextureDimension2D);
    if (std::int64_t{height} * paths > limit) return false;
    if (std::int64_t{height} * std::max(stackedPaths_, paths) > limit) stackedPaths_ = 0;
    stackedPaths_ = std::max(stackedPaths_, paths);
    const int columns = (width - 1) / 2 + 4, sampleRows = (height - 1) / 2 + 4;
    const auto stacked = [&](int slot, int texels, int rowsEach) {
        return stackedPaths_ > 0 ? pool_.get(slot, maskPlaneTexels(texels), rowsEach * stackedPaths_)
                                 : pool_.get(slot, 1, 1);
    };
    const gpu::Texture planes = stacked(shape_mask::kMaskSlotPlanes, width, height);
    const gpu::Texture rows = stacked(shape_mask::kMaskSlotStackedRows, columns, height);
    const gpu::Texture samples = stacked(shape_mask::kMaskSlotStackedSamples, columns, sampleRows);
    runMasks_.clear();
    rowPasses_.clear();
    columnPasses_.clear();
    int path = 0;
    for (const Mask& mask : masks) {
        RunMask r;
        r.combine.mode = static_cast<std::int32_t>(mask.mode);
        r.combine.invert = mask.invert ? 1 : 0;
        r.combine.opacity = static_cast<float>(mask.opacity);
        if (mask.kind != Kind::Path) {
            r.source = 2;
            r.coverage = coverage(mask, mapping);
            runMasks_.push_back(r);
            continue;
        }
        const std::array<std::int32_t, 4> box =
            drawPlane(mask, static_cast<std::size_t>(path), mapping, planes, path * height, width, height);
        std::copy(box.begin(), box.end(), r.box);
        r.firstRow = path * height;
        // A coverage of 0 leaves the run's coverage (0 .. 1) as it is unless
        // the mask is inverted or intersects.
        float m0 = 0;
        if (r.combine.invert != 0) m0 = 1 - m0;
        m0 *= r.combine.opacity;
        r.keepsZero = m0 == 0 && mask.mode != Mode::Intersect ? 1 : 0;
        if (mask.feather >= kMinMaskTexels && box[0] < box[2]) {
            shape_mask::MaskReach reach = shape_mask::maskReach(mask.feather, box, width, height);
            reach.rows_.sourceRow = path * height;
            reach.rows_.outRow = path * height;
            reach.columns_.sourceRow = path * height;
            reach.columns_.outRow = path * sampleRows;
            rowPasses_.push_back(reach.rows_);
            columnPasses_.push_back(reach.columns_);
            r.step = reach.rows_.step;
            r.samplesW = reach.columns;
            r.samplesH = reach.rows;
            r.firstRow = path * sampleRows;
            std::copy(reach.fill, reach.fill + 4, r.box);
        }
        runMasks_.push_back(r);
        ++path;
    }
    // Each mask's passes get as many workgroups as the widest needs; the
    // rest of a mask's workgroups return at once.
    const auto passes = [&](std::vector<MaskPlanePass>& list, const gpu::Texture& from, const gpu::Texture& to) {
        if (list.empty()) return;
        std::uint32_t gx = 1, gy = 1;
        for (const MaskPlanePass& p : list) {
            gx = std::max(gx, groups16(static_cast<std::uint32_t>(std::max(p.out[2] - p.out[0], 0))));
            gy = std::max(gy, groups16(static_cast<std::uint32_t>(std::max(p.out[3] - p.out[1], 0))));
        }
        for (MaskPlanePass& p : list) p.groupRows = static_cast<std::int32_t>(gy);
        const std::size_t bytes = list.size() * sizeof(MaskPlanePass);
        dispatch(ctx_, *encoder_, planeBlur_, {from, to, Bind(storageBuffer(ctx_, list.data(), bytes), bytes)}, gx,
                 gy * static_cast<std::uint32_t>(list.size()));
    };
    passes(rowPasses_, planes, rows);
    passes(columnPasses_, rows, samples);
    RunParams run;
    run.count = static_cast<std::int32_t>(runMasks_.size());
    const Mode first = masks.front().mode;
    run.start = first == Mode::Subtract || first == Mode::Intersect ? 1.0f : 0.0f;
    run.width = width;
    run.height = height;
    const std::size_t bytes = runMasks_.size() * sizeof(RunMask);
    dispatchOver(run_,
                 {planes, samples, source, destination, Bind(storageBuffer(ctx_, runMasks_.data(), bytes), bytes),
                  uniform(ctx_, run)},
                 width, height);
    return true;
}

void ShapeMask::drawPath(const core::Path& path, const Mapping& mapping, const gpu::Texture& target) {
    const canvas::Path flat = shape_mask::maskFlatPath(path, mapping);
    canvas::Canvas c(canvas::pixmapOf(target));
    c.clear({0, 0, 0, 0});
    canvas::Paint white;
    white.color = {1, 1, 1, 1};
    white.antiAlias = true;
    c.drawPath(flat, white);
}

}  // namespace oxle::effects
