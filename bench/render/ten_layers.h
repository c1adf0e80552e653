// The ten-layer full-HD composition the render and export benchmarks share,
// built through the document as a user builds it: a full-frame solid, a
// 1080p H.264 footage layer at 60 % (a movie written here first, once per
// process), a solid in Multiply, a rectangle, an ellipse with Gaussian Blur
// 20, a star, a 120 px text with Glow, a 60 px text and a bar, every
// position keyed over kFrames frames.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/document/document.h"
#include "core/eval/renderer_settings.h"
#include "core/model/layer_kinds.h"
#include "media/video_writer.h"

namespace oxle::bench {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kRate = 30;
constexpr int kFrames = 60;

// A temporary folder of the process, removed with everything in it.
struct BenchFolder {
    std::filesystem::path dir;
    explicit BenchFolder(const std::string& prefix = "oxle_ten_layers_")
        : dir(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir);
    }
    ~BenchFolder() { std::filesystem::remove_all(dir); }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
};

// Writes an H.264 movie of `frames` frames of moving bands at kRate; false,
// with the reason on the standard error stream, when it cannot.
inline bool writeBandsMovie(const std::string& path, int width, int height, int frames) {
    media::VideoSettings s;
    s.width = width;
    s.height = height;
    s.rateNum = kRate;
    std::string error;
    auto writer = media::VideoWriter::create(path, s, &error);
    if (!writer) {
        std::fprintf(stderr, "footage: %s\n", error.c_str());
        return false;
    }
    std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* q = px.data() + (std::size_t(y) * width + x) * 4;
                q[0] = std::uint8_t((x + 8 * f) / 4);
                q[1] = std::uint8_t((y + 3 * f) / 3);
                q[2] = std::uint8_t(((x / 64 + y / 64 + f / 10) % 2) * 160 + 40);
                q[3] = 255;
            }
        if (!writer->addFrame(px.data(), &error)) {
            std::fprintf(stderr, "footage: %s\n", error.c_str());
            return false;
        }
    }
    if (!writer->finish(&error)) {
        std::fprintf(stderr, "footage: %s\n", error.c_str());
        return false;
    }
    return true;
}

// A 1080p H.264 movie of moving bands, written once; or the movie named by
// OXLE_BENCH_FOOTAGE, so that two builds can be compared on the same frames.
inline const std::string& moviePath() {
    static const BenchFolder folder;
    static const std::string path = [] {
        if (const char* given = std::getenv("OXLE_BENCH_FOOTAGE"); given && std::filesystem::exists(given))
            return std::string(given);
        const std::string p = (folder.dir / "footage.mp4").string();
        return writeBandsMovie(p, kWidth, kHeight, kFrames) ? p : std::string{};
    }();
    return path;
}

struct Comp {
    core::Document doc;
    core::ObjectId comp;
};

inline core::PropertyRef ref(const Comp& c, core::ObjectId layer, core::ObjectId effect, std::string name) {
    return {c.comp, layer, effect, std::move(name)};
}

// Keys the layer's position from `from` at the first frame to `to` at the last.
inline void keyPosition(Comp& c, core::ObjectId layer, core::Vec2 from, core::Vec2 to) {
    c.doc.setKeyframe(ref(c, layer, {}, "transform.position"), core::Time{}, from);
    c.doc.setKeyframe(ref(c, layer, {}, "transform.position"), core::frameTime(kFrames - 1, {kRate, 1}), to);
}

inline std::unique_ptr<Comp> newComp() {
    auto c = std::make_unique<Comp>();
    c->comp = c->doc.createComp("Bench", kWidth, kHeight, {kRate, 1}, core::frameTime(kFrames, {kRate, 1}),
                                {0.05, 0.05, 0.08, 1}, core::renderer::kFlat, false);
    return c;
}

// The ten layers, added bottom first (each new layer goes on top).
inline std::unique_ptr<Comp> tenLayers() {
    auto c = newComp();
    core::Document& d = c->doc;
    const core::Time t0{};
    const core::ObjectId back = d.addSolidLayer(c->comp, "Back", {0.12, 0.14, 0.22, 1}, {kWidth, kHeight}, 0);
    keyPosition(*c, back, {960, 540}, {970, 545});

    core::FootageData movie;
    movie.path = moviePath();
    movie.width = kWidth;
    movie.height = kHeight;
    movie.video = true;
    movie.rate = {kRate, 1};
    movie.duration = core::frameTime(kFrames, {kRate, 1});
    const core::ObjectId footage = d.addLayer(c->comp, d.importFootage("Footage", movie), 0);
    d.setValue(ref(*c, footage, {}, "transform.opacity"), 60.0, t0);
    keyPosition(*c, footage, {960, 540}, {900, 520});

    const core::ObjectId multiply = d.addSolidLayer(c->comp, "Multiply", {0.9, 0.5, 0.3, 1}, {900, 500}, 0);
    d.setLayerBlendMode(c->comp, multiply, core::BlendMode::Multiply);
    keyPosition(*c, multiply, {600, 400}, {1300, 700});

    const core::ObjectId rect = d.addShapeLayer(c->comp, core::LayerKind::Rectangle, "Rectangle", {400, 260}, 0);
    keyPosition(*c, rect, {300, 300}, {1500, 800});

    const core::ObjectId ellipse = d.addShapeLayer(c->comp, core::LayerKind::Ellipse, "Ellipse", {300, 300}, 0);
    const core::ObjectId blur = d.addEffect(c->comp, ellipse, "oxle.gaussianBlur");
    d.setValue(ref(*c, ellipse, blur, "amount"), 20.0, t0);
    keyPosition(*c, ellipse, {1500, 300}, {500, 700});

    const core::ObjectId star = d.addShapeLayer(c->comp, core::LayerKind::Star, "Star", {260, 260}, 0);
    keyPosition(*c, star, {960, 200}, {960, 880});

    const core::ObjectId title = d.addTextLayer(c->comp, "Title", "Oxle Zenthary", 120, 0);
    d.addEffect(c->comp, title, "oxle.glow");
    keyPosition(*c, title, {560, 540}, {640, 500});

    const core::ObjectId caption = d.addTextLayer(c->comp, "Caption", "Motion graphics at speed", 60, 0);
    keyPosition(*c, caption, {600, 900}, {700, 950});

    const core::ObjectId bar = d.addSolidLayer(c->comp, "Bar", {0.95, 0.85, 0.2, 1}, {1600, 24}, 0);
    keyPosition(*c, bar, {960, 1000}, {960, 1040});
    return c;
}

}  // namespace oxle::bench
