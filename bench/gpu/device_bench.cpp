// Speed of the compute device: picture kernels over a full HD work texture
// on all cores against memcpy of the same bytes (on one thread, on eight and
// on all of the pool's, between fresh buffers and between the kernel's own
// two textures), and the fixed cost of a dispatch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "gpu/device.h"
#include "gpu/kernel.h"
#include "base/parallel.h"

namespace oxle::gpu {
namespace {

constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kGroup = 16;

void copyKernel(const Workgroup& wg) {
    const Texture& src = wg.texture(0);
    const Texture& dst = wg.texture(1);
    const std::uint32_t x0 = wg.id.x * kGroup, y0 = wg.id.y * kGroup;
    const std::uint32_t x1 = std::min(x0 + kGroup, src.width()), y1 = std::min(y0 + kGroup, src.height());
    for (std::uint32_t y = y0; y < y1; ++y) {
        const Float4* s = src.row<Float4>(y);
        Float4* d = dst.row<Float4>(y);
        for (std::uint32_t x = x0; x < x1; ++x) d[x] = s[x];
    }
}

void multiplyAddKernel(const Workgroup& wg) {
    const Texture& src = wg.texture(0);
    const Texture& dst = wg.texture(1);
    const float* k = wg.buffer<float>(2);  // scale, offset
    const float scale = k[0], offset = k[1];
    const std::uint32_t x0 = wg.id.x * kGroup, y0 = wg.id.y * kGroup;
    const std::uint32_t x1 = std::min(x0 + kGroup, src.width()), y1 = std::min(y0 + kGroup, src.height());
    for (std::uint32_t y = y0; y < y1; ++y) {
        const float* s = src.row<float>(y);
        float* d = dst.row<float>(y);
        for (std::uint32_t i = x0 * 4; i < x1 * 4; ++i) d[i] = s[i] * scale + offset;
    }
}

struct Bench {
    Bench() {
        static const bool registered = [] {
            registerKernel({"bench.copy", {kGroup, kGroup, 1}, copyKernel});
            registerKernel({"bench.multiplyAdd", {kGroup, kGroup, 1}, multiplyAddKernel});
            registerKernel({"bench.empty", {kGroup, kGroup, 1}, [](const Workgroup&) {}});
            return true;
        }();
        (void)registered;
        device = Instance::create({}).requestAdapter(nullptr).requestDevice({}, nullptr);
        queue = device.getQueue();
        src = device.createTexture({"src", kWidth, kHeight, TextureFormat::RGBA32Float, 31});
        dst = device.createTexture({"dst", kWidth, kHeight, TextureFormat::RGBA32Float, 31});
        params = device.createBuffer({"params", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
        const float k[4] = {0.5f, 0.25f, 0, 0};
        queue.writeBuffer(params, 0, k, sizeof k);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            float* row = src.row<float>(y);
            for (std::uint32_t i = 0; i < kWidth * 4; ++i) row[i] = float((i + y) % 97) / 97.0f;
        }
        const BindGroupEntry entries[] = {textureEntry(0, src), textureEntry(1, dst), bufferEntry(2, params)};
        group = device.createBindGroup({"bench", entries});
    }
    void dispatch(const ComputePipeline& p, std::uint32_t x, std::uint32_t y) {
        CommandEncoder e = device.createCommandEncoder();
        ComputePass pass = e.beginComputePass();
        pass.setPipeline(p);
        pass.setBindGroup(0, group);
        pass.dispatchWorkgroups(x, y);
        pass.end();
        queue.submit(e.finish());
    }
    Device device;
    Queue queue;
    Texture src, dst;
    Buffer params;
    BindGroup group;
};

// memcpy of the bytes in rows of a full HD frame spread over the same pool,
// as the kernels are: what the memory gives all cores at once.
void parallelCopy(std::byte* to, const std::byte* from, std::size_t rowBytes) {
    base::parallelFor({0, kHeight}, 16, [&](base::IndexRange r) {
        const std::size_t first = static_cast<std::size_t>(r.begin) * rowBytes;
        std::memcpy(to + first, from + first, static_cast<std::size_t>(r.end - r.begin) * rowBytes);
    });
}

// The same memcpy split into eight equal bands, one a thread: what eight
// threads of memcpy give, the peer the kernels are held to.
void eightThreadCopy(std::byte* to, const std::byte* from, std::size_t rowBytes) {
    constexpr std::int64_t kThreads = 8;
    base::parallelFor({0, kThreads}, 1, [&](base::IndexRange r) {
        for (std::int64_t band = r.begin; band < r.end; ++band) {
            const std::size_t first = static_cast<std::size_t>(band) * kHeight / kThreads;
            const std::size_t last = static_cast<std::size_t>(band + 1) * kHeight / kThreads;
            std::memcpy(to + first * rowBytes, from + first * rowBytes, (last - first) * rowBytes);
        }
    });
}

// Writes a buffer of 96 MB (well past the last-level caches of the machines
// this runs on) on the pool, so that whatever runs next finds none of its
// bytes in the caches.
void evictCaches(std::vector<std::byte>& scratch) {
    constexpr std::size_t kBand = std::size_t{1} << 20;
    base::parallelFor({0, static_cast<std::int64_t>(scratch.size() / kBand)}, 4, [&](base::IndexRange r) {
        std::memset(scratch.data() + static_cast<std::size_t>(r.begin) * kBand, static_cast<int>(r.begin & 0x7f),
                    static_cast<std::size_t>(r.end - r.begin) * kBand);
    });
    benchmark::DoNotOptimize(scratch.data());
}

// Runs a full-frame kernel and, in the same iterations, memcpy of the same
// bytes on one thread and on all of the pool's, each from cold caches;
// "vs_memcpy" and "vs_parallel_memcpy" are their times over the kernel's (1
// means the kernel moves pictures as fast as memcpy moves bytes).
// "vs_parallel_memcpy_texels" is the pooled memcpy between the kernel's own
// source and destination textures: the same memory the kernel moves, which
// on some machines copies slower than fresh heap buffers even for memcpy.
// "vs_8_thread_memcpy" and "vs_8_thread_memcpy_texels" are the same two
// copies on eight threads.
void runPictureKernel(benchmark::State& state, const char* label) {
    Bench b;
    const ComputePipeline p = b.device.createComputePipeline({label, label});
    const std::size_t bytes = std::size_t{kWidth} * kHeight * 16;
    std::vector<std::byte> from(bytes, std::byte{1}), to(bytes), scratch(std::size_t{96} << 20);
    double memcpySeconds = 0, parallelSeconds = 0, texelSeconds = 0, kernelSeconds = 0;
    double eightSeconds = 0, eightTexelSeconds = 0;
    const auto timed = [&](double& seconds, auto&& work) {
        evictCaches(scratch);
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        seconds += s;
        return s;
    };
    for (auto _ : state) {
        state.SetIterationTime(timed(
            kernelSeconds, [&] { b.dispatch(p, (kWidth + kGroup - 1) / kGroup, (kHeight + kGroup - 1) / kGroup); }));
        timed(memcpySeconds, [&] {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
        });
        timed(parallelSeconds, [&] {
            parallelCopy(to.data(), from.data(), bytes / kHeight);
            benchmark::DoNotOptimize(to.data());
        });
        timed(texelSeconds, [&] {
            parallelCopy(b.dst.data(), b.src.data(), b.src.rowPitch());
            benchmark::DoNotOptimize(b.dst.data());
        });
        timed(eightSeconds, [&] {
            eightThreadCopy(to.data(), from.data(), bytes / kHeight);
            benchmark::DoNotOptimize(to.data());
        });
        timed(eightTexelSeconds, [&] {
            eightThreadCopy(b.dst.data(), b.src.data(), b.src.rowPitch());
            benchmark::DoNotOptimize(b.dst.data());
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["vs_memcpy"] = memcpySeconds / kernelSeconds;
    state.counters["vs_parallel_memcpy"] = parallelSeconds / kernelSeconds;
    state.counters["vs_parallel_memcpy_texels"] = texelSeconds / kernelSeconds;
    state.counters["vs_8_thread_memcpy"] = eightSeconds / kernelSeconds;
    state.counters["vs_8_thread_memcpy_texels"] = eightTexelSeconds / kernelSeconds;
    state.counters["threads"] = base::parallelThreadCount();
}

void BM_CopyKernel(benchmark::State& state) { runPictureKernel(state, "bench.copy"); }
void BM_MultiplyAddKernel(benchmark::State& state) { runPictureKernel(state, "bench.multiplyAdd"); }

// Recording, submitting and running one dispatch of one empty workgroup.
void BM_EmptyDispatch(benchmark::State& state) {
    Bench b;
    const ComputePipeline p = b.device.createComputePipeline({"empty", "bench.empty"});
    for (auto _ : state) b.dispatch(p, 1, 1);
}

// The same over a full frame of empty workgroups: the cost of spreading a
// dispatch over the pool and waiting for it.
void BM_EmptyDispatchFullFrame(benchmark::State& state) {
    Bench b;
    const ComputePipeline p = b.device.createComputePipeline({"empty", "bench.empty"});
    for (auto _ : state) b.dispatch(p, (kWidth + kGroup - 1) / kGroup, (kHeight + kGroup - 1) / kGroup);
}

// The time is the kernel's alone (the copies and the cache evictions around
// it are not counted).
BENCHMARK(BM_CopyKernel)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MultiplyAddKernel)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EmptyDispatch)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EmptyDispatchFullFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace oxle::gpu
