// The GPU rasterizer's depth of field on hand-made pictures and depths, its
// bloom against the CPU bloom, and the lens blur of flat pictures. PNGs of
// the bloom and of the lens blur are written to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effects/effects_fixture.h"
#include "effects/toolkit.h"
#include "gpu/textures.h"
#include "media/still_image.h"
#include "ox3d/bloom.h"
#include "ox3d/raster_work.h"
#include "render/raster/raster_kernels.h"
#include "render/raster/raster_wgpu.h"
#include "support/scoped_env.h"

namespace oxle::render {
namespace {

using namespace ox3d;

gpu::Context& dofContext() { return effects::testing::testContext(); }

constexpr std::uint64_t kStorage = gpu::BufferUsage::Storage, kCopySrc = gpu::BufferUsage::CopySrc,
                        kCopyDst = gpu::BufferUsage::CopyDst;

gpu::Buffer upload(const void* data, std::uint64_t bytes, std::uint64_t usage) {
    gpu::BufferDescriptor d;
    d.label = "test";
    d.size = std::max<std::uint64_t>(16, (bytes + 15) / 16 * 16);
    d.usage = usage | kCopyDst;
    gpu::Buffer b = dofContext().device().createBuffer(d);
    if (data) dofContext().queue().writeBuffer(b, 0, data, bytes);
    return b;
}

std::vector<float> download(const gpu::Buffer& source, std::size_t floats) {
    gpu::Buffer read = upload(nullptr, 4 * floats, gpu::BufferUsage::MapRead);
    gpu::CommandEncoder e = dofContext().device().createCommandEncoder();
    e.copyBufferToBuffer(source, 0, read, 0, 4 * floats);
    dofContext().queue().submit(e.finish());
    std::vector<float> out(floats);
    bool mapped = false;
    read.mapAsync(gpu::MapMode::Read, 0, read.size(),
                  [&](gpu::MapAsyncStatus s, std::string_view) { mapped = s == gpu::MapAsyncStatus::Success; });
    EXPECT_TRUE(mapped);
    if (mapped) {
        std::memcpy(out.data(), read.getConstMappedRange(0, 4 * floats), 4 * floats);
        read.unmap();
    }
    return out;
}

std::uint8_t dofCode(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

void writePng(const std::string& file, const std::vector<float>& px, int w, int h) {
    media::Image image;
    image.width = w;
    image.height = h;
    image.pixels.resize(4 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = i % 4 == 3 ? std::uint8_t{255} : dofCode(px[i]);
    std::string error;
    EXPECT_TRUE(media::writePng(file, image, &error)) << error;
    std::printf("%s\n", file.c_str());
}

// A picture and its depth for the depth of field, W x H.
struct DofPicture {
    int w, h;
    std::vector<float> colour, depth;
    DofPicture(int width, int height)
        : w(width), h(height), colour(4 * static_cast<std::size_t>(width) * height), depth(colour.size() / 4, 1e30f) {}
    void set(int x, int y, vec4 c, float d) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
        colour[4 * i] = c.x;
        colour[4 * i + 1] = c.y;
        colour[4 * i + 2] = c.z;
        colour[4 * i + 3] = c.w;
        depth[i] = d;
    }
    void fill(int x0, int y0, int x1, int y1, vec4 c, float d) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, c, d);
    }
};

vec4 pixel(const std::vector<float>& px, int w, int x, int y) {
    const std::size_t i = 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x));
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

class RasterDof : public ::testing::Test {
protected:
    void SetUp() override {
        raster_ = std::make_unique<RasterWgpu>(dofContext());
        ASSERT_TRUE(raster_->ready());
    }
    // The depth of field of the picture with focus, amount and largest radius
    // in pixels of this picture; the result read back.
    std::vector<float> run(const DofPicture& p, float focus, float amount, float maxRadius, int mode) {
        RasterParams params;
        const auto fh = static_cast<float>(p.h);
        params.p[P_EXPOSURE] = 1;
        params.p[P_W] = static_cast<float>(p.w);
        params.p[P_H] = fh;
        params.p[P_DOF] = 1;
        params.p[P_FOCUS] = focus;
        params.p[P_AMOUNT] = amount * 1080 / fh;
        params.p[P_MAXR] = maxRadius * 1080 / fh;
        params.p[P_DTILESX] = static_cast<float>((p.w + 15) / 16);
        params.p[P_DOFMODE] = static_cast<float>(mode);
        const gpu::Buffer block = upload(&params, sizeof params, gpu::BufferUsage::Uniform);
        const gpu::Buffer colour = upload(p.colour.data(), 4 * p.colour.size(), kStorage);
        const gpu::Buffer depth = upload(p.depth.data(), 4 * p.depth.size(), kStorage);
        gpu::CommandEncoder e = dofContext().device().createCommandEncoder();
        gpu::ComputePass pass = e.beginComputePass();
        result_ = raster_->depthOfField(pass, block, colour, depth, p.w, p.h, buffers_);
        pass.end();
        dofContext().queue().submit(e.finish());
        EXPECT_TRUE(result_);
        return result_ ? download(result_, p.colour.size()) : std::vector<float>(p.colour.size());
    }
    std::vector<float> level(std::size_t buffer, std::size_t floats) {
        return download(buffers_.buffers[buffer], floats);
    }
    std::unique_ptr<RasterWgpu> raster_;
    RasterWgpu::DofBuffers buffers_;
    gpu::Buffer result_;
};

const vec4 kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1};

TEST_F(RasterDof, DepthOfFieldCases) {
    const int w = 64, h = 64;
    // Mode 1 leaves the red surface before the focus sharp, and the blur of
    // the green one behind does not spill onto it.
    {
        DofPicture p(w, h);
        p.fill(0, 0, 32, h, kRed, 2);
        p.fill(32, 0, w, h, kGreen, 40);
        const std::vector<float> out = run(p, 5, 10, 12, 1);
        for (const int x : {0, 20, 30, 31}) {
            const vec4 c = pixel(out, w, x, 32);
            EXPECT_NEAR(c.x, 1, 1e-5f) << x;
            EXPECT_NEAR(c.y, 0, 1e-5f) << x;
        }
        EXPECT_NEAR(pixel(out, w, 33, 32).x, 0, 1e-5f) << "the sharp red does not spread";
        EXPECT_NEAR(pixel(out, w, 33, 32).w, 1, 0.02f) << "what the red hides is filled from the green";
    }
    // An empty pixel blurs nothing of its own but receives its neighbours'.
    {
        DofPicture p(w, h);
        p.fill(24, 24, 40, 40, kGreen, 40);
        const std::vector<float> out = run(p, 5, 6, 12, 0);
        EXPECT_GT(pixel(out, w, 21, 32).w, 0.05f);
        EXPECT_GT(pixel(out, w, 21, 32).y, 0.05f);
        EXPECT_EQ(pixel(out, w, 2, 2).w, 0) << "beyond the reach of the blur";
        EXPECT_LT(pixel(out, w, 32, 32).w, 1.0001f);
    }
    // A blurred red square before a sharp green plane: the plane's own light
    // and the red it receives add up past 1 and are scaled back.
    {
        const oxle::testing::ScopedEnv noSmooth{{"OX3D_DOF_NOSMOOTH", "1"}};
        DofPicture p(w, h);
        p.fill(0, 0, w, h, kGreen, 5);
        p.fill(24, 24, 40, 40, kRed, 2);
        const std::vector<float> out = run(p, 5, 6, 12, 0);
        const vec4 c = pixel(out, w, 42, 32);
        EXPECT_GT(c.x, 0.02f);
        EXPECT_NEAR(c.w, 1, 1e-5f);
        EXPECT_NEAR(c.x + c.y, 1, 1e-4f) << "scaled by its alpha";
        EXPECT_NEAR(pixel(out, w, 2, 2).y, 1, 1e-5f) << "far away the plane keeps its colour";
    }
}

// An opaque picture stays opaque to its last pixel through the depth of
// field: at the frame's edges, where the gathers once found no cells beyond
// the picture, and around a disc's outline, where the lower levels' cells
// across the outline hold the disc's gather rather than the wall's.
TEST_F(RasterDof, OpaquePictureStaysOpaqueAtEdgesAndOutlines) {
    const int w = 160, h = 120;
    const struct {
        float wall, disc, focus, amount, maxRadius;
    } cases[] = {
        {20, 3, 5, 20, 30},   // both blurred, the disc in front
        {20, 5, 5, 20, 30},   // a sharp disc before a blurred wall
        {20, 3, 20, 20, 30},  // a blurred disc before a sharp wall
        {20, 10, 5, 40, 30},  // strong blur: the quarter size
        {20, 3, 5, 60, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.disc) + " before " + std::to_string(c.wall) + ", focus " +
                     std::to_string(c.focus));
        DofPicture p(w, h);
        p.fill(0, 0, w, h, {0.1f, 0.1f, 0.1f, 1}, c.wall);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float dx = static_cast<float>(x) + 0.5f - 80, dy = static_cast<float>(y) + 0.5f - 60;
                if (dx * dx + dy * dy < 25 * 25) p.set(x, y, {0.9f, 0.5f, 0.2f, 1}, c.disc);
            }
        const std::vector<float> out = run(p, c.focus, c.amount, c.maxRadius, 0);
        int misses = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float a = pixel(out, w, x, y).w;
                if (a < 0.995f && misses++ < 5) ADD_FAILURE() << "alpha " << a << " at " << x << ", " << y;
            }
        EXPECT_EQ(misses, 0);
        // The wall's colour reaches the corners unchanged.
        EXPECT_NEAR(pixel(out, w, 0, 0).x, 0.1f, 1e-3f);
        EXPECT_NEAR(pixel(out, w, w - 1, h - 1).x, 0.1f, 1e-3f);
    }
}

TEST_F(RasterDof, RadiusBandsChooseTheLevels) {
    // A uniform surface whose circle is r everywhere; the centre pixel's
    // composition takes the levels of its band.
    const int w = 96, h = 96, hw = 48, qw = 24;
    const struct {
        float r;
        float f1, f2;  // expected share of the half and quarter size
    } cases[] = {{8, 0, 0}, {12, 0, 0}, {14, 0.5f, 0}, {16, 1, 0}, {26, 1, 0}, {29, 1, 0.5f}, {32, 1, 1}, {40, 1, 1}};
    const oxle::testing::ScopedEnv env{{"OX3D_DOF_NOSMOOTH", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        DofPicture p(w, h);
        p.fill(0, 0, w, h, {0.2f, 0.6f, 0.4f, 1}, 10);
        // The gathers are read back here, so they are made copy sources.
        using B = RasterWgpu::DofBuffers;
        for (const auto& [i, bytes] : {std::pair{B::GatherFull, 16 * w * h}, std::pair{B::GatherHalf, 16 * hw * hw},
                                      std::pair{B::GatherQuarter, 16 * qw * qw}}) {
            if (!buffers_.buffers[i]) buffers_.buffers[i] = upload(nullptr, bytes, kStorage | kCopySrc);
            buffers_.capacity[i] = static_cast<std::uint64_t>(bytes);
        }
        // coc = amount |d - focus| / d = amount / 2 at depth 10, focus 5.
        const std::vector<float> out = run(p, 5, 2 * c.r, 60, 0);
        const vec4 g0 = pixel(level(RasterWgpu::DofBuffers::GatherFull, 4 * w * h), w, 48, 48);
        const vec4 g1 = pixel(level(RasterWgpu::DofBuffers::GatherHalf, 4 * hw * hw), hw, 24, 24);
        const vec4 g2 = pixel(level(RasterWgpu::DofBuffers::GatherQuarter, 4 * qw * qw), qw, 12, 12);
        if (c.f1 == 0) { EXPECT_GT(g0.w, 0.3f); }
        if (c.r < 18) { EXPECT_EQ(g2.w, 0) << "the quarter size serves 18 and up"; }
        if (c.r > 24) { EXPECT_EQ(g0.w, 0) << "the full size serves up to 24"; }
        if (c.r > 40) { EXPECT_EQ(g1.w, 0); }
        const float f1 = smooth01(12, 16, c.r), f2 = smooth01(26, 32, c.r);
        EXPECT_NEAR(f1, c.f1, 1e-6f);
        EXPECT_NEAR(f2, c.f2, 1e-6f);
        const auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
        const float own = mix(mix(ownShare(c.r, 1), ownShare(c.r, 4), f1), ownShare(c.r, 16), f2);
        const float expected = mix(mix(g0.w, g1.w, f1), g2.w, f2) + own;
        const vec4 got = pixel(out, w, 48, 48);
        EXPECT_NEAR(got.w, std::min(expected, 1.0f), 2e-3f);
        EXPECT_NEAR(got.w, 1, 0.06f) << "the spread light adds up to the surface";
        EXPECT_NEAR(got.y / got.w, 0.6f, 1e-3f);
        EXPECT_TRUE(result_ == buffers_.buffers[RasterWgpu::DofBuffers::Composed]);
    }
}

TEST_F(RasterDof, SmoothingFollowsTheSwitch) {
    DofPicture p(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) p.set(x, y, (x + y) % 2 ? kRed : kGreen, 20);
    std::vector<float> smoothed = run(p, 5, 4, 8, 0);
    EXPECT_TRUE(result_ == buffers_.buffers[RasterWgpu::DofBuffers::Smoothed]);
    const std::vector<float> composed = level(RasterWgpu::DofBuffers::Composed, smoothed.size());
    EXPECT_NE(smoothed, composed);
    const oxle::testing::ScopedEnv env{{"OX3D_DOF_NOSMOOTH", "1"}};
    EXPECT_EQ(run(p, 5, 4, 8, 0), composed) << "the composed picture is the result";
}

// Glow of two groups over a gradient, W x H.
struct Glow {
    int w = 80, h = 60;
    std::vector<float> picture, emission;
    Glow() : picture(4 * 80 * 60), emission(4 * 80 * 60) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float* p = &picture[4 * (static_cast<std::size_t>(y) * 80 + static_cast<std::size_t>(x))];
                p[0] = 0.3f * static_cast<float>(x) / 80;
                p[1] = 0.1f;
                p[2] = 0.2f * static_cast<float>(y) / 60;
                p[3] = x < 70 ? 1.0f : 0.0f;
            }
        }
        const auto spot = [&](int cx, int cy, float r, float g, float b, float tag) {
            for (int y = cy - 3; y <= cy + 3; ++y) {
                for (int x = cx - 3; x <= cx + 3; ++x) {
                    float* e = &emission[4 * (static_cast<std::size_t>(y) * 80 + static_cast<std::size_t>(x))];
                    e[0] = r, e[1] = g, e[2] = b, e[3] = tag;
                }
            }
        };
        spot(20, 20, 4, 2, 0.5f, 1);
        spot(55, 40, 0.5f, 1, 3, 2);
    }
};

TEST_F(RasterDof, BloomMatchesTheCpuBloom) {
    const Glow g;
    const gpu::Buffer picture = upload(g.picture.data(), 4 * g.picture.size(), kStorage);
    const gpu::Buffer emission = upload(g.emission.data(), 4 * g.emission.size(), kStorage);
    const std::vector<float> radii{300, 900};
    const struct {
        const char* name;
        std::vector<float> gains, cpuStrengths;
    } cases[] = {{"gains", {2, 0.5f}, {2, 0.5f}}, {"missing", {2}, {2, 1}}, {"none", {}, {1, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const gpu::Buffer out = raster_->bloom(picture, emission, radii, c.gains, g.w, g.h, {});
        ASSERT_TRUE(out);
        const std::vector<float> gpuPx = download(out, g.picture.size());
        std::vector<float> cpu = g.picture;
        bloomCPU(cpu.data(), g.emission.data(), g.w, g.h, radii, c.cpuStrengths);
        float worst = 0;
        std::vector<float> diff(cpu.size());
        for (std::size_t i = 0; i < cpu.size(); ++i) {
            worst = std::max(worst, std::fabs(cpu[i] - gpuPx[i]));
            diff[i] = std::min(1.0f, 100 * std::fabs(cpu[i] - gpuPx[i]));
        }
        EXPECT_LE(worst, 1e-3f);
        EXPECT_GT(pixel(gpuPx, g.w, 20, 28).x, pixel(g.picture, g.w, 20, 28).x + 0.05f) << "the glow spreads";
        const std::string base = std::string("raster_bloom_") + c.name;
        writePng(base + "_gpu.png", gpuPx, g.w, g.h);
        writePng(base + "_cpu.png", cpu, g.w, g.h);
        writePng(base + "_diff.png", diff, g.w, g.h);
    }
}

TEST_F(RasterDof, BloomOfOneGroupWithGainTwo) {
    // A black picture: the result is min(1, 2 x up-sampled glow / norm).
    const int w = 40, h = 30;
    std::vector<float> black(4 * w * h, 0), emission(4 * w * h, 0);
    for (int y = 12; y < 18; ++y)
        for (int x = 16; x < 24; ++x) emission[4 * (static_cast<std::size_t>(y) * w + x)] = 0.3f,
                                      emission[4 * (static_cast<std::size_t>(y) * w + x) + 3] = 1;
    const gpu::Buffer picture = upload(black.data(), 4 * black.size(), kStorage);
    const gpu::Buffer source = upload(emission.data(), 4 * emission.size(), kStorage);
    const std::vector<float> radius{20};
    const std::vector<float> one = download(raster_->bloom(picture, source, radius, {}, w, h, {}), black.size());
    const std::vector<float> two =
        download(raster_->bloom(picture, source, radius, std::vector<float>{2}, w, h, {}), black.size());
    for (const int x : {10, 20, 30}) {
        const float a = pixel(one, w, x, 15).x, b = pixel(two, w, x, 15).x;
        EXPECT_NEAR(b, std::min(1.0f, 2 * a), 1e-5f) << x;
        EXPECT_NEAR(pixel(two, w, x, 15).w, b, 1e-5f) << "alpha grows with the glow";
    }
    EXPECT_FALSE(raster_->bloom(picture, source, radius, {}, w, 1, {})) << "one pixel high";
    EXPECT_FALSE(raster_->bloom(picture, source, {}, {}, w, h, {})) << "no group";
    EXPECT_FALSE(raster_->bloom(picture, {}, radius, {}, w, h, {})) << "no emission";
}

class RasterLens : public RasterDof {
protected:
    gpu::Texture texture(int w, int h, const std::vector<float>& px) {
        gpu::Texture t = gpu::createWorkTexture(dofContext(), w, h, "lens test");
        effects::writeTexture(dofContext(), t, px);
        return t;
    }
};

// Stripes every 4 rows and columns, a layer of layerW columns in a texture
// of texW.
std::vector<float> stripes(int texW, int h, int layerW) {
    std::vector<float> px(4 * static_cast<std::size_t>(texW) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < layerW; ++x) {
            float* p = &px[4 * (static_cast<std::size_t>(y) * texW + x)];
            const bool on = (x / 4 + y / 4) % 2 == 0;
            p[0] = on ? 1.0f : 0.1f;
            p[1] = on ? 0.8f : 0.1f;
            p[2] = 0.2f;
            p[3] = 1;
        }
    }
    return px;
}

TEST_F(RasterLens, WidthsAndTextures) {
    const int h = 40;
    const gpu::Texture source = texture(120, h, stripes(120, h, 100));
    const gpu::Texture destination = gpu::createWorkTexture(dofContext(), 120, h, "lens out");
    RasterWgpu::LensBlur lens;
    lens.i0 = 1.0f / 20;  // a plane at depth 20
    lens.focus = 5;
    lens.amount = 4;
    lens.maxRadius = 6;
    EXPECT_FALSE(raster_->lensBlur(source, 100, h, lens, destination)) << "not a multiple of 16";
    EXPECT_FALSE(raster_->lensBlur(source, 128, h, lens, destination)) << "wider than the textures";
    EXPECT_FALSE(raster_->lensBlur({}, 112, h, lens, destination));
    ASSERT_TRUE(raster_->lensBlur(source, 112, h, lens, destination));
    const std::vector<float> out = effects::readTexture(dofContext(), destination);
    // The columns past the layer are transparent and without depth: they
    // only receive the layer's blur.
    EXPECT_GT(pixel(out, 120, 101, 20).w, 0.05f);
    EXPECT_EQ(pixel(out, 120, 111, 20).w, 0);
    EXPECT_NEAR(pixel(out, 120, 50, 20).w, 1, 0.02f);
}

TEST_F(RasterLens, PlanesByTheirDepth) {
    const int w = 64, h = 96;
    const std::vector<float> px = stripes(w, h, w);
    const gpu::Texture source = texture(w, h, px);
    const gpu::Texture destination = gpu::createWorkTexture(dofContext(), w, h, "lens out");
    const auto rowChange = [&](const std::vector<float>& out, int y) {
        float sum = 0;
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) sum += std::fabs(out[4 * (static_cast<std::size_t>(y) * w + x) + k] - px[4 * (static_cast<std::size_t>(y) * w + x) + k]);
        return sum;
    };
    // Edge-on: iz falls to 0 at row 48; rows below it have no depth and
    // stay as they were beyond the reach of the blur above them.
    RasterWgpu::LensBlur edge;
    edge.iy = -1.0f / 480;
    edge.i0 = 0.1f;
    edge.focus = 1;
    edge.amount = 3;
    edge.maxRadius = 8;
    ASSERT_TRUE(raster_->lensBlur(source, w, h, edge, destination));
    const std::vector<float> edgeOut = effects::readTexture(dofContext(), destination);
    EXPECT_GT(rowChange(edgeOut, 30), 1.0f) << "a blurred row";
    EXPECT_EQ(rowChange(edgeOut, 70), 0) << "no depth and out of reach";
    EXPECT_GT(rowChange(edgeOut, 50), 0) << "no depth, but it receives blur";

    // Tilted: depth 1 / iz runs from 4 at the top to 12 at the bottom; the
    // row at the focus distance is the sharpest.
    RasterWgpu::LensBlur tilted;
    const float izTop = 0.25f, izBottom = 1.0f / 12;
    tilted.iy = (izBottom - izTop) / static_cast<float>(h);
    tilted.i0 = izTop;
    tilted.focus = 1 / (izTop + tilted.iy * 60.5f);  // row 60
    tilted.amount = 12;
    tilted.maxRadius = 8;
    ASSERT_TRUE(raster_->lensBlur(source, w, h, tilted, destination));
    const std::vector<float> out = effects::readTexture(dofContext(), destination);
    // The sharp band's rows change least; its middle lies at the focus.
    float least = rowChange(out, 8);
    for (int y = 8; y < h - 8; ++y) least = std::min(least, rowChange(out, y));
    int first = -1, last = -1;
    for (int y = 8; y < h - 8; ++y) {
        if (rowChange(out, y) > least + 1e-4f) continue;
        if (first < 0) first = y;
        last = y;
    }
    EXPECT_NEAR(0.5 * (first + last), 60, 1.5);
    EXPECT_LT(last - first, 12);
    EXPECT_LT(rowChange(out, 60), 0.05f * rowChange(out, 12));
    writePng("raster_lens_before.png", px, w, h);
    writePng("raster_lens_after.png", out, w, h);
}

}  // namespace
}  // namespace oxle::render
