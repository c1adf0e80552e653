/*
 * Checks how a Context is created, what it reports about its device and surface, and how it reads
 * textures back to the CPU. The tests get their working contexts from makeContext, which turns a
 * failed creation into a test failure carrying the error text. Environment variables, the shader
 * cache folder and the kernel registry belong to the process and not to one context, so the tests
 * that change the first two clear them again. The throttling tests drive several threads through
 * atomics, and there the order of release and join matters.
 */
#include "gpu/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>

#include "gpu/kernel.h"
#include "gpu/textures.h"

namespace oxle::gpu {
namespace {

// Uses EXPECT because a fatal ASSERT returns without a value and so does not compile in a function
// that returns one. A caller that must not go on with a null context has to assert on the result
// itself.
std::unique_ptr<Context> makeContext(const SurfaceSource* source = nullptr) {
    std::string error;
    auto c = Context::create(source, &error);
    EXPECT_TRUE(c) << error;
    return c;
}

TEST(GpuContext, WithoutSurfaceReportsThisDevice) {
    auto c = makeContext();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->surface(), nullptr);
    EXPECT_EQ(c->surfaceFormat(), TextureFormat::BGRA8Unorm);
    EXPECT_FALSE(c->mailboxSupported());
    EXPECT_FALSE(c->memoryPressure());
    EXPECT_EQ(c->backendName(), "other");
    EXPECT_EQ(c->adapterName(), "CPU compute device");
    // Vector equality makes the order and the number of the feature names part of the check.
    EXPECT_EQ(c->features(),
              (std::vector<std::string>{"ImplicitDeviceSynchronization", "Float32Blendable", "Float32Filterable"}));
    EXPECT_EQ(c->device().limits().maxComputeInvocationsPerWorkgroup, 1024u);
}

TEST(GpuContext, ASurfaceTakesItsFormatAndPresentModeFromThePresenter) {
    struct Case {
        std::vector<PixelOrder> orders;
        bool mailbox;
        TextureFormat format;
    };
    // The second row lists RGBA first and still expects BGRA, so the choice is a preference for
    // BGRA and not the first order offered.
    const Case cases[] = {{{PixelOrder::BGRA}, false, TextureFormat::BGRA8Unorm},
                          {{PixelOrder::RGBA, PixelOrder::BGRA}, true, TextureFormat::BGRA8Unorm},
                          {{PixelOrder::RGBA}, false, TextureFormat::RGBA8Unorm}};
    for (const Case& k : cases) {
        HeadlessPresenter presenter;
        presenter.orders = k.orders;
        presenter.mailbox = k.mailbox;
        // The source holds only a pointer to the presenter. The presenter is declared before the
        // context, so it is destroyed after it.
        const SurfaceSource source{&presenter};
        auto c = makeContext(&source);
        ASSERT_TRUE(c);
        EXPECT_NE(c->surface(), nullptr);
        EXPECT_EQ(c->surfaceFormat(), k.format);
        EXPECT_EQ(c->mailboxSupported(), k.mailbox);
    }
    // Both failures return null and fill in the error, with a different text for a presenter
    // without formats than for a missing presenter.
    HeadlessPresenter none;
    none.orders.clear();
    const SurfaceSource noFormats{&none};
    std::string error;
    EXPECT_EQ(Context::create(&noFormats, &error), nullptr);
    EXPECT_EQ(error, "The window surface reports no formats");
    const SurfaceSource noPresenter{};
    EXPECT_EQ(Context::create(&noPresenter, &error), nullptr);
    EXPECT_EQ(error, "Could not create a GPU surface for the window");
}

TEST(GpuContext, ToggleListsSkipEmptyItems) {
    EXPECT_EQ(parseToggleList(",a,,b,"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(parseToggleList("").empty());
    ::setenv("OXLE_DAWN_ENABLE", ",a,,b,", 1);
    ::setenv("OXLE_DAWN_DISABLE", "c", 1);
    // The toggles are picked up during creation, so the variables need to be set only around this
    // call. They are unset before the assertion below, which can leave the test early and would
    // otherwise pass them on to later tests.
    auto c = makeContext();
    ::unsetenv("OXLE_DAWN_ENABLE");
    ::unsetenv("OXLE_DAWN_DISABLE");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->enabledToggles(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c->disabledToggles(), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(c->instanceToggles().empty());
}

TEST(GpuContext, ShaderCacheFollowsTheFolderAndTheSwitch) {
    const std::string folder = testing::TempDir() + "gpu_context_shader_cache";
    struct Case {
        const char* folder;
        const char* variable;  // null: unset
        bool cache;
    };
    // Both values that start with "0" turn the cache off, even "0ff", while "1" and "no" leave it
    // on. An unset variable also leaves it on, so the folder then decides.
    const Case cases[] = {{"", nullptr, false},  {"set", nullptr, true}, {"set", "0", false},
                          {"set", "0ff", false}, {"set", "1", true},     {"set", "no", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.variable ? k.variable : "(unset)");
        // The folder column is tested only for being empty; "set" stands for the real temporary
        // folder. The setting is static, so it must be made before the context is created.
        Context::setShaderCacheDir(std::string(k.folder).empty() ? "" : folder);
        if (k.variable) {
            ::setenv("OXLE_SHADER_CACHE", k.variable, 1);
        } else {
            ::unsetenv("OXLE_SHADER_CACHE");
        }
        auto c = makeContext();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->shaderCache() != nullptr, k.cache);
        if (k.cache) { EXPECT_EQ(c->shaderCache()->dir, folder); }
    }
    ::unsetenv("OXLE_SHADER_CACHE");
    // The static folder would outlast this test and reach the contexts of later ones.
    Context::setShaderCacheDir("");
    std::filesystem::remove_all(folder);
}

TEST(GpuContext, DestroyingTheDevicePrintsNothingButErrorsArePrinted) {
    testing::internal::CaptureStderr();
    {
        // The inner scope destroys the context while stderr is still captured, so whatever its
        // destruction prints ends up in the checked text.
        auto c = makeContext();
        createTexture(*c, 1, 1, TextureFormat::Undefined, 31, "bad");
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so this tests for a prefix: the output
    // has to begin with the error from the undefined texture format.
    EXPECT_EQ(printed.rfind("WebGPU error: ", 0), 0u) << printed;
    EXPECT_EQ(printed.find("lost"), std::string::npos) << printed;
}

TEST(GpuContext, ThrottleBelongsToTheThreadAndItsContext) {
    auto a = makeContext(), b = makeContext();
    // The setting lives in the scope that is active on the calling thread. With none open there is
    // nothing to change.
    ThrottleScope::setThrottle(true);  // no scope: no effect
    EXPECT_FALSE(ThrottleScope::throttled());
    std::thread worker([&] {
        // The scope ends with the worker's lambda, and the main thread never sees the worker's
        // setting, as the check after the join shows.
        ThrottleScope own(*a, false);
        EXPECT_FALSE(ThrottleScope::throttled());
        ThrottleScope::setThrottle(true);
        EXPECT_TRUE(ThrottleScope::throttled());
        a->waitIfThrottled();  // a throttled thread waits for the queue and returns
    });
    worker.join();
    EXPECT_FALSE(ThrottleScope::throttled());
}

// A kernel that holds the queue of its context until released.
std::atomic<bool> gHoldStarted{false};
std::atomic<bool> gHoldReleased{false};

TEST(GpuContext, AThrottledThreadWaitsForTheQueueOfItsOwnContextOnly) {
    // The registry outlives a test, so a repeated run in the same process finds the label already
    // taken and skips the registration.
    if (!findKernel("test.context.hold")) {
        ASSERT_TRUE(registerKernel({"test.context.hold", {1, 1, 1}, [](const Workgroup&) {
                                        // Raising the flag from inside the kernel proves that the
                                        // queue is busy, which a flag set before the submit could
                                        // not.
                                        gHoldStarted = true;
                                        while (!gHoldReleased) std::this_thread::yield();
                                    }}));
    }
    auto a = makeContext(), b = makeContext();
    const ComputePipeline hold = a->device().createComputePipeline({"hold", "test.context.hold"});
    // Submitting gets its own thread because the kernel spins until released, and the main thread
    // has to stay free to release it.
    std::thread submitter([&] {
        CommandEncoder e = a->device().createCommandEncoder();
        ComputePass pass = e.beginComputePass();
        pass.setPipeline(hold);
        pass.dispatchWorkgroups(1, 1);
        pass.end();
        a->queue().submit(e.finish());
    });
    while (!gHoldStarted) std::this_thread::yield();

    std::atomic<bool> otherReturned{false}, ownReturned{false};
    std::thread other([&] {
        // This thread is throttled for b but waits on a. Only a match between the scope's context
        // and the waiting one may block.
        ThrottleScope scope(*b, true);
        a->waitIfThrottled();
        otherReturned = true;
    });
    std::thread own([&] {
        ThrottleScope scope(*a, true);
        a->waitIfThrottled();
        ownReturned = true;
    });
    // Polls for up to 500 x 10 ms, about 5 seconds, so that a wrongly blocked thread fails the
    // test and does not hang it here.
    for (int i = 0; i < 500 && !otherReturned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(otherReturned);  // throttled for another context: no wait
    // Gives the other thread time to return too early before the check that it has not.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ownReturned);  // still waiting for the held queue
    // The release must come before the joins, or the submitter and the waiting thread would never
    // end. The checks above are non-fatal for the same reason: leaving early would destroy
    // joinable threads, which terminates the process.
    gHoldReleased = true;
    submitter.join();
    other.join();
    own.join();
    EXPECT_TRUE(ownReturned);
}

TEST(GpuContext, ReadsWorkTexturesBackAsSrgb) {
    auto c = makeContext();
    Texture t = createWorkTexture(*c, 3, 2, "read");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    t.store(0, 0, {0.5f, 0.5f, 0.5f, 1});        // linear 0.5 is sRGB 188
    t.store(1, 0, {0.25f, 0.25f, 0.25f, 0.5f});  // premultiplied: straight 0.5 at half alpha
    t.store(2, 0, {2, -1, nan, 1});              // clamped; NaN reads as 0
    std::vector<std::uint8_t> straight, premul;
    ASSERT_TRUE(c->readPixels(wrapAsImage(*c, t), straight, false));
    ASSERT_TRUE(c->readPixels(wrapAsImage(*c, t), premul, true));
    ASSERT_EQ(straight.size(), 3u * 2 * 4);
    EXPECT_EQ(std::vector<std::uint8_t>(straight.begin(), straight.begin() + 12),
              (std::vector<std::uint8_t>{188, 188, 188, 255, 188, 188, 188, 128, 255, 0, 0, 255}));
    // Colour is encoded first and multiplied by alpha afterwards: straight 0.5 encodes to about
    // 0.735, times 0.5 times 255 gives 94. Encoding the stored 0.25 directly would give 137.
    EXPECT_EQ(premul[4], 94);
    EXPECT_EQ(premul[7], 128);
    EXPECT_EQ(straight[12 + 3], 0);  // second row untouched: zero

    std::vector<std::uint16_t> sixteen;
    ASSERT_TRUE(c->readPixels16(wrapAsImage(*c, t), sixteen));
    ASSERT_EQ(sixteen.size(), 3u * 2 * 4);
    // Index 8 is the red of the third texel, stored as 2 and clamped to the top of the range;
    // index 9 is its green, stored as -1.
    EXPECT_EQ(sixteen[8], 65535);
    EXPECT_EQ(sixteen[9], 0);

    // A failed read leaves the caller's vector as it was, size included.
    std::vector<std::uint8_t> untouched{1, 2, 3};
    EXPECT_FALSE(c->readPixels(Image{}, untouched, true));
    EXPECT_EQ(untouched, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(GpuContext, HalfFloatsBecomeClampedSixteenBitValues) {
    struct Case {
        std::uint16_t half;
        std::uint16_t expected;
    };
    // Values are clamped to 0..1, scaled by 65535 and rounded: 0.5 gives 32767.5 and so 32768. A
    // NaN goes to the end of the range its sign bit points to, unlike in the 8-bit read above,
    // where the NaN tested gives 0.
    const Case cases[] = {
        {0x3c00, 65535},  // 1
        {0x4500, 65535},  // 5: above 1
        {0xbc00, 0},      // -1
        {0x7c00, 65535},  // +infinity
        {0xfc00, 0},      // -infinity
        {0x7e00, 65535},  // NaN, sign clear
        {0xfe00, 0},      // NaN, sign set
        {0x3800, 32768},  // 0.5
        {0x0001, 0},      // the smallest subnormal
    };
    for (const Case& k : cases) EXPECT_EQ(halfToUnorm16(k.half), k.expected) << std::hex << k.half;
}

TEST(GpuTextures, WorkTexturesAndTheirViews) {
    auto c = makeContext();
    // Zero and negative sizes are raised to 1, so the result is a usable 1 x 1 texture and not a
    // refusal.
    Texture t = createWorkTexture(*c, 0, -5, "work");
    ASSERT_TRUE(t);
    EXPECT_EQ(t.width(), 1u);
    EXPECT_EQ(t.height(), 1u);
    EXPECT_EQ(t.format(), TextureFormat::RGBA32Float);
    EXPECT_EQ(t.usage(), 31u);
    EXPECT_EQ(t.label(), "work");
    // Two calls must compare equal, since the surface check at the end of this test compares
    // colour spaces in the same way.
    EXPECT_EQ(workColorSpace(), workColorSpace());
    EXPECT_EQ(workColorSpace()->transfer, ColorSpace::Transfer::Linear);

    struct Case {
        TextureFormat format;
        ColorType type;
        ColorSpace::Transfer transfer;
    };
    // Both float formats are taken as linear, while the 8-bit one is taken as sRGB encoded.
    const Case cases[] = {{TextureFormat::RGBA32Float, ColorType::RGBA_F32, ColorSpace::Transfer::Linear},
                          {TextureFormat::RGBA16Float, ColorType::RGBA_F16, ColorSpace::Transfer::Linear},
                          {TextureFormat::RGBA8Unorm, ColorType::RGBA8888, ColorSpace::Transfer::Srgb}};
    for (const Case& k : cases) {
        const Image image = wrapAsImage(*c, createTexture(*c, 2, 2, k.format, 31, "view"));
        EXPECT_EQ(image.colorType, k.type);
        EXPECT_EQ(image.colorSpace->transfer, k.transfer);
        EXPECT_TRUE(image.premultiplied);
    }
    // An empty texture gives an empty image or surface, which the caller can test for.
    EXPECT_FALSE(wrapAsImage(*c, Texture{}));
    EXPECT_FALSE(wrapAsSurface(*c, Texture{}));
    EXPECT_EQ(wrapAsSurface(*c, t).colorSpace, workColorSpace());
    EXPECT_FALSE(ComputeKernel(*c, "", "test.anything").pipeline);
}

}  // namespace
}  // namespace oxle::gpu
