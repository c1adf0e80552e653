// The colour grade baked into a table, as colour tools apply a grade: the
// grade of every point of a 65-point lattice over straight display colours
// (from Grade::gradeTexel, the per-pixel reference), read back by trilinear
// lookup. A table is baked when a grade's settings (its uniform block, which
// holds the input profile) are new, and kept for the next frames.
//
// A lookup blurs what the grade does inside one lattice cell where the grade
// bends sharply: a channel crossing the clip to black (the 2.4 power makes
// the step steep) or the output transform's gamut hull turning at a cusp.
// The bake marks those cells, and colours in them, colours outside the
// cube that a camera curve reads (below 0, above 1, NaN) go through the
// per-pixel grade instead. Over the display cube the table's colours then
// differ from the per-pixel grade's by a tenth of an 8-bit code on average
// and 99 % of them by about one code at most (kGradeTableTolerance); the
// rest lie where the grade bends inside a cell more than the marks can see
// and differ by a few codes, rarely more than ten. grade_table_test.cpp
// checks this on several grades.
//
// Thread rule: belongs to one Grade instance, used on its renderer's thread;
// the kernels run on the compute device's workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/grade.h"
#include "effects/toolkit.h"
#include "gpu/context.h"
#include "gpu/device.h"

namespace oxle::effects {

// Lattice points per axis, and cells per axis.
constexpr int kGradeTablePoints = 65;
constexpr int kGradeTableCells = kGradeTablePoints - 1;
// The error allowed to a cell's lookup as its lattice's second differences
// estimate it, in display values (four 8-bit codes), before its colours are
// graded per pixel.
constexpr float kGradeTableReach = 4.0f / 255;
// What the table is held to: 99 % of the display cube within one 8-bit code
// of the per-pixel grade; and the most a cell whose light crosses black may
// stray at its centre before it is graded per pixel.
constexpr float kGradeTableTolerance = 1.0f / 255;
// Tables kept per effect instance, one per grade seen lately.
constexpr std::size_t kGradeTablesKept = 4;

class GradeTables {
public:
    // Keeps at most `kept` tables (at least one).
    explicit GradeTables(gpu::Context& context, std::size_t kept = kGradeTablesKept);

    // Records the grade of source into destination through the table of
    // these settings, baking it first when it is not kept. A table is worth
    // baking when the picture has at least as many texels as the lattice has
    // points, or when the same settings came the frame before; otherwise
    // nothing is recorded and false comes back (the caller grades per
    // pixel). `aces` is the bound ACES table.
    bool encode(gpu::CommandEncoder& encoder, const Grade::Params& p, const Bind& aces, const gpu::Texture& source,
                const gpu::Texture& destination);
    // Frees the tables last used before `cutoff` (nowSeconds' clock).
    void releaseUnusedSince(double cutoff);
    std::size_t kept() const { return tables_.size(); }

private:
    struct Table {
        Grade::Params key;
        gpu::Buffer lattice;  // kGradeTablePoints^3 vec4f: graded colour, w the points' dark-channel bits
        gpu::Buffer strays;   // one bit per cell: graded per pixel
        double lastUse = 0;
    };
    Table* find(const Grade::Params& p);
    Table& bake(gpu::CommandEncoder& encoder, const Grade::Params& p, const Bind& aces);

    gpu::Context& ctx_;
    gpu::ComputeKernel bakeKernel_;
    gpu::ComputeKernel straysKernel_;
    gpu::ComputeKernel lookupKernel_;
    std::size_t keep_;
    std::vector<Table> tables_;
    Grade::Params lastPerPixel_;
    bool hasLastPerPixel_ = false;
};

}  // namespace oxle::effects
