/*
 * Exercises the device layer directly: resource creation and validation, texel formats, copies,
 * buffer mapping and compute kernels run as C++ functions. The GpuDevice fixture gives each test a
 * new device and queue and collects reported errors in a vector, so a test can count them. Kernels
 * are registered by label in a registry that outlives the test, then looked up when a pipeline is
 * created and run through command encoders. The tests read texture and buffer memory straight
 * after submit, relying on the work being finished when submit returns. The death tests at the end
 * cover misuse that stops the process.
 */
#include "gpu/device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gpu/kernel.h"
#include "base/parallel.h"

namespace oxle::gpu {
namespace {

// A device whose errors are collected instead of printed.
struct GpuDevice : testing::Test {
    // The error handler goes in with the descriptor, so it is in place before the device exists.
    // It captures this and copies each message, because a string_view does not own its text.
    GpuDevice() {
        DeviceDescriptor d;
        d.uncapturedError = [this](ErrorType, std::string_view m) { errors.emplace_back(m); };
        device = Instance::create({}).requestAdapter(nullptr).requestDevice(d, nullptr);
        queue = device.getQueue();
    }
    Texture texture(std::uint32_t w, std::uint32_t h, TextureFormat f = TextureFormat::RGBA32Float,
                    std::uint64_t usage = 31) {
        return device.createTexture({"test", w, h, f, usage});
    }
    Buffer buffer(std::uint64_t size, std::uint64_t usage) { return device.createBuffer({"test", size, usage}); }
    // The label serves twice, as the pipeline's name and as the key of the registered kernel.
    ComputePipeline pipeline(const std::string& label) { return device.createComputePipeline({label, label}); }
    // x and y count workgroups, not texels, so callers divide the texture size by the workgroup
    // shape and round up.
    void dispatch(const ComputePipeline& p, const BindGroup& g, std::uint32_t x, std::uint32_t y) {
        CommandEncoder e = device.createCommandEncoder();
        ComputePass pass = e.beginComputePass();
        pass.setPipeline(p);
        pass.setBindGroup(0, g);
        pass.dispatchWorkgroups(x, y);
        pass.end();
        queue.submit(e.finish());
    }
    // Maps a buffer and copies its bytes out.
    std::vector<std::byte> read(const Buffer& b) {
        bool ok = false;
        // The callback has to run before mapAsync returns, because ok is read on the next line
        // without any waiting.
        b.mapAsync(MapMode::Read, 0, kWholeSize,
                   [&](MapAsyncStatus s, std::string_view) { ok = s == MapAsyncStatus::Success; });
        EXPECT_TRUE(ok);
        if (!ok) return {};
        // The bytes are copied out before unmap, since the mapped pointer is valid only while the
        // buffer is mapped.
        std::vector<std::byte> out(b.getConstMappedRange(), b.getConstMappedRange() + b.size());
        b.unmap();
        return out;
    }

    Device device;
    Queue queue;
    std::vector<std::string> errors;
};

// Tests may share a label, and a process may run a test twice, so a known label is left alone. The
// first definition stays in force: a different kernel needs a different label.
void ensureKernel(KernelDefinition d) {
    if (!findKernel(d.label)) { ASSERT_TRUE(registerKernel(std::move(d))); }
}

TEST_F(GpuDevice, NewTexturesAndBuffersReadAsZero) {
    for (TextureFormat f :
         {TextureFormat::RGBA32Float, TextureFormat::RGBA16Float, TextureFormat::RGBA8Unorm, TextureFormat::BGRA8Unorm,
          TextureFormat::R32Float, TextureFormat::R8Uint, TextureFormat::R16Uint, TextureFormat::Depth32Float}) {
        SCOPED_TRACE(formatName(f));
        // 23 is 31 without the bit of value 8, the storage usage, which depth textures are refused
        // for.
        const std::uint64_t usage = f == TextureFormat::Depth32Float ? 23 : 31;
        Texture t = texture(37, 11, f, usage);
        ASSERT_TRUE(t);
        // Rows are packed without padding: 37 texels of RGBA32Float at 16 bytes make 592. The
        // memcmp below relies on this to cover the whole texture in one call.
        EXPECT_EQ(t.rowPitch(), 37u * static_cast<unsigned>(bytesPerTexel(f)));
        const std::vector<std::byte> zero(t.rowPitch() * t.height());
        EXPECT_EQ(std::memcmp(t.data(), zero.data(), zero.size()), 0);
    }
    Buffer b = buffer(1000, BufferUsage::Storage | BufferUsage::CopySrc);
    ASSERT_TRUE(b);
    for (std::uint64_t i = 0; i < b.size(); ++i) ASSERT_EQ(b.data()[i], std::byte{0});
    EXPECT_TRUE(errors.empty());
}

// A large texture's memory goes to the next texture of its byte size: cleared
// again unless the new one is to be overwritten whole; released on request.
TEST_F(GpuDevice, TexelMemoryOfLargeTexturesIsReusedAndClearedAgain) {
    // Starts with nothing recycled, so that the byte counts at the end of the test come from this
    // test alone.
    device.releaseRecycled(0);
    auto fill = [](Texture& t) { std::memset(t.data(), 0x5a, t.rowPitch() * t.height()); };
    auto allZero = [](const Texture& t) {
        const std::vector<std::byte> zero(t.rowPitch() * t.height());
        return std::memcmp(t.data(), zero.data(), zero.size()) == 0;
    };
    TextureDescriptor d;
    d.label = "big";
    d.width = 512;
    d.height = 512;
    d.usage = 31;
    // Kept only to compare addresses. After the texture is gone it must not be read through.
    const std::byte* first = nullptr;
    {
        Texture t = device.createTexture(d);
        ASSERT_TRUE(t);
        first = t.data();
        fill(t);
    }
    Texture again = device.createTexture(d);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.data(), first);
    EXPECT_TRUE(allZero(again));
    fill(again);
    // Dropping the last handle is what hands the memory back. While the texture lived, the next
    // one could not get the same address.
    again = {};
    d.zeroed = false;
    Texture overwritten = device.createTexture(d);
    EXPECT_EQ(overwritten.data(), first);
    EXPECT_EQ(overwritten.data()[100], std::byte{0x5a});  // handed on as it was
    overwritten = {};
    // Another size never takes it; releasing frees it (4 MB).
    d.zeroed = true;
    // 256 x 512 x 16 bytes are 2 MB, so the waiting 4 MB block does not match.
    d.width = 256;
    Texture other = device.createTexture(d);
    EXPECT_TRUE(allZero(other));
    // The 2 MB texture is still alive and therefore not counted. The second call finds nothing
    // left and returns 0.
    EXPECT_EQ(device.releaseRecycled(0), std::size_t{512} * 512 * 16);
    EXPECT_EQ(device.releaseRecycled(0), 0u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GpuDevice, RefusesImpossibleTexturesAndBuffers) {
    EXPECT_FALSE(texture(0, 4));
    EXPECT_FALSE(texture(4, 20000));
    EXPECT_FALSE(texture(4, 4, TextureFormat::Depth32Float, 31));  // depth cannot be storage
    // As in WebGPU, a mappable buffer may add only the matching copy usage: MapRead goes with
    // CopyDst and MapWrite with CopySrc.
    EXPECT_FALSE(buffer(16, BufferUsage::MapRead | BufferUsage::Storage));
    EXPECT_FALSE(buffer(16, BufferUsage::MapWrite | BufferUsage::CopyDst));
    // Each refusal returns an empty handle and reports exactly one error.
    EXPECT_EQ(errors.size(), 5u);
}

TEST_F(GpuDevice, ABorrowedTextureReadsMemoryItKeepsButDoesNotOwn) {
    auto pixels =
        std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255});
    const auto* bytes = reinterpret_cast<const std::byte*>(pixels->data());
    const std::uint64_t read = TextureUsage::TextureBinding | TextureUsage::CopySrc;
    // The shared pointer passed last is the owner that keeps the memory alive; bytes is only the
    // address. No texels are copied, as the address check below confirms.
    Texture t = device.borrowTexture({"borrowed", 2, 1, TextureFormat::RGBA8Unorm, read}, bytes, pixels);
    ASSERT_TRUE(t);
    pixels.reset();  // the texture keeps them
    EXPECT_EQ(t.data(), bytes);
    EXPECT_EQ(t.load(0, 0), (Float4{1, 0, 0, 1}));
    EXPECT_EQ(t.load(1, 0), (Float4{0, 0, 1, 1}));
    EXPECT_TRUE(errors.empty());

    // A borrowed texture is read only, so usage 31, which includes writing, is refused. So are
    // null memory and a depth format, even with read-only usage.
    EXPECT_FALSE(device.borrowTexture({"written", 2, 1, TextureFormat::RGBA8Unorm, 31}, bytes, nullptr));
    EXPECT_FALSE(device.borrowTexture({"empty", 2, 1, TextureFormat::RGBA8Unorm, read}, nullptr, nullptr));
    EXPECT_FALSE(device.borrowTexture({"depth", 2, 1, TextureFormat::Depth32Float, read}, bytes, nullptr));
    EXPECT_EQ(errors.size(), 3u);
}

TEST_F(GpuDevice, TexelsRoundTripThroughEveryFormat) {
    const Float4 v{0.25f, 0.5f, 1.5f, -1.0f};
    struct Case {
        TextureFormat format;
        Float4 expected;
    };
    // The 8-bit formats clamp and round: 0.25 x 255 = 63.75 becomes 64, 1.5 becomes 1 and -1
    // becomes 0. The four values are exact in half precision, so RGBA16Float returns them
    // unchanged. R32Float keeps red only and loads the other channels as 0, 0, 1.
    const Case cases[] = {
        {TextureFormat::RGBA32Float, v},
        {TextureFormat::RGBA16Float, v},
        {TextureFormat::RGBA8Unorm, {64 / 255.0f, 128 / 255.0f, 1, 0}},
        {TextureFormat::BGRA8Unorm, {64 / 255.0f, 128 / 255.0f, 1, 0}},
        {TextureFormat::R32Float, {0.25f, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(formatName(c.format));
        Texture t = texture(3, 2, c.format);
        t.store(2, 1, v);
        t.store(3, 1, v);   // outside: dropped
        t.store(-1, 0, v);  // outside: dropped
        EXPECT_EQ(t.load(2, 1), c.expected);
        EXPECT_EQ(t.load(3, 1), Float4{});
        // An unwritten R32Float texel still loads with alpha 1, while a load outside the texture
        // gives all zeros in every format tested here.
        const Float4 zero = c.format == TextureFormat::R32Float ? Float4{0, 0, 0, 1} : Float4{};
        EXPECT_EQ(t.load(0, 0), zero);
    }
    std::byte b[4];
    encodeTexel(TextureFormat::BGRA8Unorm, {1, 0, 0, 1}, b);
    EXPECT_EQ(b[2], std::byte{255});                                    // red lands third in BGRA
    EXPECT_EQ(floatToHalf(65520.0f), 0x7c00);                           // rounds up into infinity
    EXPECT_EQ(halfToFloat(floatToHalf(5.9604645e-8f)), 5.9604645e-8f);  // the smallest subnormal survives
}

// Registers a kernel with the given workgroup shape that counts its visits
// of every texel of a w x h texture in a storage buffer (binding 1).
std::string coverKernel(UInt3 size) {
    // The shape is part of the label, so each workgroup shape gets its own registry entry.
    const std::string label =
        "test.cover." + std::to_string(size.x) + "x" + std::to_string(size.y) + "x" + std::to_string(size.z);
    ensureKernel({label, size, [](const Workgroup& wg) {
                      const Texture& t = wg.texture(0);
                      auto* counts = wg.buffer<std::uint32_t>(1);
                      forEachInvocation(wg, [&](const Invocation& i) {
                          // Dispatches are rounded up to whole workgroups, so some invocations
                          // fall outside the texture. The z test keeps the 4 x 4 x 4 shape from
                          // counting each texel four times.
                          if (i.global.x >= t.width() || i.global.y >= t.height() || i.global.z > 0) return;
                          // Workgroups may run on several threads at once. A plain increment could
                          // lose counts and hide a texel visited twice.
                          std::atomic_ref<std::uint32_t>(counts[i.global.y * t.width() + i.global.x]).fetch_add(1);
                          t.store(i.global.x, i.global.y, {1, 1, 1, 1});
                      });
                  }});
    return label;
}

TEST_F(GpuDevice, EveryTexelOfOddSizesIsCoveredOnceForEachWorkgroupShape) {
    const UInt3 shapes[] = {{1, 1, 1}, {16, 16, 1}, {8, 8, 1},  {32, 4, 1},
                            {7, 3, 1}, {64, 1, 1},  {1, 64, 1}, {4, 4, 4}};
    const Extent2D sizes[] = {{1, 1}, {17, 15}, {33, 1}, {1, 29}, {129, 65}};
    for (const UInt3& shape : shapes) {
        const ComputePipeline p = pipeline(coverKernel(shape));
        for (const Extent2D& size : sizes) {
            SCOPED_TRACE(testing::Message() << "workgroup " << shape.x << "x" << shape.y << "x" << shape.z
                                            << ", texture " << size.width << "x" << size.height);
            Texture t = texture(size.width, size.height);
            // A new buffer per size starts at zero, so the counts need no reset between rounds.
            Buffer counts = buffer(std::uint64_t{size.width} * size.height * 4, BufferUsage::Storage);
            const BindGroupEntry entries[] = {textureEntry(0, t), bufferEntry(1, counts)};
            // Rounds up: a width of 17 with workgroups of 16 gives (17 + 15) / 16 = 2, where plain
            // division would leave the last column uncovered.
            dispatch(p, device.createBindGroup({"cover", entries}), (size.width + shape.x - 1) / shape.x,
                     (size.height + shape.y - 1) / shape.y);
            const auto* c = counts.as<std::uint32_t>();
            for (std::uint32_t i = 0; i < size.width * size.height; ++i) ASSERT_EQ(c[i], 1u) << "texel " << i;
        }
    }
    EXPECT_TRUE(errors.empty());
}

// A kernel with a range function is handed runs of workgroups that together
// cover the dispatch once; its per-workgroup function is not called.
TEST_F(GpuDevice, RangeKernelsSeeEveryWorkgroupOnce) {
    // The buffer holds one slot more than the 37 x 29 = 1073 workgroups. Only the per-workgroup
    // function writes that last slot, so it shows whether that function was ever called.
    constexpr std::uint32_t kX = 37, kY = 29;
    ensureKernel({"test.range",
                  {4, 4, 1},
                  [](const Workgroup& wg) { wg.buffer<std::uint32_t>(0)[kX * kY] = 1; },
                  [](const Workgroup& base, std::int64_t first, std::int64_t last) {
                      auto* counts = base.buffer<std::uint32_t>(0);
                      for (std::int64_t i = first; i < last; ++i) {
                          // The index runs along x first: with 37 workgroups per row, 40 becomes
                          // (3, 1) and is counted in slot 1 x 37 + 3 = 40.
                          const UInt3 id = workgroupId(base.count, i);
                          std::atomic_ref<std::uint32_t>(counts[id.y * kX + id.x]).fetch_add(1);
                      }
                  }});
    Buffer counts = buffer((kX * kY + 1) * 4, BufferUsage::Storage);
    const BindGroupEntry entries[] = {bufferEntry(0, counts)};
    dispatch(pipeline("test.range"), device.createBindGroup({"range", entries}), kX, kY);
    const auto* c = counts.as<std::uint32_t>();
    for (std::uint32_t i = 0; i < kX * kY; ++i) ASSERT_EQ(c[i], 1u) << "workgroup " << i;
    EXPECT_EQ(c[kX * kY], 0u);
    EXPECT_TRUE(errors.empty());
}

// A 3 x 3 box sum through workgroup memory: each 16 x 16 workgroup loads its
// tile with a one-texel border into a local array, waits at the barrier, then
// sums from the array.
constexpr std::uint32_t kTile = 16;
void boxSumShared(const Workgroup& wg) {
    Float4 tile[kTile + 2][kTile + 2];  // var<workgroup>
    const Texture& src = wg.texture(0);
    const Texture& dst = wg.texture(1);
    // The tile starts one texel left of and above the workgroup, at -1 for the first one. The
    // arithmetic has to be signed, or that -1 would wrap.
    const std::int64_t ox = std::int64_t{wg.id.x} * kTile - 1, oy = std::int64_t{wg.id.y} * kTile - 1;
    forEachInvocation(wg, [&](const Invocation& i) {
        // The 18 x 18 tile has 324 entries for 256 invocations. Each loads the entry of its own
        // index, and those with an index up to 67 also load index + 256, so every entry is filled
        // exactly once.
        for (std::uint32_t k = i.localIndex; k < (kTile + 2) * (kTile + 2); k += kTile * kTile) {
            // Loads outside the texture return zeros, so the border at the texture's edge adds
            // nothing to the sums.
            tile[k / (kTile + 2)][k % (kTile + 2)] = src.load(ox + k % (kTile + 2), oy + k / (kTile + 2));
        }
    });
    // workgroupBarrier()
    forEachInvocation(wg, [&](const Invocation& i) {
        Float4 sum;
        for (std::uint32_t dy = 0; dy < 3; ++dy) {
            // The texel at local (x, y) sits at tile (x + 1, y + 1) because of the border, so
            // offsets 0 to 2 reach from one texel before it to one after.
            for (std::uint32_t dx = 0; dx < 3; ++dx) sum = sum + tile[i.local.y + dy][i.local.x + dx];
        }
        dst.store(i.global.x, i.global.y, sum);
    });
}

TEST_F(GpuDevice, WorkgroupMemoryAndBarrierMatchAPlainLoop) {
    ensureKernel({"test.boxSumShared", {kTile, kTile, 1}, boxSumShared});
    const std::uint32_t w = 53, h = 37;
    Texture src = texture(w, h), dst = texture(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x)
            src.store(x, y, {float(x * 7 % 13), float(y) * 0.5f, float((x ^ y) & 5), 1});
    }
    const BindGroupEntry entries[] = {textureEntry(0, src), textureEntry(1, dst)};
    // 53 x 37 texels need 4 x 3 workgroups, which span 64 x 48. The stores past the texture are
    // dropped.
    dispatch(pipeline("test.boxSumShared"), device.createBindGroup({"box", entries}), (w + 15) / 16, (h + 15) / 16);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            Float4 sum;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) sum = sum + src.load(std::int64_t{x} + dx, std::int64_t{y} + dy);
            }
            // Exact equality is sound because the inputs are small multiples of 0.5, whose sums a
            // float holds without rounding.
            ASSERT_EQ(dst.load(x, y), sum) << x << ", " << y;
        }
    }
}

TEST_F(GpuDevice, CopiesHonourOriginsAndRowPitch) {
    const std::uint32_t w = 3, h = 5;
    Texture src = texture(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) src.store(x, y, {float(x), float(y), 0, 1});
    }
    // Texture to buffer: rows of 3 x 16 bytes padded to 256; the padding stays as it was.
    Buffer staging = buffer(256 * h, BufferUsage::MapRead | BufferUsage::CopyDst);
    Texture part = texture(2, 2);
    // The final true maps the buffer at creation, so it can be filled without mapAsync. It must be
    // unmapped before the submit, which refuses mapped buffers.
    Buffer upload = device.createBuffer({"upload", 512, BufferUsage::MapWrite | BufferUsage::CopySrc, true});
    std::memset(upload.getMappedRange(), 0, 512);
    const float texel[4] = {9, 8, 7, 6};
    std::memcpy(upload.getMappedRange() + 256 + 16, texel, 16);  // row 1, column 1
    upload.unmap();
    Texture back = texture(w, h);

    CommandEncoder e = device.createCommandEncoder();
    e.copyTextureToBuffer({src}, {{0, 256, h}, staging}, {w, h});
    // Takes the 2 x 2 block at (1, 2) of src, so part (0, 0) holds src (1, 2) and part (1, 1)
    // holds src (2, 3).
    e.copyTextureToTexture({src, 0, {1, 2}}, {part}, {2, 2});
    // The marked texel at column 1, row 1 of the upload lands at (1 + 1, 3 + 1) = (2, 4), which is
    // checked below together with the zero texel at (1, 3).
    e.copyBufferToTexture({{0, 256, 2}, upload}, {back, 0, {1, 3}}, {2, 2});
    queue.submit(e.finish());
    EXPECT_TRUE(errors.empty());

    const std::vector<std::byte> bytes = read(staging);
    for (std::uint32_t y = 0; y < h; ++y) {
        // A padded row of 256 bytes holds 16 texels. The 13 after the copied 3 must still be the
        // zeros the buffer started with.
        for (std::uint32_t x = 0; x < 16; ++x) {
            float v[4];
            std::memcpy(v, bytes.data() + y * 256 + x * 16, 16);
            const Float4 got{v[0], v[1], v[2], v[3]};
            EXPECT_EQ(got, (x < w ? Float4{float(x), float(y), 0, 1} : Float4{})) << x << ", " << y;
        }
    }
    EXPECT_EQ(part.load(0, 0), (Float4{1, 2, 0, 1}));
    EXPECT_EQ(part.load(1, 1), (Float4{2, 3, 0, 1}));
    EXPECT_EQ(back.load(2, 4), (Float4{9, 8, 7, 6}));
    EXPECT_EQ(back.load(1, 3), Float4{});
}

TEST_F(GpuDevice, InvalidCommandsReportAndRunNothing) {
    Texture src = texture(3, 2);
    src.store(0, 0, {1, 1, 1, 1});
    Buffer staging = buffer(48 * 2, BufferUsage::MapRead | BufferUsage::CopyDst);
    Texture dst = texture(3, 2);
    CommandEncoder e = device.createCommandEncoder();
    // Recorded ahead of the bad copy on purpose: if commands ran one by one, this one would leave
    // its mark in dst.
    e.copyTextureToTexture({src}, {dst}, {3, 2});                 // sound
    e.copyTextureToBuffer({src}, {{0, 48, 2}, staging}, {3, 2});  // 48 is not a multiple of 256
    queue.submit(e.finish());
    // Finishing and submitting the bad commands report one error between them, not one each.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("256"), std::string::npos);
    EXPECT_EQ(dst.load(0, 0), Float4{});  // the whole command buffer was dropped

    errors.clear();
    const ComputePipeline unknown = pipeline("test.noSuchKernel");
    // An unknown label gives a handle that is set but not valid, so testing the handle alone does
    // not find the failure. Creating the pipeline reports one error and dispatching with it a
    // second.
    EXPECT_TRUE(unknown);
    EXPECT_FALSE(unknown.valid());
    EXPECT_EQ(errors.size(), 1u);
    dispatch(unknown, {}, 1, 1);
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(GpuDevice, EncoderRunsItsWorkInRecordingOrder) {
    ensureKernel({"test.double", {8, 8, 1}, [](const Workgroup& wg) {
                      // Reading and writing the same texture is free of races here because each
                      // invocation touches only its own texel.
                      const Texture& t = wg.texture(0);
                      forEachInvocation(wg, [&](const Invocation& i) {
                          t.store(i.global.x, i.global.y, t.load(i.global.x, i.global.y) * 2.0f);
                      });
                  }});
    Texture a = texture(5, 5), b = texture(5, 5);
    a.store(4, 4, {1, 2, 3, 4});
    const BindGroupEntry onA[] = {textureEntry(0, a)};
    const BindGroupEntry onB[] = {textureEntry(0, b)};
    const ComputePipeline p = pipeline("test.double");
    CommandEncoder e = device.createCommandEncoder();
    ComputePass pass = e.beginComputePass();
    pass.setPipeline(p);
    pass.setBindGroup(0, device.createBindGroup({"a", onA}));
    pass.dispatchWorkgroups(1, 1);  // a doubles
    pass.end();
    e.copyTextureToTexture({a}, {b}, {5, 5});  // b takes the doubled a
    // A new pass starts without a pipeline or bind groups, so both are set again. Within the pass
    // the pipeline stays, and only the bind group is swapped for the last dispatch.
    pass = e.beginComputePass();
    pass.setPipeline(p);
    pass.setBindGroup(0, device.createBindGroup({"b", onB}));
    pass.dispatchWorkgroups(1, 1);  // b doubles again
    pass.setBindGroup(0, device.createBindGroup({"a", onA}));
    pass.dispatchWorkgroups(1, 1);  // and a once more
    pass.end();
    queue.submit(e.finish());
    // Both textures end at four times the stored value: a doubles twice, and b doubles once after
    // taking the doubled a. Had the copy run before the first dispatch, b would end at {2, 4, 6,
    // 8}.
    EXPECT_EQ(a.load(4, 4), (Float4{4, 8, 12, 16}));
    EXPECT_EQ(b.load(4, 4), (Float4{4, 8, 12, 16}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(GpuDevice, MappingChecksUsageAndRangeAndBlocksSubmission) {
    Buffer b = buffer(64, BufferUsage::MapRead | BufferUsage::CopyDst);
    MapAsyncStatus status{};
    auto record = [&](MapAsyncStatus s, std::string_view) { status = s; };
    // The buffer has MapRead usage only, so asking for write access fails.
    b.mapAsync(MapMode::Write, 0, 64, record);
    EXPECT_EQ(status, MapAsyncStatus::Error);
    // 8 + 64 = 72 runs past the 64 bytes of the buffer.
    b.mapAsync(MapMode::Read, 8, 64, record);
    EXPECT_EQ(status, MapAsyncStatus::Error);
    b.mapAsync(MapMode::Read, 16, 32, record);
    EXPECT_EQ(status, MapAsyncStatus::Success);
    EXPECT_NE(b.getConstMappedRange(16, 32), nullptr);
    // Bytes 16 to 48 are mapped. A range outside them gives null, even though it lies within the
    // buffer.
    EXPECT_EQ(b.getConstMappedRange(0, 8), nullptr);
    // A mapped buffer cannot take a copy.
    Texture t = texture(1, 1);
    CommandEncoder e = device.createCommandEncoder();
    // One texel needs 16 bytes, which fit, and the row pitch is a valid 256, so the mapping is the
    // only reason for the error.
    e.copyTextureToBuffer({t}, {{0, 256, 1}, b}, {1, 1});
    queue.submit(e.finish());
    // Just one error, from the submit: the two failed mappings above were reported to their
    // callbacks and not to the device's error handler.
    EXPECT_EQ(errors.size(), 1u);
    b.unmap();
    EXPECT_EQ(b.mapState(), BufferMapState::Unmapped);
}

TEST_F(GpuDevice, DispatchesFromSeveralThreadsAtOnce) {
    ensureKernel(
        {"test.fill", {16, 16, 1}, [](const Workgroup& wg) {
             const Texture& t = wg.texture(0);
             const float v = *wg.buffer<float>(1);
             forEachInvocation(wg, [&](const Invocation& i) { t.store(i.global.x, i.global.y, {v, v, v, v}); });
         }});
    const ComputePipeline p = pipeline("test.fill");
    std::vector<std::thread> threads;
    std::vector<Texture> textures;
    // The vector is complete before the first thread starts, so it cannot reallocate while the
    // threads index into it.
    for (int k = 0; k < 4; ++k) textures.push_back(texture(70, 40));
    for (int k = 0; k < 4; ++k) {
        // k is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, k] {
            Buffer value = buffer(16, BufferUsage::Uniform | BufferUsage::CopyDst);
            const float v = float(k + 1);
            queue.writeBuffer(value, 0, &v, 4);
            const BindGroupEntry entries[] = {textureEntry(0, textures[static_cast<std::size_t>(k)]),
                                              bufferEntry(1, value)};
            // 5 x 3 workgroups of 16 x 16 cover the 70 x 40 texture, and the texel checked below,
            // (69, 39), is its last one.
            for (int round = 0; round < 10; ++round) dispatch(p, device.createBindGroup({"fill", entries}), 5, 3);
        });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(textures[static_cast<std::size_t>(k)].load(69, 39).x, float(k + 1));
    EXPECT_TRUE(errors.empty());
}

// A kernel or a dispatch that reaches past what it was given is a fault of
// the program, not of the user's work: it stops with a check.
using GpuDeviceDeathTest = GpuDevice;

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which is why the
// fixture has a second name.
TEST_F(GpuDeviceDeathTest, AKernelAskingForABindingPastTheLimitStops) {
    ensureKernel({"test.bindingPastLimit", {1, 1, 1}, [](const Workgroup& wg) {
                      // Indices start at 0, so the limit itself is the first one out of range.
                      static_cast<void>(wg.texture(kMaxBindingsPerBindGroup));
                  }});
    const ComputePipeline p = pipeline("test.bindingPastLimit");
    const BindGroupEntry entries[] = {textureEntry(0, texture(4, 4))};
    const BindGroup g = device.createBindGroup({"past", entries});
    // The statement runs in a child process. A forked child has only the thread that forked it and
    // none of the parent's workers, so the serial scope is opened inside the statement, around the
    // dispatch.
    EXPECT_DEATH(
        {
            base::SerialScope serial;
            dispatch(p, g, 1, 1);
        },
        "check failed: binding index out of range");
    ensureKernel(
        {"test.groupPastLimit", {1, 1, 1}, [](const Workgroup& wg) { static_cast<void>(wg.group(kMaxBindGroups)); }});
    const ComputePipeline q = pipeline("test.groupPastLimit");
    EXPECT_DEATH(
        {
            base::SerialScope serial;
            dispatch(q, g, 1, 1);
        },
        "check failed: bind group index out of range");
}

TEST_F(GpuDeviceDeathTest, AWorkgroupIndexPastTheDispatchStops) {
    const UInt3 count{3, 2, 2};
    // 12 workgroups have the indices 0 to 11, and the last one splits into 2 + 1 x 3 + 1 x 6 = 11.
    EXPECT_EQ(workgroupId(count, 11), (UInt3{2, 1, 1}));
    EXPECT_DEATH(workgroupId(count, 12), "check failed: workgroup index out of range");
    EXPECT_DEATH(workgroupId(count, -1), "check failed: workgroup index out of range");
    // A dispatch with a zero count has no workgroups, so even index 0 is out of range.
    EXPECT_DEATH(workgroupId(UInt3{0, 1, 1}, 0), "check failed: workgroup index out of range");
}

TEST_F(GpuDeviceDeathTest, ARowPastTheTextureStops) {
    const Texture t = texture(5, 3);
    // Row 2 starts 2 x 5 = 10 texels in, since rows are packed. Row 3 would begin just past the
    // end of the texture.
    EXPECT_EQ(t.row<Float4>(2), reinterpret_cast<Float4*>(t.data()) + 10);
    EXPECT_DEATH(t.row<Float4>(3), "check failed: texture row out of range");
}

}  // namespace
}  // namespace oxle::gpu
