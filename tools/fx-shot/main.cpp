// fx-shot: renders the blur effects on a test pattern through the compute
// device and writes one PNG each into a folder.
//
//   fx-shot OUT_FOLDER
//
// The pattern is a colour chart with fine lines, bright spots and a
// transparent margin; the PNGs show the result over a dark grey.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/eval/scene.h"
#include "effects/effect.h"
#include "effects/prelude.h"
#include "effects/toolkit.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "media/still_image.h"

namespace {

using namespace oxle;
using gpu::Float4;

constexpr int kWidth = 480, kHeight = 300, kMargin = 30;

Float4 patternTexel(int x, int y) {
    if (x < kMargin || y < kMargin || x >= kWidth - kMargin || y >= kHeight - kMargin) return {};
    const int cx = (x - kMargin) / 60, cy = (y - kMargin) / 60;
    Float4 c{0.18f, 0.18f, 0.18f, 1};
    const float hues[][3] = {{0.8f, 0.1f, 0.1f}, {0.1f, 0.6f, 0.15f}, {0.1f, 0.2f, 0.8f}, {0.9f, 0.8f, 0.1f}};
    if ((cx + cy) % 2 == 0) {
        const float* h = hues[(cx + 2 * cy) % 4];
        c = {h[0], h[1], h[2], 1};
    }
    if ((x - kMargin) % 60 < 2 || (y - kMargin) % 60 < 2) c = {1, 1, 1, 1};  // fine white lines
    const int spots[][2] = {{120, 100}, {300, 150}, {390, 230}};
    for (const auto& s : spots) {
        if (std::hypot(float(x - s[0]), float(y - s[1])) < 3) c = {8, 8, 8, 1};  // highlights above white
    }
    return c;
}

// A map that is black on the left and white on the right.
Float4 rampTexel(int x, int) {
    const float v = effects::srgbDecode(float(x) / float(kWidth - 1));
    return {v, v, v, 1};
}

bool writeOverGrey(gpu::Context& ctx, const gpu::Texture& t, const std::string& path) {
    const std::vector<float> f = effects::readTexture(ctx, t);
    media::Image image;
    image.width = int(t.width());
    image.height = int(t.height());
    image.pixels.resize(std::size_t(image.width) * image.height * 4);
    constexpr float kGrey = 0.05f;  // linear backdrop
    for (std::size_t i = 0; i < f.size() / 4; ++i) {
        const float a = std::clamp(f[4 * i + 3], 0.0f, 1.0f);
        for (int k = 0; k < 3; ++k) {
            const float linear = f[4 * i + k] + kGrey * (1 - a);
            image.pixels[4 * i + k] = std::uint8_t(std::lround(effects::srgbEncode(linear) * 255));
        }
        image.pixels[4 * i + 3] = 255;
    }
    std::string error;
    if (!media::writePng(path, image, &error)) {
        std::fprintf(stderr, "fx-shot: %s\n", error.c_str());
        return false;
    }
    return true;
}

struct Shot {
    const char* name;
    const char* effect;
    std::vector<std::pair<std::string, core::Value>> params;
    const char* mapId = nullptr;  // the ramp goes in here
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fx-shot OUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "fx-shot: cannot create %s\n", folder.string().c_str());
        return 1;
    }
    std::string error;
    auto context = gpu::Context::create(nullptr, &error);
    if (!context) {
        std::fprintf(stderr, "fx-shot: %s\n", error.c_str());
        return 1;
    }
    gpu::Context& ctx = *context;
    const gpu::Texture source = gpu::createWorkTexture(ctx, kWidth, kHeight, "pattern");
    const gpu::Texture ramp = gpu::createWorkTexture(ctx, kWidth, kHeight, "ramp");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            source.store(x, y, patternTexel(x, y));
            ramp.store(x, y, rampTexel(x, y));
        }
    const std::int64_t stylized = 1, horizontal = 1;
    const Shot shots[] = {
        {"source", "", {}},
        {"gaussian-8", "oxle.gaussianBlur", {{"amount", 8.0}}},
        {"gaussian-60-stepped", "oxle.gaussianBlur", {{"amount", 60.0}}},
        {"gaussian-separate",
         "oxle.gaussianBlur",
         {{"blur.separate", true}, {"blur.amountX", 40.0}, {"blur.amountY", 4.0}}},
        {"gaussian-repeat-edges", "oxle.gaussianBlur", {{"amount", 30.0}, {"repeatEdgePixels", true}}},
        {"gaussian-map", "oxle.gaussianBlur", {{"amount", 30.0}}, "blur.map"},
        {"fastbox-10", "oxle.fastBoxBlur", {{"fastBox.amount", 10.0}}},
        {"fastbox-horizontal-1",
         "oxle.fastBoxBlur",
         {{"fastBox.amount", 12.5}, {"fastBox.dimensions", horizontal}, {"blur.iterations", 1.0}}},
        {"fastbox-map", "oxle.fastBoxBlur", {{"fastBox.amount", 12.0}}, "fastBox.map"},
        {"directional-45", "oxle.directionalBlur", {{"directional.length", 60.0}, {"directional.direction", 45.0}}},
        {"directional-short", "oxle.directionalBlur", {{"directional.length", 16.0}, {"directional.direction", 90.0}}},
        {"directional-map",
         "oxle.directionalBlur",
         {{"directional.length", 60.0}, {"directional.direction", 0.0}},
         "directional.map"},
        {"spin-realistic", "oxle.spinBlur", {{"spin.angle", 25.0}}},
        {"spin-stylized", "oxle.spinBlur", {{"spin.angle", 25.0}, {"spin.look", stylized}}},
        {"lens-circle", "oxle.lensBlur", {{"lensBlur.strength", 1.5}, {"lensBlur.samples", 60.0}}},
        {"lens-hexagon-ring",
         "oxle.lensBlur",
         {{"lensBlur.strength", 1.5}, {"lensBlur.shape", std::int64_t{3}}, {"lensBlur.ringStrength", 3.0}}},
        {"lens-heart-cateye",
         "oxle.lensBlur",
         {{"lensBlur.strength", 1.5},
          {"lensBlur.shape", std::int64_t{4}},
          {"lensBlur.catEye", 0.8},
          {"lensBlur.repeatEdgePixels", false}}},
    };
    effects::Registry registry(ctx);
    int failures = 0;
    for (const Shot& shot : shots) {
        const std::string path = (folder / (std::string(shot.name) + ".png")).string();
        if (!*shot.effect) {
            failures += writeOverGrey(ctx, source, path) ? 0 : 1;
            continue;
        }
        effects::Effect* fx = registry.find(shot.effect);
        if (!fx) {
            std::fprintf(stderr, "fx-shot: no effect %s\n", shot.effect);
            ++failures;
            continue;
        }
        core::SceneEffect e;
        e.effect = shot.effect;
        e.params = shot.params;
        e.layerSize = {kWidth, kHeight};
        effects::InputMap inputs;
        if (shot.mapId) inputs[shot.mapId] = ramp;
        const gpu::Texture out = gpu::createWorkTexture(ctx, kWidth, kHeight, "out");
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        fx->encode(enc, e, 1, source, out, inputs);
        ctx.queue().submit(enc.finish());
        if (writeOverGrey(ctx, out, path)) {
            std::printf("%s\n", path.c_str());
        } else {
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
