/*
 * Captures the work that the CPU renderer hands to a raster backend and lays it out in flat arrays
 * for the kernels. packFrame installs a temporary backend and renders the frame; the callback runs
 * take, which fills the PackedFrame, and view then exposes the result. The other functions build
 * small input frames and textures. Cards must be marked with makeCard before packFrame runs, as
 * the list of cards comes with the captured work.
 */
#include "render/raster/raster_frame_fixture.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "gpu/texel.h"
#include "ox3d/raster_build.h"
#include "ox3d/render_backend.h"
#include "ox3d/texture.h"

namespace oxle::render::testing {

using namespace ox3d;

namespace {

// Puts a in the low 16 bits and b in the high 16: halves(1, 0.5) gives 0x38003C00.
std::uint32_t halves(float a, float b) {
    return std::uint32_t{gpu::floatToHalf(a)} | std::uint32_t{gpu::floatToHalf(b)} << 16;
}

// Copies what the backend call points at before the call returns.
void take(const RasterWork& w, const Frame& frame, PackedFrame& out) {
    out.work = w;
    if (w.texels) {
        const std::vector<std::uint8_t>& bytes = *w.texels;
        out.texels.resize(bytes.size() / 4);
        // Red lands in the lowest byte whatever the host's byte order: bytes 1, 2, 3, 4 become
        // 0x04030201.
        for (std::size_t i = 0; i < out.texels.size(); ++i)
            out.texels[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                            std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
    }
    if (w.envTexels) out.env = *w.envTexels;

    // The combined shadow buffer: each map's depths, then its fading depths
    // and amounts.
    out.shadows.assign(static_cast<std::size_t>(w.shadowTotal), 0.0f);
    for (const RasterWork::Shadow& s : w.shadows) {
        if (!s.depth) throw std::logic_error("the fixture takes drawn shadow maps only");
        // The copies below are not bounds-checked, so offset plus the lengths of a map's arrays
        // must stay within shadowTotal.
        auto at = out.shadows.begin() + s.offset;
        at = std::copy(s.depth->begin(), s.depth->end(), at);
        if (s.fading && s.fadeDepth && s.fadeAmount) {
            at = std::copy(s.fadeDepth->begin(), s.fadeDepth->end(), at);
            std::copy(s.fadeAmount->begin(), s.fadeAmount->end(), at);
        }
    }

    // The card store, and the card levels pointed at their place in it.
    std::vector<const Texture*> textures;
    frameTextures(frame, textures);
    for (const auto& [index, key] : w.cards) {
        const Texture& tex = *textures[static_cast<std::size_t>(index)];
        const auto first = static_cast<std::size_t>(out.work.texInfo[static_cast<std::size_t>(index) * kTextureInts]);
        for (std::size_t l = 0; l < tex.levels.size(); ++l) {
            // Offsets count texels, and a texel takes two words, hence the halving. If a 2 x 2
            // level starts at 0 it pushes 8 words, so the next level's offset is 4.
            out.work.texLevels[(first + l) * kLevelInts + LV_OFFSET] = static_cast<std::int32_t>(out.cards.size() / 2);
            const std::vector<std::uint8_t>& rgba = tex.levels[l].rgba;
            for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
                const auto lin = [&](std::size_t k) {
                    // The table must have been filled by initColorLUTs, which packFrame calls
                    // first. Alpha bypasses it and is only divided by 255.
                    return tex.srgb ? g_srgbLUT[rgba[i + k]] : rgba[i + k] / 255.0f;
                };
                out.cards.push_back(halves(lin(0), lin(1)));
                out.cards.push_back(halves(lin(2), rgba[i + 3] / 255.0f));
            }
        }
    }
    // Packing comes last because it reads the level offsets patched in the loop above.
    packRasterWork(out.work, out.work.texLevels, out.packed);
}

}  // namespace

// The view holds the address of packed.params, so this object must outlive it.
RasterFrame PackedFrame::view() const { return {&packed.params, packed.scene, texels, env, shadows, cards}; }

RTri rasterTri(const Frame& frame, std::uint32_t t, bool flipped) {
    RTri r;
    r.vert = {frame.indices[3 * t], frame.indices[3 * t + 1], frame.indices[3 * t + 2]};
    if (flipped) std::swap(r.vert[1], r.vert[2]);
    r.mat = frame.triMaterials[t];
    r.flipped = flipped;
    return r;
}

void makeCard(Texture& texture) {
    // The layer field receives the number of levels, so the mip chain has to be built before this
    // call.
    texture.gpuLayer = static_cast<std::int32_t>(texture.levels.size());
    texture.gpuWidth = texture.levels.empty() ? 0 : texture.levels[0].width;
    texture.gpuHeight = texture.levels.empty() ? 0 : texture.levels[0].height;
}

std::shared_ptr<Texture> texture(int w, int h, bool srgb, const std::function<std::array<int, 4>(int, int)>& rgba) {
    auto t = std::make_shared<Texture>();
    t->id = textureId();
    t->srgb = srgb;
    TexLevel level{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c : rgba(x, y)) level.rgba.push_back(static_cast<std::uint8_t>(c));
    t->levels.push_back(std::move(level));
    t->buildMips();
    return t;
}

void addSquare(Frame& frame, std::uint32_t mat, float half, float y) {
    const auto base = static_cast<std::uint32_t>(frame.positions.size());
    for (vec3 p : {vec3{-half, y, -half}, vec3{half, y, -half}, vec3{half, y, half}, vec3{-half, y, half}}) {
        frame.positions.push_back(p);
        frame.normals.push_back({0, 1, 0});
        // Maps -half to 0 and +half to 1; half must not be zero.
        frame.uvs.push_back({(p.x + half) / (2 * half), (p.z + half) / (2 * half)});
        grow(frame.bounds, p);
    }
    // The order 0, 2, 1 makes the cross product of the edges point to +y, in agreement with the
    // normals.
    frame.indices.insert(frame.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    frame.triMaterials.insert(frame.triMaterials.end(), {mat, mat});
}

std::uint64_t textureId() {
    static std::atomic<std::uint64_t> next{0x7e57000000000000ull};
    return ++next;
}

std::unique_ptr<PackedFrame> packFrame(const Frame& frame, std::span<const RTri> tris) {
    initColorLUTs();
    auto out = std::make_unique<PackedFrame>();
    // The callback refers to this function's locals, so it is removed again before returning.
    setRasterBackend([&](const RasterWork& w, float*, float*) {
        take(w, frame, *out);
        return true;
    });
    const std::vector<std::vector<std::uint32_t>> bins(1);
    renderSceneBackend(frame, tris, bins, 48, 1, 1, Scene{}, nullptr, nullptr, nullptr, false);
    setRasterBackend({});
    return out;
}

}  // namespace oxle::render::testing
