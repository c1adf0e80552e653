// Counts heap allocations of the film grain, halation and vignette kernels
// once warm, with their records and bind groups made once. The grain and the
// halation blur keep per-thread scratch that grows on a thread's first
// workgroups, so the frames run serially: every workgroup then runs on the
// one warmed thread.
#include <gtest/gtest.h>

#include <vector>

#include "base/parallel.h"
#include "effects/film_grain.h"
#include "effects/halation.h"
#include "effects/vignette.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

// Both kernels and work textures use this one size; 40 is not a multiple of 16 while 32 is.
constexpr int kFilmLookW = 40, kFilmLookH = 32;

// Red climbs to 2.5 x 6 / 7, about 2.14, so the kernels meet values above white. Alpha runs
// through 0, 0.5 and 1 along a row, so they meet transparent, half covered and opaque texels too.
gpu::Texture source() {
    return testing::filledTexture(kFilmLookW, kFilmLookH, [](int x, int y) {
        return Float4{2.5f * float(x % 7) / 7, float(x) / kFilmLookW, float(y) / kFilmLookH, float((x + y) % 3) / 2};
    });
}

TEST(FilmLookAllocations, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    const FilmGrain grain(ctx);
    const Halation halation(ctx);
    const Vignette vignette(ctx);
    core::SceneEffect e;
    e.layerSize = {kFilmLookW, kFilmLookH};
    const gpu::Texture src = source();
    const gpu::Texture a = gpu::createWorkTexture(ctx, kFilmLookW, kFilmLookH, "a");
    const gpu::Texture b = gpu::createWorkTexture(ctx, kFilmLookW, kFilmLookH, "b");
    const gpu::Texture out = gpu::createWorkTexture(ctx, kFilmLookW, kFilmLookH, "out");
    const FilmGrain::Params gp = FilmGrain::params(e, 1);
    const gpu::Buffer grainParams = uniformBuffer(ctx, &gp, sizeof gp);
    const Halation::Extract ex = Halation::extract(e);
    const gpu::Buffer extractParams = uniformBuffer(ctx, &ex, sizeof ex);
    // This record is filled by hand and not from a plan: three unequal sigmas, and a reach sr of
    // 9, three times the widest of them.
    Halation::Pass pass;
    pass.sigma[0] = 3;
    pass.sigma[1] = 2;
    pass.sigma[2] = 1.5f;
    pass.sr = 9;
    pass.horizontal = 1;
    const gpu::Buffer passParams = uniformBuffer(ctx, &pass, sizeof pass);
    const Halation::Params hp = Halation::params(e, Halation::plan(e, 1, kFilmLookW, kFilmLookH));
    const gpu::Buffer compParams = uniformBuffer(ctx, &hp, sizeof hp);
    const Vignette::Params vp = Vignette::params(e, 1, kFilmLookW, kFilmLookH);
    const gpu::Buffer vignetteParams = uniformBuffer(ctx, &vp, sizeof vp);
    // Only allocations are counted and no texel is compared, so two textures serve for all the
    // halation steps: a and b fill the composite's five inputs between the source and the output.
    const std::vector<testing::KernelStep> steps = {
        {"film-grain", {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, grainParams)}},
        {"halation-extract", {gpu::textureEntry(0, src), gpu::textureEntry(1, a), gpu::bufferEntry(2, extractParams)}},
        {"halation-down", {gpu::textureEntry(0, a), gpu::textureEntry(1, b)}},
        {"halation-blur", {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, passParams)}},
        {"halation-comp",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, a), gpu::textureEntry(2, b), gpu::textureEntry(3, b),
          gpu::textureEntry(4, a), gpu::textureEntry(5, b), gpu::textureEntry(6, out),
          gpu::bufferEntry(7, compParams)}},
        {"vignette", {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, vignetteParams)}},
    };
    // Has to live until warmAllocations returns, so it is a named object declared before the call;
    // an unnamed temporary would end at its own semicolon and the count would run in parallel.
    const base::SerialScope serial;
    EXPECT_EQ(testing::warmAllocations(steps, kFilmLookW, kFilmLookH), 0);
}

}  // namespace
}  // namespace oxle::effects
