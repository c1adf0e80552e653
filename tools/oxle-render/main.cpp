// oxle-render: renders one frame of a composition of a project file with the
// 2D renderer and writes it as a PNG, for people to look at.
//
//   oxle-render PROJECT OUT.png [--comp=NAME] [--frame=N] [--scale=S]
//       [--no-background]
//       the composition named NAME (the first composition when not given) at
//       frame N (default 0), scaled by S (default 1). Transparent parts are
//       shown over a checkerboard; --no-background leaves the composition's
//       background out so that they show.
//
//   oxle-render --export PROJECT FOLDER NAME [--comp=NAME] [--format=F]
//       [--first=N] [--end=N] [--bitrate=KBITS] [--profile=P] [--no-audio]
//       exports the composition as the application does: F is png (a PNG
//       sequence, the default), still (one PNG of frame --first), h264,
//       hevc, prores, dnxhr, wav or mp3; frames --first (default 0) up to
//       before --end (default the composition's end). P is the profile of
//       the render dialog's list: for prores 0 422 Proxy (the default),
//       1 422 LT, 2 422, 3 422 HQ, 4 4444, 5 4444 XQ (4 and 5 keep
//       transparency); for dnxhr 0 LB (the default), 1 SQ, 2 HQ, 3 HQX,
//       4 444. Prints the file written and the exporter's timing line.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/clip_library.h"
#include "audio/mix_plan.h"
#include "core/eval/scene_eval.h"
#include "core/file/project_file.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "media/still_image.h"
#include "render/export/export_settings.h"
#include "render/export/frame_readback.h"
#include "render/export/sequence_exporter.h"
#include "render/renderer.h"

namespace {

using namespace oxle;

constexpr int kChecker = 8;  // checkerboard square, pixels
constexpr std::uint8_t kLight = 200, kDark = 140;

struct Options {
    bool exporting = false;
    std::string project;
    std::string output;
    std::string comp;
    std::int64_t frame = 0;
    double scale = 1;
    bool background = true;
    // Export mode.
    std::string folder;
    std::string name;
    std::int32_t format = render::kFormatPngSequence;
    std::int32_t first = 0;
    std::int32_t end = -1;
    std::int32_t bitrate = 0;
    std::int32_t profile = -1;  // -1: not given
    bool audio = true;
};

// The export format codes by the names the command line takes.
struct FormatName {
    std::string_view name;
    std::int32_t format;
};
constexpr FormatName kFormats[] = {
    {"png", render::kFormatPngSequence}, {"still", render::kFormatPngStill}, {"h264", render::kFormatH264},
    {"hevc", render::kFormatHevc},       {"prores", render::kFormatProRes},  {"dnxhr", render::kFormatDnxHr},
    {"wav", render::kFormatWav},         {"mp3", render::kFormatMp3},
};

bool parseFormat(std::string_view text, std::int32_t& format) {
    for (const FormatName& f : kFormats)
        if (f.name == text) {
            format = f.format;
            return true;
        }
    return false;
}

template <class T>
bool parseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    std::vector<std::string_view> plain;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.starts_with("--comp=")) {
            o.comp = a.substr(7);
        } else if (a.starts_with("--frame=")) {
            if (!parseNumber(a.substr(8), o.frame)) return std::nullopt;
        } else if (a.starts_with("--scale=")) {
            if (!parseNumber(a.substr(8), o.scale) || !(o.scale > 0) || o.scale > 16) return std::nullopt;
        } else if (a == "--no-background") {
            o.background = false;
        } else if (a == "--export") {
            o.exporting = true;
        } else if (a.starts_with("--format=")) {
            if (!parseFormat(a.substr(9), o.format)) return std::nullopt;
        } else if (a.starts_with("--first=")) {
            if (!parseNumber(a.substr(8), o.first)) return std::nullopt;
        } else if (a.starts_with("--end=")) {
            if (!parseNumber(a.substr(6), o.end)) return std::nullopt;
        } else if (a.starts_with("--bitrate=")) {
            if (!parseNumber(a.substr(10), o.bitrate) || o.bitrate < 0) return std::nullopt;
        } else if (a.starts_with("--profile=")) {
            if (!parseNumber(a.substr(10), o.profile) || o.profile < 0) return std::nullopt;
        } else if (a == "--no-audio") {
            o.audio = false;
        } else if (a.starts_with("--")) {
            return std::nullopt;
        } else {
            plain.push_back(a);
        }
    }
    if (o.exporting) {
        if (plain.size() != 3) return std::nullopt;
        // A profile belongs to ProRes (six) or DNxHR (five).
        const std::int32_t profiles = o.format == render::kFormatProRes ? 6 : o.format == render::kFormatDnxHr ? 5 : 0;
        if (o.profile >= profiles) return std::nullopt;
        o.project = plain[0];
        o.folder = plain[1];
        o.name = plain[2];
        return o;
    }
    if (plain.size() != 2) return std::nullopt;
    o.project = plain[0];
    o.output = plain[1];
    return o;
}

// The composition item to render: by name, else the first one.
const core::Item* findComp(const core::Project& project, const std::string& name) {
    for (const core::Item& item : project.items) {
        if (!project.comp(item.id)) continue;
        if (name.empty() || item.name == name) return &item;
    }
    return nullptr;
}

// Straight sRGB RGBA8 over a checkerboard, opaque.
void overChecker(media::Image& image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
            const double a = p[3] / 255.0;
            const double back = ((x / kChecker + y / kChecker) % 2 == 0) ? kLight : kDark;
            for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(std::lround(p[k] * a + back * (1 - a)));
            p[3] = 255;
        }
}

// Runs the exporter to its end on this thread, as the application's main
// loop does, a short budget per turn.
int runExport(const Options& o, const core::Project& project, const core::Item& item) {
    constexpr double kStepBudget = 0.03;  // seconds per turn
    std::string error;
    auto context = gpu::Context::create(nullptr, &error);
    if (!context) {
        std::fprintf(stderr, "oxle-render: %s\n", error.c_str());
        return 1;
    }
    render::ExportSettings settings;
    settings.format = o.format;
    settings.folder = o.folder;
    settings.name = o.name;
    settings.firstFrame = o.first;
    settings.stillFrame = o.first;
    settings.endFrame = o.end;
    settings.bitrate = o.bitrate;
    settings.profile = std::max(o.profile, 0);
    settings.audio = o.audio;
    audio::Library library;
    settings.sound = std::make_shared<const audio::MixPlan>(audio::buildMixPlan(project, item.id, library));

    render::SequenceExporter exporter(*context);
    if (!exporter.begin(project, item.id, settings, &error)) {
        std::fprintf(stderr, "oxle-render: Render failed: %s\n", error.c_str());
        return 1;
    }
    while (exporter.step(kStepBudget)) {}
    if (!exporter.message().empty()) {
        std::fprintf(stderr, "oxle-render: Render failed: %s\n", exporter.message().c_str());
        return 1;
    }
    std::printf("%s\n%s\n", settings.outputPath().c_str(), exporter.timingSummary().c_str());
    return 0;
}

int run(const Options& o) {
    core::Project project;
    std::string error;
    if (!core::loadProject(o.project, project, &error)) {
        std::fprintf(stderr, "oxle-render: %s\n", error.c_str());
        return 1;
    }
    const core::Item* item = findComp(project, o.comp);
    if (!item) {
        std::fprintf(stderr, "oxle-render: the project has no composition%s%s\n", o.comp.empty() ? "" : " named ",
                     o.comp.c_str());
        return 1;
    }
    if (o.exporting) return runExport(o, project, *item);
    const core::CompData& comp = *project.comp(item->id);
    auto context = gpu::Context::create(nullptr, &error);
    if (!context) {
        std::fprintf(stderr, "oxle-render: %s\n", error.c_str());
        return 1;
    }
    // Made before the frame is evaluated: it installs the font library's
    // measurer and the effect hooks that evaluation calls.
    render::Renderer renderer(*context);
    const core::SceneFrame frame = core::evaluate(project, item->id, core::frameTime(o.frame, comp.frameRate));
    render::View view;
    view.width = std::max(1, int(std::lround(comp.width * o.scale)));
    view.height = std::max(1, int(std::lround(comp.height * o.scale)));
    view.transform = {o.scale, 0, 0, o.scale, 0, 0};
    view.resolution = std::min(o.scale, 1.0);
    view.drawBackground = o.background;
    view.interactive = false;
    const canvas::Image picture = renderer.render(frame, view);
    if (!picture) {
        std::fprintf(stderr, "oxle-render: the frame couldn't be rendered\n");
        return 1;
    }
    if (!renderer.frameComplete()) std::fprintf(stderr, "oxle-render: the frame is not complete\n");

    render::FrameReadback readback(*context);
    media::Image image;
    image.width = picture.width();
    image.height = picture.height();
    if (!readback.read(gpu::wrapAsImage(*context, picture.texture), image.pixels)) {
        std::fprintf(stderr, "oxle-render: the frame couldn't be read back\n");
        return 1;
    }
    overChecker(image);
    if (!media::writePng(o.output, image, &error)) {
        std::fprintf(stderr, "oxle-render: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", o.output.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: oxle-render PROJECT OUT.png [--comp=NAME] [--frame=N] [--scale=S] [--no-background]\n"
                     "       oxle-render --export PROJECT FOLDER NAME [--comp=NAME] [--format=png|still|h264|hevc|"
                     "prores|dnxhr|wav|mp3] [--first=N] [--end=N] [--bitrate=KBITS] [--profile=N] [--no-audio]\n");
        return 2;
    }
    return run(*options);
}
