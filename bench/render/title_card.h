// The title card the render and export benchmarks share: a 1920 x 1080,
// 30 fps, 5 s composition built through the document as a newcomer builds
// it, of seven items (bottom first):
//   - a 1280 x 720 H.264 movie with a grade (exposure, contrast, saturation,
//     warmth);
//   - a PNG of a disc on green keyed out by the colour keyer;
//   - a precomposition of a yellow star on a red circle with Gaussian Blur 15;
//   - a blue 640 x 360 rectangle with Drop Shadow (distance 20, softness 30)
//     and Glow (size 10), drifting;
//   - a 3D sphere turning under a point light, seen through a camera;
//   - a band of solid colour matted by an eased 110 px text;
//   - a 150 px title easing in (position and opacity, Easy Ease).
// Each item can be left out, so that its share of a frame can be measured.
// The movie and the PNG are written into a folder the caller names (the
// benchmarks use a temporary one; a saved project keeps them beside it).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/eval/option_tables.h"
#include "core/eval/renderer_settings.h"
#include "core/model/grade.h"
#include "core/model/layer_kinds.h"
#include "media/still_image.h"
#include "media/video_reader.h"
#include "ten_layers.h"

namespace oxle::bench {

constexpr int kCardFrames = 5 * kRate;
constexpr int kCardVideoWidth = 1280, kCardVideoHeight = 720;
constexpr int kCardStillSide = 480;

// The items of the card, as bits.
enum CardItem : unsigned {
    kCardVideo = 1u << 0,
    kCardStill = 1u << 1,
    kCardPrecomp = 1u << 2,
    kCardBox = 1u << 3,
    kCardSphere = 1u << 4,
    kCardMatte = 1u << 5,
    kCardTitle = 1u << 6,
};
constexpr unsigned kCardAll = (1u << 7) - 1;
constexpr int kCardItemCount = 7;

inline const char* cardItemName(unsigned item) {
    switch (item) {
        case kCardVideo: return "video+grade";
        case kCardStill: return "png+keyer";
        case kCardPrecomp: return "precomp+blur";
        case kCardBox: return "rect+shadow+glow";
        case kCardSphere: return "sphere+camera+light";
        case kCardMatte: return "matted solid";
        case kCardTitle: return "eased title";
        default: return "card";
    }
}

// The card's movie and PNG in `folder`, written when missing; false, with the
// reason on the standard error stream, when they cannot be.
struct CardMedia {
    std::string movie;
    std::string still;
};

inline bool writeCardStill(const std::string& path) {
    constexpr int n = kCardStillSide;
    media::Image image;
    image.width = n;
    image.height = n;
    image.pixels.resize(std::size_t(n) * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::uint8_t* q = image.pixels.data() + (std::size_t(y) * n + x) * 4;
            const double dx = x - n / 2.0, dy = y - n / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            // An orange disc with a white rim on a studio green.
            if (r < 0.36 * n) {
                q[0] = 240, q[1] = std::uint8_t(120 + 60 * y / n), q[2] = 40;
            } else if (r < 0.40 * n) {
                q[0] = 250, q[1] = 250, q[2] = 245;
            } else {
                q[0] = 38, q[1] = std::uint8_t(185 + 10 * x / n), q[2] = 77;
            }
            q[3] = 255;
        }
    std::string error;
    if (!media::writePng(path, image, &error)) {
        std::fprintf(stderr, "still: %s\n", error.c_str());
        return false;
    }
    return true;
}

inline bool cardMedia(const std::filesystem::path& folder, CardMedia& media) {
    media.movie = (folder / "card_footage.mp4").string();
    media.still = (folder / "card_still.png").string();
    if (!std::filesystem::exists(media.movie) &&
        !writeBandsMovie(media.movie, kCardVideoWidth, kCardVideoHeight, kCardFrames))
        return false;
    return std::filesystem::exists(media.still) || writeCardStill(media.still);
}

// The footage record of the movie, probed as an import probes it.
inline core::FootageData probedMovie(const std::string& path) {
    core::FootageData movie;
    movie.path = path;
    std::string error;
    const std::unique_ptr<media::VideoReader> reader = media::VideoReader::open(path, &error);
    if (!reader) {
        std::fprintf(stderr, "footage: %s\n", error.c_str());
        return movie;
    }
    const media::VideoInfo& info = reader->info();
    movie.width = info.width;
    movie.height = info.height;
    movie.video = true;
    movie.rate = {info.rateNum, info.rateDen};
    if (info.rateNum != 0)
        movie.duration = core::Time{info.frameCount * info.rateDen * core::kTicksPerSecond / info.rateNum};
    movie.legalRange = !info.fullRange;
    movie.bitDepth = info.bitDepth;
    movie.colorProfile = info.colorProfile;
    return movie;
}

inline core::Time cardTime(int frame) { return core::frameTime(frame, {kRate, 1}); }

// Says so when the card asks for a property its layer does not have.
inline void checkSet(bool set, const core::PropertyRef& r) {
    if (!set) std::fprintf(stderr, "title card: %s was not set\n", r.name.c_str());
}

inline void set(Comp& c, const core::PropertyRef& r, core::Value v) {
    checkSet(c.doc.setValue(r, std::move(v), {}), r);
}

// Keys a property from `from` at frame a to `to` at frame b.
inline void keyBetween(Comp& c, const core::PropertyRef& r, int a, core::Value from, int b, core::Value to) {
    checkSet(c.doc.setKeyframe(r, cardTime(a), std::move(from)), r);
    checkSet(c.doc.setKeyframe(r, cardTime(b), std::move(to)), r);
}

// Easy Ease on the two keys of each property, as the shortcut gives it.
inline void easeKeys(Comp& c, const std::vector<core::PropertyRef>& refs, int a, int b) {
    std::vector<std::pair<core::PropertyRef, std::vector<core::Time>>> targets;
    for (const core::PropertyRef& r : refs) targets.push_back({r, {cardTime(a), cardTime(b)}});
    c.doc.applyEaseToKeys(targets, core::EaseHandle{1.0 / 3, 0}, core::EaseHandle{2.0 / 3, 1}, core::Time{});
}

// The card with the items of `items` (CardItem bits).
inline std::unique_ptr<Comp> titleCard(const CardMedia& media, unsigned items = kCardAll) {
    auto c = std::make_unique<Comp>();
    core::Document& d = c->doc;
    const core::Time t0{};
    // The light and the sphere need the 3D engine; the other layers are flat.
    c->comp = d.createComp("Title Card", kWidth, kHeight, {kRate, 1}, cardTime(kCardFrames), {0.04, 0.04, 0.07, 1},
                           core::renderer::kRasterizer, false);
    const int last = kCardFrames - 1;

    if (items & kCardVideo) {
        const core::ObjectId video = d.addLayer(c->comp, d.importFootage("Footage", probedMovie(media.movie)), 0);
        const int graded = d.changeGrade(
            c->comp, {video},
            [](core::grade::Grade& g) {
                g.exposure = 0.3;
                g.contrast = 1.15;
                g.saturation = 1.2;
                g.temperature = 0.15;
            },
            "Grade");
        if (graded != 1) std::fprintf(stderr, "title card: the movie was not graded\n");
    }

    if (items & kCardStill) {
        const core::ObjectId still =
            d.addLayer(c->comp, d.importFootage("Still", media.still, kCardStillSide, kCardStillSide), 0);
        set(*c, ref(*c, still, {}, "transform.position"), core::Vec2{1560, 780});
        const core::ObjectId keyer = d.addEffect(c->comp, still, "oxle.keyer");
        set(*c, ref(*c, still, keyer, "keyer.type"), std::int64_t{1});
        set(*c, ref(*c, still, keyer, "keyer.color"), core::Color{0.15, 0.74, 0.3, 1});
    }

    if (items & kCardPrecomp) {
        const core::ObjectId circle = d.addShapeLayer(c->comp, core::LayerKind::Ellipse, "Circle", {300, 300}, 0);
        set(*c, ref(*c, circle, {}, "transform.position"), core::Vec2{380, 300});
        set(*c, ref(*c, circle, {}, "shape.fillColor"), core::Color{0.75, 0.15, 0.3, 1});
        const core::ObjectId star = d.addShapeLayer(c->comp, core::LayerKind::Star, "Star", {220, 220}, 0);
        set(*c, ref(*c, star, {}, "transform.position"), core::Vec2{380, 300});
        set(*c, ref(*c, star, {}, "shape.fillColor"), core::Color{1, 0.85, 0.2, 1});
        keyBetween(*c, ref(*c, star, {}, "transform.rotation"), 0, 0.0, last, 180.0);
        const core::ObjectId nested = d.precompose(c->comp, {star, circle}, "Badge");
        const core::CompData* comp = d.project.comp(c->comp);
        if (nested.value != 0 && comp && !comp->layers.empty()) {
            const core::ObjectId badge = comp->layers.front().id;
            const core::ObjectId blur = d.addEffect(c->comp, badge, "oxle.gaussianBlur");
            set(*c, ref(*c, badge, blur, "amount"), 15.0);
        }
    }

    if (items & kCardBox) {
        const core::ObjectId box = d.addShapeLayer(c->comp, core::LayerKind::Rectangle, "Box", {640, 360}, 0);
        keyBetween(*c, ref(*c, box, {}, "transform.position"), 0, core::Vec2{500, 760}, last, core::Vec2{620, 720});
        set(*c, ref(*c, box, {}, "shape.fillColor"), core::Color{0.2, 0.45, 0.95, 1});
        const core::ObjectId shadow = d.addEffect(c->comp, box, "oxle.dropShadow");
        set(*c, ref(*c, box, shadow, "dropShadow.distance"), 20.0);
        set(*c, ref(*c, box, shadow, "dropShadow.softness"), 30.0);
        const core::ObjectId glow = d.addEffect(c->comp, box, "oxle.glow");
        set(*c, ref(*c, box, glow, "glow.size"), 10.0);
    }

    if (items & kCardSphere) {
        d.addLightLayer(c->comp, "Light", core::LightType::Point, 0);
        d.addCameraLayer(c->comp, "Camera", 0);
        const core::ObjectId sphere = d.addPrimitiveLayer(c->comp, core::Primitive::Sphere, "Sphere", 0);
        set(*c, ref(*c, sphere, {}, "transform.position"), core::Vec2{1480, 320});
        set(*c, ref(*c, sphere, {}, "material.color"), core::Color{0.3, 0.65, 0.95, 1});
        keyBetween(*c, ref(*c, sphere, {}, "transform.rotationY"), 0, 0.0, last, 360.0);
    }

    if (items & kCardMatte) {
        const core::ObjectId band = d.addSolidLayer(c->comp, "Band", {0.98, 0.78, 0.25, 1}, {1920, 220}, 0);
        set(*c, ref(*c, band, {}, "transform.position"), core::Vec2{960, 930});
        const core::ObjectId words = d.addTextLayer(c->comp, "Tagline", "Motion graphics, frame by frame", 110, 0);
        const core::PropertyRef at = ref(*c, words, {}, "transform.position");
        keyBetween(*c, at, 10, core::Vec2{1160, 960}, 40, core::Vec2{960, 960});
        easeKeys(*c, {at}, 10, 40);
        if (!d.setLayerMatte(c->comp, band, words, core::MatteMode::Alpha, t0))
            std::fprintf(stderr, "title card: the band has no matte\n");
    }

    if (items & kCardTitle) {
        const core::ObjectId title = d.addTextLayer(c->comp, "Title", "Oxle Zenthary", 150, 0);
        const core::PropertyRef at = ref(*c, title, {}, "transform.position");
        const core::PropertyRef opacity = ref(*c, title, {}, "transform.opacity");
        keyBetween(*c, at, 0, core::Vec2{960, 620}, 30, core::Vec2{960, 540});
        keyBetween(*c, opacity, 0, 0.0, 30, 100.0);
        easeKeys(*c, {at, opacity}, 0, 30);
    }
    return c;
}

}  // namespace oxle::bench
