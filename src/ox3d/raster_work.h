// The GPU rasterizer's frame record: one frame the renderer has prepared for
// rasterization (triangles on the sample grid and binned into screen tiles,
// materials, textures, lights, shadow maps, the environment, the fading
// passes and the bloom groups), the layouts its lists follow, and the packer
// that turns it into the parameter block and the packed scene the kernels
// read.
//
// Thread rule: a RasterWork is a plain record owned by the render call that
// filled it and read only by the backend it is handed to; the packer is pure
// and safe on any thread.
#pragma once

#include "ox3d/vecmath.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ox3d {

// The parameter block: 64 float slots (integers stored as floats too), then
// 20 offsets into the packed scene. Slots not named here are not read.
inline constexpr int kParamSlots = 64;
inline constexpr int kOffsetSlots = 20;
inline constexpr std::size_t kParamBlockBytes = 336;

inline constexpr int P_SW = 0;      // sample width SW = W x ss
inline constexpr int P_SH = 1;      // sample height SH = H x ss
inline constexpr int P_SS = 2;      // samples per pixel side
inline constexpr int P_TILE = 3;    // screen-tile size in samples
inline constexpr int P_TILESX = 4;  // screen tiles per row
inline constexpr int P_CAMX = 5;    // camera position in world space, x, y, z
inline constexpr int P_CAMY = 6;
inline constexpr int P_CAMZ = 7;
inline constexpr int P_ENVROT = 8;      // environment rotation (radians, added to the azimuth)
inline constexpr int P_ENVINT = 9;      // environment intensity
inline constexpr int P_OPACITY = 10;    // opacity of the whole frame, 0 to 1
inline constexpr int P_EXPOSURE = 11;   // exposure factor
inline constexpr int P_TONEMAP = 12;    // 0 none, 1 filmic curve, 2 c / (1 + c)
inline constexpr int P_ENCODING = 13;   // 0 none, 1 sRGB, 2 power 1/2.4 (see rasterEncoding)
inline constexpr int P_NLIGHTS = 14;    // number of lights
inline constexpr int P_NENVLV = 15;     // number of environment levels
inline constexpr int P_ENVBLACK = 16;   // above 0.5: no image-based light
inline constexpr int P_W = 17;          // output width W
inline constexpr int P_H = 18;          // output height H
inline constexpr int P_SPECCLAMP = 19;  // specular luminance limit (0: none)
inline constexpr int P_FILTER = 20;     // resolve filter: 0 Gaussian, otherwise Blackman-Harris
inline constexpr int P_ROW0 = 21;       // band: first sample row
inline constexpr int P_ROWS = 22;       // band: sample rows
inline constexpr int P_PY0 = 23;        // band: first pixel row
inline constexpr int P_BANDPIX = 24;    // band: pixel rows
inline constexpr int P_DOF = 25;        // above 0.5: samples stay linear (a later stage transforms them)
inline constexpr int P_FOCUS = 26;      // focus distance
inline constexpr int P_AMOUNT = 27;     // blur amount (for 1,080 rows)
inline constexpr int P_MAXR = 28;       // largest blur radius in pixels (for 1,080 rows)
inline constexpr int P_DTILESX = 29;    // depth-of-field tiles per row, ceil(W / 16)
inline constexpr int P_DOFMODE = 30;    // 0 both sides of the focus, 1 only behind it, 2 only in front
inline constexpr int P_TRANS = 31;      // above 0.5: transparency pass; for the fade compose the pass count
inline constexpr int P_BGMODE = 32;     // visible background: 0 none, 1 environment, 2 colour
inline constexpr int P_BGCOL = 33;      // background colour, three slots
inline constexpr int P_BGBLUR = 36;     // background blur (roughness of the environment lookup)
inline constexpr int P_BGINT = 37;      // background intensity
inline constexpr int P_BGLEVEL = 38;    // environment level of the full-size image (negative: none)
inline constexpr int P_INVVP = 40;      // inverse view-projection matrix, row after row, 16 slots
inline constexpr int P_BLOOM = 56;      // above 0.5: bloom

// The offset slots: where each array of the packed scene starts, in words,
// in the order the arrays follow each other (the pass bins come between the
// BRDF table and the pass information).
inline constexpr int O_TRIF = 0;      // triangle floats
inline constexpr int O_TRII = 1;      // triangle ints
inline constexpr int O_PLANE = 2;     // triangle planes
inline constexpr int O_BINOFF = 3;    // bin offsets (while a fading pass renders: that pass's)
inline constexpr int O_BINLIST = 4;   // bin list (likewise)
inline constexpr int O_MATF = 5;      // material floats
inline constexpr int O_MATI = 6;      // material ints
inline constexpr int O_TEXLV = 7;     // level table, card levels completed
inline constexpr int O_TEXINFO = 8;   // texture table
inline constexpr int O_VPOS = 9;      // vertex positions
inline constexpr int O_VNRM = 10;     // vertex normals
inline constexpr int O_VUV = 11;      // vertex coordinates
inline constexpr int O_LIGHTS = 12;   // lights
inline constexpr int O_SHINFO = 13;   // shadow records
inline constexpr int O_ENVLV = 14;    // environment level table
inline constexpr int O_ENVSH = 15;    // environment coefficients
inline constexpr int O_BRDF = 16;     // BRDF table (always kBrdfFloats words)
inline constexpr int O_INFO = 17;     // pass information
inline constexpr int O_REGIONS = 18;  // all passes' regions
inline constexpr int O_REGIONG = 19;  // all passes' region groups

// Entries per element of each list.
inline constexpr int kTriFloats = 24;   // 0-2 x, 3-5 y of corners 0-2 (samples), 6-8 their 1/w, 9 base LOD,
                                        // 10 normal variance, 11 normal change rate
inline constexpr int kTriInts = 8;      // 0-2 vertex indices, 3 material, 4 back-face flag
inline constexpr int kPlaneFloats = 3;  // a, b, c: 1/w = a x + b y + c at a sample position
inline constexpr int kMatFloats = 64;
inline constexpr int kMatInts = 20;
inline constexpr int kVertexFloats = 4;  // positions and normals: x, y, z, reserved
inline constexpr int kUVFloats = 2;
inline constexpr int kLightFloats = 24;
inline constexpr int kShadowFloats = 28;
inline constexpr int kEnvCoefficients = 27;  // 9 spherical harmonics per channel, coefficient k of channel c at 3k + c
inline constexpr int kLevelInts = 4;         // level tables of textures and of the environment
inline constexpr int kTextureInts = 4;
inline constexpr int kBrdfFloats = 2048;  // 32 x 32 entries of two floats: (roughness r, angle v, k) at (32r + v) 2 + k
inline constexpr int kPassInts = 5;
inline constexpr int kRegionFloats = 4;  // x0, y0, x1, y1 in sample units
inline constexpr int kCasterFloats =
    10;                                // x of corners 0-2, y of corners 0-2 (map texels), depth of corners 0-2, opacity
inline constexpr int kCasterInts = 6;  // vertex indices 0-2, kind, alpha texture, matted material

// Material floats.
inline constexpr int M_BASE = 0;  // base colour, three slots
inline constexpr int M_OPACITY = 3;
inline constexpr int M_ROUGH = 4;
inline constexpr int M_METAL = 5;
inline constexpr int M_SPEC = 6;       // specular level
inline constexpr int M_EMIS = 7;       // emissive colour, three slots
inline constexpr int M_EMISSTR = 10;   // emissive strength
inline constexpr int M_NRMSCALE = 11;  // normal-map strength
inline constexpr int M_OCCSTR = 12;    // occlusion strength
inline constexpr int M_CUTOFF = 13;    // alpha cut-off
inline constexpr int M_UVASPECT = 14;  // surface aspect for fitted pictures (0: no fitting)
inline constexpr int M_UVMIN = 15;     // smallest u, v of the surface
inline constexpr int M_UVMAX = 17;     // largest u, v
inline constexpr int M_UVSCALE = 19;   // texture scale
inline constexpr int M_UVROT = 20;     // texture rotation (radians)
inline constexpr int M_UVOFFX = 21;    // picture offset x
inline constexpr int M_UVOFFY = 22;    // picture offset y
inline constexpr int M_PC = 23;        // planar mapping centre, three slots
inline constexpr int M_PU = 26;        // planar mapping u axis
inline constexpr int M_PV = 29;        // planar mapping v axis
inline constexpr int M_EU = 32;        // not read
inline constexpr int M_EV = 33;        // planar mapping half height
inline constexpr int M_BLOOMINT = 36;  // bloom intensity
inline constexpr int M_BASEXF = 37;    // base picture: x and y offset (u, v units), size, rotation (radians)
inline constexpr int M_COVER = 41;     // how much of a glass is there; 1: all
inline constexpr int M_MATTEXF = 42;   // track matte: rows u, v, w of a 3 x 4 matrix, world point to matte picture
inline constexpr int M_MATTEOUT = 54;  // matte value outside the matte picture

// Material ints; texture indices are -1 when absent.
inline constexpr int MI_BASE = 0;         // base colour texture
inline constexpr int MI_MR = 1;           // metal-rough texture (green roughness, blue metalness)
inline constexpr int MI_NRM = 2;          // normal map
inline constexpr int MI_OCC = 3;          // occlusion texture (red)
inline constexpr int MI_EMI = 4;          // emissive texture
inline constexpr int MI_ROUGHT = 5;       // roughness texture (red)
inline constexpr int MI_METALT = 6;       // metalness texture (red)
inline constexpr int MI_ALPHAMODE = 7;    // 1: alpha cut-out
inline constexpr int MI_TWOSIDED = 8;     // not read
inline constexpr int MI_FITCOVER = 9;     // the base picture is fitted to the surface
inline constexpr int MI_PLANAR = 10;      // planar mapping
inline constexpr int MI_UVFLIP = 11;      // bit 0 mirrors x, bit 1 mirrors y of a fitted picture
inline constexpr int MI_CLAMPTEX = 12;    // the base picture does not repeat
inline constexpr int MI_FADE = 13;        // fading surface
inline constexpr int MI_BLEND = 14;       // blended (glass or fading): drawn by the transparency pass
inline constexpr int MI_OBJECT = 15;      // fading object id (-1 none)
inline constexpr int MI_GROUP = 16;       // fading group id (-1 none)
inline constexpr int MI_BLOOMGROUP = 17;  // bloom group (-1 none)
inline constexpr int MI_MATTE = 19;       // track matte picture (texture index; -1 none)

// Light floats. Light i's shadow record is record i.
inline constexpr int L_TYPE = 0;     // 0 directional, 1 point, 2 spot
inline constexpr int L_ENABLED = 1;  // above 0.5
inline constexpr int L_INTENSITY = 2;
inline constexpr int L_COLOR = 3;  // three slots
inline constexpr int L_DIR = 6;    // direction the light points, three slots
inline constexpr int L_POS = 9;    // three slots
inline constexpr int L_RANGE = 12;
inline constexpr int L_COSOUTER = 13;   // cosine of the outer cone angle
inline constexpr int L_COSINNER = 14;   // cosine of the inner cone angle
inline constexpr int L_SOFTNESS = 15;   // shadow softness (texels)
inline constexpr int L_STRENGTH = 16;   // shadow strength
inline constexpr int L_SHADOWS = 17;    // casts shadows (above 0.5)
inline constexpr int L_SINRADIUS = 18;  // sine of the angular radius (0: a point)

// Shadow records.
inline constexpr int SH_OFFSET = 0;  // first float of the map in the combined shadow buffer
inline constexpr int SH_SIZE = 1;    // texels per side; for a cube face below 0.5 when it sees nothing
inline constexpr int SH_TEXEL = 2;   // world size of one texel
inline constexpr int SH_PERSP = 3;   // perspective flag
inline constexpr int SH_FADING = 4;  // fading-casters flag
inline constexpr int SH_FADEX0 = 5;  // fading rectangle x0, y0, width (its height is SH_FADEH)
inline constexpr int SH_FADEY0 = 6;
inline constexpr int SH_FADEW = 7;
inline constexpr int SH_VP = 8;  // the light's view-projection matrix, row after row, 16 slots
inline constexpr int SH_FADEH = 24;
inline constexpr int SH_CUBE = 25;   // above 0.5: a point light with six cube faces
inline constexpr int SH_FACE0 = 26;  // index of the first of its face records (+x, -x, +y, -y, +z, -z)

// Level tables (textures and environment): offset (first texel in the texel
// data, the card store or the environment), width, height, reserved.
inline constexpr int LV_OFFSET = 0;
inline constexpr int LV_WIDTH = 1;
inline constexpr int LV_HEIGHT = 2;

// Texture table: first level, level count, colour mode, reserved.
inline constexpr int TX_FIRST = 0;
inline constexpr int TX_COUNT = 1;
inline constexpr int TX_MODE = 2;
inline constexpr int kTexRgba8Linear = 0;
inline constexpr int kTexRgba8Srgb = 1;
inline constexpr int kTexCard = 2;  // half floats in the card store

// Pass information: first pixel in the pass buffers, first row, last row,
// first region, region count.
inline constexpr int PI_FIRSTPIX = 0;
inline constexpr int PI_ROW0 = 1;
inline constexpr int PI_ROW1 = 2;
inline constexpr int PI_REGION0 = 3;
inline constexpr int PI_REGIONS = 4;

struct RasterWork {
    // One fading pass. A pass whose last row is below its first renders nothing.
    struct Pass {
        std::vector<int32_t> binOffsets;  // its own triangles' bins
        std::vector<int32_t> binList;
        int32_t firstRow = 0;
        int32_t lastRow = -1;
        std::vector<float> regions;         // kRegionFloats per region
        std::vector<int32_t> regionGroups;  // one group id per region
    };

    // One shadow map of the frame.
    struct Shadow {
        uint64_t key = 0;    // identifies the map's content
        int32_t offset = 0;  // its first float in the combined shadow buffer
        int32_t size = 0;    // texels per side
        int32_t fadeX0 = 0;  // fading rectangle, texels
        int32_t fadeY0 = 0;
        int32_t fadeWidth = 0;
        int32_t fadeHeight = 0;
        int32_t tilesPerRow = 0;                        // 64-texel tiles
        bool fading = false;                            // the map has fading casters
        const std::vector<float>* depth = nullptr;      // uploaded depth; null when the map is drawn on the GPU
        const std::vector<float>* fadeDepth = nullptr;  // fadeWidth x fadeHeight each
        const std::vector<float>* fadeAmount = nullptr;
        std::vector<float> casterFloats;  // kCasterFloats per caster triangle
        std::vector<int32_t> casterInts;  // kCasterInts per caster triangle; kind 0 opaque, 1 fading, 2 glass
        std::vector<int32_t> binOffsets;
        std::vector<int32_t> binList;
    };

    std::array<float, kParamSlots> params{};
    int32_t outWidth = 0;  // W x H pixels
    int32_t outHeight = 0;
    int32_t sampleWidth = 0;  // SW = W x ss, SH = H x ss
    int32_t sampleHeight = 0;
    int32_t supersample = 1;  // ss
    int32_t apron = 0;        // sample rows added above and below each band: ss, or 2 x ss for Blackman-Harris
    int32_t bandRows = 0;     // pixel rows per band
    std::vector<float> triFloats;
    std::vector<float> triPlanes;
    std::vector<float> matFloats;
    std::vector<float> vertexPositions;
    std::vector<float> vertexNormals;
    std::vector<float> vertexUVs;
    std::vector<float> lightFloats;
    std::vector<float> shadowInfo;
    std::vector<float> envSH;
    std::vector<int32_t> triInts;
    std::vector<int32_t> binOffsets;  // one per screen tile, plus one
    std::vector<int32_t> binList;     // triangle ids, tile after tile
    std::vector<int32_t> matInts;
    std::vector<int32_t> texLevels;
    std::vector<int32_t> texInfo;
    std::vector<int32_t> envLevels;
    const std::vector<uint8_t>* texels = nullptr;   // RGBA8 texels of every texture level; may be null
    uint64_t texelsKey = 0;                         // changes whenever the texel data changes
    const std::vector<float>* envTexels = nullptr;  // four floats per texel of every environment level
    uint64_t envKey = 0;
    const vec2* brdfTable = nullptr;  // kBrdfFloats / 2 entries; null packs zeros
    std::vector<Pass> passes;
    std::vector<std::pair<int32_t, uint64_t>> cards;  // (texture index, card key) of every card on the GPU
    bool dofOn = false;
    std::vector<Shadow> shadows;
    std::vector<float> bloomRadii;
    std::vector<float> bloomGains;  // a missing entry counts as 1
    uint64_t shadowTotal = 0;       // floats of all shadow maps together
};

// The parameter block as the kernels' binding 0 holds it.
struct RasterParams {
    std::array<float, kParamSlots> p{};
    std::array<uint32_t, kOffsetSlots> o{};
};
static_assert(sizeof(RasterParams) == kParamBlockBytes);

// A packed frame: the parameter block (the record's parameters with the
// offsets filled in), the packed scene (32-bit words, floats by their bits,
// every array at least one word), and where each pass's bin offsets and bin
// list start, for O_BINOFF and O_BINLIST while that pass renders.
struct PackedRaster {
    RasterParams params;
    std::vector<uint32_t> scene;
    std::vector<std::array<uint32_t, 2>> passBins;
};

// Packs work into out (replaced; its lists are reused). levels stands for
// work.texLevels: the level table with the card levels completed.
void packRasterWork(const RasterWork& work, std::span<const int32_t> levels, PackedRaster& out);

// P_ENCODING of a RenderSettings::encoding (0 sRGB, 1 power, 2 none): 1, 2
// and 0.
int rasterEncoding(int settingsEncoding);

}  // namespace ox3d
