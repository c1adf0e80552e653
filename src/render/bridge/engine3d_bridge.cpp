// The 3D layer bridge's lifecycle (the GPU rasterizer switch, its creation
// on a thread of its own, the release of idle memory, the process-wide
// folders and name lists, the model-material hook) and its scene rendering
// (GPU and CPU routes, splats, the area down-scale, the pixel pool, timing).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <list>
#include <mutex>
#include <utility>

#include "base/ascii.h"
#include "base/file_read.h"
#include "base/parallel.h"
#include "canvas/canvas.h"
#include "core/eval/materials.h"
#include "effects/ball_renderer.h"
#include "gpu/textures.h"
#include "ox3d/bloom.h"
#include "ox3d/environment.h"
#include "ox3d/gltf_model.h"
#include "ox3d/material_presets.h"
#include "ox3d/mesh.h"
#include "ox3d/raster_build.h"
#include "ox3d/render_scene.h"
#include "ox3d/scene.h"
#include "ox3d/texture.h"
#include "render/bridge/engine3d.h"
#include "render/bridge/scene_assembly.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {

namespace {

// -1 means not decided yet; 0 and 1 are the stored answer of nativeRaster.
std::atomic<int> gNativeRaster{-1};

using engine3d_detail::appendTimingLine;
using engine3d_detail::Clock;
using engine3d_detail::gTiming;
using engine3d_detail::msSince;

// One pool for the process, guarded by one mutex. A buffer is owned either by the list or by
// whoever took it; take and give move it between the two, so a taker that does not give it back
// simply frees it.
class PixelPool {
public:
    static PixelPool& get() {
        static PixelPool pool;
        return pool;
    }
    engine3d_detail::PixelBuffer take(std::uint64_t count) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
                // Needs the exact count: a buffer for 1920x1080 pixels (8294400 floats) is not
                // lent out for a smaller picture.
                if (it->count == count) {
                    engine3d_detail::PixelBuffer found = std::move(*it);
                    buffers_.erase(it);
                    return found;
                }
            }
        }
        // Allocates after the lock is released. The values are uninitialised, and a reused buffer
        // still holds old pixels, so the taker must write before it reads.
        return {count, std::make_unique_for_overwrite<float[]>(count)};
    }
    void give(engine3d_detail::PixelBuffer buffer) {
        // A moved-from buffer keeps its count but has lost its data, hence the test of both.
        if (!buffer.data || buffer.count == 0) return;
        std::lock_guard lock(mutex_);
        buffers_.push_front(std::move(buffer));
        // This is 160 MiB. A 3840x2160 RGBA picture takes 132710400 bytes, so a second one would
        // pass the limit and just the newest stays; four of 1920x1080 together take the same
        // 132710400 bytes and all fit.
        constexpr std::uint64_t kMaxBytes = 167772160;
        std::size_t keep = 0;
        std::uint64_t total = 0;
        for (const auto& b : buffers_) {
            if (keep == 4) break;
            // The test of keep lets the newest buffer stay even when it is larger than the limit
            // by itself.
            if (keep > 0 && total + b.count * 4 > kMaxBytes) break;
            total += b.count * 4;
            ++keep;
        }
        // Shrinking the list cuts at its end, where the oldest buffers are.
        buffers_.resize(keep);
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return buffers_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        buffers_.clear();
    }

private:
    std::mutex mutex_;
    std::list<engine3d_detail::PixelBuffer> buffers_;  // newest first
};

// Runs fn(first, last) over shares of rows: at most maxShares, each of at
// least minRows, on the shared pool.
template <class F>
void forRowShares(int rows, int maxShares, int minRows, F&& fn) {
    int n = std::clamp(std::min(base::parallelThreadCount(), maxShares), 1, maxShares);
    if (rows < minRows) {
        n = 1;
    } else {
        // At least 1, since rows is not below minRows here. With minRows 32, 100 rows allow 3
        // shares, however many threads there are.
        n = std::min(n, rows / minRows);
    }
    base::parallelFor({0, n}, 1, [&](base::IndexRange r) {
        for (auto t = r.begin; t < r.end; ++t) {
            // Neighbouring shares meet without gap or overlap: 100 rows in 3 shares give 0 to 32,
            // 33 to 65 and 66 to 99. This lets callers write their own rows without a lock.
            fn(static_cast<int>(t * rows / n), static_cast<int>((t + 1) * rows / n) - 1);
        }
    });
}

// Draws the part of one splat that lies in the rows first to last. A splat that spans several
// shares is visited by each of them, and each draws its own rows; the bounds below also clip it to
// the picture.
void drawSplatRows(float* picture, const float* depth, int width, const Engine3D::Splat& s, int first, int last,
                   float* glow) {
    const int r0 = std::max(static_cast<int>(std::floor(s.y - s.radiusY)), first);
    const int r1 = std::min(static_cast<int>(std::ceil(s.y + s.radiusY)), last);
    const int c0 = std::max(static_cast<int>(std::floor(s.x - s.radiusX)), 0);
    const int c1 = std::min(static_cast<int>(std::ceil(s.x + s.radiusX)), width - 1);
    if (r0 > r1 || c0 > c1) return;
    float lod = 0;
    if (s.texture && !s.texture->levels.empty() && s.texture->levels[0].width >= 1) {
        // The mip level follows from texels per pixel across the splat: a texture 256 wide on a
        // radius of 16 gives 256 / 32 = 8, so level 3. An enlarged texture stays at level 0.
        lod = std::max(std::log2(static_cast<float>(s.texture->levels[0].width) / std::max(2 * s.radiusX, 1.0f)), 0.0f);
    }
    // The soft edge is at least one pixel wide, as a fraction of the radius: 0.1 for a radius of
    // 10. It is also the divisor in the disc formula, so it must stay above zero.
    const float edge = std::max(s.softness, 1 / std::max(s.radiusX, 0.001f));
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * width + c;
            // A splat at the same depth as the surface is hidden. Splats do not write depth, so
            // their order among themselves comes from the sort in drawSplats alone.
            if (depth[i] <= s.depth) continue;
            const float dx = static_cast<float>(c) + 0.5f - s.x;
            const float dy = static_cast<float>(r) + 0.5f - s.y;
            float rgb[3] = {s.color[0], s.color[1], s.color[2]};
            float alpha = 0;
            if (s.texture) {
                // Coverage falls off over one pixel at the border of the rectangle: with a radius
                // of 2, a pixel centre 2 away from the middle gets 0.5.
                const float cover = std::clamp(s.radiusX - std::abs(dx) + 0.5f, 0.0f, 1.0f) *
                                    std::clamp(s.radiusY - std::abs(dy) + 0.5f, 0.0f, 1.0f);
                if (cover <= 0) continue;
                const float u = std::clamp((dx / s.radiusX + 1) / 2, 0.0f, 1.0f);
                // Rows count upwards, so dy is largest at the top of the splat, and the sign is
                // turned to make v 0 there.
                const float v = std::clamp((1 - dy / s.radiusY) / 2, 0.0f, 1.0f);
                const ox3d::vec4 t = s.texture->sample(u, v, lod);
                rgb[0] *= t.x;
                rgb[1] *= t.y;
                rgb[2] *= t.z;
                alpha = cover * t.w;
            } else {
                const float ex = dx / s.radiusX, ey = dy / s.radiusY;
                // With a radius of 10 and an edge of 0.2, a pixel 9 from the centre gives (1 -
                // 0.9) / 0.2 = 0.5, and the smooth step below keeps that at 0.5. Past the radius
                // the clamp gives 0.
                const float t = std::clamp((1 - std::sqrt(ex * ex + ey * ey)) / edge, 0.0f, 1.0f);
                alpha = t * t * (3 - 2 * t);
            }
            alpha *= s.opacity;
            if (alpha <= 5e-4f) continue;
            float* p = picture + i * 4;
            // The picture holds premultiplied colour, so the splat's colour is multiplied by alpha
            // while what lies beneath is just dimmed.
            for (int k = 0; k < 3; ++k) p[k] = rgb[k] * alpha + p[k] * (1 - alpha);
            p[3] = alpha + p[3] * (1 - alpha);
            if (glow != nullptr) {
                float* g = glow + i * 4;
                // A splat without glow still hides the glow behind it: it dims the colour and,
                // when it covers more than half, removes the group tag.
                if (s.glowGroup < 0) {
                    for (int k = 0; k < 3; ++k) g[k] *= 1 - alpha;
                    if (1 - alpha < 0.5f) g[3] = 0;
                } else {
                    for (int k = 0; k < 3; ++k) g[k] = rgb[k] * alpha + g[k] * (1 - alpha);
                    if (alpha > 0.01f) {
                        // The fourth glow channel carries the bits of an integer, not a float
                        // value, so a reader has to copy the bits out the same way. Group 0 is
                        // stored as 1 because 0, the value the buffer starts with, stands for no
                        // group.
                        const std::int32_t tag = s.glowGroup + 1;
                        std::memcpy(&g[3], &tag, sizeof tag);
                    }
                }
            }
        }
    }
}

struct AxisWeight {
    int source;
    float weight;
};

// Per target pixel, the source pixels it covers and their area weights.
std::vector<std::vector<AxisWeight>> axisWeights(int n, int m) {
    std::vector<std::vector<AxisWeight>> out(static_cast<std::size_t>(m));
    // Source pixels per target pixel. From 3 to 2 pixels it is 1.5: target 0 takes source 0 with
    // weight 0.667 and source 1 with 0.333, target 1 takes source 1 with 0.333 and source 2 with
    // 0.667. The weights of a target add up to 1, so brightness is kept.
    const double e = static_cast<double>(n) / m;
    for (int i = 0; i < m; ++i) {
        const double a = i * e, b = (i + 1) * e;
        // Rounding can lift the end slightly above n, which would read one pixel past the row.
        const int j1 = std::min(static_cast<int>(std::ceil(b)), n);
        for (int j = static_cast<int>(std::floor(a)); j < j1; ++j) {
            const double overlap = std::min<double>(j + 1, b) - std::max<double>(j, a);
            // Drops slivers that come from rounding at the pixel borders.
            if (overlap > 1e-9) out[static_cast<std::size_t>(i)].push_back({j, static_cast<float>(overlap / e)});
        }
    }
    return out;
}

// The rasterizer's render as the thread's raster backend, or an empty one.
void installBackend(RasterWgpu* raster) {
    // A null rasterizer clears the backend, so one set by an earlier call does not stay in use.
    if (raster == nullptr) {
        ox3d::setRasterBackend({});
        return;
    }
    // The backend holds a plain pointer and does not own the rasterizer; ~Engine3D empties it
    // before raster_ goes.
    ox3d::setRasterBackend([raster](const ox3d::RasterWork& work, float* colour, float* depth) {
        return raster->render(work, colour, depth);
    });
}

std::string formatLine(const char* format, auto... values) {
    char line[512];
    const int n = std::snprintf(line, sizeof line, format, values...);
    // snprintf returns the full length even when it had to cut, and a negative number on failure:
    // 600 becomes the 511 characters that are there, -1 an empty line.
    return std::string(line, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

}  // namespace

namespace engine3d_detail {

// Filled step by step while a frame is made, printed in one line at the end of renderScene, then
// cleared by its finish.
thread_local Timing gTiming;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void appendTimingLine(const std::string& line) {
    // Read once per process, so setting the variable after the first line has no effect. Without
    // it the call does nothing.
    static const char* path = std::getenv("OXLE_3D_TIMING");
    if (path == nullptr) return;
    if (std::FILE* f = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

void assignSplatGlow(std::vector<Engine3D::Splat>& splats, std::vector<float>& sizes, std::vector<float>& strengths) {
    sizes.clear();
    strengths.clear();
    for (auto& s : splats) {
        s.glowGroup = -1;
        if (s.glowStrength <= 0) continue;
        // Rounded to half pixels, and at least 2, so nearly equal glows share a group: 7.3 becomes
        // 7.5. Strength goes in steps of 0.05, so 0.52 becomes 0.5.
        const float size = std::round(std::max(s.glowSize, 2.0f) * 2) * 0.5f;
        const float strength = std::round(s.glowStrength * 20) / 20;
        int group = -1;
        for (std::size_t g = 0; g < sizes.size(); ++g) {
            // Comparing floats exactly works here because both sides went through the same
            // rounding.
            if (sizes[g] == size && strengths[g] == strength) {
                group = static_cast<int>(g);
                break;
            }
        }
        if (group < 0) {
            if (sizes.size() < static_cast<std::size_t>(ox3d::kMaxGlowGroups)) {
                sizes.push_back(size);
                strengths.push_back(strength);
                group = static_cast<int>(sizes.size()) - 1;
            } else {
                // With the table full, a splat glows with the size and strength of the last group
                // instead of its own.
                group = ox3d::kMaxGlowGroups - 1;
            }
        }
        s.glowGroup = group;
    }
}

void drawSplats(float* picture, const float* depth, int width, int height, std::vector<Engine3D::Splat>& splats,
                float* glow) {
    ox3d::initColorLUTs();
    // Blending over needs the far splats first. The stable sort keeps splats of equal depth in
    // their given order, so overlaps do not swap from frame to frame. The caller's vector is left
    // reordered.
    std::stable_sort(splats.begin(), splats.end(),
                     [](const Engine3D::Splat& a, const Engine3D::Splat& b) { return a.depth > b.depth; });
    // Each share walks the whole sorted list for its own rows, so the order holds at every pixel
    // whatever the number of threads.
    forRowShares(height, 16, 48, [&](int first, int last) {
        for (const auto& s : splats) drawSplatRows(picture, depth, width, s, first, last, glow);
    });
}

void areaDownsample(const float* src, int srcWidth, int srcHeight, float* dst, int dstWidth, int dstHeight) {
    // Works in two passes, widths first and heights second, through a picture of the target width
    // and the source height. Reducing by 4 both ways then costs about 4 + 4 reads per value in
    // place of 16.
    const auto columns = axisWeights(srcWidth, dstWidth);
    const auto rows = axisWeights(srcHeight, dstHeight);
    // Widened before multiplying, so the count of a large picture does not overflow an int.
    const std::uint64_t midCount = static_cast<std::uint64_t>(srcHeight) * dstWidth * 4;
    PixelBuffer mid = PixelPool::get().take(midCount);
    float* m = mid.data.get();
    forRowShares(srcHeight, 8, 32, [&](int first, int last) {
        for (int y = first; y <= last; ++y) {
            const float* in = src + static_cast<std::size_t>(y) * srcWidth * 4;
            float* out = m + static_cast<std::size_t>(y) * dstWidth * 4;
            for (int x = 0; x < dstWidth; ++x) {
                float acc[4] = {0, 0, 0, 0};
                for (const auto& w : columns[static_cast<std::size_t>(x)]) {
                    for (int k = 0; k < 4; ++k) acc[k] += in[static_cast<std::size_t>(w.source) * 4 + k] * w.weight;
                }
                std::copy(acc, acc + 4, out + static_cast<std::size_t>(x) * 4);
            }
        }
    });
    forRowShares(dstHeight, 8, 32, [&](int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* out = dst + static_cast<std::size_t>(y) * dstWidth * 4;
            // The rows are summed in place, and the target may be a pooled buffer with old pixels,
            // so it starts from zero.
            std::fill(out, out + static_cast<std::size_t>(dstWidth) * 4, 0.0f);
            for (const auto& w : rows[static_cast<std::size_t>(y)]) {
                const float* in = m + static_cast<std::size_t>(w.source) * dstWidth * 4;
                for (int i = 0; i < dstWidth * 4; ++i) out[i] += in[i] * w.weight;
            }
        }
    });
    PixelPool::get().give(std::move(mid));
}

PixelBuffer takePixels(std::uint64_t count) { return PixelPool::get().take(count); }
void givePixels(PixelBuffer buffer) { PixelPool::get().give(std::move(buffer)); }
std::size_t pooledBuffers() { return PixelPool::get().size(); }
void clearPixelPool() { PixelPool::get().clear(); }

std::string gpuTimingLine(int width, int height, double engineMs, double gatherMs, double shadowMs, double setupMs,
                          double tileMs, double uploadMs) {
    return formatLine(
        "3d %dx%d: card %.1f (readback %.1f, mips %.1f), key %.1f, engine %.1f (gather %.1f shadow "
        "%.1f setup %.1f tile %.1f, %s), shrink 0.0, upload + upright %.1f ms (on the GPU)\n",
        width, height, gTiming.card, gTiming.readback, gTiming.mips, gTiming.key, engineMs, gatherMs, shadowMs, setupMs,
        tileMs, "gpu", uploadMs);
}

std::string cpuTimingLine(int width, int height, double engineMs, double gatherMs, double shadowMs, double setupMs,
                          double tileMs, bool onGpu, double shrinkMs, double uploadMs) {
    return formatLine(
        "3d %dx%d: card %.1f (readback %.1f, mips %.1f), key %.1f, engine %.1f (gather %.1f shadow "
        "%.1f setup %.1f tile %.1f, %s), shrink %.1f, upload + upright %.1f ms\n",
        width, height, gTiming.card, gTiming.readback, gTiming.mips, gTiming.key, engineMs, gatherMs, shadowMs, setupMs,
        tileMs, onGpu ? "gpu" : "cpu", shrinkMs, uploadMs);
}

}  // namespace engine3d_detail

bool Engine3D::nativeRaster() {
    // Threads that arrive together may each read the variable; they store the same answer as long
    // as the environment does not change.
    const int known = gNativeRaster.load(std::memory_order_acquire);
    if (known == 0 || known == 1) return known == 1;
    const char* value = std::getenv("OXLE_NATIVE_RASTER");
    const bool on = value == nullptr || std::strcmp(value, "0") != 0;
    gNativeRaster.store(on ? 1 : 0, std::memory_order_release);
    return on;
}

Engine3D::Engine3D(gpu::Context& context) : context_(context) {
    if (nativeRaster()) {
        // The thread uses the context by reference, so the context has to outlive the engine,
        // whose destructor waits for this thread.
        rasterPending_ = std::async(std::launch::async, [&context] { return std::make_unique<RasterWgpu>(context); });
    }
}

Engine3D::~Engine3D() {
    if (rasterPending_.valid()) rasterPending_.wait();
    // Runs before the members are destroyed, so the backend no longer points at raster_ when that
    // goes.
    ox3d::setRasterBackend({});
}

// The first call waits for the thread to finish its build. Taking the result empties the future,
// even when it throws, so this block runs once per engine.
RasterWgpu* Engine3D::native() {
    if (!raster_ && rasterPending_.valid()) {
        try {
            raster_ = rasterPending_.get();
        } catch (const std::exception& e) {
            // Nothing up the frame path catches this: the rasterizer stays
            // unusable and frames render on the CPU.
            std::cerr << "3D: the GPU rasterizer could not be built: " << e.what() << "\n";
            // Without the flag the next call would find neither a rasterizer nor a pending one and
            // would try to build it again.
            rasterBroken_ = true;
        }
    }
    if (rasterBroken_) return nullptr;
    // Reached when the constructor started no build because the switch was off; lensBlur comes
    // here without asking the switch.
    if (!raster_) raster_ = std::make_unique<RasterWgpu>(context_);
    // A rasterizer that is not ready is kept, so it is not built again on each call.
    return raster_->ready() ? raster_.get() : nullptr;
}

bool Engine3D::lensBlur(const gpu::Texture& source, int width, int height, const LensBlur& lens,
                        const gpu::Texture& destination) {
    RasterWgpu* raster = native();
    if (!raster) return false;
    // Filled by position, so the order has to follow the fields of RasterWgpu::LensBlur; a field
    // added to one must be added to the other.
    const RasterWgpu::LensBlur record{lens.ix, lens.iy, lens.i0, lens.focus, lens.amount, lens.maxRadius, lens.mode};
    return raster->lensBlur(source, width, height, record, destination);
}

void Engine3D::releaseIdle(double now, double idle) {
    for (auto it = cards_.begin(); it != cards_.end();) {
        const CardTex& card = it->second;
        // With now 1000 and idle 10, a card last used at 800 or earlier goes, while ball buffers
        // are released against 950.
        if (card.lastUsed > now - 20 * idle) {
            ++it;
            continue;
        }
        // Looks at raster_ directly, since native() could wait for the build or start one just to
        // drop a card.
        if (card.gpuId != 0 && raster_) raster_->dropCard(card.gpuId);
        if (!card.texKey.empty()) ox3d::textureCacheErase(card.texKey);
        // The reference card dies with its entry, so the GPU card and the cached texture are
        // dropped first. erase gives the next entry, which is why the loop has no step of its own.
        it = cards_.erase(it);
    }
    if (balls_) balls_->releaseUnusedSince(now - 5 * idle);
    ox3d::modelCacheReleaseUnusedSince(ox3d::cacheClock() - 180 * idle);
    ox3d::textureCacheReleaseUnusedSince(ox3d::cacheClock() - 180 * idle);
}

// The folder name is appended as it stands, so dir has to end in a separator: "cache/" gives
// "cache/materials/".
void Engine3D::setCacheDir(const std::string& dir) { ox3d::setPresetCacheDir(dir + "materials/"); }

void Engine3D::setAssetsDir(const std::string& dir) {
    std::string folder = dir;
    // An empty folder stays empty; adding the separator would turn it into the root of the file
    // system.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    ox3d::setResourceDir(folder);
}

std::vector<std::string> Engine3D::hdriNames() { return ox3d::listResourceHDRs(); }

std::vector<std::string> Engine3D::materialPresetNames() { return ox3d::listResourceMaterials(); }

void installModelMaterials() {
    core::setModelMaterials([](const std::string& path) {
        std::vector<core::ModelMaterialInfo> out;
        const auto model = ox3d::loadModel(path);
        // A model that fails to load gives an empty list, not an error.
        if (!model || !model->error.empty()) return out;
        for (const auto& m : model->materials) {
            core::ModelMaterialInfo info;
            info.name = m.name;
            // The model's colours are linear and the core gets them as sRGB. Alpha is set to 1, so
            // the model's own alpha is not passed on.
            info.color = {ox3d::linearToSrgb(m.baseColor.x), ox3d::linearToSrgb(m.baseColor.y),
                          ox3d::linearToSrgb(m.baseColor.z), 1};
            info.roughness = m.roughness;
            info.metallic = m.metallic;
            out.push_back(std::move(info));
        }
        return out;
    });
}

bool probeModel(const std::string& path, std::string* error) {
    const auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    // Asks about the file itself first, so a missing or unreadable one is reported as such and not
    // as a bad model.
    if (std::string problem = base::regularFileProblem(path); !problem.empty()) return fail(std::move(problem));
    const std::shared_ptr<const ox3d::Model> model = ox3d::loadModel(path);
    if (model && model->error.empty()) return true;
    std::string why = model ? model->error : std::string("not a glTF model");
    // Takes the failed result out of the model cache, else the next probe would get it again
    // without reading the file.
    ox3d::forgetModel(path);
    // The engine's texts start a sentence; here they follow a file name.
    if (!why.empty()) why[0] = base::lowerAscii(why[0]);
    return fail(std::move(why));
}

gpu::Image Engine3D::renderScene(const ox3d::Scene& scene, int width, int height, bool draft, int maxWidth,
                                 int maxHeight, std::vector<Splat>* splats, const Overlay* overlay) {
    using engine3d_detail::PixelBuffer;
    // Works on a copy because the encoding is changed for this render and the caller's scene is
    // const.
    ox3d::Scene copy = scene;
    copy.render.encoding = 2;
    ox3d::RenderOptions options;
    options.width = width;
    options.height = height;
    options.supersample = copy.render.supersample;
    options.draft = draft;
    options.allowGpu = true;
    const std::uint64_t pixelCount = static_cast<std::uint64_t>(width) * height;
    // From here on the ways out of the function hand the buffer back to the pool, including the
    // failed render and the GPU route.
    PixelBuffer pixels = PixelPool::get().take(pixelCount * 4);
    const bool haveSplats = splats != nullptr && !splats->empty();
    std::vector<float> depth;
    // Depth is wanted by splats and overlay alone. The huge start value means nothing is in front,
    // so a run without objects shows its splats everywhere.
    if (haveSplats || overlay != nullptr) {
        depth.assign(pixelCount, 1e30f);
        options.depthOut = depth.data();
    }
    RasterWgpu* raster = nativeRaster() ? native() : nullptr;
    // Set anew on each call, since the backend is shared state that another engine may have
    // changed or cleared.
    installBackend(raster);
    const bool raw = std::getenv("OXLE_OX3D_RAW") != nullptr;
    // Splats, an overlay and the raw dump need the pixels in memory, so any of them forces the CPU
    // route for the rest of the frame.
    options.keepOnGpu = raster != nullptr && depth.empty() && !raw;

    ox3d::RenderStats stats;
    auto timer = Clock::now();
    const bool haveObjects = !copy.objects.empty();
    if (haveObjects) {
        if (!ox3d::renderScene(copy, options, pixels.data.get(), &stats)) {
            PixelPool::get().give(std::move(pixels));
            return {};
        }
    } else {
        // A run of particles or balls alone renders no objects, and the pooled buffer still holds
        // old pixels, so it starts as transparent black.
        std::fill(pixels.data.get(), pixels.data.get() + pixelCount * 4, 0.0f);
    }
    gTiming.engine = msSince(timer);

    // Clears the times after writing them, so the next frame starts at zero; the line is built
    // before the call and still sees them.
    auto finish = [](const std::string& line) {
        appendTimingLine(line);
        gTiming = {};
    };
    // The rasterizer kept the frame, so the memory buffer goes back unused and present delivers
    // the picture at the bounded size.
    if (stats.keptOnGpu && raster_) {
        PixelPool::get().give(std::move(pixels));
        const int w = maxWidth > 0 ? std::min(width, maxWidth) : width;
        const int h = maxHeight > 0 ? std::min(height, maxHeight) : height;
        timer = Clock::now();
        gpu::Texture texture = raster_->present(w, h);
        gpu::Image image = texture ? gpu::wrapAsImage(context_, texture) : gpu::Image{};
        gTiming.upload = msSince(timer);
        finish(engine3d_detail::gpuTimingLine(w, h, gTiming.engine, stats.gatherMs, stats.shadowMs, stats.setupMs,
                                              stats.tileMs, gTiming.upload));
        return image;
    }

    timer = Clock::now();
    if (haveSplats) {
        std::vector<float> sizes, strengths;
        engine3d_detail::assignSplatGlow(*splats, sizes, strengths);
        std::vector<float> glow;
        // Zero is the tag for no group, so the fill is needed. Without glowing splats no buffer is
        // made and drawSplats gets null.
        if (!sizes.empty() && pixelCount > 0) glow.assign(pixelCount * 4, 0.0f);
        engine3d_detail::drawSplats(pixels.data.get(), depth.data(), width, height, *splats,
                                    glow.empty() ? nullptr : glow.data());
        // Comes after the last splat, since a nearer splat can still dim or retag the glow behind
        // it.
        if (!glow.empty()) ox3d::bloomPicture(pixels.data.get(), glow.data(), width, height, sizes, strengths);
    }
    // Dumps the picture at render size, before the shrink: width and height as two 32-bit
    // integers, then the RGBA floats with the bottom row first.
    if (const char* rawPath = std::getenv("OXLE_OX3D_RAW")) {
        if (std::FILE* f = std::fopen(rawPath, "wb")) {
            const std::int32_t size[2] = {width, height};
            std::fwrite(size, sizeof size[0], 2, f);
            std::fwrite(pixels.data.get(), sizeof(float), pixelCount * 4, f);
            std::fclose(f);
        }
    }
    int w = width, h = height;
    if (maxWidth >= 1 && maxHeight >= 1 && (width > maxWidth || height > maxHeight)) {
        // Only shrinks, as each side takes the smaller value: 1920x1080 with bounds of 960x540
        // becomes 960x540. The depth buffer keeps the render size, so the overlay is given both
        // sizes.
        w = std::min(width, maxWidth);
        h = std::min(height, maxHeight);
        PixelBuffer small = PixelPool::get().take(static_cast<std::uint64_t>(w) * h * 4);
        engine3d_detail::areaDownsample(pixels.data.get(), width, height, small.data.get(), w, h);
        PixelPool::get().give(std::move(pixels));
        // The small buffer takes over the name, so the give at the end returns whichever one is
        // current.
        pixels = std::move(small);
    }
    gTiming.shrink = msSince(timer);
    timer = Clock::now();

    // Upload with the rows turned upright: the engine's rows count from the bottom.
    gpu::Image image;
    gpu::Texture texture = gpu::createWorkTexture(context_, w, h, "ox3d picture");
    if (texture) {
        // Four channels of four bytes make 16 bytes per pixel.
        const auto rowBytes = static_cast<std::uint32_t>(w) * 16;
        // Written row by row because of the flip: with 1080 rows, row 0 goes to texture row 1079
        // and row 1079 to row 0.
        for (int y = 0; y < h; ++y) {
            context_.queue().writeTexture(
                gpu::TexelCopyTextureInfo(texture, 0, {0, static_cast<std::uint32_t>(h - 1 - y)}),
                pixels.data.get() + static_cast<std::size_t>(y) * w * 4, rowBytes, {0, rowBytes, 1},
                {static_cast<std::uint32_t>(w), 1});
        }
        // Drawn on the texture after the upload, which would otherwise overwrite it. Without
        // objects the overlay gets null for depth, as nothing can hide what it draws.
        if (overlay != nullptr && *overlay) {
            canvas::Canvas canvas(canvas::pixmapOf(texture));
            (*overlay)(canvas, w, h, haveObjects ? depth.data() : nullptr, width, height);
        }
        image = gpu::wrapAsImage(context_, texture);
    }
    // Also reached when no texture could be made; the image is then null, and the buffer is still
    // returned.
    PixelPool::get().give(std::move(pixels));
    gTiming.upload = msSince(timer);
    finish(engine3d_detail::cpuTimingLine(w, h, gTiming.engine, stats.gatherMs, stats.shadowMs, stats.setupMs,
                                          stats.tileMs, stats.onGpu, gTiming.shrink, gTiming.upload));
    return image;
}

}  // namespace oxle::render
