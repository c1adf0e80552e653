// RasterWgpu::render: one frame of the 3D engine on the compute device, in
// bands of pixel rows (visibility, shade, transparency, resolve, emission
// source), the fading passes with their compose, the depth of field and
// bloom (raster_dof.cpp, raster_bloom.cpp), the GPU shadow maps with their
// cache, and the readback.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ox3d/raster_work.h"
#include "render/raster/raster_render_state.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {
namespace {

constexpr std::uint64_t Storage = gpu::BufferUsage::Storage, CopySrc = gpu::BufferUsage::CopySrc,
                        CopyDst = gpu::BufferUsage::CopyDst, MapRead = gpu::BufferUsage::MapRead,
                        Uniform = gpu::BufferUsage::Uniform;

// Room for the eight 32-bit integers of the array p that shadowMaps writes for each mode; the two
// sizes must change together.
constexpr std::uint64_t kShadowParamBytes = 32;
// A cached shadow map not used for this many frames is dropped.
constexpr std::uint64_t kShadowMapFrames = 121;

// Rounds an extent up to whole workgroups of 16: 1920 gives 120, 1080 gives 68 (67.5 rounded up),
// and zero or less gives none. The last group can therefore reach up to 15 items past the edge.
std::uint32_t groups16(std::int64_t n) { return static_cast<std::uint32_t>((std::max<std::int64_t>(0, n) + 15) / 16); }

template <class T>
std::uint64_t bytesOf(const std::vector<T>& v) {
    return v.size() * sizeof(T);
}

// x and y are extents in samples, pixels or texels, not workgroup counts; groups16 converts them.
// The compute pass must still be open.
void dispatch(gpu::ComputePass& pass, const RasterWgpu::Kernel& kernel, const gpu::BindGroup& group, std::int64_t x,
              std::int64_t y) {
    pass.setPipeline(kernel.pipeline);
    pass.setBindGroup(0, group);
    pass.dispatchWorkgroups(groups16(x), groups16(y), 1);
}

}  // namespace

// colour takes four floats a pixel and depth takes one; either may be null. Without colour the
// finished picture stays on the device through keep, and with both null nothing is read back. A
// false result covers unusable sizes, exceeded limits, failed buffers or bind groups, and a failed
// readback.
bool RasterWgpu::render(const ox3d::RasterWork& work, float* colour, float* depth) {
    if (!ready_ || work.outWidth <= 0 || work.outHeight <= 0 || work.sampleWidth <= 0) return false;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t limit = maxStorageBinding;
    if (!render_) render_ = std::make_unique<RenderState>();
    RenderState& st = *render_;
    const gpu::Queue& queue = context_.queue();
    const gpu::Device& device = context_.device();

    // The same copy of the level table goes to shared and then to the packing, so this call has to
    // come before packRasterWork.
    st.levels = work.texLevels;
    if (!shared(work.cards, work.texInfo, st.levels, work.texels, work.texelsKey, work.envTexels, work.envKey))
        return false;

    ox3d::packRasterWork(work, st.levels, st.packed);
    const std::uint64_t sceneBytes = bytesOf(st.packed.scene);
    if (sceneBytes > limit) return false;
    if (!ensure(frame_[kSceneBinding], frameCapacity_[kSceneBinding], sceneBytes, Storage | CopyDst)) return false;
    queue.writeBuffer(frame_[kSceneBinding], 0, st.packed.scene.data(), sceneBytes);
    // Advanced before shadowMaps runs, so the ages measured there count the current frame. A call
    // that fails above this line does not age the cached shadow maps.
    ++frameCounter;
    // A reference into the packed frame, not a copy: renderBands changes the band fields of this
    // same record, and the pass loop changes its bin fields.
    ox3d::RasterParams& params = st.packed.params;
    // Uploaded before shadowMaps because the shadow kernel binds the parameters and the scene as
    // well.
    queue.writeBuffer(frame_[kParamBinding], 0, &params, sizeof params);

    if (!shadowMaps(work)) return false;

    const std::int64_t w = work.outWidth, h = work.outHeight, sw = work.sampleWidth;
    const std::int64_t ss = std::max(1, work.supersample);
    const std::int64_t bandRows = work.bandRows > 0 ? work.bandRows : std::max<std::int64_t>(1, h);
    // One band at sample resolution plus an apron above and below. With 40 band rows, supersample
    // 2 and an apron of 4 that is 88 sample rows, the most renderBands can ask for in one band.
    const auto samples = static_cast<std::uint64_t>((bandRows * ss + 2 * std::int64_t{work.apron}) * sw);
    // 16 bytes is the widest record among the per-sample buffers, so this one test covers the
    // narrower ones too.
    if (16 * samples > limit) return false;
    std::uint64_t passPixels = 0;
    // The rows of the fading passes are stacked in one buffer. At width 100, passes over rows 0 to
    // 9 and 20 to 24 need 1000 + 500 pixels, and the second starts at pixel 1000. A pass whose
    // last row is before its first takes no room.
    for (const ox3d::RasterWork::Pass& p : work.passes) {
        if (p.lastRow >= p.firstRow) passPixels += static_cast<std::uint64_t>(w * (p.lastRow - p.firstRow + 1));
    }
    if (16 * passPixels > limit) return false;
    const auto pixels = static_cast<std::uint64_t>(w * h);
    const auto grow = [&](int binding, std::uint64_t bytes, std::uint64_t usage) {
        const auto b = static_cast<std::size_t>(binding);
        return static_cast<bool>(ensure(frame_[b], frameCapacity_[b], bytes, usage));
    };
    // Bindings 5 to 8 hold the samples of one band and are reused by the next band; 9 and 10 hold
    // the whole picture's colour and depth, 11 and 12 the stacked colour and depth of the passes.
    if (!grow(5, 4 * samples, Storage | CopyDst) || !grow(6, 8 * samples, Storage | CopyDst) ||
        !grow(7, 16 * samples, Storage | CopyDst) || !grow(8, 4 * samples, Storage | CopyDst) ||
        !grow(9, 16 * pixels, Storage | CopySrc | CopyDst) || !grow(10, 4 * pixels, Storage | CopySrc | CopyDst) ||
        !grow(11, 16 * passPixels, Storage | CopyDst) || !grow(12, 4 * passPixels, Storage | CopyDst)) {
        return false;
    }
    // renderBands fetches these groups again but has no result to report, so a missing one is
    // caught here. This has to follow the growth above, which may replace buffers the groups refer
    // to.
    if (!group(kernel(RasterKernel::Visibility)) || !group(kernel(RasterKernel::Shade)) ||
        !group(kernel(RasterKernel::Resolve))) {
        return false;
    }

    std::optional<gpu::BindGroup> trans;
    if (params.p[ox3d::P_TRANS] > 0.5f) {
        const Kernel& k = kernel(RasterKernel::Transparent);
        if (!k.pipeline) return false;
        trans = group(k);
        if (!trans) return false;
    }
    std::optional<gpu::BindGroup> emit;
    if (params.p[ox3d::P_BLOOM] > 0.5f && !work.bloomRadii.empty()) {
        const Kernel& k = kernel(RasterKernel::EmissionSource);
        // Unlike the transparency above, a failure here does not fail the frame: emit stays empty
        // and the picture is finished without bloom.
        if (ensure(st.emission, st.emissionCapacity, 16 * pixels, Storage | CopySrc | CopyDst) && k.pipeline) {
            const std::pair<int, gpu::Buffer> buffers[] = {{kParamBinding, frame_[kParamBinding]},
                                                           {kSceneBinding, frame_[kSceneBinding]},
                                                           {5, frame_[5]},
                                                           {7, frame_[7]},
                                                           {25, st.emission}};
            emit = bind(k, buffers);
            if (emit) {
                // Passes may cover only some rows, and rows without a band would otherwise keep
                // the emission of an earlier frame. Nothing writes to zeros but resize, which
                // fills new bytes with zero.
                st.zeros.resize(16 * pixels);
                queue.writeBuffer(st.emission, 0, st.zeros.data(), st.zeros.size());
                queue.submit(device.createCommandEncoder().finish());
            }
        }
    }

    const gpu::BindGroup* transGroup = trans ? &*trans : nullptr;
    const gpu::BindGroup* emitGroup = emit ? &*emit : nullptr;
    // The buffer holding the current result. Depth of field and bloom may put another buffer in
    // its place, and the keep and readback steps below take whichever came last.
    gpu::Buffer picture = frame_[9];
    if (work.passes.empty()) {
        renderBands(work, 0, static_cast<std::int32_t>(h - 1), transGroup, emitGroup);
        // Takes the whole picture's colour and depth, so every band must have been submitted
        // first. A frame with fading passes does not come through here.
        if (work.dofOn) {
            gpu::CommandEncoder encoder = device.createCommandEncoder();
            gpu::ComputePass pass = encoder.beginComputePass();
            picture = depthOfField(pass, frame_[kParamBinding], frame_[9], frame_[10], static_cast<int>(w),
                                   static_cast<int>(h), frameDof_);
            pass.end();
            if (!picture) return false;
            queue.submit(encoder.finish());
        }
    } else {
        std::uint64_t firstPixel = 0;
        for (std::size_t i = 0; i < work.passes.size(); ++i) {
            const ox3d::RasterWork::Pass& p = work.passes[i];
            if (p.lastRow < p.firstRow) continue;
            // Selects the bins of this pass. No upload is needed here, because renderBands writes
            // the whole record again for each band.
            params.o[ox3d::O_BINOFF] = st.packed.passBins[i][0];
            params.o[ox3d::O_BINLIST] = st.packed.passBins[i][1];
            renderBands(work, p.firstRow, p.lastRow, transGroup, emitGroup);
            const auto rows = static_cast<std::uint64_t>(p.lastRow - p.firstRow + 1);
            const auto row0 = static_cast<std::uint64_t>(p.firstRow);
            const auto uw = static_cast<std::uint64_t>(w);
            gpu::CommandEncoder encoder = device.createCommandEncoder();
            // Each pass renders into the same picture rows, so its result is copied out before the
            // next pass can overwrite it. Colour moves 16 bytes a pixel and depth 4, both to the
            // same pixel position in the stack.
            encoder.copyBufferToBuffer(frame_[9], 16 * uw * row0, frame_[11], 16 * firstPixel, 16 * uw * rows);
            encoder.copyBufferToBuffer(frame_[10], 4 * uw * row0, frame_[12], 4 * firstPixel, 4 * uw * rows);
            queue.submit(encoder.finish());
            firstPixel += uw * rows;
        }
        // The transparency flag has been read and the bands are done, so its slot now carries the
        // number of passes to the compose kernel. The count includes passes skipped as empty.
        params.p[ox3d::P_TRANS] = static_cast<float>(work.passes.size());
        queue.writeBuffer(frame_[kParamBinding], 0, &params, sizeof params);
        const Kernel& compose = kernel(RasterKernel::FadeCompose);
        const std::optional<gpu::BindGroup> g = group(compose);
        if (!g) return false;
        gpu::CommandEncoder encoder = device.createCommandEncoder();
        gpu::ComputePass pass = encoder.beginComputePass();
        dispatch(pass, compose, *g, w, h);
        pass.end();
        queue.submit(encoder.finish());
    }
    if (emitGroup) {
        const BloomParams shown{params.p[ox3d::P_EXPOSURE], static_cast<std::int32_t>(params.p[ox3d::P_TONEMAP]),
                                static_cast<std::int32_t>(params.p[ox3d::P_ENCODING]), false};
        const gpu::Buffer glowing = bloom(picture, st.emission, work.bloomRadii, work.bloomGains,
                                          static_cast<int>(w), static_cast<int>(h), shown);
        // An empty result from bloom leaves the picture as it was, so the frame still succeeds.
        if (glowing) picture = glowing;
    }

    // Set to an empty buffer first, so a picture kept by an earlier call does not outlast a frame
    // that reads its colours back.
    keep({}, 0, 0);
    const auto finish = [&] {
        lastMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    if (!colour) {
        keep(picture, static_cast<int>(w), static_cast<int>(h));
        if (!depth) {
            finish();
            return true;
        }
    }

    // WebGPU lets a mappable read buffer be nothing but a copy target, so the results are copied
    // into separate buffers instead of mapping the storage buffers.
    if ((colour && !ensure(st.readColour, st.readColourCapacity, 16 * pixels, MapRead | CopyDst)) ||
        (depth && !ensure(st.readDepth, st.readDepthCapacity, 4 * pixels, MapRead | CopyDst))) {
        return false;
    }
    gpu::CommandEncoder encoder = device.createCommandEncoder();
    if (colour) encoder.copyBufferToBuffer(picture, 0, st.readColour, 0, 16 * pixels);
    if (depth) encoder.copyBufferToBuffer(frame_[10], 0, st.readDepth, 0, 4 * pixels);
    queue.submit(encoder.finish());

    bool ok = true;
    const auto readBack = [&](const gpu::Buffer& buffer, void* out, std::uint64_t bytes) {
        bool mapped = false;
        // The lambda writes to a local that is read straight afterwards, so the code relies on the
        // callback having run before mapAsync returns. The whole buffer is mapped, which may be
        // larger than this frame needs; only bytes are copied out.
        buffer.mapAsync(gpu::MapMode::Read, 0, buffer.size(), [&](gpu::MapAsyncStatus status, std::string_view) {
            mapped = status == gpu::MapAsyncStatus::Success;
        });
        const std::byte* data = mapped ? buffer.getConstMappedRange(0, bytes) : nullptr;
        if (data) std::memcpy(out, data, bytes);
        if (mapped) buffer.unmap();
        // A failed colour readback does not stop the depth readback, but either failure makes the
        // result false.
        ok = ok && data != nullptr;
    };
    if (colour) readBack(st.readColour, colour, 16 * pixels);
    if (depth) readBack(st.readDepth, depth, 4 * pixels);
    finish();
    if (log_) {
        std::fprintf(stderr, "[native raster] %dx%d ss %d, %zu triangles, %zu passes: %.1f ms\n", work.outWidth,
                     work.outHeight, work.supersample, work.triInts.size() / ox3d::kTriInts, work.passes.size(),
                     lastMs_);
    }
    return ok;
}

// Renders output rows r0 to r1, both included, in bands of at most bandRows. Each band runs
// visibility, shade, optional transparency, resolve and optional emission in that order, since
// each stage works on what earlier dispatches left in the shared band buffers.
void RasterWgpu::renderBands(const ox3d::RasterWork& work, std::int32_t r0, std::int32_t r1,
                             const gpu::BindGroup* trans, const gpu::BindGroup* emit) {
    RenderState& st = *render_;
    ox3d::RasterParams& params = st.packed.params;
    const Kernel& vis = kernel(RasterKernel::Visibility);
    const Kernel& shade = kernel(RasterKernel::Shade);
    const Kernel& resolve = kernel(RasterKernel::Resolve);
    const std::optional<gpu::BindGroup> visGroup = group(vis), shadeGroup = group(shade), resolveGroup = group(resolve);
    if (!visGroup || !shadeGroup || !resolveGroup) return;
    const std::int32_t ss = std::max(1, work.supersample), sh = work.sampleHeight, sw = work.sampleWidth;
    const std::int32_t bandRows = work.bandRows > 0 ? work.bandRows : std::max(1, work.outHeight);
    for (std::int32_t e = r0; e <= r1; e += bandRows) {
        const std::int32_t n = std::min(r1 - e + 1, bandRows);
        // The apron is cut off at the picture's edges. With 100 output rows, 40 a band,
        // supersample 2, apron 4 and 200 sample rows, the bands start at sample rows 0, 76 and 156
        // and have 84, 88 and 44 rows.
        const std::int32_t row0 = std::max(0, ss * e - work.apron);
        const std::int32_t rows = std::min(ss * (e + n) + work.apron, sh) - row0;
        params.p[ox3d::P_ROW0] = static_cast<float>(row0);
        params.p[ox3d::P_ROWS] = static_cast<float>(rows);
        params.p[ox3d::P_PY0] = static_cast<float>(e);
        params.p[ox3d::P_BANDPIX] = static_cast<float>(n);
        // Queue writes take effect before later submits, not at a point inside an encoder. Each
        // band therefore needs its own submit; with one submit for the whole loop, all bands would
        // see the last band's parameters.
        context_.queue().writeBuffer(frame_[kParamBinding], 0, &params, sizeof params);
        gpu::CommandEncoder encoder = context_.device().createCommandEncoder();
        gpu::ComputePass pass = encoder.beginComputePass();
        dispatch(pass, vis, *visGroup, sw, rows);
        dispatch(pass, shade, *shadeGroup, sw, rows);
        if (trans) dispatch(pass, kernel(RasterKernel::Transparent), *trans, sw, rows);
        // The stages above run over sample rows with the apron; from here on the extent is output
        // pixels, without it.
        dispatch(pass, resolve, *resolveGroup, work.outWidth, n);
        if (emit) dispatch(pass, kernel(RasterKernel::EmissionSource), *emit, work.outWidth, n);
        pass.end();
        context_.queue().submit(encoder.finish());
    }
}

// Works in three steps: find or create a map for each shadow, drop maps unused for too long, then
// copy the maps into the one combined buffer the frame binds. The copy is skipped when neither the
// list, the maps nor the buffer has changed.
bool RasterWgpu::shadowMaps(const ox3d::RasterWork& work) {
    RenderState& st = *render_;
    const gpu::Queue& queue = context_.queue();
    const gpu::Device& device = context_.device();
    // Compares with the keys and offsets the combined buffer was last filled from, in order; a
    // shadow that merely moved to another offset also forces a new copy.
    bool changed = work.shadows.size() != combinedShadows_.size();
    for (std::size_t i = 0; !changed && i < work.shadows.size(); ++i) {
        changed = combinedShadows_[i] != std::pair{work.shadows[i].key, work.shadows[i].offset};
    }

    for (const ox3d::RasterWork::Shadow& s : work.shadows) {
        // A map the previous frame's sweep would have dropped is drawn again,
        // even when no frame came in between to drop it.
        if (const auto it = shadowMaps_.find(s.key); it != shadowMaps_.end()) {
            // A map last used in frame 10 is swept at the end of frame 131, at age 121. Frame 131
            // itself can still use it, which renews it; in frame 132 its age is 122 and it is made
            // anew.
            if (frameCounter - it->second.lastUsed <= kShadowMapFrames) {
                it->second.lastUsed = frameCounter;
                continue;
            }
            shadowMaps_.erase(it);
        }
        const auto size2 = static_cast<std::uint64_t>(s.size) * static_cast<std::uint64_t>(s.size);
        const auto fading = static_cast<std::uint64_t>(std::max(0, s.fadeWidth)) *
                            static_cast<std::uint64_t>(std::max(0, s.fadeHeight));
        // Layout in floats: the square depth map, then the fading depths, then the fading amounts.
        // Size 1024 with a 100 x 50 fading area gives 1048576 + 2 * 5000 = 1058576 floats, with
        // the amounts starting at 1053576.
        const std::uint64_t floats = size2 + (s.fading ? 2 * fading : 0);
        if (4 * floats > maxStorageBinding) return false;
        gpu::Buffer map =
            newBuffer("ox3d shadow map", std::max<std::uint64_t>(16, 4 * floats), Storage | CopySrc | CopyDst);
        if (!map) return false;
        if (s.depth) {
            // Each upload is cut to the smaller of the region and the vector, so a longer vector
            // cannot spill into the next region and a shorter one is not read past its end.
            queue.writeBuffer(map, 0, s.depth->data(), std::min<std::uint64_t>(4 * size2, bytesOf(*s.depth)));
            if (s.fading && s.fadeDepth && s.fadeAmount) {
                queue.writeBuffer(map, 4 * size2, s.fadeDepth->data(),
                                  std::min<std::uint64_t>(4 * fading, bytesOf(*s.fadeDepth)));
                queue.writeBuffer(map, 4 * (size2 + fading), s.fadeAmount->data(),
                                  std::min<std::uint64_t>(4 * fading, bytesOf(*s.fadeAmount)));
            }
        } else {
            const Kernel& k = kernel(RasterKernel::Shadow);
            // Offsets and list share one buffer; the kernel gets the number of offsets in its
            // parameters, which is also where the list starts.
            std::vector<std::int32_t> bins = s.binOffsets;
            bins.insert(bins.end(), s.binList.begin(), s.binList.end());
            const auto temporary = [&](const void* data, std::uint64_t bytes) {
                // Rounded up to a multiple of 16 and at least 16, so 20 bytes give 32. An empty
                // input still yields a buffer that can be bound, with nothing written to it.
                gpu::Buffer b = newBuffer("ox3d shadow input", std::max<std::uint64_t>(16, (bytes + 15) / 16 * 16),
                                          Storage | CopyDst);
                if (b && bytes > 0) queue.writeBuffer(b, 0, data, bytes);
                return b;
            };
            const gpu::Buffer triF = temporary(s.casterFloats.data(), bytesOf(s.casterFloats));
            const gpu::Buffer triI = temporary(s.casterInts.data(), bytesOf(s.casterInts));
            const gpu::Buffer binBuffer = temporary(bins.data(), bytesOf(bins));
            if (!k.pipeline || !triF || !triI || !binBuffer) return false;
            gpu::CommandEncoder encoder = device.createCommandEncoder();
            gpu::ComputePass pass = encoder.beginComputePass();
            const int modes = s.fading && fading > 0 ? 2 : 1;
            for (int mode = 0; mode < modes; ++mode) {
                // Both modes are recorded into one submit, and queue writes land before it. A
                // single record would give both dispatches the values of mode 1, so each mode has
                // its own; the next shadow can reuse them because its writes follow this submit.
                gpu::Buffer& record = st.shadowParams[mode];
                if (!record) record = newBuffer("ox3d shadow parameters", kShadowParamBytes, Uniform | CopyDst);
                if (!record) return false;
                const std::int32_t p[8] = {s.size,
                                           s.fadeX0,
                                           s.fadeY0,
                                           s.fadeWidth,
                                           s.fadeHeight,
                                           s.tilesPerRow,
                                           static_cast<std::int32_t>(s.binOffsets.size()),
                                           mode};
                queue.writeBuffer(record, 0, p, sizeof p);
                const std::pair<int, gpu::Buffer> buffers[] = {{kParamBinding, frame_[kParamBinding]},
                                                               {kSceneBinding, frame_[kSceneBinding]},
                                                               {kTexelBinding, frame_[kTexelBinding]},
                                                               {kCardBinding, frame_[kCardBinding]},
                                                               {20, triF},
                                                               {21, triI},
                                                               {22, binBuffer},
                                                               {23, map},
                                                               {24, record}};
                const std::optional<gpu::BindGroup> g = bind(k, buffers);
                if (!g) return false;
                if (mode == 0) {
                    dispatch(pass, k, *g, s.size, s.size);
                } else {
                    dispatch(pass, k, *g, s.fadeWidth, s.fadeHeight);
                }
            }
            pass.end();
            queue.submit(encoder.finish());
        }
        if (log_) {
            std::fprintf(stderr, "[native raster] shadow map %d x %d %s%s\n", s.size, s.size,
                         s.depth ? "uploaded" : "drawn on the GPU", s.fading ? " (with fading casters)" : "");
        }
        shadowMaps_[s.key] = {map, floats, frameCounter};
        // Needed even when the list is the same: a map drawn again keeps its key and offset, so
        // the comparison above would not notice it.
        changed = true;
    }
    // Runs after the loop, when the maps this frame uses have age zero, so the lookups with at
    // below still find them.
    std::erase_if(shadowMaps_,
                  [&](const auto& entry) { return frameCounter - entry.second.lastUsed >= kShadowMapFrames; });

    gpu::Buffer& combined = frame_[kShadowBinding];
    // Kept to notice whether ensure replaced the buffer. A new buffer holds none of the maps and
    // must be filled even if the list is unchanged.
    const gpu::Buffer before = combined;
    if (!ensure(combined, frameCapacity_[kShadowBinding], 4 * std::max<std::uint64_t>(4, work.shadowTotal),
                Storage | CopyDst)) {
        return false;
    }
    if (changed || !(combined == before)) {
        gpu::CommandEncoder encoder = device.createCommandEncoder();
        combinedShadows_.clear();
        for (const ox3d::RasterWork::Shadow& s : work.shadows) {
            const ShadowMapGpu& m = shadowMaps_.at(s.key);
            // Offsets and lengths are counted in floats, hence the factor 4. The recorded list
            // must match these copies exactly, as the next frame's comparison depends on it.
            encoder.copyBufferToBuffer(m.buffer, 0, combined, 4 * static_cast<std::uint64_t>(s.offset), 4 * m.floats);
            combinedShadows_.emplace_back(s.key, s.offset);
        }
        queue.submit(encoder.finish());
    }
    return true;
}

}  // namespace oxle::render
