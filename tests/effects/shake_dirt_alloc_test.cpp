// Counts heap allocations of the shake, dirt and brightness/contrast kernels
// once warm, with their records and bind groups made once, on the pool's
// threads.
#include <gtest/gtest.h>

#include <vector>

#include "effects/brightness_contrast.h"
#include "effects/dirt.h"
#include "effects/shake.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

// Shared by the layer size, both textures and the run size, so the kernels cover the whole
// picture.
constexpr int kShakeDirtW = 96, kShakeDirtH = 64;

TEST(ShakeDirtAllocations, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    // The three objects are not used by name later; the steps pick the kernels by their string
    // names.
    const Shake shake(ctx);
    const Dirt dirt(ctx);
    const BrightnessContrast grade(ctx);
    core::SceneEffect e;
    e.layerSize = {kShakeDirtW, kShakeDirtH};
    e.layerTime = 0.3;
    e.frameRate = 30;
    // 256 is the highest tap count Shake::params gives, so the shake runs at its heaviest. Amount
    // and contrast are set to nonzero values.
    e.params = {{"shake.quality", 256.0}, {"dirt.amount", 1.0}, {"bc.contrast", 0.4}};
    const gpu::Texture src = testing::filledTexture(kShakeDirtW, kShakeDirtH, [](int x, int y) {
        // Alpha steps through 0, 0.5 and 1 along each row, so the kernels meet transparent, half
        // and opaque texels.
        return Float4{float(x % 5) / 5, float(x) / kShakeDirtW, float(y) / kShakeDirtH, float((x + y) % 3) / 2};
    });
    const gpu::Texture out = gpu::createWorkTexture(ctx, kShakeDirtW, kShakeDirtH, "out");
    // Parameters and buffers are made once, ahead of the counted runs. Dirt also takes the picture
    // size, the others do not.
    const Shake::Params sp = Shake::params(e, 1);
    const gpu::Buffer shakeParams = uniformBuffer(ctx, &sp, sizeof sp);
    const Dirt::Params dp = Dirt::params(e, 1, kShakeDirtW, kShakeDirtH);
    const gpu::Buffer dirtParams = uniformBuffer(ctx, &dp, sizeof dp);
    const BrightnessContrast::Params bp = BrightnessContrast::params(e);
    const gpu::Buffer gradeParams = uniformBuffer(ctx, &bp, sizeof bp);
    // The kernels share source and output and take their uniform at binding 2. Each overwrites the
    // output, whose content is not examined.
    const std::vector<testing::KernelStep> steps = {
        {"shake", {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, shakeParams)}},
        {"dirt", {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, dirtParams)}},
        {"brightness-contrast",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, gradeParams)}},
    };
    // One total for the three kernels: a single allocation in any of them fails the test.
    EXPECT_EQ(testing::warmAllocations(steps, kShakeDirtW, kShakeDirtH), 0);
}

}  // namespace
}  // namespace oxle::effects
