/*
 * Flattens a frame record into one array of 32-bit words plus a table of where each list starts.
 * The packer class appends to the output's scene vector and returns the start of what it added, so
 * the order of the calls is the layout. The frame-wide lists go first, then each pass's bins, and
 * last the pass records, regions and groups, which are gathered from all passes before being
 * packed.
 */
#include "ox3d/raster_work.h"

#include <bit>

namespace ox3d {
namespace {

// Appends the array (one zero word when it is empty) and gives its start.
class ScenePacker {
public:
    explicit ScenePacker(std::vector<uint32_t>& words) : words_(words) {}

    uint32_t floats(std::span<const float> values) {
        const uint32_t start = begin(values.size());
        for (float v : values) words_.push_back(std::bit_cast<uint32_t>(v));
        return start;
    }
    // Negative values wrap modulo 2^32, so an absent index of -1 is stored as 0xFFFFFFFF and reads
    // back as -1 when the word is taken as signed.
    uint32_t ints(std::span<const int32_t> values) {
        const uint32_t start = begin(values.size());
        for (int32_t v : values) words_.push_back(static_cast<uint32_t>(v));
        return start;
    }
    uint32_t brdf(const vec2* table) {
        const uint32_t start = begin(kBrdfFloats);
        for (int i = 0; i < kBrdfFloats / 2; ++i) {
            words_.push_back(table ? std::bit_cast<uint32_t>(table[i].x) : 0u);
            words_.push_back(table ? std::bit_cast<uint32_t>(table[i].y) : 0u);
        }
        return start;
    }

private:
    // Takes the start before adding the filler word, so the offset of an empty list points at a
    // zero inside the scene, and the next list starts one word later.
    uint32_t begin(std::size_t count) {
        const auto start = static_cast<uint32_t>(words_.size());
        if (count == 0) words_.push_back(0);
        return start;
    }
    std::vector<uint32_t>& words_;
};

}  // namespace

void packRasterWork(const RasterWork& work, std::span<const int32_t> levels, PackedRaster& out) {
    out.params.p = work.params;
    out.params.o = {};
    out.scene.clear();
    out.passBins.clear();

    // The 20 covers one filler word for each offset slot's list, should it be empty; the 2 added
    // per pass below does the same for its two bin lists.
    std::size_t words = kBrdfFloats + 20;
    for (auto n : {work.triFloats.size(), work.triInts.size(), work.triPlanes.size(), work.binOffsets.size(),
                   work.binList.size(), work.matFloats.size(), work.matInts.size(), levels.size(), work.texInfo.size(),
                   work.vertexPositions.size(), work.vertexNormals.size(), work.vertexUVs.size(),
                   work.lightFloats.size(), work.shadowInfo.size(), work.envLevels.size(), work.envSH.size()})
        words += n;
    for (const RasterWork::Pass& pass : work.passes)
        words += pass.binOffsets.size() + pass.binList.size() + kPassInts + pass.regions.size() +
                 pass.regionGroups.size() + 2;
    out.scene.reserve(words);

    ScenePacker pack(out.scene);
    auto& o = out.params.o;
    o[O_TRIF] = pack.floats(work.triFloats);
    o[O_TRII] = pack.ints(work.triInts);
    o[O_PLANE] = pack.floats(work.triPlanes);
    o[O_BINOFF] = pack.ints(work.binOffsets);
    o[O_BINLIST] = pack.ints(work.binList);
    o[O_MATF] = pack.floats(work.matFloats);
    o[O_MATI] = pack.ints(work.matInts);
    o[O_TEXLV] = pack.ints(levels);
    o[O_TEXINFO] = pack.ints(work.texInfo);
    o[O_VPOS] = pack.floats(work.vertexPositions);
    o[O_VNRM] = pack.floats(work.vertexNormals);
    o[O_VUV] = pack.floats(work.vertexUVs);
    o[O_LIGHTS] = pack.floats(work.lightFloats);
    o[O_SHINFO] = pack.floats(work.shadowInfo);
    o[O_ENVLV] = pack.ints(work.envLevels);
    o[O_ENVSH] = pack.floats(work.envSH);
    o[O_BRDF] = pack.brdf(work.brdfTable);

    for (const RasterWork::Pass& pass : work.passes) {
        const uint32_t offsets = pack.ints(pass.binOffsets);
        out.passBins.push_back({offsets, pack.ints(pass.binList)});
    }

    // The passes' own rows lie one after another in the pass buffers; a pass
    // that renders nothing takes no pixels there.
    std::vector<int32_t> info;
    std::vector<float> regions;
    std::vector<int32_t> groups;
    info.reserve(work.passes.size() * kPassInts);
    int64_t firstPixel = 0;
    int32_t firstRegion = 0;
    for (const RasterWork::Pass& pass : work.passes) {
        // The regions list must hold whole groups of kRegionFloats: the records count in regions,
        // while the floats are appended as they are.
        const auto regionCount = static_cast<int32_t>(pass.regions.size() / kRegionFloats);
        info.insert(info.end(),
                    {static_cast<int32_t>(firstPixel), pass.firstRow, pass.lastRow, firstRegion, regionCount});
        // With outWidth 100 and rows 2 to 4, the pass takes 300 pixels and the next one starts 300
        // further on. With the default rows 0 and -1 nothing is added, so the next pass gets the
        // same first pixel.
        if (pass.lastRow >= pass.firstRow)
            firstPixel += int64_t{work.outWidth} * (int64_t{pass.lastRow} - pass.firstRow + 1);
        firstRegion += regionCount;
        regions.insert(regions.end(), pass.regions.begin(), pass.regions.end());
        groups.insert(groups.end(), pass.regionGroups.begin(), pass.regionGroups.end());
    }
    o[O_INFO] = pack.ints(info);
    o[O_REGIONS] = pack.floats(regions);
    o[O_REGIONG] = pack.ints(groups);
}

// Values other than 0 and 1, unknown ones included, give 0, which means no encoding.
int rasterEncoding(int settingsEncoding) {
    switch (settingsEncoding) {
        case 0: return 1;
        case 1: return 2;
        default: return 0;
    }
}

}  // namespace ox3d
