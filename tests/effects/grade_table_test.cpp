// The grade's tables: their pictures against the per-pixel grade over the
// display cube, the colours they hand back to the per-pixel grade, and when
// tables are baked, kept and freed.
#include "effects/grade_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "color/aces2.h"
#include "base/parallel.h"
#include "effects/display_convert.h"
#include "effects/effects_fixture.h"
#include "effects/texture_pool.h"

namespace oxle::effects {
namespace {

using core::Value;
using gpu::Float4;
using testing::testContext;
using Settings = std::vector<std::pair<std::string, Value>>;

const std::vector<float>& acesTable() {
    static const std::vector<float> t = color::aces2::gpuTable();
    return t;
}

Grade::Params gradeOf(const Settings& settings) {
    core::SceneEffect e;
    e.effect = std::string(kGradeId);
    e.params = settings;
    return Grade::params(e);
}

// The per-pixel grade of a premultiplied linear texel, as the effect grades
// without a table.
Float4 perPixel(const Grade::Params& p, Float4 c) {
    const auto linear = static_cast<std::int32_t>(Display::DisplayStraightToLinear);
    const auto shown = static_cast<std::int32_t>(Display::LinearToDisplayStraight);
    return convertTexel(linear, Grade::gradeTexel(p, acesTable().data(), convertTexel(shown, c)));
}

// Grades the source through the tables and reads the picture back; false
// when the tables would not take it.
struct TableRun {
    explicit TableRun(std::size_t kept = kGradeTablesKept) : tables(testContext(), kept) {}
    GradeTables tables;
    gpu::Buffer aces = storageBuffer(testContext(), acesTable().data(), acesTable().size() * sizeof(float));

    bool grade(const Grade::Params& p, const gpu::Texture& source, testing::Texels* out) {
        gpu::Context& ctx = testContext();
        const gpu::Texture dst = gpu::createWorkTexture(ctx, source.width(), source.height(), "out");
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        const bool taken = tables.encode(enc, p, Bind(aces, acesTable().size() * sizeof(float)), source, dst);
        ctx.queue().submit(enc.finish());
        if (out) *out = testing::readTexels(dst);
        return taken;
    }
};

// Display colours of a 32-level grid across the cube, off the lattice, as
// opaque premultiplied linear texels.
constexpr int kLevels = 32;
Float4 cubeTexel(int x, int y) {
    const int i = x + kLevels * y;
    const auto level = [](int k) { return (float(k) + 0.37f) / kLevels; };
    const Float4 shown{level(i % kLevels), level(i / kLevels % kLevels), level(i / kLevels / kLevels), 1};
    return convertTexel(static_cast<std::int32_t>(Display::DisplayStraightToLinear), shown);
}

// Over the display cube the table stays close to the per-pixel grade: the
// mean within a tenth of an 8-bit code, 99 % of the channel values within
// one code and none of these colours further than four (where the grade
// bends inside a cell more than the bake can see).
TEST(GradeTable, StaysWithinItsToleranceOverTheDisplayCube) {
    const struct {
        const char* label;
        Settings settings;
    } grades[] = {
        {"neutral", {}},
        {"exposure, lift, saturation and contrast",
         {{"grade.exposure", Value{0.3}},
          {"grade.liftM", Value{0.05}},
          {"grade.saturation", Value{1.15}},
          {"grade.contrast", Value{1.1}}}},
        {"S-Log3 through Classic, warm",
         {{"grade.input", Value{std::string("slog3-sgamut3")}},
          {"grade.toneMapping", Value{std::int64_t{1}}},
          {"grade.temperature", Value{40.0}},
          {"grade.saturation", Value{1.2}}}},
        {"hue turn, warp and soft points",
         {{"grade.saturation", Value{1.6}},
          {"grade.hue", Value{30.0}},
          {"grade.warpH7", Value{25.0}},
          {"grade.blackPoint", Value{0.05}},
          {"grade.whitePoint", Value{0.9}}}},
    };
    const gpu::Texture source = testing::filledTexture(kLevels * kLevels, kLevels, cubeTexel);
    for (const auto& g : grades) {
        SCOPED_TRACE(g.label);
        const Grade::Params p = gradeOf(g.settings);
        TableRun run;
        testing::Texels table;
        // The picture is smaller than the lattice: new settings are left to
        // the per-pixel grade, the same settings again go through a table.
        EXPECT_FALSE(run.grade(p, source, nullptr));
        ASSERT_TRUE(run.grade(p, source, &table));
        const auto shown = static_cast<std::int32_t>(Display::LinearToDisplayStraight);
        std::vector<float> errors(std::size_t{3} * kLevels * kLevels * kLevels);
        base::parallelFor({0, kLevels}, 1, [&](base::IndexRange rows) {
            for (std::int64_t y = rows.begin; y < rows.end; ++y)
                for (int x = 0; x < kLevels * kLevels; ++x) {
                    const Float4 a = convertTexel(shown, table.at(x, int(y)));
                    const Float4 b = convertTexel(shown, perPixel(p, cubeTexel(x, int(y))));
                    float* e = &errors[std::size_t{3} * (std::size_t(y) * kLevels * kLevels + std::size_t(x))];
                    e[0] = std::fabs(a.x - b.x);
                    e[1] = std::fabs(a.y - b.y);
                    e[2] = std::fabs(a.z - b.z);
                }
        });
        for (const Float4& t : table.px) EXPECT_EQ(t.w, 1.0f);
        double sum = 0;
        for (const float e : errors) sum += e;
        std::sort(errors.begin(), errors.end());
        EXPECT_LT(sum / double(errors.size()) * 255, 0.1);
        EXPECT_LT(errors[errors.size() * 99 / 100] * 255, 1.0f);
        EXPECT_LT(errors.back() * 255, 4.0f);
    }
}

// What a table does not hold comes from the per-pixel grade, the same to the
// bit: camera-curve values outside the cube (a picture brighter than white)
// and NaN; transparent texels stay transparent and alpha passes (the last
// texel, inside the cube).
TEST(GradeTable, HandsWhatItCannotHoldToThePerPixelGrade) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Float4 texels[] = {{2.5f, 0.4f, 0.1f, 1}, {0.3f, 7, 0.2f, 1}, {1.2f, 1.5f, 3, 1},
                             {nan, 0.5f, 0.5f, 1},  {0, 0, 0, 0},       {0.2f, 0.1f, 0.05f, 0.5f}};
    constexpr int kW = 700, kH = 400;  // more texels than the lattice has points: baked at once
    static_assert(std::int64_t{kW} * kH >= std::int64_t{kGradeTablePoints} * kGradeTablePoints * kGradeTablePoints);
    const auto texel = [&](int x, int y) {
        return x < int(std::size(texels)) && y == 0 ? texels[x] : Float4{0.3f, 0.3f, 0.3f, 1};
    };
    const gpu::Texture source = testing::filledTexture(kW, kH, texel);
    const Grade::Params p = gradeOf({{"grade.input", Value{std::string("slog3-sgamut3")}},
                                     {"grade.exposure", Value{-1.0}},
                                     {"grade.saturation", Value{1.2}}});
    TableRun run;
    testing::Texels out;
    ASSERT_TRUE(run.grade(p, source, &out));
    for (int x = 0; x < 5; ++x) {
        SCOPED_TRACE(x);
        const Float4 want = perPixel(p, texels[x]);
        const Float4 got = out.at(x, 0);
        for (const auto& [a, b] : {std::pair{got.x, want.x}, {got.y, want.y}, {got.z, want.z}, {got.w, want.w}}) {
            if (std::isnan(b)) EXPECT_TRUE(std::isnan(a));
            else EXPECT_EQ(a, b);
        }
    }
    testing::expectNear(out.at(4, 0), {0, 0, 0, 0}, 0);
    EXPECT_EQ(out.at(5, 0).w, 0.5f);
}

// Each grade seen lately keeps its table: settings that come back find it
// (the same picture), the table used longest ago gives way to a new one,
// and tables idle for long are freed.
TEST(GradeTable, KeepsTheTablesOfTheGradesSeenLately) {
    const gpu::Texture small = testing::filledTexture(16, 16, [](int x, int y) {
        return Float4{float(x) / 16, float(y) / 16, 0.4f, 1};
    });
    const auto exposure = [](double stops) { return gradeOf({{"grade.exposure", Value{stops}}}); };
    TableRun run(2);
    testing::Texels bright, dark, again;
    EXPECT_FALSE(run.grade(exposure(1), small, nullptr));
    EXPECT_TRUE(run.grade(exposure(1), small, &bright));
    EXPECT_FALSE(run.grade(exposure(-1), small, nullptr));
    EXPECT_TRUE(run.grade(exposure(-1), small, &dark));
    EXPECT_EQ(run.tables.kept(), 2u);
    EXPECT_LT(dark.at(8, 8).x, bright.at(8, 8).x);
    // Exposure 1 is used again, so exposure -1's table gives way to a third.
    EXPECT_TRUE(run.grade(exposure(1), small, nullptr));
    EXPECT_FALSE(run.grade(exposure(0), small, nullptr));
    EXPECT_TRUE(run.grade(exposure(0), small, nullptr));
    EXPECT_EQ(run.tables.kept(), 2u);
    EXPECT_TRUE(run.grade(exposure(1), small, &again));
    EXPECT_FALSE(run.grade(exposure(-1), small, nullptr));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) testing::expectNear(again.at(x, y), bright.at(x, y), 0);

    run.tables.releaseUnusedSince(nowSeconds() + 1);
    EXPECT_EQ(run.tables.kept(), 0u);
    EXPECT_FALSE(run.grade(exposure(1), small, nullptr));
}

}  // namespace
}  // namespace oxle::effects
