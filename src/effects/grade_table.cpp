#include "effects/grade_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/display_convert.h"
#include "effects/grade_kernel.h"
#include "effects/kernels/lanes.h"
#include "effects/texture_pool.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr int kTableN = kGradeTablePoints;
constexpr int kTableCellsPerAxis = kGradeTableCells;
constexpr std::int64_t kTableLatticePoints = std::int64_t{kTableN} * kTableN * kTableN;
constexpr std::size_t kTableLatticeBytes = sizeof(Float4) * static_cast<std::size_t>(kTableLatticePoints);
// One bit per cell, a row of cells in two words.
constexpr int kTableStrayWords = kTableCellsPerAxis / 32;
constexpr std::size_t kTableStrayBytes =
    sizeof(std::uint32_t) * kTableStrayWords * kTableCellsPerAxis * kTableCellsPerAxis;
static_assert(kTableCellsPerAxis % 32 == 0);

constexpr KernelSignature kTableBakeKernel{
    "grade-table-bake",
    {kTableN, 1, 1},
    "0 lattice: storage array<vec4f, read_write>, 1 P: uniform Params, 2 A: storage array<f32, read>"};
constexpr KernelSignature kTableStraysKernel{
    "grade-table-strays",
    {kTableCellsPerAxis, 1, 1},
    "0 lattice: storage array<vec4f, read>, 1 strays: storage array<u32, read_write>, 2 P: uniform Params, "
    "3 A: storage array<f32, read>"};
constexpr KernelSignature kTableLookupKernel{
    "grade-table-lookup",
    {16, 16, 1},
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params, "
    "3 A: storage array<f32, read>, 4 lattice: storage array<vec4f, read>, 5 strays: storage array<u32, read>"};

// Workgroup (0, g + 65 b) grades the row of lattice points at green g and
// blue b, one invocation a red level: the graded colour and, in w, a bit per
// channel whose light is at or below black (1 red, 2 green, 4 blue).
void runTableBake(const gpu::Workgroup& wg) {
    auto* lattice = wg.buffer<Float4>(0);
    const auto& p = *wg.buffer<const Grade::Params>(1);
    const float* A = wg.buffer<const float>(2);
    const auto row = static_cast<int>(wg.id.y);
    if (row >= kTableN * kTableN) return;
    const int g = row % kTableN, b = row / kTableN;
    constexpr float kTableStep = 1.0f / float(kTableN - 1);
    for (int r = 0; r < kTableN; ++r) {
        const Float4 px{float(r) * kTableStep, float(g) * kTableStep, float(b) * kTableStep, 1};
        const gradefx::Vec3 light = Grade::displayLight(p, A, px);
        float dark = 0;
        for (int c = 0; c < 3; ++c)
            if (!(light[static_cast<std::size_t>(c)] > 0.0f)) dark += float(1 << c);
        lattice[r + kTableN * row] = {Grade::shownValue(p, light[0]), Grade::shownValue(p, light[1]),
                                      Grade::shownValue(p, light[2]), dark};
    }
}

// The lookup's error along one lattice edge, estimated from the second
// differences d0 and d1 at its two ends: a kink of size s at fraction t of
// the edge gives d0 = s (1 - t) and d1 = s t and an error of s t (1 - t),
// which is d0 d1 / (d0 + d1); a kink beyond the edge shows at one end only.
// (A smooth bend shows at both ends as well and is overrated four times.)
Lanes tableEdgeReach(Lanes d0, Lanes d1) {
    Lanes out;
    for (int c = 0; c < 4; ++c) {
        const float a = std::fabs(d0[c]), b = std::fabs(d1[c]);
        out[c] = d0[c] * d1[c] > 0.0f ? a * b / (a + b) : std::min(a, b);
    }
    return out;
}

// Whether a cell's lookup strays beyond kGradeTableReach along an edge, or
// a channel's light crosses black inside it and the lookup at the cell's
// centre is off by more than kGradeTableTolerance.
bool tableCellStrays(const Float4* lattice, const Grade::Params& p, const float* A, int r, int g, int b) {
    const int at[3] = {r, g, b};
    constexpr int kTableStep[3] = {1, kTableN, kTableN * kTableN};
    const int base = r + kTableN * (g + kTableN * b);
    int darkAll = 7, darkAny = 0;
    float worst = 0;
    Lanes centre{};
    for (int corner = 0; corner < 8; ++corner) {
        int index = base;
        for (int a = 0; a < 3; ++a)
            if (corner & (1 << a)) index += kTableStep[a];
        const int dark = static_cast<int>(lattice[index].w);
        centre += lanes(lattice[index]) * 0.125f;
        darkAll &= dark;
        darkAny |= dark;
        // The edges from this corner along the axes where it is the cell's
        // lower end.
        for (int a = 0; a < 3; ++a) {
            if (corner & (1 << a)) continue;
            const int s = kTableStep[a];
            const Lanes p0 = lanes(lattice[index]), p1 = lanes(lattice[index + s]);
            const bool before = at[a] > 0, after = at[a] + 2 < kTableN;
            const Lanes d0 = before ? lanes(lattice[index - s]) - p0 * 2.0f + p1 : Lanes{};
            const Lanes d1 = after ? p0 - p1 * 2.0f + lanes(lattice[index + 2 * s]) : Lanes{};
            Lanes reach;
            if (before && after) {
                reach = tableEdgeReach(d0, d1);
            } else {
                const Lanes d = before ? d0 : d1;
                for (int c = 0; c < 4; ++c) reach[c] = std::fabs(d[c]);
            }
            worst = std::max({worst, reach[0], reach[1], reach[2]});
        }
    }
    if (!(worst <= kGradeTableReach)) return true;
    if (darkAll == darkAny) return false;
    constexpr float kHalf = 0.5f / float(kTableCellsPerAxis);
    const Float4 want = Grade::gradeTexel(p, A,
                                          {float(r) / kTableCellsPerAxis + kHalf, float(g) / kTableCellsPerAxis + kHalf,
                                           float(b) / kTableCellsPerAxis + kHalf, 1});
    return !(std::max({std::fabs(centre[0] - want.x), std::fabs(centre[1] - want.y), std::fabs(centre[2] - want.z)}) <=
             kGradeTableTolerance);
}

// Workgroup (0, g + 64 b) marks the row of cells at green g and blue b.
void runTableStrays(const gpu::Workgroup& wg) {
    const auto* lattice = wg.buffer<const Float4>(0);
    auto* strays = wg.buffer<std::uint32_t>(1);
    const auto& p = *wg.buffer<const Grade::Params>(2);
    const float* A = wg.buffer<const float>(3);
    const auto row = static_cast<int>(wg.id.y);
    if (row >= kTableCellsPerAxis * kTableCellsPerAxis) return;
    const int g = row % kTableCellsPerAxis, b = row / kTableCellsPerAxis;
    for (int w = 0; w < kTableStrayWords; ++w) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 32; ++i)
            if (tableCellStrays(lattice, p, A, 32 * w + i, g, b)) bits |= std::uint32_t{1} << i;
        strays[kTableStrayWords * row + w] = bits;
    }
}

// One straight display colour (in place, alpha kept) through the table, or
// through the per-pixel grade where the table cannot answer.
struct TableLookup {
    const Grade::Params& p;
    const float* A;
    const Float4* lattice;
    const std::uint32_t* strays;

    void operator()(float* c) const {
        // A camera curve reads values outside the cube, which the table
        // does not hold; Rec.709 input is clamped to it first (NaN to 0).
        const bool inside = p.curve == 0 || (c[0] >= 0.0f && c[0] <= 1.0f && c[1] >= 0.0f && c[1] <= 1.0f &&
                                             c[2] >= 0.0f && c[2] <= 1.0f);
        int at[3];
        float f[3];
        for (int k = 0; k < 3; ++k) {
            const float v = (c[k] > 0.0f ? std::min(c[k], 1.0f) : 0.0f) * float(kTableCellsPerAxis);
            at[k] = std::min(static_cast<int>(v), kTableCellsPerAxis - 1);
            f[k] = v - float(at[k]);
        }
        const int row = at[1] + kTableCellsPerAxis * at[2];
        const bool stray = (strays[kTableStrayWords * row + at[0] / 32] >> (at[0] % 32)) & 1;
        if (!inside || stray) {
            const Float4 out = Grade::gradeTexel(p, A, {c[0], c[1], c[2], c[3]});
            c[0] = out.x;
            c[1] = out.y;
            c[2] = out.z;
            return;
        }
        const Float4* q = lattice + at[0] + kTableN * (at[1] + kTableN * at[2]);
        constexpr std::ptrdiff_t dg = kTableN, db = std::ptrdiff_t{kTableN} * kTableN;
        const auto alongRed = [&](std::ptrdiff_t i) {
            const Lanes a = lanes(q[i]), b = lanes(q[i + 1]);
            return a + (b - a) * f[0];
        };
        const auto mix = [](Lanes a, Lanes b, float t) { return a + (b - a) * t; };
        const Lanes out = mix(mix(alongRed(0), alongRed(dg), f[1]), mix(alongRed(db), alongRed(db + dg), f[1]), f[2]);
        c[0] = out[0];
        c[1] = out[1];
        c[2] = out[2];
    }
};

// The lookup on work texels: each row of a run of workgroups in pieces, to
// straight display values, through the table and back to premultiplied
// linear light by the display conversion's row code (as the per-pixel
// grade's passes convert, so that colours graded per pixel come out the
// same).
constexpr std::int64_t kTableGroup = 16;
constexpr int kTablePiece = 256;

void runTableLookupRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const gpu::Texture& src = base.texture(0);
    const gpu::Texture& dst = base.texture(1);
    const TableLookup lookup{*base.buffer<const Grade::Params>(2), base.buffer<const float>(3),
                             base.buffer<const Float4>(4), base.buffer<const std::uint32_t>(5)};
    const std::int64_t perRow = base.count.x;
    const std::int64_t w = std::min(src.width(), dst.width()), h = std::min(src.height(), dst.height());
    float line[kTablePiece * 4];
    for (std::int64_t i = first; i < last;) {
        const std::int64_t gy = i / perRow, gx = i % perRow;
        const std::int64_t end = std::min(last, (gy + 1) * perRow);
        const std::int64_t xs = gx * kTableGroup, xe = std::min(w, (end - gy * perRow) * kTableGroup);
        for (std::int64_t y = gy * kTableGroup; y < std::min(h, (gy + 1) * kTableGroup); ++y) {
            const auto row = static_cast<std::uint32_t>(y);
            for (std::int64_t x0 = xs; x0 < xe; x0 += kTablePiece) {
                const int count = static_cast<int>(std::min<std::int64_t>(kTablePiece, xe - x0));
                convertRun(Display::LinearToDisplayStraight, src.row<const float>(row) + x0 * 4, line, count);
                for (int k = 0; k < count; ++k) lookup(line + 4 * k);
                convertRun(Display::DisplayStraightToLinear, line, dst.row<float>(row) + x0 * 4, count);
            }
        }
        i = end;
    }
}

void runTableLookup(const gpu::Workgroup& wg) {
    const std::int64_t index = wg.id.x + std::int64_t{wg.count.x} * (wg.id.y + std::int64_t{wg.count.y} * wg.id.z);
    runTableLookupRange(wg, index, index + 1);
}

bool sameGrade(const Grade::Params& a, const Grade::Params& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

GradeTables::GradeTables(gpu::Context& context, std::size_t kept)
    : ctx_(context),
      bakeKernel_(kernel(context, kTableBakeKernel, runTableBake)),
      straysKernel_(kernel(context, kTableStraysKernel, runTableStrays)),
      lookupKernel_(kernel(context, kTableLookupKernel, runTableLookup, runTableLookupRange)),
      keep_(std::max<std::size_t>(kept, 1)) {}

GradeTables::Table* GradeTables::find(const Grade::Params& p) {
    for (Table& t : tables_)
        if (sameGrade(t.key, p)) return &t;
    return nullptr;
}

GradeTables::Table& GradeTables::bake(gpu::CommandEncoder& encoder, const Grade::Params& p, const Bind& aces) {
    Table* t = nullptr;
    if (tables_.size() < keep_) {
        t = &tables_.emplace_back();
        t->lattice = storageBuffer(ctx_, nullptr, kTableLatticeBytes);
        t->strays = storageBuffer(ctx_, nullptr, kTableStrayBytes);
    } else {
        t = &*std::min_element(tables_.begin(), tables_.end(),
                               [](const Table& a, const Table& b) { return a.lastUse < b.lastUse; });
    }
    t->key = p;
    const Bind settings = uniform(ctx_, p);
    dispatch(ctx_, encoder, bakeKernel_, {Bind(t->lattice, kTableLatticeBytes), settings, aces}, 1, kTableN * kTableN);
    dispatch(ctx_, encoder, straysKernel_,
             {Bind(t->lattice, kTableLatticeBytes), Bind(t->strays, kTableStrayBytes), settings, aces}, 1,
             kTableCellsPerAxis * kTableCellsPerAxis);
    return *t;
}

bool GradeTables::encode(gpu::CommandEncoder& encoder, const Grade::Params& p, const Bind& aces,
                         const gpu::Texture& source, const gpu::Texture& destination) {
    Table* t = find(p);
    if (!t) {
        const std::int64_t texels = std::int64_t{source.width()} * source.height();
        const bool again = hasLastPerPixel_ && sameGrade(lastPerPixel_, p);
        if (texels < kTableLatticePoints && !again) {
            lastPerPixel_ = p;
            hasLastPerPixel_ = true;
            return false;
        }
        t = &bake(encoder, p, aces);
    }
    t->lastUse = nowSeconds();
    dispatch(ctx_, encoder, lookupKernel_,
             {source, destination, uniform(ctx_, p), aces, Bind(t->lattice, kTableLatticeBytes),
              Bind(t->strays, kTableStrayBytes)},
             groups16(destination.width()), groups16(destination.height()));
    return true;
}

void GradeTables::releaseUnusedSince(double cutoff) {
    std::erase_if(tables_, [cutoff](const Table& t) { return t.lastUse < cutoff; });
}

}  // namespace oxle::effects
