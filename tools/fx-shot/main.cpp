// fx-shot: renders effects on pictures drawn by code through the compute
// device, as the renderer would, and writes a before and an after PNG of
// each shot into a folder, for people to look at.
//
//   fx-shot OUT_FOLDER
//       the built-in table of shots
//   fx-shot OUT_FOLDER EFFECT_ID [key=value ...] [--name=NAME]
//       [--fixture=shapes|ramp|busy|text|point] [--time=SECONDS] [--scale=TEXELS]
//       [--backdrop] [--layer=PARAM_ID]
//       one shot; values are read by the parameter's catalogue type (true or
//       false, a number, a menu index, r,g,b[,a] or #rrggbb, x,y, text);
//       --backdrop passes the ramp as "@backdrop", --layer the ramp under a
//       layer parameter.
//   fx-shot OUT_FOLDER --plugin=LIBRARY oxp.BUNDLE.EFFECT [...]
//       loads a native plug-in library first, so that its effects can be shot.
//   fx-shot OUT_FOLDER --ofx=BUNDLE ofx.PLUGIN_ID [...]
//       describes an OpenFX bundle (or .ofx binary) in a child process, as
//       the program does, and installs its plug-ins first.
//
// The exit code is 0 when every shot rendered, 1 when one failed (an
// OpenFX plug-in that failed or crashed in its render among them: its
// picture passed through) and 2 for bad arguments or a bundle that could
// not be described.
//
// The source is padded by the effect's padding with the content centred,
// and the render context is filled for layer styles and effects that ask for
// the content rectangle. Pictures are display-encoded over a checkerboard so
// that transparency shows.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/mask_store.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/scene.h"
#include "core/eval/stop_motion.h"
#include "effects/ball_renderer.h"
#include "effects/displace.h"
#include "effects/effect.h"
#include "effects/optical_flow.h"
#include "effects/prelude.h"
#include "effects/toolkit.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "media/still_image.h"
#include "ofx/discovery.h"
#include "ofx/effect_adapter.h"
#include "ofx/loading.h"
#include "ofx/ofx_install.h"
#include "oxp/loader.h"
#include "render/render_hooks.h"
#include "tracer/blob_fixture.h"

// Plug-ins' faults belong to the crash guard (a shot that crashes is
// reported and the tool goes on), and a describing child's faults must end
// it with their own signal, not a sanitizer's report and exit code.
extern "C" const char* __asan_default_options() {
    // The sanitizer runtime calls this function by name at start and reads the options from the
    // string it returns; in a build without the sanitizer nothing calls it. Turning the handlers
    // off leaves these five signals to whoever installs a handler, or to their default action.
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
// The same for the thread sanitizer, with the three fault signals.
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"; }

namespace {

using namespace oxle;
using gpu::Float4;

// The layer's size in its own pixels and the empty border of the busy chart. The fixtures below
// are written in these coordinates, with (0, 0) at the top left, whatever scale a shot is rendered
// at.
constexpr int kWidth = 480, kHeight = 300, kMargin = 30;
constexpr int kChecker = 8;  // checkerboard square, pixels
// Turns frame numbers into the seconds that Shot::time holds: frame 3 is at 0.1 s.
constexpr double kFrameRate = 30;

// The pictures a shot can start from. fixtureTexel draws them and parseFixture reads their names,
// so a new one needs a case in both; without a case in fixtureTexel it would come out as Shapes.
enum class Fixture { Shapes, Ramp, Busy, Text, Point, Banded, Blobs };

// A colour chart with fine lines, bright spots and a transparent margin.
Float4 busyTexel(double x, double y) {
    // Leaves a 420 x 240 chart, which is 7 x 4 cells of 60 pixels.
    if (x < kMargin || y < kMargin || x >= kWidth - kMargin || y >= kHeight - kMargin) return {};
    // The margin test above has ruled out negative differences, so the cast rounds down. For x =
    // 155 and y = 95 this is cell (2, 1).
    const int cx = int(x - kMargin) / 60, cy = int(y - kMargin) / 60;
    Float4 c{0.18f, 0.18f, 0.18f, 1};
    const float hues[][3] = {{0.8f, 0.1f, 0.1f}, {0.1f, 0.6f, 0.15f}, {0.1f, 0.2f, 0.8f}, {0.9f, 0.8f, 0.1f}};
    // A chequer of coloured and grey cells: where the sum is odd, the cell keeps the mid grey set
    // above.
    if ((cx + cy) % 2 == 0) {
        // Shifting the hue by two per row keeps neighbouring rows from repeating the same colours.
        // Cell (0, 0) takes entry 0, cell (2, 0) entry 2, cell (1, 1) entry 3; the remainder keeps
        // the index inside the four rows.
        const float* h = hues[(cx + 2 * cy) % 4];
        c = {h[0], h[1], h[2], 1};
    }
    if (std::fmod(x - kMargin, 60) < 2 || std::fmod(y - kMargin, 60) < 2) c = {1, 1, 1, 1};  // fine white lines
    const int spots[][2] = {{120, 100}, {300, 150}, {390, 230}};
    for (const auto& s : spots) {
        // Drawn after the lines, so a highlight wins where the two meet.
        if (std::hypot(x - s[0], y - s[1]) < 3) c = {8, 8, 8, 1};  // highlights above white
    }
    return c;
}

// Black on the left to white on the right, opaque.
Float4 rampTexel(double x, double) {
    // The ramp is even in display-encoded values and is then decoded to linear light: the middle,
    // at 0.5 encoded, is stored as about 0.21. The clamp matters for callers that sample outside
    // the layer, as render does in the padding: left of the picture stays black and right of it
    // stays white.
    const float v = effects::srgbDecode(float(std::clamp(x / (kWidth - 1), 0.0, 1.0)));
    return {v, v, v, 1};
}

// The picture under a glass layer: the busy chart framed by the ramp.
Float4 glassBackdropTexel(double x, double y) {
    const Float4 busy = busyTexel(x, y);
    // The busy chart is either empty or opaque, so its alpha decides which picture shows; the ramp
    // fills the margin and everything beyond the layer.
    return busy.w > 0 ? busy : rampTexel(x, y);
}

// A dark blue ramp stored at 8 bits: steps of 12 to 16 pixels, the upper half
// with a hard bar across it.
Float4 bandedTexel(double x, double y) {
    const double t = std::clamp(x / (kWidth - 1), 0.0, 1.0);
    // Rounds a display-encoded value to the nearest of 255 steps before decoding it, which is what
    // makes the bands. Blue rises by 0.12, about 31 steps over 480 pixels, so one blue step is
    // some 15.7 pixels wide.
    const auto step = [](double v) { return effects::srgbDecode(float(std::round(v * 255) / 255)); };
    // Tested before the ramp is returned, so the bar lies over it. It gives the picture a real
    // edge next to the small steps.
    if (y > 60 && y < 90 && x > 100 && x < 380) return {0.8f, 0.75f, 0.2f, 1};
    return {step(0.08 + 0.06 * t), step(0.12 + 0.08 * t), step(0.25 + 0.12 * t), 1};
}

// Shapes with soft and hard edges over transparency: a soft bright disc with
// a highlight above white, a hard half-transparent square, a thin ring and a
// bar of text-like strokes.
Float4 shapesTexel(double x, double y) {
    // The shapes are tested from the disc to the bar and the first hit returns, so the order
    // decides which one is on top.
    const double d = std::hypot(x - 140, y - 150);
    if (d < 70) {
        // Full coverage out to a distance of 45, then a straight fall to nothing at 70: at 57.5
        // the disc is half covered.
        const float a = float(std::clamp((70 - d) / 25, 0.0, 1.0));
        const float v = d < 12 ? 4.0f : 0.85f;
        // Multiplies the colour and the alpha together, which keeps the texel premultiplied along
        // the soft edge.
        return Float4{v, 0.55f, 0.2f, 1} * a;
    }
    if (x >= 260 && x < 360 && y >= 60 && y < 160) return {0.1f, 0.35f, 0.6f, 0.55f};
    // Distance from a circle of radius 45 around (330, 220). Its lowest part reaches y = 268 and
    // so crosses the bar below; being tested first, the ring covers the strokes there.
    const double ring = std::abs(std::hypot(x - 330, y - 220) - 45);
    if (ring < 3) return {0.95f, 0.95f, 1, 1};
    // Strokes six pixels wide that repeat every 14 pixels.
    if (y >= 250 && y < 270 && x >= 60 && x < 420 && std::fmod(x, 14) < 6) return {0.2f, 0.9f, 0.3f, 1};
    return {};
}

// Coverage of a stroke of half-width hw along the segment (ax, ay)-(bx, by),
// anti-aliased over one pixel.
double segmentCoverage(double x, double y, double ax, double ay, double bx, double by, double hw) {
    const double dx = bx - ax, dy = by - ay;
    // The nearest point on the segment as a fraction of its length. Clamping it to the two ends
    // gives the stroke round caps. The division needs a segment of some length: equal end points
    // would divide by zero.
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    // For a half-width of 9, a pixel 8.5 from the centre line is fully covered, one at 9 is half
    // covered and one at 9.5 is empty.
    return std::clamp(hw - std::hypot(x - ax - t * dx, y - ay - t * dy) + 0.5, 0.0, 1.0);
}

// Thick light letters with soft edges over transparency, as a text layer.
Float4 textTexel(double x, double y) {
    constexpr double kHalfWidth = 9;
    // "OXLE": a ring, then the letters' strokes as segments.
    double a = std::clamp(kHalfWidth - std::abs(std::hypot(x - 95, y - 150) - 52) + 0.5, 0.0, 1.0);
    // Each row holds the two end points of one stroke: two for the X, two for the L and four for
    // the E. The O is the ring computed above.
    const double segments[][4] = {{170, 98, 250, 202}, {250, 98, 170, 202}, {280, 98, 280, 202},  {280, 202, 340, 202},
                                  {370, 98, 370, 202}, {370, 98, 430, 98},  {370, 150, 420, 150}, {370, 202, 430, 202}};
    // Taking the largest coverage joins the strokes: where two of them cross, adding them up would
    // push the alpha past 1.
    for (const auto& g : segments) a = std::max(a, segmentCoverage(x, y, g[0], g[1], g[2], g[3], kHalfWidth));
    const float c = float(a);
    // Premultiplied by the coverage, like the other soft edges here.
    return Float4{0.95f, 0.85f, 0.55f, 1} * c;
}

// Opaque mid grey with one small bright point far above white in the middle
// and a dimmer one near the top-left corner.
Float4 pointTexel(double x, double y) {
    // The main point sits at the layer's centre, (240, 150), with a radius of 3. It is sampled in
    // layer coordinates, so at a small scale it covers few texels.
    if (std::hypot(x - kWidth / 2.0, y - kHeight / 2.0) < 3) return {40, 40, 40, 1};
    if (std::hypot(x - 90, y - 70) < 2) return {6, 6, 6, 1};
    return {0.18f, 0.18f, 0.18f, 1};
}

// Rest places for a layer whose columns moved up and down in a wave: each
// texel's place before the move as a fraction of the layer, premultiplied
// by the source's coverage.
gpu::Texture restTexture(gpu::Context& ctx, const gpu::Texture& source, int pad, double scale) {
    // Made as large as the source, padding included, so that a texel of the one belongs to the
    // same texel of the other.
    const gpu::Texture t = gpu::createWorkTexture(ctx, source.width(), source.height(), "fx-shot-rest");
    for (int y = 0; y < int(t.height()); ++y)
        for (int x = 0; x < int(t.width()); ++x) {
            // From a texel's centre to layer pixels: the padding comes off first, then the scale.
            // With a padding of 20 and a scale of 0.5, texel 30 lies at 10.5 / 0.5 = 21.
            const double lx = (x - pad + 0.5) / scale, ly = (y - pad + 0.5) / scale;
            // Undoes the wave. The shift depends on the column alone and reaches at most 40
            // pixels: where the sine is 1, near x = 71, a texel at y = 150 came from y = 110.
            const double restY = ly - 40 * std::sin(lx / 45);
            const float a = std::clamp(source.load(x, y).w, 0.0f, 1.0f);
            // The places are divided by the layer's size to make them fractions, and the alpha
            // channel then holds the coverage, so a reader can divide by it to get the place back.
            t.store(x, y, Float4{float(lx / kWidth), float(restY / kHeight), 0, 1} * a);
        }
    return t;
}

// Draws the named fixture at a point in layer pixels. render passes fractions when the scale is
// not 1, and flowAndBallShots passes shifted points that can lie outside the layer.
Float4 fixtureTexel(Fixture f, double x, double y) {
    switch (f) {
        case Fixture::Point: return pointTexel(x, y);
        case Fixture::Ramp: return rampTexel(x, y);
        case Fixture::Banded: return bandedTexel(x, y);
        case Fixture::Busy: return busyTexel(x, y);
        case Fixture::Text: return textTexel(x, y);
        // The blob fixture takes whole pixels, so the point is cut to integers; the casts drop the
        // fraction towards zero.
        case Fixture::Blobs: return effects::tracer::testing::threeBlobsAt(int(x), int(y), kWidth, kHeight);
        default: return shapesTexel(x, y);
    }
}

// The picture over a checkerboard, display-encoded.
media::Image overChecker(gpu::Context& ctx, const gpu::Texture& t) {
    // Read back as four floats per texel, row after row; the index arithmetic below depends on
    // that layout.
    const std::vector<float> f = effects::readTexture(ctx, t);
    media::Image image;
    image.width = int(t.width());
    image.height = int(t.height());
    image.pixels.resize(std::size_t(image.width) * image.height * 4);
    constexpr float kLight = 0.25f, kDark = 0.12f;  // linear
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::size_t i = std::size_t(y) * image.width + x;
            // Squares of 8 pixels counted from the top-left corner of the texture, padding
            // included. Pixel (9, 0) falls in square (1, 0), whose sum is odd, and gets the dark
            // tone.
            const float back = ((x / kChecker + y / kChecker) % 2 == 0) ? kLight : kDark;
            // The clamp keeps an alpha above 1 from making the share of the background negative.
            const float a = std::clamp(f[4 * i + 3], 0.0f, 1.0f);
            for (int k = 0; k < 3; ++k) {
                // The texel is already premultiplied, so its colour is added whole and just the
                // background is scaled. An empty texel shows the plain board; one with alpha 0.55
                // lets 45 percent of it through. The sum is made in linear light and encoded
                // afterwards.
                const float linear = f[4 * i + k] + back * (1 - a);
                image.pixels[4 * i + k] = std::uint8_t(std::lround(effects::srgbEncode(linear) * 255));
            }
            // The board has filled what was transparent, so the PNG itself is opaque.
            image.pixels[4 * i + 3] = 255;
        }
    return image;
}

// Success prints the path to standard output and failure prints the reason to standard error, so
// standard output is a list of the files written. The caller counts the failure and carries on.
bool writeImage(const media::Image& image, const std::string& path) {
    std::string error;
    if (!media::writePng(path, image, &error)) {
        std::fprintf(stderr, "fx-shot: %s\n", error.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// Writes the picture over a checkerboard, display-encoded.
bool writeOverChecker(gpu::Context& ctx, const gpu::Texture& t, const std::string& path) {
    return writeImage(overChecker(ctx, t), path);
}

// Contact sheets by name: the after pictures of the shots that name the
// sheet, in shot order.
using Sheets = std::map<std::string, std::vector<media::Image>>;

// Writes each sheet as NAME.png, its pictures four to a row; the cells no
// picture fills stay transparent.
bool writeSheets(const Sheets& sheets, const std::filesystem::path& folder) {
    // render tiles pictures in shot order, so a table entry that wants one kind per row has to add
    // four pictures for it.
    constexpr int kColumns = 4;
    bool ok = true;
    for (const auto& [name, pictures] : sheets) {
        int tw = 1, th = 1;
        // The cell is as large as the widest and the tallest picture. Pictures on one sheet may
        // differ in size when their padding does, and a smaller one then sits in the top-left
        // corner of its cell.
        for (const media::Image& p : pictures) tw = std::max(tw, p.width), th = std::max(th, p.height);
        // A sheet exists because render appended a picture to it, so the list is not empty here;
        // with none, the next line would divide by zero.
        const int columns = std::min(kColumns, int(pictures.size()));
        // Rounds up. Six pictures make four columns and (6 + 3) / 4 = 2 rows with two empty cells,
        // and twelve make three full rows.
        const int rows = (int(pictures.size()) + columns - 1) / columns;
        media::Image sheet;
        sheet.width = columns * tw;
        sheet.height = rows * th;
        sheet.pixels.assign(std::size_t(sheet.width) * sheet.height * 4, 0);
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            const media::Image& p = pictures[k];
            // The multiplication comes after the remainder and the division: with four columns,
            // picture 5 goes to column 1 of row 1, at (tw, th).
            const int x0 = int(k) % columns * tw, y0 = int(k) / columns * th;
            // Copies a picture row by row, because the sheet's rows are longer than the picture's.
            // Both index computations count bytes, four to a pixel.
            for (int y = 0; y < p.height; ++y)
                std::copy_n(p.pixels.begin() + std::ptrdiff_t(y) * p.width * 4, std::size_t(p.width) * 4,
                            sheet.pixels.begin() + (std::ptrdiff_t(y0 + y) * sheet.width + x0) * 4);
        }
        // The sheet is written before the old result is looked at, so one failure does not keep
        // the later sheets from being written.
        ok = writeImage(sheet, (folder / (name + ".png")).string()) && ok;
    }
    return ok;
}

// One picture to make: which effect, with which values, on which fixture and in which setting.
// parseShot or builtInShots fills it and render reads it. Many rows of the built-in table give
// their fields by position, so a new field belongs at the end; one put in the middle would shift
// the values of those rows.
struct Shot {
    std::string name;
    std::string effect;
    // Parameter ids with their values. What is not listed here is not handed to the effect either:
    // render copies this list as it stands.
    std::vector<std::pair<std::string, core::Value>> params;
    Fixture fixture = Fixture::Busy;
    // Also takes the name of a temporal input, as the stop-motion shots do with
    // core::temporalInputName. Empty means that no such input is passed.
    std::string layerInput = {};  // the ramp goes in under this param id
    bool backdrop = false;        // the ramp goes in as "@backdrop"
    // In seconds; it becomes the layer time the effect sees.
    double time = 0;
    // Texels per layer pixel: 0.5 renders the 480 x 300 layer as 240 x 150 texels, with the
    // effect's padding added around it.
    double scale = 1;
    double comp = 1;         // the composition's size in layer sizes, centred on the layer
    double rotation = 0;     // the layer's turn in the composition, degrees clockwise (layer styles)
    std::string sheet = {};  // tiled into this contact sheet instead of written on its own
    bool rest = false;       // a hand-made "@rest": the layer as if moved in a wave (see restTexel)
    std::vector<core::SceneEffect> children = {};  // the rest of a run of masks, led by this effect
    bool glassBackdrop = false;                    // glassBackdropTexel as "@backdrop", shown under both pictures
};

// Reads numbers separated by commas. Text that does not read as a number gives an empty list, as
// empty text does, so callers need no separate error: they compare the count with the one they
// want.
std::vector<double> numbers(std::string_view text) {
    std::vector<double> out;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        double v = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // The whole part must be used up: "3px" stops after the 3 and is refused, and an empty
        // part, as in "1,,2", is refused too.
        if (ec != std::errc() || end != part.data() + part.size()) return {};
        out.push_back(v);
        // Needed to end the loop. npos + 1 wraps round to 0, so without this the last number would
        // be read again and again.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// The value of `text` as the catalogue's parameter holds it; none when it
// does not read as that type.
std::optional<core::Value> parseValue(const core::Value& like, std::string_view text) {
    // The cast works because ValueType's values follow the order of the types inside core::Value,
    // so the index of the default value tells which type the parameter has.
    switch (static_cast<core::ValueType>(like.index())) {
        case core::ValueType::Bool:
            if (text == "true" || text == "1") return core::Value(true);
            if (text == "false" || text == "0") return core::Value(false);
            return std::nullopt;
        // A menu entry is given by its number. The number is not compared with the size of the
        // menu here.
        case core::ValueType::Enum: {
            std::int64_t v = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
            return core::Value(v);
        }
        case core::ValueType::Color: {
            // Exactly six digits after the hash. "#ff8000" becomes 1, 128 / 255 = 0.502 and 0 with
            // an alpha of 1; a short form such as "#f80" goes on to the comma reading and is
            // refused there.
            if (text.size() == 7 && text[0] == '#') {
                unsigned rgb = 0;
                const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
                if (ec != std::errc() || end != text.data() + 7) return std::nullopt;
                return core::Value(
                    core::Color{((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, 1});
            }
            const std::vector<double> v = numbers(text);
            if (v.size() != 3 && v.size() != 4) return std::nullopt;
            // Three numbers mean an opaque colour. They are taken as given, so values above 1 can
            // be asked for.
            return core::Value(core::Color{v[0], v[1], v[2], v.size() == 4 ? v[3] : 1.0});
        }
        case core::ValueType::Vec2: {
            const std::vector<double> v = numbers(text);
            if (v.size() != 2) return std::nullopt;
            return core::Value(core::Vec2{v[0], v[1]});
        }
        // Text is taken word for word, an empty one included.
        case core::ValueType::String: return core::Value(std::string(text));
        case core::ValueType::Float: {
            const std::vector<double> v = numbers(text);
            if (v.size() != 1) return std::nullopt;
            return core::Value(v[0]);
        }
        // A type without a case cannot be set from the command line; parseShot then reports the
        // argument as not being a value of that type.
        default: return std::nullopt;
    }
}

// Exact lower-case names; an unknown one gives none, and parseShot prints the message.
std::optional<Fixture> parseFixture(std::string_view name) {
    if (name == "shapes") return Fixture::Shapes;
    if (name == "ramp") return Fixture::Ramp;
    if (name == "busy") return Fixture::Busy;
    if (name == "text") return Fixture::Text;
    if (name == "point") return Fixture::Point;
    if (name == "banded") return Fixture::Banded;
    if (name == "blobs") return Fixture::Blobs;
    return std::nullopt;
}

// The shot the command line asks for; none (with a message) when it is
// malformed.
std::optional<Shot> parseShot(int argc, char** argv) {
    Shot shot;
    // main calls this with at least three arguments left. It has loaded the plug-ins and removed
    // their options by then, so argument 2 is the effect's id and the lookup below comes after
    // their installation.
    shot.effect = argv[2];
    shot.name = shot.effect;
    // A shot from the command line starts from the shapes, while a table row that names no fixture
    // gets Shot's own default, Busy.
    shot.fixture = Fixture::Shapes;
    const core::EffectDesc* desc = core::findEffect(shot.effect);
    if (!desc) {
        std::fprintf(stderr, "fx-shot: %s is not in the effect catalogue\n", shot.effect.c_str());
        return std::nullopt;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Gives what follows the prefix, or none when the argument begins differently. "--name="
        // gives an empty text rather than none, so it reaches the branch below and is refused
        // there with its own message.
        const auto option = [&](std::string_view prefix) -> std::optional<std::string_view> {
            if (arg.substr(0, prefix.size()) != prefix) return std::nullopt;
            return arg.substr(prefix.size());
        };
        if (arg == "--backdrop") {
            shot.backdrop = true;
        } else if (const auto name = option("--name=")) {
            // The name is put into the paths NAME-before.png and NAME-after.png under the output
            // folder; a slash would lead into a folder that nobody has created.
            if (name->empty() || name->find('/') != std::string_view::npos) {
                std::fprintf(stderr, "fx-shot: a name is a plain file name\n");
                return std::nullopt;
            }
            shot.name = std::string(*name);
        } else if (const auto fixture = option("--fixture=")) {
            const std::optional<Fixture> f = parseFixture(*fixture);
            if (!f) {
                std::fprintf(stderr, "fx-shot: no fixture %s (shapes, ramp, busy, text or point)\n",
                             std::string(*fixture).c_str());
                return std::nullopt;
            }
            shot.fixture = *f;
        } else if (const auto layer = option("--layer=")) {
            // Kept as given, without a look into the effect's parameters: render uses the text as
            // the key of the input.
            shot.layerInput = std::string(*layer);
        } else if (const auto time = option("--time=")) {
            const std::vector<double> v = numbers(*time);
            if (v.size() != 1) {
                std::fprintf(stderr, "fx-shot: --time takes seconds\n");
                return std::nullopt;
            }
            shot.time = v[0];
        } else if (const auto scale = option("--scale=")) {
            const std::vector<double> v = numbers(*scale);
            // Written as a negated range so that "nan", which from_chars accepts, is refused as
            // well: comparisons with it are false. The bounds also keep the texture from shrinking
            // to nothing.
            if (v.size() != 1 || !(v[0] > 0.05 && v[0] <= 8)) {
                std::fprintf(stderr, "fx-shot: --scale takes 0.05 .. 8 texels per pixel\n");
                return std::nullopt;
            }
            shot.scale = v[0];
        } else if (const std::size_t eq = arg.find('='); eq != std::string_view::npos && arg[0] != '-') {
            // Split at the first equals sign, so a text value may contain more of them. Arguments
            // with a leading dash are kept out of this branch, so a misspelt option is reported as
            // unknown and not as a missing parameter.
            const std::string key(arg.substr(0, eq));
            const auto p = std::find_if(desc->params.begin(), desc->params.end(),
                                        [&](const core::EffectParamDesc& d) { return d.id == key; });
            if (p == desc->params.end()) {
                std::fprintf(stderr, "fx-shot: %s has no parameter %s\n", shot.effect.c_str(), key.c_str());
                return std::nullopt;
            }
            // The catalogue's default value is used for its type alone; its content plays no part.
            const std::optional<core::Value> v = parseValue(p->defaultValue, arg.substr(eq + 1));
            if (!v) {
                std::fprintf(
                    stderr, "fx-shot: %s is not a %s value\n", std::string(arg).c_str(),
                    std::string(core::toString(static_cast<core::ValueType>(p->defaultValue.index()))).c_str());
                return std::nullopt;
            }
            shot.params.emplace_back(key, *v);
        } else {
            std::fprintf(stderr, "fx-shot: unknown argument %s\n", std::string(arg).c_str());
            return std::nullopt;
        }
    }
    return shot;
}

// The catalogue's gradient of Modulation Glitch, for its gradient shots.
constexpr const char* kModulationGradient = "0 0.1 0.25 1 1;0.5 0.35 0.85 1 1;1 0.95 0.4 1 1";
// The catalogue's output cycle of Colorama: the hue wheel.
constexpr const char* kColoramaWheel =
    "0 1 0 0 1;0.1667 1 1 0 1;0.3333 0 1 0 1;0.5 0 1 1 1;0.6667 0 0 1 1;0.8333 1 0 1 1;1 1 0 0 1";

// The AI mask of the shots: a disc of logits, a quarter of the mask's side
// across, kept in the store's memory (no store folder is set).
constexpr std::string_view kShotMaskKey = "am00000000000000f2";
// Has to run before the AI mask shots are rendered, which find the mask by its key and frame
// number.
void putShotMask() {
    core::aimask::MaskFrame m;
    m.score = 1;
    // 256 x 256 signed bytes, row after row, positive inside the mask and negative outside.
    m.logits.resize(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Distance to a circle of radius 64 around (140, 120), measured from the texel's
            // centre and positive inside. The centre is off the middle of the mask, so a flipped
            // or swapped axis would show in the pictures.
            const double d = 64 - std::hypot(x + 0.5 - 140, y + 0.5 - 120);
            // Eight units per texel of distance: 5 texels inside gives 40, and from about 16
            // texels on the value stays at 127 or -127. The clamp comes before the cast, which
            // could not hold larger values.
            m.logits[std::size_t(y) * 256 + x] =
                static_cast<std::int8_t>(std::lround(std::clamp(d * 8, -127.0, 127.0)));
        }
    // Frame 0 must match the "aiMask.@frame" value that the AI mask shots pass.
    core::aimask::put(std::string(kShotMaskKey), 0, std::move(m));
}

// The shots of a run without an effect id, in the order they are rendered. A name becomes a file
// name, so two shots that are not on a sheet must not share one: the later would overwrite the
// earlier. The order also decides the places on the contact sheets.
std::vector<Shot> builtInShots() {
    // Menu numbers under readable names. A menu value has to be a std::int64_t and a plain number
    // a double, as parseValue builds them, because the type of the literal picks what the
    // core::Value holds.
    const std::int64_t stylized = 1, horizontal = 1;
    // Shared by the frame 0 and frame 3 shots, so that the time is the one thing that differs
    // between the two pictures.
    const std::vector<std::pair<std::string, core::Value>> rectParticles = {{"mp.count", 40.0},
                                                                            {"mp.style", std::int64_t{2}},
                                                                            {"mp.rotation", 45.0},
                                                                            {"mp.regionW", 80.0},
                                                                            {"mp.regionH", 80.0}};
    // The second pair for the same comparison, with another style, region and seed.
    const std::vector<std::pair<std::string, core::Value>> ellipseParticles = {
        {"mp.count", 60.0},   {"mp.style", std::int64_t{1}}, {"mp.thickness", 3.0}, {"mp.region", std::int64_t{1}},
        {"mp.regionW", 90.0}, {"mp.regionH", 90.0},          {"mp.seed", 4.0}};
    // Rows without field names follow Shot's order: name, effect, parameters, fixture, layer
    // input, backdrop, time, scale, composition size. The motion-tile rows therefore end in time
    // 0, scale 0.5 and a composition 2.2 times the layer, and spell out the empty layer input and
    // the false backdrop just to reach those places.
    std::vector<Shot> shots = {
        {"gaussian-8", "oxle.gaussianBlur", {{"amount", 8.0}}},
        {"gaussian-60-stepped", "oxle.gaussianBlur", {{"amount", 60.0}}},
        {"gaussian-separate",
         "oxle.gaussianBlur",
         {{"blur.separate", true}, {"blur.amountX", 40.0}, {"blur.amountY", 4.0}}},
        {"gaussian-repeat-edges", "oxle.gaussianBlur", {{"amount", 30.0}, {"repeatEdgePixels", true}}},
        {"gaussian-map", "oxle.gaussianBlur", {{"amount", 30.0}}, Fixture::Busy, "blur.map"},
        {"fastbox-10", "oxle.fastBoxBlur", {{"fastBox.amount", 10.0}}},
        {"fastbox-horizontal-1",
         "oxle.fastBoxBlur",
         {{"fastBox.amount", 12.5}, {"fastBox.dimensions", horizontal}, {"blur.iterations", 1.0}}},
        {"fastbox-map", "oxle.fastBoxBlur", {{"fastBox.amount", 12.0}}, Fixture::Busy, "fastBox.map"},
        {"directional-45", "oxle.directionalBlur", {{"directional.length", 60.0}, {"directional.direction", 45.0}}},
        {"directional-short", "oxle.directionalBlur", {{"directional.length", 16.0}, {"directional.direction", 90.0}}},
        {"directional-map",
         "oxle.directionalBlur",
         {{"directional.length", 60.0}, {"directional.direction", 0.0}},
         Fixture::Busy,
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
        {"glow-defaults", "oxle.glow", {}, Fixture::Shapes},
        {"glow-speed-off", "oxle.glow", {{"glow.speedMode", false}}, Fixture::Shapes},
        {"glow-colour-behind",
         "oxle.glow",
         {{"glow.colorEnable", true},
          {"glow.color", core::Color{0.2, 0.6, 1, 1}},
          {"glow.behind", true},
          {"glow.gain", 2.0},
          {"glow.size", 4.0}},
         Fixture::Shapes},
        {"glow-shadow-deband",
         "oxle.glow",
         {{"glow.shadow", true},
          {"glow.shadowSoftness", 0.02},
          {"glow.deband", true},
          {"glow.debandStrength", 1.0},
          {"glow.threshold", 0.5}},
         Fixture::Shapes},
        {"glow-busy", "oxle.glow", {{"glow.threshold", 0.7}}, Fixture::Busy},
        {"heatmap-thermal", "oxle.heatmap", {{"heatmap.palette", std::int64_t{0}}}, Fixture::Shapes},
        {"heatmap-ironbow", "oxle.heatmap", {{"heatmap.palette", std::int64_t{1}}}, Fixture::Shapes},
        {"heatmap-jet", "oxle.heatmap", {{"heatmap.palette", std::int64_t{2}}}, Fixture::Shapes},
        {"heatmap-plasma", "oxle.heatmap", {{"heatmap.palette", std::int64_t{3}}}, Fixture::Shapes},
        {"heatmap-turbo", "oxle.heatmap", {{"heatmap.palette", std::int64_t{4}}}, Fixture::Shapes},
        {"heatmap-white-hot", "oxle.heatmap", {{"heatmap.palette", std::int64_t{5}}}, Fixture::Shapes},
        {"heatmap-black-hot", "oxle.heatmap", {{"heatmap.palette", std::int64_t{6}}}, Fixture::Shapes},
        {"heatmap-show-texture", "oxle.heatmap", {{"heatmap.showTexture", true}}, Fixture::Shapes},
        {"heatmap-show-field", "oxle.heatmap", {{"heatmap.showField", true}}, Fixture::Shapes},
        {"dispersion-radial", "oxle.dispersion", {{"dispersion.separation", 40.0}}, Fixture::Busy},
        {"dispersion-directional",
         "oxle.dispersion",
         {{"dispersion.separation", 30.0}, {"dispersion.type", std::int64_t{1}}},
         Fixture::Busy},
        {"dispersion-red-blue",
         "oxle.dispersion",
         {{"dispersion.separation", 40.0}, {"dispersion.mode", std::int64_t{1}}},
         Fixture::Busy},
        {"edge-gradient", "oxle.edgeDetect", {{"edge.mode", std::int64_t{0}}}, Fixture::Busy},
        {"edge-canny", "oxle.edgeDetect", {}, Fixture::Busy},
        {"edge-line-art", "oxle.edgeDetect", {{"edge.mode", std::int64_t{2}}}, Fixture::Busy},
        {"edge-over-image",
         "oxle.edgeDetect",
         {{"edge.output", std::int64_t{1}}, {"edge.thickness", 3.0}, {"edge.lineColor", core::Color{1, 0.1, 0.6, 1}}},
         Fixture::Shapes},
        {"edge-transparent", "oxle.edgeDetect", {{"edge.output", std::int64_t{2}}}, Fixture::Shapes},
        {"edge-invert", "oxle.edgeDetect", {{"edge.invert", true}}, Fixture::Shapes},
        {"modulation-solid-t0",
         "oxle.modulation",
         {{"mod.colorMode", std::int64_t{0}}},
         Fixture::Shapes,
         {},
         false,
         0.0},
        {"modulation-solid-t1_5",
         "oxle.modulation",
         {{"mod.colorMode", std::int64_t{0}}},
         Fixture::Shapes,
         {},
         false,
         1.5},
        {"modulation-brightness-t0",
         "oxle.modulation",
         {{"mod.colorMode", std::int64_t{1}}, {"mod.gradient", std::string(kModulationGradient)}},
         Fixture::Shapes,
         {},
         false,
         0.0},
        {"modulation-brightness-t1_5",
         "oxle.modulation",
         {{"mod.colorMode", std::int64_t{1}}, {"mod.gradient", std::string(kModulationGradient)}},
         Fixture::Shapes,
         {},
         false,
         1.5},
        {"modulation-line-t0",
         "oxle.modulation",
         {{"mod.colorMode", std::int64_t{2}}, {"mod.gradient", std::string(kModulationGradient)}},
         Fixture::Shapes,
         {},
         false,
         0.0},
        {"modulation-line-t1_5",
         "oxle.modulation",
         {{"mod.colorMode", std::int64_t{2}}, {"mod.gradient", std::string(kModulationGradient)}},
         Fixture::Shapes,
         {},
         false,
         1.5},
        {"modulation-across-t0",
         "oxle.modulation",
         {{"mod.colorMode", std::int64_t{3}}, {"mod.gradient", std::string(kModulationGradient)}},
         Fixture::Shapes,
         {},
         false,
         0.0},
        {"modulation-across-t1_5",
         "oxle.modulation",
         {{"mod.colorMode", std::int64_t{3}}, {"mod.gradient", std::string(kModulationGradient)}},
         Fixture::Shapes,
         {},
         false,
         1.5},
        {"motion-tile-mirror",
         "oxle.motionTile",
         {{"motionTile.edgeMode", std::int64_t{0}}},
         Fixture::Shapes,
         {},
         false,
         0.0,
         0.5,
         2.2},
        {"motion-tile-wrap",
         "oxle.motionTile",
         {{"motionTile.edgeMode", std::int64_t{1}}},
         Fixture::Shapes,
         {},
         false,
         0.0,
         0.5,
         2.2},
        {"motion-tile-duplicate",
         "oxle.motionTile",
         {{"motionTile.edgeMode", std::int64_t{2}}},
         Fixture::Ramp,
         {},
         false,
         0.0,
         0.5,
         2.2},
        {"scanlines-horizontal", "oxle.scanlines", {{"scanlines.spacing", 6.0}, {"scanlines.opacity", 70.0}}},
        {"scanlines-vertical",
         "oxle.scanlines",
         {{"scanlines.direction", std::int64_t{1}},
          {"scanlines.spacing", 10.0},
          {"scanlines.width", 30.0},
          {"scanlines.softness", 80.0},
          {"scanlines.opacity", 100.0},
          {"scanlines.color", core::Color{0.1, 0.9, 0.4, 1}}},
         Fixture::Shapes},
        {"lightrays-add",
         "oxle.lightrays",
         {{"lightrays.apply", std::int64_t{0}},
          {"lightrays.threshold", 0.4},
          {"lightrays.position", core::Vec2{140, 70}},
          {"lightrays.dispersion", 0.6},
          {"lightrays.shimmer", true}},
         Fixture::Busy,
         {},
         false,
         1.0},
        {"lightrays-screen",
         "oxle.lightrays",
         {{"lightrays.threshold", 0.4},
          {"lightrays.length", 2.0},
          {"lightrays.position", core::Vec2{240, 150}},
          {"lightrays.dispersion", 0.6},
          {"lightrays.shimmer", true},
          {"lightrays.color", core::Color{1, 0.8, 0.5, 1}}},
         Fixture::Busy,
         {},
         false,
         1.0},
        {"lightrays-rays-only",
         "oxle.lightrays",
         {{"lightrays.apply", std::int64_t{2}},
          {"lightrays.mode", std::int64_t{1}},
          {"lightrays.position", core::Vec2{0, 0}},
          {"lightrays.dispersion", 1.0},
          {"lightrays.shimmer", true},
          {"lightrays.shimmerAmount", 0.9}},
         Fixture::Shapes,
         {},
         false,
         1.0},
        {"lightrays-pre-pass",
         "oxle.lightrays",
         {{"lightrays.apply", std::int64_t{3}}, {"lightrays.threshold", 0.4}},
         Fixture::Busy},
        {"sharpen-200", "oxle.sharpen", {{"sharpen.amount", 200.0}}, Fixture::Shapes},
        {"invert-rgb", "oxle.invert", {}, Fixture::Busy},
        {"invert-alpha", "oxle.invert", {{"invert.channel", std::int64_t{4}}}, Fixture::Shapes},
        {"minmax-box-dilate", "oxle.minMax", {{"minMax.amount", 6.0}}, Fixture::Busy},
        {"minmax-circle-dilate",
         "oxle.minMax",
         {{"minMax.amount", 10.5}, {"minMax.filter", std::int64_t{3}}},
         Fixture::Shapes},
        {"minmax-circle-erode",
         "oxle.minMax",
         {{"minMax.amount", -4.0}, {"minMax.filter", std::int64_t{3}}},
         Fixture::Shapes},
        {"minmax-gaussian-x",
         "oxle.minMax",
         {{"minMax.lock", false},
          {"minMax.amountX", 12.0},
          {"minMax.amountY", -2.0},
          {"minMax.filter", std::int64_t{2}}},
         Fixture::Shapes},
        {"grid-over",
         "oxle.grid",
         {{"grid.size", core::Vec2{40, 40}}, {"grid.color", core::Color{1, 1, 1, 1}}},
         Fixture::Shapes},
        {"grid-only-feather",
         "oxle.grid",
         {{"grid.size", core::Vec2{60, 30}},
          {"grid.border", 0.5},
          {"grid.feather", 6.0},
          {"grid.color", core::Color{1, 0.8, 0.2, 1}},
          {"grid.blend", std::int64_t{1}}},
         Fixture::Busy},
        {"keyer-luma", "oxle.keyer", {{"keyer.low", 0.3}, {"keyer.lowSoftness", 0.2}}, Fixture::Ramp},
        {"keyer-color-green",
         "oxle.keyer",
         {{"keyer.type", std::int64_t{1}}, {"keyer.color", core::Color{0.35, 0.8, 0.42, 1}}},
         Fixture::Busy},
        {"keyer-color-matte",
         "oxle.keyer",
         {{"keyer.type", std::int64_t{1}},
          {"keyer.color", core::Color{0.35, 0.8, 0.42, 1}},
          {"keyer.view", std::int64_t{1}}},
         Fixture::Busy},
        {"colorama-hue-wheel", "oxle.colorama", {{"colorama.palette", std::string(kColoramaWheel)}}, Fixture::Ramp},
        {"colorama-hue-lab",
         "oxle.colorama",
         {{"colorama.palette", std::string(kColoramaWheel)},
          {"colorama.phaseFrom", std::int64_t{2}},
          {"colorama.space", std::int64_t{3}},
          {"colorama.repetitions", 2.0},
          {"colorama.shift", 60.0}},
         Fixture::Busy},
        {"grain-defaults", "oxle.filmGrain", {}, Fixture::Ramp},
        {"grain-bw-coarse",
         "oxle.filmGrain",
         {{"grain.stock", std::int64_t{6}}, {"grain.format", std::int64_t{0}}, {"grain.amount", 200.0}},
         Fixture::Busy},
        {"grain-half-scale", "oxle.filmGrain", {{"grain.amount", 300.0}}, Fixture::Ramp, {}, false, 0, 0.5},
        {"halation-point", "oxle.halation", {}, Fixture::Point},
        {"halation-wide-alone",
         "oxle.halation",
         {{"halation.size", 60.0}, {"halation.view", std::int64_t{1}}},
         Fixture::Point},
        {"halation-busy", "oxle.halation", {{"halation.threshold", 0.8}, {"halation.amount", 2.0}}, Fixture::Busy},
        {"vignette-defaults", "oxle.vignette", {}, Fixture::Busy},
        {"vignette-round-warm",
         "oxle.vignette",
         {{"vignette.amount", 100.0},
          {"vignette.roundness", 100.0},
          {"vignette.feather", 20.0},
          {"vignette.center", core::Vec2{300, 120}},
          {"vignette.color", core::Color{0.5, 0.2, 0.05, 1}}},
         Fixture::Shapes},
        {"vignette-square",
         "oxle.vignette",
         {{"vignette.amount", 100.0}, {"vignette.roundness", -100.0}},
         Fixture::Ramp},
        {"shake-mirror",
         "oxle.shake",
         {{"shake.amplitudeX", 60.0}, {"shake.amplitudeY", 40.0}},
         Fixture::Busy,
         {},
         false,
         0.4},
        {"shake-canvas-turn",
         "oxle.shake",
         {{"shake.edge", std::int64_t{0}},
          {"shake.rotation", true},
          {"shake.amplitudeRotation", 20.0},
          {"shake.size", true}},
         Fixture::Busy,
         {},
         false,
         0.4},
        {"shake-no-blur", "oxle.shake", {{"shake.motionBlur", false}}, Fixture::Busy, {}, false, 0.4},
        {"dirt-dark",
         "oxle.dirt",
         {{"dirt.amount", 1.0}, {"dirt.size", 2.0}, {"dirt.color", core::Color{0.05, 0.04, 0.03, 1}}},
         Fixture::Busy},
        {"bc-contrast",
         "oxle.brightnessContrast",
         {{"bc.contrast", 0.6}, {"bc.brightness", 0.05}, {"bc.saturation", 1.6}},
         Fixture::Busy},
        {"bc-lift-gamma-clip",
         "oxle.brightnessContrast",
         {{"bc.lift", 0.1}, {"bc.gamma", 0.6}, {"bc.low", 0.05}, {"bc.high", 0.9}, {"bc.clipWhite", true}},
         Fixture::Ramp},
        // The grade: neutral (the picture back through the ACES 2.0 round trip),
        // the picture read as S-Log3 footage, and a warm Classic look.
        {"grade-neutral", "oxle.grade", {}, Fixture::Busy},
        {"grade-log-input", "oxle.grade", {{"grade.input", std::string("slog3-sgamut3")}}, Fixture::Busy},
        {"grade-classic-warm",
         "oxle.grade",
         {{"grade.toneMapping", std::int64_t{1}},
          {"grade.temperature", 45.0},
          {"grade.tint", 8.0},
          {"grade.saturation", 1.15},
          {"grade.gainM", 0.1}},
         Fixture::Busy},
        // Particles at frames 0 and 3: the ones whose lifetime ended between
        // them moved, the others stayed.
        {.name = "particles-rect-f0", .effect = "oxle.magicParticles", .params = rectParticles, .time = 0},
        {.name = "particles-rect-f3", .effect = "oxle.magicParticles", .params = rectParticles, .time = 3 / kFrameRate},
        {.name = "particles-ellipse-f0", .effect = "oxle.magicParticles", .params = ellipseParticles, .time = 0},
        {.name = "particles-ellipse-f3",
         .effect = "oxle.magicParticles",
         .params = ellipseParticles,
         .time = 3 / kFrameRate},
        {.name = "deband-banded-ramp",
         .effect = "oxle.deband",
         .params = {{"deband.radius", 24.0}, {"deband.iterations", 3.0}},
         .fixture = Fixture::Banded},
        {.name = "deband-banded-mask",
         .effect = "oxle.deband",
         .params = {{"deband.radius", 24.0}, {"deband.iterations", 3.0}, {"deband.output", std::int64_t{1}}},
         .fixture = Fixture::Banded},
        {.name = "mirror-0", .effect = "oxle.mirror", .params = {}, .fixture = Fixture::Shapes},
        {.name = "mirror-90", .effect = "oxle.mirror", .params = {{"mirror.angle", 90.0}}, .fixture = Fixture::Shapes},
        {.name = "mirror-30",
         .effect = "oxle.mirror",
         .params = {{"mirror.angle", 30.0}, {"mirror.center", core::Vec2{200, 150}}},
         .fixture = Fixture::Shapes},
        // Layer styles on a text-like layer; the pictures show the layer's
        // own pixels, so a turned layer's fixed light looks turned back.
        {.name = "stroke-outside",
         .effect = "oxle.stroke",
         .params = {{"stroke.size", 6.0}, {"stroke.color", core::Color{0.9, 0.1, 0.2, 1}}},
         .fixture = Fixture::Text},
        {.name = "stroke-center",
         .effect = "oxle.stroke",
         .params = {{"stroke.size", 6.0},
                    {"stroke.position", std::int64_t{1}},
                    {"stroke.color", core::Color{0.9, 0.1, 0.2, 1}}},
         .fixture = Fixture::Text},
        {.name = "stroke-inside",
         .effect = "oxle.stroke",
         .params = {{"stroke.size", 4.0},
                    {"stroke.position", std::int64_t{2}},
                    {"stroke.color", core::Color{0.9, 0.1, 0.2, 1}}},
         .fixture = Fixture::Text},
        {.name = "stroke-outside-shapes",
         .effect = "oxle.stroke",
         .params = {{"stroke.size", 10.0}, {"stroke.opacity", 80.0}, {"stroke.color", core::Color{0.1, 0.3, 1, 1}}},
         .fixture = Fixture::Shapes},
        {.name = "background-box",
         .effect = "oxle.backgroundBox",
         .params = {{"box.color", core::Color{0.1, 0.2, 0.5, 1}}},
         .fixture = Fixture::Text},
        {.name = "background-box-round",
         .effect = "oxle.backgroundBox",
         .params = {{"box.paddingX", -40.0}, {"box.paddingY", -20.0}, {"box.roundness", 60.0}, {"box.opacity", 70.0}},
         .fixture = Fixture::Text},
        {.name = "drop-shadow",
         .effect = "oxle.dropShadow",
         .params = {{"dropShadow.distance", 12.0}, {"dropShadow.softness", 15.0}, {"dropShadow.opacity", 80.0}},
         .fixture = Fixture::Text},
        {.name = "drop-shadow-turned-fixed",
         .effect = "oxle.dropShadow",
         .params = {{"dropShadow.distance", 12.0}, {"dropShadow.softness", 6.0}, {"dropShadow.opacity", 80.0}},
         .fixture = Fixture::Text,
         .rotation = 90},
        {.name = "drop-shadow-turned-moving",
         .effect = "oxle.dropShadow",
         .params = {{"dropShadow.distance", 12.0},
                    {"dropShadow.softness", 6.0},
                    {"dropShadow.opacity", 80.0},
                    {"dropShadow.light", std::int64_t{1}}},
         .fixture = Fixture::Text,
         .rotation = 90},
        {.name = "drop-shadow-only",
         .effect = "oxle.dropShadow",
         .params = {{"dropShadow.distance", 8.0},
                    {"dropShadow.softness", 20.0},
                    {"dropShadow.opacity", 100.0},
                    {"dropShadow.shadowOnly", true},
                    {"dropShadow.color", core::Color{0.2, 0, 0.4, 1}}},
         .fixture = Fixture::Shapes},
        {.name = "layer-glow-outer",
         .effect = "oxle.layerGlow",
         .params = {{"layerGlow.size", 3.0},
                    {"layerGlow.strength", 3.0},
                    {"layerGlow.color", core::Color{0.3, 0.8, 1, 1}}},
         .fixture = Fixture::Text},
        {.name = "layer-glow-inner",
         .effect = "oxle.layerGlow",
         .params = {{"layerGlow.size", 2.0},
                    {"layerGlow.type", std::int64_t{1}},
                    {"layerGlow.color", core::Color{1, 0.2, 0.1, 1}}},
         .fixture = Fixture::Text},
        {.name = "layer-glow-only",
         .effect = "oxle.layerGlow",
         .params = {{"layerGlow.size", 2.0}, {"layerGlow.glowOnly", true}},
         .fixture = Fixture::Shapes},
        {.name = "bevel-inner",
         .effect = "oxle.bevelEmboss",
         .params = {{"bevel.size", 6.0}, {"bevel.shadowColor", core::Color{0.25, 0.1, 0, 1}}},
         .fixture = Fixture::Text},
        {.name = "bevel-outer",
         .effect = "oxle.bevelEmboss",
         .params = {{"bevel.style", std::int64_t{1}}, {"bevel.size", 8.0}, {"bevel.depth", 200.0}},
         .fixture = Fixture::Text},
        {.name = "bevel-inner-down-shapes",
         .effect = "oxle.bevelEmboss",
         .params = {{"bevel.size", 10.0}, {"bevel.soften", 2.0}, {"bevel.direction", std::int64_t{1}}},
         .fixture = Fixture::Shapes},
        // The composition is twice the layer, so its point (100, 60) lies up
        // and left of the layer.
        {.name = "real-shadow-comp-light",
         .effect = "oxle.realShadow",
         .params = {{"realShadow.compPosition", core::Vec2{100, 60}},
                    {"realShadow.length", 0.8},
                    {"realShadow.blur", 8.0},
                    {"realShadow.opacity", 0.8}},
         .fixture = Fixture::Text,
         .comp = 2},
        {.name = "real-shadow-layer-light",
         .effect = "oxle.realShadow",
         .params = {{"realShadow.light", std::int64_t{1}},
                    {"realShadow.position", core::Vec2{300, -80}},
                    {"realShadow.length", 1.0},
                    {"realShadow.blur", 4.0},
                    {"realShadow.opacity", 0.8}},
         .fixture = Fixture::Shapes},
        {.name = "gradient-solid",
         .effect = "oxle.gradient",
         .params = {{"gradient.type", std::int64_t{0}}, {"gradient.color", core::Color{0.2, 0.6, 1, 1}}},
         .fixture = Fixture::Text},
        {.name = "gradient-horizontal",
         .effect = "oxle.gradient",
         .params = {{"gradient.type", std::int64_t{1}},
                    {"gradient.left", core::Color{1, 0.1, 0.1, 1}},
                    {"gradient.right", core::Color{0.1, 0.3, 1, 1}}},
         .fixture = Fixture::Text},
        {.name = "gradient-vertical",
         .effect = "oxle.gradient",
         .params = {{"gradient.type", std::int64_t{2}},
                    {"gradient.top", core::Color{1, 1, 0.2, 1}},
                    {"gradient.bottom", core::Color{0.6, 0, 0.5, 1}},
                    {"gradient.opacity", 80.0}},
         .fixture = Fixture::Text},
        {.name = "gradient-four-corner",
         .effect = "oxle.gradient",
         .params = {{"gradient.type", std::int64_t{3}},
                    {"gradient.topLeft", core::Color{1, 0.2, 0.2, 1}},
                    {"gradient.topRight", core::Color{1, 0.85, 0.2, 1}},
                    {"gradient.bottomLeft", core::Color{0.2, 0.4, 1, 1}},
                    {"gradient.bottomRight", core::Color{0.2, 0.9, 0.5, 1}}},
         .fixture = Fixture::Shapes},
        // The letters as if moved up and down in a wave: the fill goes with
        // them.
        {.name = "gradient-vertical-rest",
         .effect = "oxle.gradient",
         .params = {{"gradient.type", std::int64_t{2}},
                    {"gradient.top", core::Color{1, 1, 0.2, 1}},
                    {"gradient.bottom", core::Color{0.6, 0, 0.5, 1}}},
         .fixture = Fixture::Text,
         .rest = true},
    };
    // The Displace modes at their defaults on the chart's straight lines, and
    // Turbulence's twelve kinds on one contact sheet.
    for (int mode = 0; mode < effects::kDisplaceModeCount; ++mode) {
        // The effect ids come from the effects library's own table, so a mode added there gets its
        // picture without a change here.
        const std::string_view id = effects::kDisplaceIds[mode];
        // Takes what follows the word "displace", which is eight letters long:
        // "oxle.displaceTurbulence" gives "displace-Turbulence", put into lower case on the next
        // line. The id has to contain that word, since the cut is counted from where it is found.
        std::string name = "displace-" + std::string(id.substr(id.find("displace") + 8));
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(c)); });
        shots.push_back({.name = name, .effect = std::string(id), .params = {}, .fixture = Fixture::Busy});
    }
    // The animated shake and dirt as strips of six frames.
    for (int frame = 0; frame < 6; ++frame) {
        // Six neighbouring frames, from 0 to 5 / 30 = 0.167 s.
        const double time = frame / kFrameRate;
        // Shake and dirt are added in turn within one loop, yet each sheet receives its own frames
        // in order, because render files the pictures by sheet name.
        shots.push_back({.name = "shake-frame-" + std::to_string(frame),
                         .effect = "oxle.shake",
                         .params = {{"shake.amplitudeX", 60.0}, {"shake.amplitudeY", 40.0}, {"shake.frequency", 3.0}},
                         .fixture = Fixture::Busy,
                         .time = time,
                         .sheet = "shake-frames"});
        shots.push_back({.name = "dirt-frame-" + std::to_string(frame),
                         .effect = "oxle.dirt",
                         .params = {{"dirt.amount", 1.0}, {"dirt.size", 3.0}},
                         .fixture = Fixture::Busy,
                         .time = time,
                         .sheet = "dirt-frames"});
    }
    // Twelve kinds fill three rows of four. The loop variable is a std::int64_t because it goes
    // straight into a menu parameter.
    for (std::int64_t kind = 0; kind < 12; ++kind)
        shots.push_back({.name = "displace-turbulence-kind-" + std::to_string(kind),
                         .effect = "oxle.displaceTurbulence",
                         .params = {{"turbulence.displacement", kind}},
                         .fixture = Fixture::Busy,
                         .sheet = "displace-turbulence-kinds"});
    // Zoom Blur, Stop Motion, Noise Field, Mosaic and Flicker; the animated
    // ones also as a strip of frames.
    shots.push_back({.name = "zoom-blur",
                     .effect = "oxle.zoomBlur",
                     .params = {{"zoomBlur.strength", 0.4}, {"zoomBlur.center", core::Vec2{160, 120}}},
                     .fixture = Fixture::Busy});
    // A negative strength, so that the other sign is covered as well as the other direction.
    shots.push_back({.name = "zoom-blur-directional",
                     .effect = "oxle.zoomBlur",
                     .params = {{"zoomBlur.strength", -0.6}, {"zoomBlur.direction", std::int64_t{1}}},
                     .fixture = Fixture::Busy});
    // The layer input carries the id of the effect's map parameter, and render puts the ramp
    // there: the left of the picture gets the map's black and the right its white.
    shots.push_back({.name = "zoom-blur-map",
                     .effect = "oxle.zoomBlur",
                     .params = {{"zoomBlur.strength", 0.6}},
                     .fixture = Fixture::Busy,
                     .layerInput = "zoomBlur.map"});
    // The ramp stands for the held frame.
    shots.push_back({.name = "stop-motion",
                     .effect = "oxle.stopMotion",
                     .params = {{"stopMotion.hold", 3.0}},
                     .fixture = Fixture::Shapes,
                     .layerInput = core::temporalInputName(-2 / kFrameRate),
                     .time = 2.01 / kFrameRate});
    shots.push_back({.name = "noise-field",
                     .effect = "oxle.noiseField",
                     .params = {{"noiseField.detail", 4.0},
                                {"noiseField.colors", std::string("0 0 0 0.2 1;0.6 1 0.5 0.1 1;1 1 1 0.9 1")}},
                     .fixture = Fixture::Shapes});
    shots.push_back({.name = "noise-field-creases",
                     .effect = "oxle.noiseField",
                     .params = {{"noiseField.detail", 6.0}, {"noiseField.creases", true}, {"noiseField.density", 4.0}},
                     .fixture = Fixture::Shapes});
    // The Tracer on three bright blobs: the base, and the detection mask.
    shots.push_back({.name = "tracer", .effect = "oxle.tracer", .params = {}, .fixture = Fixture::Blobs});
    shots.push_back({.name = "tracer-mask",
                     .effect = "oxle.tracer",
                     .params = {{"tracer.viewMask", true}},
                     .fixture = Fixture::Blobs});
    // The Tracer's overlays: each rectangle shape, connection mode and
    // route, dashed styles with arrows, fix points and each label form.
    {
        using Params = std::vector<std::pair<std::string, core::Value>>;
        // Put in front of every overlay shot's own values. Thicker lines and larger text than a
        // shot would otherwise ask for keep the overlays readable in a picture of 480 x 300.
        const Params thick{{"tracer.rectThickness", 3.0},
                           {"tracer.lineThickness", 2.0},
                           {"tracer.crossSize", 16.0},
                           {"tracer.textSize", 0.04},
                           {"tracer.box", true}};
        // Adds one overlay shot. params is the function's own copy, so putting the shared values
        // in front of it leaves thick unchanged for the next call.
        auto tracerShot = [&](std::string name, Params params) {
            params.insert(params.begin(), thick.begin(), thick.end());
            shots.push_back({.name = "tracer-" + std::move(name),
                             .effect = "oxle.tracer",
                             .params = std::move(params),
                             .fixture = Fixture::Blobs});
        };
        // These words are for the file names alone; the effect gets the number. Their order has to
        // follow the menu of "tracer.rectShape", or a picture would carry the wrong name.
        const char* rects[] = {"rectangle", "corner", "rect-cross", "circle", "coord", "invert", "mask", "depth"};
        for (std::int64_t i = 0; i < 8; ++i) tracerShot(std::string("rect-") + rects[i], {{"tracer.rectShape", i}});
        const char* modes[] = {"nearest", "k-nearest", "delaunay", "center-star"};
        for (std::int64_t i = 0; i < 4; ++i) {
            // The same threshold and count go to all four modes, so the pictures differ by the
            // mode alone.
            tracerShot(std::string("connect-") + modes[i],
                       {{"tracer.connection", i}, {"tracer.connectThreshold", 0.6}, {"tracer.kCount", 1.0}});
        }
        const char* routes[] = {"straight", "curved", "spline", "circuit"};
        // Arrows and guides are switched on for all four routes, so that one set of values serves
        // the whole loop.
        for (std::int64_t i = 0; i < 4; ++i) {
            tracerShot(std::string("route-") + routes[i],
                       {{"tracer.lineShape", i}, {"tracer.arrow", true}, {"tracer.splineGuides", true}});
        }
        const char* styles[] = {"solid", "dashed", "dotted", "dash-dot"};
        // Starts at 1: the solid style gets no picture of its own here. Its word stays in the list
        // so that the number and the name keep matching.
        for (std::int64_t i = 1; i < 4; ++i) {
            tracerShot(std::string("style-") + styles[i], {{"tracer.lineStyle", i}, {"tracer.arrow", true}});
        }
        // Entry 3 of the routes with entry 1 of the styles: the dash pattern has to run around the
        // corners of a circuit line.
        tracerShot("circuit-dashed", {{"tracer.lineShape", std::int64_t{3}}, {"tracer.lineStyle", std::int64_t{1}}});
        // Five fixed points with their own shape and connection settings, next to the ones the
        // blobs give.
        tracerShot("fix-points", {{"tracer.fixPoints", true},
                                  {"tracer.fixCount", 5.0},
                                  {"tracer.fixShape", std::int64_t{3}},
                                  {"tracer.fixConnect", std::int64_t{1}}});
        const char* forms[] = {"coords", "size", "id", "area", "aspect", "value", "data-block", "custom"};
        // The anchor is moved to menu entry 1 for all of the label forms.
        for (std::int64_t i = 0; i < 8; ++i) {
            tracerShot(std::string("label-") + forms[i], {{"tracer.metadata", i}, {"tracer.anchor", std::int64_t{1}}});
        }
    }
    shots.push_back(
        {.name = "mosaic", .effect = "oxle.mosaic", .params = {{"mosaic.size", 24.0}}, .fixture = Fixture::Busy});
    // Uses the ramp as a map, as the zoom-blur-map shot does, together with the sharp option.
    shots.push_back({.name = "mosaic-sharp-map",
                     .effect = "oxle.mosaic",
                     .params = {{"mosaic.size", 32.0}, {"mosaic.sharp", true}},
                     .fixture = Fixture::Busy,
                     .layerInput = "mosaic.map"});
    shots.push_back({.name = "flicker",
                     .effect = "oxle.flicker",
                     .params = {{"flicker.intensity", 80.0}},
                     .fixture = Fixture::Busy,
                     .time = 0.45});
    // Eight frames make two rows of four on each of the three sheets that this loop fills.
    for (int frame = 0; frame < 8; ++frame) {
        const double t = frame / kFrameRate;
        // Frames 0 to 3 use type 1 and frames 4 to 7 type 2, so each row of the sheet shows one
        // type. Time runs on across the two rows.
        shots.push_back({.name = "flicker-frame-" + std::to_string(frame),
                         .effect = "oxle.flicker",
                         .params = {{"flicker.intensity", 80.0}, {"flicker.type", std::int64_t{frame < 4 ? 1 : 2}}},
                         .fixture = Fixture::Busy,
                         .time = t,
                         .sheet = "flicker-frames"});
        // Four times as far apart as the other strips, because the field moves slowly: the last
        // picture is at 7 * 4 / 30 = 0.93 s.
        shots.push_back({.name = "noise-field-frame-" + std::to_string(frame),
                         .effect = "oxle.noiseField",
                         .params = {{"noiseField.speed", 0.1}, {"noiseField.detail", 3.0}},
                         .fixture = Fixture::Shapes,
                         .time = t * 4,
                         .sheet = "noise-field-frames"});
        // With a hold of two frames, an odd frame shows the one before it and so needs the input
        // from 1 / 30 s earlier, for which the ramp stands in; an even frame needs none. The extra
        // hundredth of a frame keeps the time just past the frame's start, so that rounding in the
        // division cannot put it into the frame before.
        shots.push_back({.name = "stop-motion-frame-" + std::to_string(frame),
                         .effect = "oxle.stopMotion",
                         .params = {{"stopMotion.hold", 2.0}},
                         .fixture = Fixture::Shapes,
                         .layerInput = frame % 2 ? core::temporalInputName(-1 / kFrameRate) : std::string(),
                         .time = (frame + 0.01) / kFrameRate,
                         .sheet = "stop-motion-frames"});
    }
    // The six gradient shapes along an axis from the layer's middle to the
    // right, Ping-Pong for Linear.
    const char* const gradientShapes[] = {"linear", "reflect", "square", "cross", "radial", "angle"};
    // The axis runs from the layer's centre (240, 150) for 120 pixels to the right, so most of the
    // picture lies beyond its end and shows how the shape goes on there. Repeat entry 2 goes to
    // shape 0 alone and the other five get entry 0.
    for (std::int64_t shape = 0; shape < 6; ++shape)
        shots.push_back({.name = std::string("gradient-") + gradientShapes[shape],
                         .effect = "oxle.gradient",
                         .params = {{"gradient.shape", shape},
                                    {"gradient.colors", std::string("0 1 0.2 0.1 1;0.5 1 0.9 0.2 1;1 0.1 0.3 1 1")},
                                    {"gradient.start", core::Vec2{240, 150}},
                                    {"gradient.end", core::Vec2{360, 150}},
                                    {"gradient.repeat", std::int64_t{shape == 0 ? 2 : 0}}},
                         .fixture = Fixture::Shapes});
    // Shape masks alone and in runs; the AI mask over the hand-made disc
    // of logits that main puts into the store under kShotMaskKey.
    const auto maskOf = [](std::string id, std::vector<std::pair<std::string, core::Value>> params) {
        // Builds one further mask of a run. The layer size is left out here: render copies it from
        // the leading effect into the children.
        core::SceneEffect m;
        m.effect = std::move(id);
        m.params = std::move(params);
        return m;
    };
    // A five-pointed star drawn in one go, whose lines cross one another; the pictures thus also
    // show how the inside of a crossing path is filled.
    core::Path star;
    star.closed = true;
    for (int i = 0; i < 5; ++i) {
        // Starts straight up, as y grows downwards, and turns by 144 degrees from point to point,
        // which skips one corner each time. The first point is (240, 40) and the second, at 54
        // degrees, about (310.5, 257).
        const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        star.v.push_back({240 + 120 * std::cos(a), 160 + 120 * std::sin(a)});
    }
    core::Path blob;  // four cubics around (330, 150)
    blob.closed = true;
    blob.v = {
        {430, 150, 0, -60, 0, 60}, {330, 260, 80, 0, -50, 0}, {250, 150, 0, 40, 0, -90}, {330, 40, -60, 0, 60, 0}};
    shots.push_back({.name = "shape-mask-rect", .effect = "oxle.rectMask", .params = {}, .fixture = Fixture::Busy});
    shots.push_back(
        {.name = "shape-mask-rect-round-feather",
         .effect = "oxle.rectMask",
         .params = {{"rectMask.roundness", 60.0}, {"rectMask.feather", 30.0}, {"rectMask.size", core::Vec2{300, 180}}},
         .fixture = Fixture::Busy});
    // Mode 1 is used again by the circle inside the run below.
    shots.push_back({.name = "shape-mask-circle-subtract",
                     .effect = "oxle.circleMask",
                     .params = {{"circleMask.mode", std::int64_t{1}}, {"circleMask.feather", 8.0}},
                     .fixture = Fixture::Busy});
    shots.push_back({.name = "shape-mask-poly-star",
                     .effect = "oxle.polyMask",
                     .params = {{"polyMask.path", star}},
                     .fixture = Fixture::Busy});
    // The same star with a positive expansion here and a negative one in the next shot, so the two
    // can be compared with the plain star.
    shots.push_back({.name = "shape-mask-poly-grow-feather",
                     .effect = "oxle.polyMask",
                     .params = {{"polyMask.path", star}, {"polyMask.expansion", 12.0}, {"polyMask.feather", 10.0}},
                     .fixture = Fixture::Busy});
    shots.push_back({.name = "shape-mask-poly-shrink-invert",
                     .effect = "oxle.polyMask",
                     .params = {{"polyMask.path", star}, {"polyMask.expansion", -10.0}, {"polyMask.invert", true}},
                     .fixture = Fixture::Busy});
    // A run of four masks: this rectangle leads and the children follow in the order given. They
    // differ in mode and the last one has half opacity, so a change in how a run is combined shows
    // in this one picture.
    shots.push_back(
        {.name = "shape-mask-run",
         .effect = "oxle.rectMask",
         .params = {{"rectMask.size", core::Vec2{400, 240}}, {"rectMask.roundness", 20.0}},
         .fixture = Fixture::Busy,
         .children = {maskOf("oxle.circleMask", {{"circleMask.mode", std::int64_t{1}},
                                                 {"circleMask.center", core::Vec2{150, 150}},
                                                 {"circleMask.size", core::Vec2{140, 140}}}),
                      maskOf("oxle.polyMask",
                             {{"polyMask.path", blob}, {"polyMask.mode", std::int64_t{3}}, {"polyMask.feather", 6.0}}),
                      maskOf("oxle.rectMask", {{"rectMask.mode", std::int64_t{0}},
                                               {"rectMask.center", core::Vec2{60, 40}},
                                               {"rectMask.size", core::Vec2{80, 50}},
                                               {"rectMask.opacity", 50.0}})}});
    // Two circles of the same size in the same mode, their centres 100 pixels apart, so that they
    // overlap in the middle: that overlap is where the mode shows.
    shots.push_back({.name = "shape-mask-difference",
                     .effect = "oxle.circleMask",
                     .params = {{"circleMask.mode", std::int64_t{3}},
                                {"circleMask.center", core::Vec2{190, 150}},
                                {"circleMask.size", core::Vec2{220, 220}}},
                     .fixture = Fixture::Busy,
                     .children = {maskOf("oxle.circleMask", {{"circleMask.mode", std::int64_t{3}},
                                                             {"circleMask.center", core::Vec2{290, 150}},
                                                             {"circleMask.size", core::Vec2{220, 220}}})}});
    // What the AI mask shots have in common. The key and the frame lead to the disc that
    // putShotMask stores, and the ready and picked flags have to be given here because a shot has
    // no scene evaluation behind it.
    const std::vector<std::pair<std::string, core::Value>> aiMask = {{"aiMask.@key", std::string(kShotMaskKey)},
                                                                     {"aiMask.@frame", std::int64_t{0}},
                                                                     {"aiMask.@ready", true},
                                                                     {"aiMask.@overlay", false},
                                                                     {"aiMask.@picked", true}};
    // Lays a shot's own values over the shared ones. A value with a known id replaces the shared
    // one, so that an id does not appear twice, and a new id is added at the end:
    // "aiMask.@overlay" turns from false to true in its place, while "aiMask.view" is appended.
    const auto withAi = [&](std::vector<std::pair<std::string, core::Value>> more) {
        std::vector<std::pair<std::string, core::Value>> p = aiMask;
        for (auto& m : more) {
            const auto same = std::find_if(p.begin(), p.end(), [&](const auto& q) { return q.first == m.first; });
            if (same != p.end()) same->second = m.second;
            else p.push_back(m);
        }
        return p;
    };
    shots.push_back({.name = "ai-mask", .effect = "oxle.aiMask", .params = withAi({}), .fixture = Fixture::Busy});
    shots.push_back({.name = "ai-mask-view",
                     .effect = "oxle.aiMask",
                     .params = withAi({{"aiMask.view", std::int64_t{1}}}),
                     .fixture = Fixture::Busy});
    shots.push_back({.name = "ai-mask-invert",
                     .effect = "oxle.aiMask",
                     .params = withAi({{"aiMask.invert", true}}),
                     .fixture = Fixture::Busy});
    shots.push_back({.name = "ai-mask-overlay",
                     .effect = "oxle.aiMask",
                     .params = withAi({{"aiMask.@overlay", true}}),
                     .fixture = Fixture::Busy});
    shots.push_back({.name = "ai-mask-expand-feather",
                     .effect = "oxle.aiMask",
                     .params = withAi({{"aiMask.expand", 15.0}, {"aiMask.feather", 20.0}}),
                     .fixture = Fixture::Busy});
    // The negative counterpart of the expansion above, without a feather, so the moved edge stays
    // sharp.
    shots.push_back({.name = "ai-mask-shrink",
                     .effect = "oxle.aiMask",
                     .params = withAi({{"aiMask.expand", -15.0}}),
                     .fixture = Fixture::Busy});
    // The mask is in the store here too; the flag alone says that nothing was picked.
    shots.push_back({.name = "ai-mask-not-picked",
                     .effect = "oxle.aiMask",
                     .params = withAi({{"aiMask.@picked", false}}),
                     .fixture = Fixture::Busy});
    // Not ready and with the overlay on, which covers the two flags together.
    shots.push_back({.name = "ai-mask-not-ready",
                     .effect = "oxle.aiMask",
                     .params = withAi({{"aiMask.@ready", false}, {"aiMask.@overlay", true}}),
                     .fixture = Fixture::Busy});
    // The stabilising warp with its hidden parameters given by hand (the
    // scene evaluation writes them from the track data); Liquid Flow's
    // palettes and Custom Colors over time; Light Sweep with each curve.
    const auto stabilize = [](double degrees, double k, core::Vec2 t) {
        // A turn by the angle with a scale of k, kept as the two numbers that the matrix is made
        // of.
        const double a = degrees * std::numbers::pi / 180, cs = k * std::cos(a), sn = k * std::sin(a);
        const core::Vec2 c{kWidth / 2.0, kHeight / 2.0};
        // The matrix goes into the four fields of a Color, since a parameter holds one value. The
        // offset is the centre minus the turned centre plus t, which makes the layer's centre land
        // on itself moved by t. Without the first two parts the picture would turn about its
        // top-left corner.
        return std::vector<std::pair<std::string, core::Value>>{
            {"tracker.@active", true},
            {"tracker.@matrix", core::Color{cs, sn, -sn, cs}},
            {"tracker.@offset", core::Vec2{c.x - (cs * c.x - sn * c.y) + t.x, c.y - (sn * c.x + cs * c.y) + t.y}}};
    };
    // No turn and a scale of 1 leave the centre where it is, so the offset is exactly (40, -25).
    shots.push_back({.name = "stabilize-translate", .effect = "oxle.tracker", .params = stabilize(0, 1, {40, -25})});
    // Here cs is 0.846 and sn 0.308. The centre (240, 150) turns to about (156.8, 200.7), so the
    // offset comes out near (83.2, -50.7) and brings it back.
    shots.push_back({.name = "stabilize-turn", .effect = "oxle.tracker", .params = stabilize(20, 0.9, {0, 0})});
    shots.push_back({.name = "liquid-flow-kinetic-metal", .effect = "oxle.liquidFlow", .params = {}, .time = 1});
    shots.push_back({.name = "liquid-flow-ocean-dream",
                     .effect = "oxle.liquidFlow",
                     .params = {{"liquidFlow.preset", std::int64_t{2}}},
                     .time = 1});
    shots.push_back({.name = "liquid-flow-lava-multiply",
                     .effect = "oxle.liquidFlow",
                     .params = {{"liquidFlow.preset", std::int64_t{4}},
                                {"liquidFlow.blendMode", std::int64_t{1}},
                                {"liquidFlow.baseColor", core::Color{1, 0.95, 0.85, 1}},
                                {"liquidFlow.rotation", 35.0}},
                     .time = 1});
    // The whole seconds go into the name, so the times in this list must differ in their whole
    // part to give separate files.
    for (const double t : {0.0, 2.0})
        shots.push_back({.name = "liquid-flow-custom-t" + std::to_string(int(t)),
                         .effect = "oxle.liquidFlow",
                         .params = {{"liquidFlow.preset", std::int64_t{9}}, {"liquidFlow.hue", 30.0}},
                         .time = t});
    const char* const sweepCurves[] = {"gauss", "linear", "smoothstep", "ease-in"};
    // The words name the files and must follow the order of the curve menu; the remaining values
    // are the same for all four.
    for (std::int64_t curve = 0; curve < 4; ++curve)
        shots.push_back({.name = std::string("light-sweep-") + sweepCurves[curve],
                         .effect = "oxle.lightSweep",
                         .params = {{"lightSweep.curve", curve},
                                    {"lightSweep.position", -0.1},
                                    {"lightSweep.edgeSpread", 0.4},
                                    {"lightSweep.surfaceSpread", 0.25},
                                    {"lightSweep.surfaceIntensity", 0.6}},
                         .fixture = Fixture::Shapes});
    // Liquid Glass over the busy backdrop, which holds picture only inside
    // a composition a little larger than the layer.
    const std::pair<const char*, std::vector<std::pair<std::string, core::Value>>> glass[] = {
        {"liquid-glass-defaults", {}},
        {"liquid-glass-push-out-zoom",
         {{"liquidGlass.refractionMode", std::int64_t{1}},
          {"liquidGlass.zoom", 60.0},
          {"liquidGlass.refraction", 60.0}}},
        {"liquid-glass-frost-milk-tint",
         {{"liquidGlass.blur", 18.0},
          {"liquidGlass.frostOpacity", 0.35},
          {"liquidGlass.frostTint", core::Color{0.7, 0.85, 1, 1}}}},
        {"liquid-glass-aberration", {{"liquidGlass.aberration", 2.0}, {"liquidGlass.refraction", 90.0}}},
    };
    // A composition of 1.2 times the layer is 576 x 360, so it reaches 48 pixels past the layer at
    // the left and right and 30 at the top and bottom. Beyond that the backdrop is empty, which
    // shows how the glass treats the end of the picture beneath it.
    for (const auto& [name, params] : glass)
        shots.push_back({.name = name,
                         .effect = "oxle.liquidGlass",
                         .params = params,
                         .fixture = Fixture::Shapes,
                         .comp = 1.2,
                         .glassBackdrop = true});
    return shots;
}

// The top picture over the bottom one, premultiplied.
gpu::Texture over(gpu::Context& ctx, const gpu::Texture& top, const gpu::Texture& bottom) {
    // Takes the size of the top picture and indexes both with it, so the two have to be equally
    // large. render calls it with textures of one shot, which share tw and th.
    const gpu::Texture t = gpu::createWorkTexture(ctx, top.width(), top.height(), "fx-shot-over");
    const std::vector<float> a = effects::readTexture(ctx, top), b = effects::readTexture(ctx, bottom);
    for (std::uint32_t y = 0; y < t.height(); ++y)
        for (std::uint32_t x = 0; x < t.width(); ++x) {
            const std::size_t i = 4 * (std::size_t(y) * t.width() + x);
            // The part of the bottom picture that still shows. With a top alpha of 0.25 over an
            // opaque bottom it is 0.75, and the alpha adds up to 0.25 + 0.75 = 1.
            const float k = 1 - std::clamp(a[i + 3], 0.0f, 1.0f);
            t.store(x, y,
                    Float4{a[i] + b[i] * k, a[i + 1] + b[i + 1] * k, a[i + 2] + b[i + 2] * k, a[i + 3] + b[i + 3] * k});
        }
    return t;
}

// Renders one shot as the renderer would and writes NAME-before.png and
// NAME-after.png, or adds the after picture to its contact sheet.
bool render(gpu::Context& ctx, effects::Registry& registry, const Shot& shot, const std::filesystem::path& folder,
            Sheets& sheets) {
    // None for an id the registry does not hold, even if the catalogue knew it; the shot then
    // counts as failed and the remaining ones go on.
    effects::Effect* fx = registry.find(shot.effect);
    if (!fx) {
        std::fprintf(stderr, "fx-shot: no effect %s\n", shot.effect.c_str());
        return false;
    }
    // Stands for what the scene evaluation would hand to the renderer. It is filled before
    // padding() is asked, since the padding may depend on the parameters and the layer's size.
    core::SceneEffect e;
    e.effect = shot.effect;
    e.params = shot.params;
    e.layerSize = {kWidth, kHeight};
    e.layerTime = shot.time;
    e.frameRate = kFrameRate;
    e.compSize = {kWidth * shot.comp, kHeight * shot.comp};
    // From composition to layer pixels: no turn or scale, just a move, as the layer lies in the
    // middle. For a composition 2.2 times the layer, 1056 x 660, the move is (-288, -180), so the
    // composition's centre (528, 330) becomes the layer's centre (240, 150).
    e.toLayer = {1, 0, 0, 1, -kWidth * (shot.comp - 1) / 2, -kHeight * (shot.comp - 1) / 2};
    e.children = shot.children;
    // maskOf leaves this field unset, and a child has to share the leading mask's size for its
    // shape to fall in the right place.
    for (core::SceneEffect& child : e.children) child.layerSize = e.layerSize;
    const double scale = shot.scale;
    // In texels, as it is added to the scaled size below. A negative answer counts as no padding:
    // the texture is then as large as the content.
    const int pad = std::max(0, fx->padding(e, scale));
    // Content size in whole texels, rounded; the render context below works from these rounded
    // sizes.
    const int cw = int(std::lround(kWidth * scale)), ch = int(std::lround(kHeight * scale));
    // The padding goes on all four sides, so the content starts at texel (pad, pad).
    const int tw = cw + 2 * pad, th = ch + 2 * pad;
    // Checked before a texture is made, so a wide blur at a large scale gives a readable message
    // in place of a device error.
    if (tw > 16384 || th > 16384) {
        std::fprintf(stderr, "fx-shot: %s needs a %d x %d texture\n", shot.name.c_str(), tw, th);
        return false;
    }
    const core::EffectDesc* desc = core::findEffect(shot.effect);
    // The context is attached for layer styles and for effects that ask for it; the rest are
    // encoded without one. An effect that is missing from the catalogue can still ask.
    if ((desc && desc->kind == core::EffectKind::LayerStyle) || fx->wantsContentRect()) {
        effects::RenderContext rc;
        // Uses the rounded size over the layer size instead of the scale itself, so that the
        // layer's far edge falls exactly on the content's far edge. At a scale of 0.333 the
        // content is 160 texels wide and the factor is 160 / 480.
        rc.layerToTexture = {cw / double(kWidth), 0, 0, ch / double(kHeight), double(pad), double(pad)};
        rc.layerRect = {0, 0, kWidth, kHeight};
        // The shot gives degrees and the context takes radians. The source picture is not turned,
        // so the angle reaches the effect as a number alone.
        rc.layerRotation = shot.rotation * std::numbers::pi / 180;
        rc.centerTexel = rc.layerToTexture.map({kWidth / 2.0, kHeight / 2.0});
        // The plain ramp backdrop fills the texture, padding included, so its rectangle is the
        // whole texture.
        if (shot.backdrop) rc.backdropRect = {0, 0, double(tw), double(th)};
        if (shot.glassBackdrop) {
            // The composition's corners in layer pixels, moved into the texture. The left edge
            // lies half of the extra width before the layer: (1.2 - 1) * 480 / 2 = 48 pixels; the
            // right edge below is as far beyond the layer's other side.
            const core::Vec2 lo =
                rc.layerToTexture.map({-kWidth * (shot.comp - 1) / 2, -kHeight * (shot.comp - 1) / 2});
            const core::Vec2 hi = rc.layerToTexture.map({kWidth * (shot.comp + 1) / 2, kHeight * (shot.comp + 1) / 2});
            // First and last texel, both belonging to the rectangle: a right edge at 600 gives 599
            // as the last column. The loop that draws the backdrop compares with both ends
            // included for the same reason.
            rc.backdropRect = {std::ceil(lo.x), std::ceil(lo.y), std::ceil(hi.x) - 1, std::ceil(hi.y) - 1};
        }
        // Has to come before encode, which receives e, and before backdropRect(e) below, which
        // reads the rectangle back.
        effects::setRenderContext(e, rc);
    }
    const gpu::Texture source = gpu::createWorkTexture(ctx, tw, th, "fx-shot-source");
    const gpu::Texture ramp = gpu::createWorkTexture(ctx, tw, th, "fx-shot-ramp");
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            // From a texel's centre to layer pixel numbers. Without padding, texel 5 is pixel 5 at
            // a scale of 1; at a scale of 2 the first two texels lie at -0.25 and 0.25, evenly
            // around pixel 0.
            const double lx = (x - pad + 0.5) / scale - 0.5, ly = (y - pad + 0.5) / scale - 0.5;
            // The padding of the source stays empty even for an opaque fixture, as it would around
            // a real layer. The ramp is stored everywhere, since rampTexel goes on past the
            // layer's edges.
            const bool inside = x >= pad && y >= pad && x < pad + cw && y < pad + ch;
            source.store(x, y, inside ? fixtureTexel(shot.fixture, lx, ly) : Float4{});
            ramp.store(x, y, rampTexel(lx, ly));
        }
    effects::InputMap inputs;
    if (!shot.layerInput.empty()) inputs[shot.layerInput] = ramp;
    // Given just to effects that ask for a backdrop; for the others the option changes nothing
    // here.
    if (shot.backdrop && fx->wantsBackdrop()) inputs["@backdrop"] = ramp;
    gpu::Texture glassBackdrop;
    if (shot.glassBackdrop) {
        // Taken from the effect's own context, so the pixels drawn below end where the effect is
        // told they end.
        const std::array<double, 4> r = effects::backdropRect(e);
        glassBackdrop = gpu::createWorkTexture(ctx, tw, th, "fx-shot-backdrop");
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                const double lx = (x - pad + 0.5) / scale - 0.5, ly = (y - pad + 0.5) / scale - 0.5;
                // Outside the composition the backdrop is transparent. Inside it
                // glassBackdropTexel has a picture even beyond the layer, so the part around the
                // layer is filled.
                const bool inside = x >= r[0] && y >= r[1] && x <= r[2] && y <= r[3];
                glassBackdrop.store(x, y, inside ? glassBackdropTexel(lx, ly) : Float4{});
            }
        if (fx->wantsBackdrop()) inputs["@backdrop"] = glassBackdrop;
    }
    // Made from the finished source, whose alpha it needs, so it cannot be built earlier. Without
    // the rest flag the texture stays empty and the test below skips it.
    const gpu::Texture rest = shot.rest ? restTexture(ctx, source, pad, scale) : gpu::Texture{};
    if (rest && fx->wantsRestMap()) inputs["@rest"] = rest;
    const gpu::Texture out = gpu::createWorkTexture(ctx, tw, th, "fx-shot-out");
    // encode records the work and submit starts it. The pictures are read back further down, so
    // the submit has to come first.
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx->encode(enc, e, scale, source, out, inputs);
    ctx.queue().submit(enc.finish());
    // Collected after the encoding, so that what a plug-in said during this shot is printed with
    // it. A message alone does not make the shot fail.
    for (const ofx::PluginMessage& m : ofx::takePluginMessages())
        std::fprintf(stderr, "fx-shot: %s: %s %s\n", m.level.c_str(), m.plugin.c_str(), m.text.c_str());
    // The cast gives null for effects that are not OpenFX plug-ins, which skips the check. A
    // plug-in that failed has left the source in the output, and that picture would look like a
    // success, so nothing is written for it.
    if (const auto* plugin = dynamic_cast<const ofx::detail::OfxEffect*>(fx); plugin && plugin->lastFrameFailed()) {
        std::fprintf(stderr, "fx-shot: %s did not render; its picture passed through\n", shot.effect.c_str());
        return false;
    }
    // The picture is kept in memory until writeSheets runs at the end. No before picture is made
    // for a sheet.
    if (!shot.sheet.empty()) {
        sheets[shot.sheet].push_back(overChecker(ctx, out));
        return true;
    }
    // Puts the glass backdrop under a picture when there is one. A transparent glass would
    // otherwise be shown over the checkerboard, with nothing behind it to compare the refraction
    // with.
    const auto shown = [&](const gpu::Texture& t) { return glassBackdrop ? over(ctx, t, glassBackdrop) : t; };
    // Both files are written before the results are joined, so a failed first one does not hold
    // back the second.
    const bool before = writeOverChecker(ctx, shown(source), (folder / (shot.name + "-before.png")).string());
    const bool after = writeOverChecker(ctx, shown(out), (folder / (shot.name + "-after.png")).string());
    return before && after;
}

// The in-between frame of the busy picture and its copy moved by (6, -4),
// and a picture as ball-scatter layers: grid, scattered and tilted with depth
// of field. Neither is a registry effect, so they are drawn here directly.
int flowAndBallShots(gpu::Context& ctx, const std::filesystem::path& folder) {
    // Draws a fixture moved by (dx, dy): the texel at x shows what the fixture has at x - dx, so a
    // positive dx moves the picture to the right.
    const auto filled = [&](const char* label, double dx, double dy, Fixture f) {
        const gpu::Texture t = gpu::createWorkTexture(ctx, kWidth, kHeight, label);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) t.store(x, y, fixtureTexel(f, x - dx, y - dy));
        return t;
    };
    int failures = 0;
    const auto write = [&](const gpu::Texture& t, const std::string& name) {
        // Copies texel by texel into a work texture first, because the textures that come in here
        // have different makers and writeOverChecker is otherwise given work textures. A failed
        // write adds one to the count and the next picture still follows.
        const gpu::Texture work = gpu::createWorkTexture(ctx, int(t.width()), int(t.height()), "fx-shot-copy");
        for (std::uint32_t y = 0; y < t.height(); ++y)
            for (std::uint32_t x = 0; x < t.width(); ++x) work.store(x, y, t.load(x, y));
        failures += writeOverChecker(ctx, work, (folder / (name + ".png")).string()) ? 0 : 1;
    };
    const gpu::Texture a = filled("fx-shot-flow-a", 0, 0, Fixture::Busy);
    // Six pixels to the right and four up, as y grows downwards.
    const gpu::Texture b = filled("fx-shot-flow-b", 6, -4, Fixture::Busy);
    const gpu::Texture between = gpu::createWorkTexture(ctx, kWidth, kHeight, "fx-shot-between");
    effects::OpticalFlow flow(ctx);
    // 0.5 asks for the middle in time, so a well-found flow shows the chart moved by about (3,
    // -2).
    flow.interpolate(a, b, 0.5f, between);
    write(a, "optical-flow-a");
    write(between, "optical-flow-halfway");
    write(b, "optical-flow-b");

    effects::BallLayer layer;
    // The layer shows the shapes fixture at its plain size, without padding.
    layer.card = filled("fx-shot-card", 0, 0, Fixture::Shapes);
    layer.width = kWidth;
    layer.height = kHeight;
    layer.cellSize = 8;
    // Together with a zoom of 1000 this puts the layer at the distance where depth and zoom cancel
    // out, so it appears at about its own size.
    layer.toCamera[11] = 1000;
    effects::BallView view;
    view.width = kWidth;
    view.height = kHeight;
    view.zoom = 1000;
    effects::BallRenderer balls(ctx);
    write(balls.render({layer}, view, {}, 1), "balls-grid");
    // A copy, so the plain layer stays as it is for the tilted one, which starts from it and not
    // from the scattered balls.
    effects::BallLayer scattered = layer;
    scattered.scatter = 6;
    scattered.ballSize = 0.6;
    write(balls.render({scattered}, view, {}, 1), "balls-scattered");
    effects::BallLayer tilted = layer;
    tilted.ballSize = 0.7;
    tilted.toCamera[9] = 1;  // depth grows down the layer
    // The view is changed after the first two pictures have been rendered from it; moving these
    // lines up would blur those as well. With a slope of 1 and a start at 1000, the focus depth of
    // 1150 is reached where the layer's y is 150, and the blur grows above and below it.
    view.blurAmount = 30;
    view.focus = 1150;
    view.largestRadius = 12;
    write(balls.render({tilted}, view, {}, 1), "balls-depth-of-field");
    return failures;
}

}  // namespace

// Runs in a fixed order: answer as a describing child if started as one, take the plug-in options
// out of the arguments, choose the shots, create the device, then render and write the sheets. Bad
// arguments end it before the output folder or a device is created.
int main(int argc, char** argv) {
    // Started again as the describing child of an OpenFX bundle.
    if (const std::optional<int> described = ofx::describeCommand(argc, argv)) return *described;
    // Comes after the child check, so a describing child returns without it.
    render::installRenderHooks();
    // An option in the folder's place is no folder: "--help" asks for this.
    const bool help = argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
    // Catches a missing folder too. The order of the two tests matters, since argument 1 can be
    // looked at only when there is one.
    if (argc < 2 || std::string_view(argv[1]).starts_with("-")) {
        std::fprintf(
            stderr,
            "usage: fx-shot OUT_FOLDER [EFFECT_ID [key=value ...] [--name=NAME] "
            "[--fixture=shapes|ramp|busy|text|point|banded|blobs] [--time=SECONDS] [--scale=TEXELS] [--backdrop] "
            "[--layer=PARAM_ID]] [--plugin=LIBRARY] [--ofx=BUNDLE]\n");
        // The same text serves both cases; asking for help counts as success and a missing or
        // dashed folder as a bad argument.
        return help ? 0 : 2;
    }
    // Native plug-in libraries and OpenFX bundles are loaded first and leave
    // the arguments.
    // Plug-ins are described in a child process, so that one that crashes
    // or hangs while describing itself cannot take this tool down.
    constexpr double kDescribeSeconds = 40.0;
    // With an error code the call does not throw; if the link cannot be read, the path is empty.
    std::error_code self;
    // The describer starts this same program again, and that second process ends at the
    // describeCommand call at the top of main. The link names the running executable on Linux,
    // whatever name or folder it was started from.
    const ofx::Describer describer =
        ofx::childProcessDescriber(std::filesystem::read_symlink("/proc/self/exe", self).string(), kDescribeSeconds);
    // Collects the arguments that are left. They are pointers into the original argv, which lives
    // as long as the process.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // From argument 2 on, so that the program's name and the folder stay where the code below
        // looks for them. The option may stand before or after the effect's id.
        if (i >= 2 && arg.starts_with("--ofx=")) {
            // The path is made absolute before it is handed on, so it no longer depends on the
            // working folder of whoever opens it.
            const std::string binary = ofx::binaryOf(std::filesystem::absolute(arg.substr(6)).string());
            // The first text is printed when there is no binary to describe; otherwise the
            // describer is given the string to put its own reason in.
            std::string error = binary.empty() ? "is no OpenFX bundle" : "";
            std::vector<ofx::PluginInfo> described =
                binary.empty() ? std::vector<ofx::PluginInfo>{} : describer(binary, &error);
            // A bundle can hold several plug-ins. One that has an error is reported, and the
            // others are still installed.
            for (const ofx::PluginInfo& info : described)
                if (!info.error.empty()) std::fprintf(stderr, "fx-shot: %s %s\n", info.id.c_str(), info.error.c_str());
            // Nothing at all came back, which ends the run, since the shot that was asked for most
            // likely needs this bundle.
            if (described.empty()) {
                std::fprintf(stderr, "fx-shot: %s %s\n", std::string(arg.substr(6)).c_str(), error.c_str());
                return 2;
            }
            ofx::install(described);
            continue;
        }
        if (i < 2 || !arg.starts_with("--plugin=")) {
            args.push_back(argv[i]);
            continue;
        }
        // 9 is the length of "--plugin=", as 6 is that of "--ofx=" above.
        const std::string library = std::filesystem::absolute(arg.substr(9)).string();
        // The library's file name without its ending serves as id and as name: "/x/glow.so" gives
        // "glow".
        const std::string id = std::filesystem::path(library).stem().string();
        for (const oxp::BundleInfo& info : oxp::installCandidates({{library, id, id, "", "", true}}))
            if (!info.error.empty()) {
                std::fprintf(stderr, "fx-shot: %s %s\n", library.c_str(), info.error.c_str());
                return 2;
            }
    }
    // From here on argc and argv mean the filtered list. It still holds the program and the
    // folder, so argv[1] exists, and argc >= 3 now says that an effect was named. The list has no
    // null at its end, so it must be read by its count.
    argc = static_cast<int>(args.size());
    argv = args.data();
    std::vector<Shot> shots;
    if (argc >= 3) {
        std::optional<Shot> shot = parseShot(argc, argv);
        if (!shot) return 2;
        shots.push_back(std::move(*shot));
    } else {
        shots = builtInShots();
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    // A folder that already exists is no error, so a second run writes into the same place and
    // replaces the pictures.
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
    // Declared after the context and therefore destroyed before it, so the effects go while their
    // device still exists.
    effects::Registry registry(*context);
    // Put there for the command line too, where a shot of the AI mask can name the key by hand.
    putShotMask();
    int failures = 0;
    Sheets sheets;
    // The leading colons pick the function above; a bare name would also find the namespace
    // oxle::render. A shot that fails is counted and the others are still rendered.
    for (const Shot& shot : shots) failures += ::render(*context, registry, shot, folder, sheets) ? 0 : 1;
    // Part of the built-in set, so a shot asked for on the command line does not bring these
    // pictures along.
    if (argc < 3) failures += flowAndBallShots(*context, folder);
    // After the last shot, because the sheets are filled while the shots are rendered. Failed
    // sheets count as one failure together, which is enough for the exit code.
    if (!writeSheets(sheets, folder)) ++failures;
    return failures == 0 ? 0 : 1;
}
