// Colours as the user chose them: every source that paints a colour of the
// model (a solid, a rectangle, an ellipse, a star, a shape's fill and its
// stroke, text, tinted copies of a solid and of text, a solid a script made
// and the composition's background) shows the sRGB code it was given in the
// viewer, in oxle-render's PNG and in a frame of an H.264 export read back
// with ffmpeg; and half-opaque red over blue blends in the sRGB codes, as
// the layer blend modes do.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/gpu_app_fixture.h"
#include "app/kit/panel_kit.h"
#include "app/viewer/viewer_panel.h"
#include "core/file/project_file.h"
#include "media/image.h"
#include "media/still_image.h"
#include "support/run_program.h"

namespace oxle::app::swatches {
namespace {

namespace fs = std::filesystem;

using Rgb = std::array<int, 3>;

// Cells of 96 composition pixels in a row, 104 apart, on a base of another
// colour; the two last cells stand on the background itself.
constexpr int kCell = 96;
constexpr int kPitch = 104;
constexpr int kTop = 32;
// The cells' sources, left to right.
enum Cell : int {
    kSolid,
    kRectangle,
    kEllipse,
    kStar,
    kShape,  // filled inside, stroked 36 wide along its edge
    kText,
    kTintedSolid,
    kTintedText,
    kScriptSolid,
    kBackground,
    kBlend,  // half-opaque red over blue
    kCells,
};
constexpr int kCompWidth = kPitch * kCells + 8;
constexpr int kCompHeight = kTop * 2 + kCell;
constexpr int kShapeSide = 56;  // the shape's square; its stroke reaches 18 beyond it
constexpr double kStrokeWidth = 36;
constexpr int kTextPixels = 400;  // at least this many pixels of a text cell show the text's colour
constexpr double kTextSize = 130;
constexpr std::int64_t kEngine25D = 2;  // the renderer a new composition of the program gets

struct Chosen {
    const char* name;
    Rgb code;
};
constexpr Chosen kChosen[] = {{"2050C0", {0x20, 0x50, 0xC0}},
                              {"FFB020", {0xFF, 0xB0, 0x20}},
                              {"808080", {0x80, 0x80, 0x80}},
                              {"000000", {0x00, 0x00, 0x00}},
                              {"FFFFFF", {0xFF, 0xFF, 0xFF}}};

core::Color colorOf(const Rgb& code) { return {code[0] / 255.0, code[1] / 255.0, code[2] / 255.0, 1}; }

// Half a turn of every channel away from the code, so that a cell whose
// source draws nothing, or the wrong colour, shows.
Rgb contrastOf(const Rgb& code) { return {(code[0] + 128) % 256, (code[1] + 128) % 256, (code[2] + 128) % 256}; }

core::Vec2 cellCentre(int cell) { return {kPitch * cell + 8 + kCell / 2.0, kTop + kCell / 2.0}; }

// An RGB picture in composition pixels.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

std::string text(const Rgb& c) {
    std::ostringstream out;
    out << c[0] << ", " << c[1] << ", " << c[2];
    return out.str();
}

// Every pixel of the square of 2r + 1 around the point is within the
// tolerance of the code.
void expectSquare(const Picture& p, core::Vec2 at, int r, const Rgb& code, int tolerance, const char* what) {
    SCOPED_TRACE(what);
    const int x0 = int(std::floor(at.x)), y0 = int(std::floor(at.y));
    for (int y = y0 - r; y <= y0 + r; ++y)
        for (int x = x0 - r; x <= x0 + r; ++x)
            if (!near(p.at(x, y), code, tolerance)) {
                ADD_FAILURE() << "at " << x << ", " << y << ": " << text(p.at(x, y)) << " for " << text(code);
                return;
            }
}

// Enough pixels of the cell's column show the code: text covers part of it.
void expectInk(const Picture& p, int cell, const Rgb& code, int tolerance, const char* what) {
    SCOPED_TRACE(what);
    int count = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = kPitch * cell + 8; x < kPitch * cell + 8 + kCell; ++x) count += near(p.at(x, y), code, tolerance);
    EXPECT_GE(count, kTextPixels) << "pixels of " << text(code);
}

// Every cell of the picture of the composition chosen in `code`.
void expectCells(const Picture& p, const Rgb& code, int tolerance) {
    ASSERT_EQ(p.width, kCompWidth);
    ASSERT_EQ(p.height, kCompHeight);
    expectSquare(p, cellCentre(kSolid), 4, code, tolerance, "solid");
    expectSquare(p, cellCentre(kRectangle), 4, code, tolerance, "rectangle");
    expectSquare(p, cellCentre(kEllipse), 4, code, tolerance, "ellipse");
    expectSquare(p, cellCentre(kStar), 4, code, tolerance, "star");
    expectSquare(p, cellCentre(kShape), 4, code, tolerance, "shape's fill");
    // Outside the square, where only the stroke paints, and off the 8 x 8
    // blocks of the movie that hold the stroke's edge.
    const core::Vec2 band{cellCentre(kShape).x + kShapeSide / 2.0 + 4, cellCentre(kShape).y};
    expectSquare(p, band, 3, code, tolerance, "shape's stroke");
    expectInk(p, kText, code, tolerance, "text");
    expectSquare(p, cellCentre(kTintedSolid), 4, code, tolerance, "tinted copy of a solid");
    expectInk(p, kTintedText, code, tolerance, "tinted copy of text");
    expectSquare(p, cellCentre(kScriptSolid), 4, code, tolerance, "solid made by a script");
    expectSquare(p, cellCentre(kBackground), 4, code, tolerance, "background");
    // The codes of red and blue mixed half and half.
    expectSquare(p, cellCentre(kBlend), 4, {128, 0, 128}, tolerance, "half-opaque red over blue");
}

// The RGB of the painter's premultiplied BGRA picture, opaque where it is read.
Picture fromCanvas(ui::Canvas& canvas, int left, int top) {
    Picture p;
    p.width = kCompWidth;
    p.height = kCompHeight;
    p.rgb.resize(std::size_t(kCompWidth) * kCompHeight * 3);
    for (int y = 0; y < kCompHeight; ++y)
        for (int x = 0; x < kCompWidth; ++x) {
            const std::uint32_t argb = canvas.pixel(left + x, top + y);
            const std::size_t i = (std::size_t(y) * kCompWidth + std::size_t(x)) * 3;
            p.rgb[i] = std::uint8_t(argb >> 16);
            p.rgb[i + 1] = std::uint8_t(argb >> 8);
            p.rgb[i + 2] = std::uint8_t(argb);
        }
    return p;
}

std::optional<Picture> fromPng(const std::string& path) {
    media::Image image;
    std::string error;
    if (!media::decodeImage(path, image, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return std::nullopt;
    }
    Picture p;
    p.width = image.width;
    p.height = image.height;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
        p.rgb.insert(p.rgb.end(), image.pixels.begin() + std::ptrdiff_t(i),
                     image.pixels.begin() + std::ptrdiff_t(i) + 3);
    return p;
}

// The first frame of a movie as ffmpeg turns it into RGB.
std::optional<Picture> fromMovie(const std::string& path) {
    const std::optional<std::string> raw = oxle::testing::runProgram(
        {"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!raw || raw->size() != std::size_t(kCompWidth) * kCompHeight * 3) {
        ADD_FAILURE() << "ffmpeg could not read a frame of " << kCompWidth << " x " << kCompHeight << " from " << path;
        return std::nullopt;
    }
    Picture p;
    p.width = kCompWidth;
    p.height = kCompHeight;
    p.rgb.assign(raw->begin(), raw->end());
    return p;
}

class ChosenColours : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        app->gpu = &test::computeDevice();
    }

    void set(core::ObjectId comp, core::ObjectId layer, core::ObjectId effect, const char* match, core::Value value) {
        ASSERT_TRUE(app->setValue({comp, layer, effect, match}, std::move(value), core::Time{})) << match;
    }
    void place(core::ObjectId comp, core::ObjectId layer, int cell) {
        set(comp, layer, {}, "transform.position", cellCentre(cell));
    }
    core::ObjectId textIn(core::ObjectId comp, int cell, const core::Color& color) {
        const core::ObjectId layer = app->addTextLayer(comp, "Text", "H", kTextSize, 0);
        set(comp, layer, {}, "text.color", color);
        place(comp, layer, cell);
        return layer;
    }
    // A Duplicate of one copy over the layer, tinted in the colour.
    void tint(core::ObjectId comp, core::ObjectId layer, const core::Color& color) {
        const core::ObjectId duplicate = app->addEffect(comp, layer, "oxle.duplicate");
        ASSERT_NE(duplicate, core::ObjectId{});
        set(comp, layer, duplicate, "duplicate.copies", 1.0);
        set(comp, layer, duplicate, "duplicate.colorMode", std::int64_t{1});
        set(comp, layer, duplicate, "duplicate.startColor", color);
        set(comp, layer, duplicate, "duplicate.endColor", color);
    }

    // A composition whose every source paints the code, named after it.
    core::ObjectId swatch(const Chosen& chosen) {
        const core::Color c = colorOf(chosen.code), base = colorOf(contrastOf(chosen.code));
        const core::ObjectId comp = app->createComp(std::string("Colour ") + chosen.name, kCompWidth, kCompHeight,
                                                    {30, 1}, app->frameTime(30), c, kEngine25D, false);
        EXPECT_NE(comp, core::ObjectId{});
        app->activeComp = comp;
        const core::Vec2 cell{kCell, kCell};
        // The base under the cells that stand on a layer of their own, from
        // the top to the bottom: in their columns nothing else shows.
        const core::ObjectId under =
            app->addSolidLayer(comp, "Base", base, {double(kPitch * kBackground), double(kCompHeight)}, 0);
        set(comp, under, {}, "transform.position", core::Vec2{kPitch * kBackground / 2.0, kCompHeight / 2.0});

        place(comp, app->addSolidLayer(comp, "Solid", c, cell, 0), kSolid);
        for (const auto& [kind, at] :
             {std::pair{core::LayerKind::Rectangle, kRectangle}, std::pair{core::LayerKind::Ellipse, kEllipse},
              std::pair{core::LayerKind::Star, kStar}}) {
            const core::ObjectId layer = app->addShapeLayer(comp, kind, "Shape", cell, 0);
            set(comp, layer, {}, "shape.fillColor", c);
            place(comp, layer, at);
        }
        const core::Vec2 s = cellCentre(kShape);
        const double h = kShapeSide / 2.0;
        core::Path square;
        square.closed = true;
        for (const auto& [dx, dy] : {std::pair{-h, -h}, std::pair{h, -h}, std::pair{h, h}, std::pair{-h, h}})
            square.v.push_back({s.x + dx, s.y + dy});
        const core::ObjectId shape = app->addPathLayer(comp, "Shape", square, 0);
        set(comp, shape, {}, "shape.fillColor", c);
        set(comp, shape, {}, "shape.stroke", true);
        set(comp, shape, {}, "shape.strokeColor", c);
        set(comp, shape, {}, "shape.strokeWidth", kStrokeWidth);

        textIn(comp, kText, c);
        const core::ObjectId white = app->addSolidLayer(comp, "White", {1, 1, 1, 1}, cell, 0);
        place(comp, white, kTintedSolid);
        tint(comp, white, c);
        tint(comp, textIn(comp, kTintedText, {1, 1, 1, 1}), c);

        const core::Vec2 at = cellCentre(kScriptSolid);
        const fs::path script = folder("scripts") / (std::string(chosen.name) + ".js");
        write(script, "const s = oxle.activeComp.addSolid({ color: [" + std::to_string(c.r) + ", " +
                          std::to_string(c.g) + ", " + std::to_string(c.b) + ", 1], width: " + std::to_string(kCell) +
                          ", height: " + std::to_string(kCell) + " });\n" +
                          "s.property('transform.position').value = [" + std::to_string(at.x) + ", " +
                          std::to_string(at.y) + "];\n");
        app->runScript(script.string());
        EXPECT_EQ(app->statusText, "Ran " + script.filename().string());

        place(comp, app->addSolidLayer(comp, "Blue", {0, 0, 1, 1}, cell, 0), kBlend);
        const core::ObjectId red = app->addSolidLayer(comp, "Red", {1, 0, 0, 1}, cell, 0);
        place(comp, red, kBlend);
        set(comp, red, {}, "transform.opacity", 50.0);
        return comp;
    }

    // The picture a fresh viewer and preview paint of the active composition
    // at 100 %, once the preview delivered the frame.
    Picture viewerPicture() {
        app->preview = std::make_unique<Preview>(*app);
        app->preview->diskCache = false;
        ViewerPanel* viewer = mount(std::make_unique<ViewerPanel>(*app), kCompWidth + 120, kCompHeight + 240);
        viewer->fitPending = false;
        viewer->zoom = 1;
        viewer->pan = {0, 0};
        for (int pass = 0; pass < 800; ++pass) {
            repaint();
            if (viewer->picture && viewer->picture.frame == app->currentFrame && app->preview->liveInfo.complete) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        const core::Vec2 origin = viewer->compToView().map({0, 0});
        Picture shown = fromCanvas(*canvas, int(std::lround(origin.x)), int(std::lround(origin.y)));
        root.setContent(nullptr);
        app->preview.reset();
        return shown;
    }
};

TEST_F(ChosenColours, EverySourceShowsItsCodeInTheViewerAPngAndAMovie) {
    std::vector<core::ObjectId> comps;
    for (const Chosen& chosen : kChosen) comps.push_back(swatch(chosen));
    const fs::path project = folder("project") / "swatches.oxle";
    std::string error;
    ASSERT_TRUE(core::saveProject(app->project, project.string(), &error)) << error;

    for (std::size_t i = 0; i < comps.size(); ++i) {
        const Chosen& chosen = kChosen[i];
        SCOPED_TRACE(chosen.name);
        const std::string comp = std::string("--comp=Colour ") + chosen.name;
        app->activeComp = comps[i];
        {
            SCOPED_TRACE("the viewer");
            expectCells(viewerPicture(), chosen.code, 1);
        }
        {
            SCOPED_TRACE("oxle-render's PNG");
            const fs::path png = folder("pictures") / (std::string(chosen.name) + ".png");
            ASSERT_TRUE(oxle::testing::runProgram({OXLE_RENDER_TOOL, project.string(), png.string(), comp}));
            if (const std::optional<Picture> p = fromPng(png.string())) expectCells(*p, chosen.code, 1);
        }
        {
            SCOPED_TRACE("a frame of an H.264 export");
            const std::optional<std::string> out = oxle::testing::runProgram(
                {OXLE_RENDER_TOOL, "--export", project.string(), folder("movies").string(), chosen.name, comp,
                 "--format=h264", "--first=0", "--end=1", "--bitrate=8000", "--no-audio"});
            ASSERT_TRUE(out);
            const std::string movie = out->substr(0, out->find('\n'));
            if (const std::optional<Picture> p = fromMovie(movie)) expectCells(*p, chosen.code, 2);
        }
    }
}

}  // namespace
}  // namespace oxle::app::swatches
