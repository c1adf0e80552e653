// Extension panel canvases: the pen's commands as the panel receives them,
// the draw-list cache, and the replay checked on the pixels of small
// canvases: dashes, gradients, blends, anti-aliasing, clips, shadows,
// text, the save stack, pictures and failing draw callbacks.
#include "app/scripting/script_panel.h"
#include "app/scripting/script_panel_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/app_state_fixture.h"
#include "media/image.h"
#include "media/still_image.h"
#include "script/run/context.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

using nlohmann::json;
using ui::Rect;
namespace fs = std::filesystem;

// The tree is whatever `tree` returns; `draws` counts draw calls.
constexpr const char* kScriptPanelCanvasMain =
    "globalThis.draws = 0;\nglobalThis.drawCount = () => String(draws);\nglobalThis.tree = () => null;\n"
    "oxle.ui.panel(() => tree());\n";

constexpr float kPad = 10;  // the panel's padding: canvases start here

// A pixel is 0xAARRGGBB with colours premultiplied by alpha: 0xFFFF0000 reads as alpha 255 and red
// 255, and half-transparent red as about 128 in both.
int alphaOf(std::uint32_t p) { return static_cast<int>(p >> 24); }
// The shift binds tighter than the &, so this is (p >> 16) & 0xFF.
int redOf(std::uint32_t p) { return static_cast<int>(p >> 16 & 0xFF); }
int greenOf(std::uint32_t p) { return static_cast<int>(p >> 8 & 0xFF); }
int blueOf(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

// A test goes one of two ways. With show and paint, the script's draw callback runs and its
// commands land in panel->drawLists. With replay, a list is put into that cache by hand, so
// painting exercises the replay alone. Either way the result is read as pixels.
class ScriptPanelCanvasTest : public test::AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
        ui::theme::setAppearance("Dark");
        dir = folder("ext");
        // The script must be on disk before the panel is made, since the panel is expected to be
        // running straight after construction.
        write(dir / "main.js", kScriptPanelCanvasMain);
        ExtensionManifest manifest;
        manifest.id = "test.canvas";
        manifest.name = "Canvas Test";
        manifest.dir = dir.string() + "/";
        panel = std::make_unique<ScriptPanel>(*app, manifest);
        ASSERT_TRUE(panel->running()) << panel->failure;
    }
    void TearDown() override {
        // callSeconds is static and one test shortens it. Restoring it here covers the case where
        // that test leaves early.
        ScriptPanel::callSeconds = 10;
        // The panel refers to the application state, so it goes before the base class takes that
        // down.
        panel.reset();
        AppStateTest::TearDown();
    }

    void eval(const std::string& source) {
        const script::Result done = panel->context->eval(source, "test.js", 10);
        // A failed ASSERT leaves this helper, not the calling test, which goes on with the old
        // script state.
        ASSERT_TRUE(done.ok) << done.error;
    }
    int draws() {
        std::string out;
        EXPECT_TRUE(panel->context->call("drawCount", {}, &out, 10).ok);
        return std::stoi(out);
    }

    // The tree (JavaScript returning elements) rendered and laid out in a
    // panel of the width; canvases are given `body` as their draw callback.
    void show(const std::string& children, float width) {
        // Replaces the global function alone; the panel sees the new tree when render() calls it,
        // and the canvases have their places after layout().
        eval("tree = () => oxle.ui.column([" + children + "]);");
        panel->setBounds({0, 0, width, 400});
        panel->render();
        panel->layout();
    }
    static std::string canvas(float height, const std::string& body = "") {
        // The counter goes up before the body runs, so a callback that throws or never ends is
        // counted too.
        return "oxle.ui.canvas({height: " + std::to_string(height) + ", draw: (pen, w, h) => { ++draws; " + body +
               " }})";
    }

    void paint(ui::Canvas& target) {
        ui::Painter painter(target);
        panel->paint(painter);
    }

    // One canvas w x h at the panel's corner replaying the list as its
    // cached draw list; the painted picture.
    std::unique_ptr<ui::Canvas> replay(std::initializer_list<json> commands, int w = 40, int h = 40) {
        // Building array_t first matters: nlohmann reads a braced list in which every item is a
        // pair starting with a string as an object, so {{"ds", 4}, {"ro", 0}} would lose its order
        // and its meaning as commands.
        return replayList(json(json::array_t(commands)), w, h);
    }
    std::unique_ptr<ui::Canvas> replayList(const json& list, int w = 40, int h = 40) {
        // The padding is added on both sides, so the canvas itself comes out w wide: a panel of 60
        // leaves 40.
        show(canvas(static_cast<float>(h)), static_cast<float>(w) + 2 * kPad);
        // Set after show, because render() drops cached lists. The key must match the canvas
        // exactly ("r/0@40x40"), or the callback would run and the count below would be 1.
        panel->drawLists["r/0@" + std::to_string(w) + "x" + std::to_string(h)] = list;
        auto target = std::make_unique<ui::Canvas>(w + 2 * static_cast<int>(kPad), h + 2 * static_cast<int>(kPad));
        paint(*target);
        EXPECT_EQ(panel->failure, "");
        EXPECT_EQ(draws(), 0);  // the list was replayed from the cache
        return target;
    }
    // A pixel in canvas coordinates.
    static std::uint32_t at(ui::Canvas& c, int x, int y) {
        return c.pixel(x + static_cast<int>(kPad), y + static_cast<int>(kPad));
    }

    fs::path dir;
    std::unique_ptr<ScriptPanel> panel;
};

TEST_F(ScriptPanelCanvasTest, CbOfGivesTheReferenceOrOneSharedNull) {
    const json props = {{"draw", {{"$cb", 3}}}, {"other", 5}, {"obj", json::object()}};
    EXPECT_EQ(cbOf(props, "draw"), json({{"$cb", 3}}));
    EXPECT_TRUE(cbOf(props, "other").is_null());
    EXPECT_TRUE(cbOf(props, "obj").is_null());
    // Compares addresses, not values: every miss returns a reference to one lasting null, so
    // callers may hold on to it. The second call also shows that props need not be an object.
    EXPECT_EQ(&cbOf(props, "missing"), &cbOf(json::array(), "draw"));
}

TEST_F(ScriptPanelCanvasTest, ThePenRecordsWhatTheTableSays) {
    show(canvas(40,
                "pen.line(1, 2, 3, 4, 'red'); pen.circle(5, 6, 7, 'blue'); pen.strokeCircle(1, 1, 2, 'x');"
                "pen.beginPath(); pen.moveTo(1, 2); pen.lineTo(3, 4); pen.cubicTo(1, 2, 3, 4, 5, 6);"
                "pen.quadTo(1, 2, 3, 4); pen.closePath(); pen.stroke('#fff'); pen.save(); pen.restore();"
                "pen.translate(3, 4); pen.rotate(45, 1, 2); pen.scale(2, 3); pen.clipRect(0, 0, 5, 6, 2);"
                "pen.clip(); pen.setOpacity(0.5); pen.setBlend('screen'); pen.setDash([1, 2]); pen.setDash();"
                "pen.setShadow('#000', 4, 1, 2); pen.image('p.png', 1, 2, 3, 4);"
                "pen.fillRect(0, 0, w, h, pen.linearGradient(0, 0, w, 0, ['#000', [1, '#fff']]));"),
         260);
    // Painting is what calls the draw callback; show alone records nothing. The callback gets w =
    // 260 - 2 * 10 = 240 and h = 40.
    ui::Canvas target(260, 400);
    paint(target);
    // ASSERT, because at() below throws when the key is missing.
    ASSERT_EQ(panel->drawLists.count("r/0@240x40"), 1u);
    // Arguments left out are filled in by the pen: 1 for a line width and a picture's opacity, 0
    // for the corner radius of a filled rectangle. setDash() without a list records null. A
    // gradient is stored as an object in the place of the colour.
    EXPECT_EQ(panel->drawLists.at("r/0@240x40"), json::parse(R"([
        ["ln", 1, 2, 3, 4, "red", 1], ["ci", 5, 6, 7, "blue"], ["sc", 1, 1, 2, "x", 1],
        ["bp"], ["mt", 1, 2], ["lt", 3, 4], ["ct", 1, 2, 3, 4, 5, 6], ["qt", 1, 2, 3, 4], ["cp"], ["sp", "#fff", 1],
        ["sv"], ["rs"], ["tr", 3, 4], ["ro", 45, 1, 2], ["scl", 2, 3], ["cr", 0, 0, 5, 6, 2], ["cl"],
        ["op", 0.5], ["bl", "screen"], ["ds", [1, 2]], ["ds", null], ["sh", "#000", 4, 1, 2],
        ["im", "p.png", 1, 2, 3, 4, 1],
        ["fr", 0, 0, 240, 40, {"$grad": "linear", "p": [0, 0, 240, 0], "stops": ["#000", [1, "#fff"]]}, 0]])"));
}

TEST_F(ScriptPanelCanvasTest, ListsAreCachedByKeyAndIntegerSize) {
    show("oxle.ui.label('a'), oxle.ui.label('b'), " + canvas(160.5f), 260);
    ui::Canvas target(262, 400);
    paint(target);
    ASSERT_EQ(panel->drawLists.size(), 1u);
    // The canvas is the third child, counted from 0, and its height of 160.5 is cut to 160.
    EXPECT_EQ(panel->drawLists.begin()->first, "r/2@240x160");

    show(canvas(20), 260.7f);
    paint(target);
    // One call for the first tree and one for this; the counter lives in the script and isn't
    // reset by show.
    EXPECT_EQ(draws(), 2);
    panel->setBounds({0, 0, 260.2f, 400});
    panel->layout();
    paint(target);
    EXPECT_EQ(draws(), 2);  // 240.7 and 240.2 share the key
    panel->setBounds({0, 0, 261, 400});
    panel->layout();
    paint(target);
    EXPECT_EQ(draws(), 3);
    // The list for the new size replaces the one for the old size, so resizing a panel doesn't
    // pile up lists.
    ASSERT_EQ(panel->drawLists.size(), 1u);
    EXPECT_EQ(panel->drawLists.begin()->first, "r/0@241x20");

    panel->drawLists["r/01@5x5"] = json::array();  // another node's key that starts alike
    // Must match the whole node id up to the "@". A plain prefix test for "r/0" would also remove
    // the list of "r/01".
    panel->dropCanvas("r/0");
    EXPECT_EQ(panel->drawLists.size(), 1u);
    panel->render();
    // render() clears what dropCanvas left, including a list whose node isn't in the tree.
    EXPECT_TRUE(panel->drawLists.empty());
}

TEST_F(ScriptPanelCanvasTest, DashesAlternateAndNullIsSolid) {
    // Looks at row 5, the middle of a line drawn at y = 5.5 with width 3, which covers rows 4 to
    // 6.
    const auto covered = [](ui::Canvas& c, int x) { return alphaOf(at(c, x, 5)) > 0; };
    auto four = replay({{"ds", {4}}, {"ln", 0, 5.5, 40, 5.5, "#ffffff", 3}});
    // A single length serves for both dash and gap, so the pattern repeats every 8: 0 to 3 drawn,
    // 4 to 7 empty, 8 to 11 drawn.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(covered(*four, x), x % 8 < 4) << x;

    // The zero is raised to 0.01: a line of dots far apart draws almost nothing.
    auto dots = replay({{"ds", {0, 2}}, {"ln", 0, 5.5, 40, 5.5, "#ffffff", 3}, {"fr", 0, 20, 10, 10, "#ff0000"}});
    int lit = 0;
    // A covered column adds 1, an empty one 0.
    for (int x = 0; x < 40; ++x) lit += covered(*dots, x);
    EXPECT_LT(lit, 4);
    // Cairo puts a context into a lasting error for a dash list it can't accept, so a later fill
    // that still shows proves that none was set.
    EXPECT_EQ(at(*dots, 5, 25), 0xFFFF0000u);  // the context is still drawing

    auto solid = replay({{"ds", {4}}, {"ds", nullptr}, {"ln", 0, 5.5, 40, 5.5, "#ffffff", 3}});
    for (int x = 0; x < 40; ++x) EXPECT_TRUE(covered(*solid, x)) << x;
}

TEST_F(ScriptPanelCanvasTest, GradientsAndTheirFallbacks) {
    const auto fill = [&](const json& paint) { return replay({{"fr", 0, 0, 40, 40, paint}}); };
    const json redBlue = {"#ff0000", "#0000ff"};
    auto one = fill({{"$grad", "linear"}, {"p", {0, 0, 40, 0}}, {"stops", {"#00ff00"}}});
    // One stop has nothing to blend with and fills evenly.
    EXPECT_EQ(at(*one, 35, 20), 0xFF00FF00u);
    auto three = fill({{"$grad", "linear"}, {"p", {0, 0, 40}}, {"stops", redBlue}});
    // With one of the four coordinates missing there is no direction, and the first stop's colour
    // is used.
    EXPECT_EQ(at(*three, 35, 20), 0xFFFF0000u);
    auto dot = fill({{"$grad", "radial"}, {"p", {20, 20, 0}}, {"stops", redBlue}});
    // With radius 0 every pixel lies outside the circle, so the last stop's colour fills all.
    EXPECT_EQ(at(*dot, 2, 2), 0xFF0000FFu);
    auto none = fill({{"$grad", "linear"}, {"p", {0, 0, 40, 0}}, {"stops", 5}});
    // Stops that aren't a list leave no colour at all, and opaque black is the fallback.
    EXPECT_EQ(at(*none, 20, 20), 0xFF000000u);

    // Stops with positions of their own: 0.25 and 0.75 of 40 lie at x = 10 and 30. The pixels
    // checked, 4 and 36, lie outside that range and keep the end colours.
    auto pairs = fill({{"$grad", "linear"},
                       {"p", {0, 0, 40, 0}},
                       {"stops", {json::array({0.25, "#ff0000"}), json::array({0.75, "#0000ff"})}}});
    EXPECT_EQ(at(*pairs, 4, 20), 0xFFFF0000u);  // padded beyond the ends
    EXPECT_EQ(at(*pairs, 36, 20), 0xFF0000FFu);

    // Transparent red to red: half-alpha red in the middle, no darker edge.
    auto fade = fill({{"$grad", "linear"}, {"p", {0, 0, 40, 0}}, {"stops", {"#ff000000", "#ff0000"}}});
    const std::uint32_t mid = at(*fade, 20, 20);
    // The centre of pixel 20 is at 20.5 / 40, a little past the middle, hence 130 rather than 128.
    EXPECT_NEAR(alphaOf(mid), 130, 4);
    EXPECT_NEAR(redOf(mid), alphaOf(mid), 1);  // premultiplied: full red
    EXPECT_EQ(greenOf(mid) + blueOf(mid), 0);

    // The opacity fades gradients too.
    auto faded =
        replay({{"op", 0.5}, {"fr", 0, 0, 40, 40, {{"$grad", "radial"}, {"p", {0, 0, 1}}, {"stops", redBlue}}}});
    // The radius is 1, so this pixel has the last stop's colour, blue, at half opacity.
    EXPECT_NEAR(alphaOf(at(*faded, 30, 30)), 128, 1);
}

TEST_F(ScriptPanelCanvasTest, TheNineBlendsFollowTheirFormulas) {
    // The backdrop b and the source s. Both are painted opaque, so each channel is the formula's
    // result alone: multiply gives red 0.2 * 0.6 = 0.12, about 31 of 255. The values also reach
    // both branches of overlay (red 0.6, green 0.3) and the limit of add (blue 0.9 + 0.2).
    const double b[3] = {0.6, 0.3, 0.2}, s[3] = {0.2, 0.5, 0.9};
    struct Case {
        const char* name;
        double (*f)(double, double);
    };
    const Case cases[] = {
        {"normal", [](double src, double) { return src; }},
        {"multiply", [](double src, double dst) { return src * dst; }},
        {"screen", [](double src, double dst) { return src + dst - src * dst; }},
        {"overlay", [](double src, double dst) { return dst <= 0.5 ? 2 * src * dst : 1 - 2 * (1 - src) * (1 - dst); }},
        {"add", [](double src, double dst) { return std::min(1.0, src + dst); }},
        {"darken", [](double src, double dst) { return std::min(src, dst); }},
        {"lighten", [](double src, double dst) { return std::max(src, dst); }},
        {"difference", [](double src, double dst) { return std::abs(src - dst); }},
        {"unknown", [](double src, double) { return src; }},
    };
    // A colour may also be a list of fractions: three for an opaque colour, or four with alpha, as
    // in the erase case below.
    const json back = {0.6, 0.3, 0.2}, front = {0.2, 0.5, 0.9};
    for (const Case& c : cases) {
        // The blend is set between the two fills, so the backdrop goes down normally.
        auto out = replay({{"fr", 0, 0, 40, 40, back}, {"bl", c.name}, {"fr", 0, 0, 40, 40, front}});
        const std::uint32_t p = at(*out, 20, 20);
        EXPECT_EQ(alphaOf(p), 255) << c.name;
        const int got[3] = {redOf(p), greenOf(p), blueOf(p)};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.f(s[i], b[i]) * 255, 2) << c.name << " channel " << i;
    }
    // Erasing takes away the source's alpha and ignores its colour: 1 - 0.5 leaves 128 in the left
    // half. The right half isn't covered and stays at 255.
    auto erased = replay({{"fr", 0, 0, 40, 40, back}, {"bl", "erase"}, {"fr", 0, 0, 20, 40, {0, 0, 0, 0.5}}});
    EXPECT_NEAR(alphaOf(at(*erased, 10, 20)), 128, 1);
    EXPECT_EQ(alphaOf(at(*erased, 30, 20)), 255);
}

TEST_F(ScriptPanelCanvasTest, LinesAreSharpUntilTheCanvasTurns) {
    const json line = {"ln", 2, 3, 37, 30, "#ffffff", 3};
    // Counts pixels whose alpha is neither 0 nor 255, which are found where edges are smoothed.
    const auto partial = [](ui::Canvas& c) {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) n += alphaOf(at(c, x, y)) % 255 != 0;
        return n;
    };
    // The rotation comes after the line and must not change how the line was already drawn.
    auto before = replay({line, {"ro", 0}});
    EXPECT_EQ(partial(*before), 0);
    // A rotation by 0 changes no geometry, so it is the command itself that turns smoothing on.
    // The scale by 1 below does the same.
    auto after = replay({{"ro", 0}, line});
    EXPECT_GT(partial(*after), 20);
    auto scaled = replay({{"scl", 1}, line});
    EXPECT_GT(partial(*scaled), 20);
}

TEST_F(ScriptPanelCanvasTest, StrokedRectanglesStayInsideAndClipsUseTheWinding) {
    // The stroke of 4 lies wholly inside the rectangle from 10 to 30: columns 10 to 13 and 26 to
    // 29. Cairo's own stroke would straddle the edge and reach column 8.
    auto box = replay({{"sr", 10, 10, 20, 20, "#ff0000", 4, 0}});
    EXPECT_EQ(at(*box, 9, 15), 0u);
    EXPECT_EQ(at(*box, 10, 15), 0xFFFF0000u);
    EXPECT_EQ(at(*box, 13, 15), 0xFFFF0000u);
    EXPECT_EQ(at(*box, 14, 15), 0u);
    EXPECT_EQ(at(*box, 29, 15), 0xFFFF0000u);
    EXPECT_EQ(at(*box, 30, 15), 0u);

    // A pentagram drawn in one contour: its middle winds twice, so it is inside.
    json star = {{"bp"}};
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees from the top, so each point skips its neighbour and the lines cross
        // in the middle.
        const double angle = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({i == 0 ? "mt" : "lt", 20 + 18 * std::cos(angle), 20 + 18 * std::sin(angle)});
    }
    star.push_back({"cp"});
    star.push_back({"cl"});
    // Fills the whole canvas, so whatever shows is the shape of the clip.
    star.push_back({"fr", 0, 0, 40, 40, "#ffffff"});
    auto clipped = replayList(star);
    // Inside by the winding rule; under the even-odd rule a middle wound twice would be a hole.
    EXPECT_EQ(at(*clipped, 20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(at(*clipped, 20, 6), 0xFFFFFFFFu);  // the top point
    EXPECT_EQ(at(*clipped, 2, 2), 0u);
    EXPECT_EQ(at(*clipped, 3, 36), 0u);

    // Corner radii larger than half a side shrink to a circle's.
    auto round = replay({{"fr", 0, 0, 40, 40, "#ffffff", 100}});
    // The radius of 100 is cut to 20, half a side. The corner pixel (3, 3) is then about 23 from
    // the centre and stays empty, while (20, 1) is about 19 away and is filled.
    EXPECT_EQ(at(*round, 20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(at(*round, 20, 1), 0xFFFFFFFFu);
    EXPECT_EQ(at(*round, 3, 3), 0u);
}

TEST_F(ScriptPanelCanvasTest, ShadowsAreOffForNullAndBlackWhenUnreadable) {
    // The offset is 10 to the right, so a shadow would cover columns 10 to 19. Pixel (15, 5) lies
    // there and outside the red square.
    auto off = replay({{"sh", nullptr, 0, 10, 0}, {"fr", 0, 0, 10, 10, "#ff0000"}});
    EXPECT_EQ(at(*off, 15, 5), 0u);
    auto black = replay({{"sh", "no colour", 0, 10, 0}, {"fr", 0, 0, 10, 10, "#ff0000"}});
    EXPECT_EQ(at(*black, 15, 5), 0xFF000000u);
    EXPECT_EQ(at(*black, 5, 5), 0xFFFF0000u);  // the shape stays on top

    // Blurred with sigma 4: half strength at the shadow's edge, nearly full
    // 10 px inside it, nothing 3 sigma out.
    auto soft = replay({{"sh", "#000000", 8, 0, 20}, {"fr", 0, 0, 40, 20, "#ff0000"}}, 40, 60);
    EXPECT_EQ(at(*soft, 20, 10), 0xFFFF0000u);
    // The shape covers rows 0 to 19 and its shadow, moved by 20, rows 20 to 39. Row 30 is the
    // shadow's middle, 40 is just past its edge and 53 is more than 13 px beyond it.
    EXPECT_NEAR(alphaOf(at(*soft, 20, 30)), 245, 10);
    EXPECT_NEAR(alphaOf(at(*soft, 20, 40)), 118, 16);
    EXPECT_LT(alphaOf(at(*soft, 20, 53)), 4);
    // Strokes cast shadows too.
    auto strokes = replay({{"sh", "#00ff00", 2, 2, 2}, {"sr", 5, 5, 20, 20, "#ff0000", 2}, {"rs"}});
    // The stroke covers columns 5 and 6, its shadow 7 and 8, so this pixel is red and the next one
    // checked has green.
    EXPECT_EQ(at(*strokes, 6, 15), 0xFFFF0000u);
    EXPECT_GT(greenOf(at(*strokes, 8, 16)), 0);
}

// The shadow's mask holds only what its blur brings onto the canvas: a
// shape left of the canvas still casts its shadow in, the same as drawn
// inside; a shadow blurred far past the canvas (the largest blur, on a
// small canvas) spreads the shape too thin to show, and the shape stays.
TEST_F(ScriptPanelCanvasTest, ShadowsFromBeyondTheCanvasAndHugeBlurs) {
    // Both shadows land in the same place: the second square starts at -50 and its shadow is moved
    // by 60, which gives the first square's 10.
    auto inside = replay({{"sh", "#000000", 6, 0, 0}, {"fr", 10, 10, 20, 20, "#ff0000"}}, 48, 40);
    auto outside = replay({{"sh", "#000000", 6, 60, 0}, {"fr", -50, 10, 20, 20, "#ff0000"}}, 48, 40);
    // All five points lie outside the square from 10 to 30, because inside it the red of the first
    // picture would hide the shadow.
    for (const auto& [x, y] : {std::pair{8, 20}, {5, 15}, {20, 34}, {32, 20}, {36, 38}})
        EXPECT_EQ(alphaOf(at(*outside, x, y)), alphaOf(at(*inside, x, y))) << x << ", " << y;
    EXPECT_GT(alphaOf(at(*outside, 8, 20)), 60);
    EXPECT_EQ(at(*outside, 20, 20), 0xFF000000u) << "only the shadow comes onto the canvas";
    // The blur must be bounded in cost as well as in effect: it is thousands of times larger than
    // the canvas.
    auto thin = replay({{"sh", "#000000", 100000, 5, 5}, {"fr", 10, 10, 20, 12, "#ff0000"}}, 48, 32);
    EXPECT_EQ(at(*thin, 15, 15), 0xFFFF0000u);
    EXPECT_EQ(alphaOf(at(*thin, 40, 28)), 0);
}

TEST_F(ScriptPanelCanvasTest, TextIsCentredByItsAdvanceAndNumbersAreWrittenAsJson) {
    // Draws the same text directly with the painter, moved by the padding and clipped to the
    // canvas area, so that replayed text can be compared pixel by pixel. The size of 140 x 60 is
    // 120 x 40 plus padding, as in replay.
    const auto reference = [](const std::string& s, float x, float y, ui::Font role) {
        auto c = std::make_unique<ui::Canvas>(140, 60);
        ui::Painter p(*c);
        p.clipRect({kPad, kPad, kPad + 120, kPad + 40});
        p.textAt(s, {kPad + x, kPad + y}, role, 0xFFFFFFFFu);
        return c;
    };
    const auto same = [](ui::Canvas& a, ui::Canvas& b) {
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) return false;
        return true;
    };
    const float w = ui::measureText("Hello", ui::Font::Body);
    // The trailing 0 means no size of its own: the text keeps that of its role.
    auto centred = replay({{"tx", "Hello", 60, 25, "#ffffff", "body", "center", 0}}, 120, 40);
    // Centring moves the start left by half the measured advance; "right" below moves it by the
    // whole advance.
    auto expected = reference("Hello", 60 - w / 2, 25, ui::Font::Body);
    EXPECT_TRUE(same(*centred, *expected));
    // The script's word "caption" selects ui::Font::Small, so the width has to be measured in that
    // font too.
    auto right = replay({{"tx", "Hello", 60, 25, "#ffffff", "caption", "right"}}, 120, 40);
    auto expectedRight = reference("Hello", 60 - ui::measureText("Hello", ui::Font::Small), 25, ui::Font::Small);
    EXPECT_TRUE(same(*right, *expectedRight));
    // The text may be a number, written as JSON writes it. A role and an alignment that aren't
    // words fall back to body and left.
    auto number = replay({{"tx", 1.5, 4, 25, "#ffffff", 3, 7}}, 120, 40);
    auto expectedNumber = reference("1.5", 4, 25, ui::Font::Body);
    EXPECT_TRUE(same(*number, *expectedNumber));

    // A size replaces the role's: 24 px text is about twice as wide.
    auto big = replay({{"tx", "Hello", 0, 30, "#ffffff", "body", "left", 24}}, 120, 40);
    int right24 = 0, rightBody = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            if (alphaOf(at(*big, x, y)) > 0) right24 = std::max(right24, x);
            if (alphaOf(at(*number, x, y)) > 0) rightBody = std::max(rightBody, x);
        }
    // The body width is scaled by 24 over the role's size. The 4 px allow for the space after the
    // last letter, which counts in the advance but isn't painted.
    EXPECT_GT(right24, static_cast<int>(w * 24 / ui::font(ui::Font::Body).size) - 4);
    EXPECT_GT(rightBody, 0);

    // Short text commands and a gradient fill.
    auto shortText = replay({{"tx", "Hello", 0, 30, "#ffffff", "body"}}, 120, 40);
    EXPECT_EQ(at(*shortText, 3, 25), 0u);
    // Both stops are white, so filling through a gradient must give the very same pixels as a
    // plain white fill, smoothed edges included.
    auto shaded = replay({{"tx",
                           "Hello",
                           4,
                           25,
                           {{"$grad", "linear"}, {"p", {0, 0, 1, 0}}, {"stops", {"#ffffff", "#ffffff"}}},
                           "body",
                           "left"}},
                         120, 40);
    EXPECT_TRUE(same(*shaded, *reference("Hello", 4, 25, ui::Font::Body)));
}

TEST_F(ScriptPanelCanvasTest, TheSaveStackAndWhatItKeeps) {
    // A restore without a save is dropped. If it undid the state set up around the canvas instead,
    // the fill would land somewhere else.
    auto ignored = replay({{"rs"}, {"rs"}, {"fr", 0, 0, 10, 10, "#ff0000"}});
    EXPECT_EQ(at(*ignored, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(at(*ignored, 15, 5), 0u);  // nothing moved
    // Opacity, blend and shadow all return to what they were at the save, so the square is opaque
    // red without a green shadow at 5, 5.
    auto kept = replay(
        {{"sv"}, {"op", 0.2}, {"bl", "erase"}, {"sh", "#00ff00", 0, 5, 5}, {"rs"}, {"fr", 0, 0, 10, 10, "#ff0000"}});
    EXPECT_EQ(at(*kept, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(at(*kept, 12, 12), 0u);  // no shadow
    // The path isn't part of the saved state. The point added between save and restore stays and
    // makes the triangle (0,0), (20,0), (20,20); without it, no area would be left to fill.
    auto path = replay({{"bp"}, {"mt", 0, 0}, {"sv"}, {"lt", 20, 0}, {"rs"}, {"lt", 20, 20}, {"fp", "#ffffff"}});
    EXPECT_EQ(at(*path, 15, 5), 0xFFFFFFFFu);  // the path survived save and restore
    EXPECT_EQ(at(*path, 5, 15), 0u);

    // Saves left open are undone: the second canvas is neither clipped nor moved.
    show(canvas(20) + ", " + canvas(20), 60);
    // Leaves three saves open, with a clip, a move and a scale in force. Each of them would spoil
    // the second canvas if it leaked.
    panel->drawLists["r/0@40x20"] = json::parse(R"([["sv"], ["cr", 0, 0, 5, 5], ["sv"], ["tr", 20, 0], ["sv"],
        ["scl", 0.5]])");
    panel->drawLists["r/1@40x20"] = json::parse(R"([["fr", 0, 0, 40, 20, "#ffffff"]])");
    ui::Canvas two(60, 80);
    paint(two);
    // The second canvas's place is taken from the layout, so the test doesn't depend on the gap
    // between children.
    const float top = ScriptPanel::find(panel->root, "r/1")->rect.top;
    EXPECT_EQ(two.pixel(11, static_cast<int>(top) + 1), 0xFFFFFFFFu);
    EXPECT_EQ(two.pixel(48, static_cast<int>(top) + 18), 0xFFFFFFFFu);
    // The canvas spans columns 10 to 49, so column 51 must stay empty: the fill isn't moved and
    // doesn't run into the padding.
    EXPECT_EQ(two.pixel(51, static_cast<int>(top) + 10), 0u);
    // An error on a Cairo context lasts, so checking the status once at the end covers all the
    // drawing before it.
    EXPECT_EQ(cairo_status(ui::Painter(two).context()), CAIRO_STATUS_SUCCESS);
}

TEST_F(ScriptPanelCanvasTest, BrokenListsAndOddCommandsAreTolerated) {
    // In order: an empty command, a name that isn't text, an unknown name, an item that isn't a
    // list, coordinates that aren't numbers, missing arguments, and pictures that can't be found.
    // None may stop the commands after it or set panel->failure, which replayList checks.
    auto odd = replayList(json::parse(R"([[], [5], ["zz", 1], "fr", ["fr", "a", null, 10, 10, "#ff0000"],
        ["ci"], ["im", 5, 0, 0, 1, 1, 1], ["im", "missing.png", 0, 0, 1, 1, 1], ["tx", "x"]])"));
    EXPECT_EQ(at(*odd, 5, 5), 0xFFFF0000u);  // non-numbers read as 0
    EXPECT_EQ(at(*odd, 15, 15), 0u);
}

// Cairo cannot flatten arcs of absurd sizes (its split into segments does
// not end): such circles draw nothing, and such rounded corners are square.
TEST_F(ScriptPanelCanvasTest, ArcsTooLargeToFlattenAreLeftOut) {
    auto huge = replay({{"sh", "#000000", 0, 0, 8},
                        {"sc", 0, 0, 1.7e57, "#ffffff", 3},
                        {"ci", 5, 5, 1e300, "#ffffff"},
                        {"sh", nullptr},
                        {"fr", 0, 0, 1e57, 1e57, "#00ff00", 1e57},
                        {"fr", 0, 0, 10, 10, "#ff0000"}});
    // Drawn last, so it shows that the commands after the huge circles still ran.
    EXPECT_EQ(at(*huge, 5, 5), 0xFFFF0000u);
    // The rounding is dropped but the rectangle isn't: its square form covers this pixel in green.
    EXPECT_EQ(at(*huge, 15, 15), 0xFF00FF00u);
    EXPECT_EQ(cairo_status(ui::Painter(*huge).context()), CAIRO_STATUS_SUCCESS);
    // A circle of a thousand pixels still draws.
    auto large = replay({{"ci", 500, 500, 1000, "#ffffff"}});
    // The pixel is about 700 from the centre at (500, 500), well within the radius of 1000, so the
    // limit must lie above ordinary sizes.
    EXPECT_EQ(at(*large, 5, 5), 0xFFFFFFFFu);
}

TEST_F(ScriptPanelCanvasTest, UnmappableTransformsDrawNothingAndHarmNoOtherDrawing) {
    // Cairo stops drawing on a context for good once given such a matrix.
    auto flat = replay({{"sv"},
                        {"scl", 0},
                        {"fr", 0, 0, 40, 40, "#ffffff"},
                        {"cr", 0, 0, 1, 1},
                        {"rs"},
                        {"fr", 0, 0, 10, 10, "#ff0000"}});
    // Scaling by 0 can't be reversed. The drawing under it is skipped until the restore brings a
    // usable matrix back, and this fill works again.
    EXPECT_EQ(at(*flat, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(at(*flat, 20, 20), 0u);
    // Three ways to leave the usable range: a scale that is too large, a move that is too far, and
    // a scale that squeezes one direction to almost nothing.
    for (const json& step : {json{"scl", 1e300}, json{"tr", 1e300, 0}, json{"scl", 1e5, 1e-300}}) {
        // Text, shadow, circle and stroke all get extreme values under the bad transform, because
        // each takes its own way to Cairo. The red square after the restore must still appear.
        auto huge = replay({{"sv"},
                            step,
                            {"tx", "Big", 0, 0, "#ffffff", "body", "left", 1e300},
                            {"sh", "#000000", 1e300, 1e300, 0},
                            {"ci", 0, 0, 1e300, "#ffffff"},
                            {"sp", "#ffffff", -1},
                            {"rs"},
                            {"fr", 0, 0, 10, 10, "#ff0000"}});
        EXPECT_EQ(at(*huge, 5, 5), 0xFFFF0000u) << step;
        EXPECT_EQ(cairo_status(ui::Painter(*huge).context()), CAIRO_STATUS_SUCCESS) << step;
    }
    // Here the scale itself is usable and isn't undone. The sizes alone are absurd, and the
    // context must end without an error.
    auto big = replay({{"scl", 1000},
                       {"tx", "Big", 0, 0, "#ffffff", "body", "left", 1e300},
                       {"sh", "#000000", 1e300, 1e300, 0},
                       {"fr", 0, 0, 1, 1, "#ff0000"}});
    EXPECT_EQ(cairo_status(ui::Painter(*big).context()), CAIRO_STATUS_SUCCESS);
    // A size of 8000 is large but finite; whatever the letter paints, the fill that follows must
    // still reach the first pixel.
    auto large = replay({{"tx", "B", -2000, 6000, "#ffffff", "body", "left", 8000}, {"fr", 0, 0, 1, 1, "#ff0000"}});
    EXPECT_EQ(cairo_status(ui::Painter(*large).context()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(at(*large, 0, 0), 0xFFFF0000u);
    // A width of 0 or less is a hairline.
    auto hair = replay({{"bp"}, {"mt", 0, 5.5}, {"lt", 40, 5.5}, {"sp", "#ffffff", -2}});
    // The line runs through the middle of row 5, so a hairline one pixel wide covers that row
    // almost fully.
    EXPECT_GT(alphaOf(at(*hair, 20, 5)), 200);
}

TEST_F(ScriptPanelCanvasTest, FailingDrawCallbacksShowTheCard) {
    show(canvas(20, "throw new Error('no pen today');"), 100);
    ui::Canvas target(100, 400);
    paint(target);
    EXPECT_NE(panel->failure.find("no pen today"), std::string::npos) << panel->failure;
    // The card with the message lies at the bottom of the panel, so a point 30 px above the lower
    // edge is looked at.
    EXPECT_NE(target.pixel(50, 400 - 30), 0u);  // the card
    paint(target);
    // A failed callback leaves an empty list in the cache. Without it, the failing script would
    // run again on every paint.
    EXPECT_EQ(draws(), 1);  // the empty list is cached

    // Shortened so that the endless loop is stopped after a fifth of a second instead of ten.
    ScriptPanel::callSeconds = 0.2;
    show(canvas(20, "while (true) {}"), 100);
    // Cleared after show, so that what is found below comes from this paint and not from an
    // earlier one.
    panel->failure.clear();
    paint(target);
    EXPECT_FALSE(panel->failure.empty());
    ScriptPanel::callSeconds = 10;

    // A list with a bad element keeps and draws the commands before it.
    eval("globalThis.fake = () => '[[\"fr\", 0, 0, 10, 10, \"#ff0000\"], 7, [\"fr\", 20, 0, 10, 10, \"#ff0000\"]]';");
    eval("globalThis.realDraw = __oxle_ui_draw; globalThis.__oxle_ui_draw = () => fake();");
    show(canvas(20), 100);
    panel->failure.clear();
    ui::Canvas bad(100, 400);
    paint(bad);
    // rfind from position 0 finds the text at the very start or not at all, so this tests for a
    // prefix.
    EXPECT_EQ(panel->failure.rfind("canvas: ", 0), 0u) << panel->failure;
    EXPECT_NE(panel->failure.find("array"), std::string::npos) << panel->failure;
    // Canvas pixel (5, 5) with the padding added. The second square would cover column 35, but it
    // comes after the bad item 7.
    EXPECT_EQ(bad.pixel(15, 15), 0xFFFF0000u);
    EXPECT_EQ(bad.pixel(35, 15), 0u);
    ASSERT_EQ(panel->drawLists.size(), 1u);
    // The shortened list is what is cached, so later paints draw the good part without meeting the
    // bad item again.
    EXPECT_EQ(panel->drawLists.begin()->second.size(), 1u);

    // Valid JSON, but not a list. The case after it is text that ends too early, and both are
    // reported with the same prefix.
    eval("globalThis.fake = () => '{\"a\": 1}';");
    show(canvas(20), 100);
    panel->failure.clear();
    paint(bad);
    EXPECT_EQ(panel->failure.rfind("canvas: ", 0), 0u) << panel->failure;
    eval("globalThis.fake = () => '[[1]';");
    show(canvas(20), 100);
    panel->failure.clear();
    paint(bad);
    EXPECT_EQ(panel->failure.rfind("canvas: ", 0), 0u) << panel->failure;
    // A callback that returns nothing counts as an empty drawing, not as a failure.
    eval("globalThis.fake = () => undefined;");
    show(canvas(20), 100);
    panel->failure.clear();
    paint(bad);
    EXPECT_EQ(panel->failure, "");
    EXPECT_TRUE(panel->drawLists.begin()->second.empty());
}

TEST_F(ScriptPanelCanvasTest, PicturesShareTheImageNodesCache) {
    media::Image picture;
    picture.width = 4;
    picture.height = 2;
    picture.pixels.assign(4 * 2 * 4, 0);
    for (std::size_t i = 0; i < 8; ++i) {
        // Four bytes a pixel: red and alpha are set, green and blue stay 0, which makes 4 x 2
        // pixels of opaque red.
        picture.pixels[i * 4] = 255;
        picture.pixels[i * 4 + 3] = 255;
    }
    std::string error;
    ASSERT_TRUE(media::writePng((dir / "pic.png").string(), picture, &error)) << error;

    show("oxle.ui.image('pic.png', {height: 20}), " + canvas(40), 60);
    const Rect r = ScriptPanel::find(panel->root, "r/1")->rect;
    // A width or height of 0 means the picture's own, taken separately: the first is 20 x 2, not
    // scaled in proportion, and the second is 4 x 2.
    panel->drawLists["r/1@40x40"] =
        json::parse(R"([["op", 0.5], ["im", "pic.png", 0, 0, 20, 0, 0.5], ["im", "pic.png", 20, 20, 0, 0, 3]])");
    ui::Canvas target(60, 200);
    paint(target);
    // The picture is drawn three times, by the image node and by two commands, but decoded once.
    EXPECT_EQ(panel->imagesDecoded, 1);
    const std::uint32_t faded = target.pixel(static_cast<int>(r.left) + 10, static_cast<int>(r.top) + 1);
    // The opacities multiply: 0.5 from the pen and 0.5 from the command leave a quarter, 64 of
    // 255. Red has the same value because it is premultiplied.
    EXPECT_NEAR(alphaOf(faded), 64, 2);
    EXPECT_NEAR(redOf(faded), 64, 2);
    EXPECT_EQ(target.pixel(static_cast<int>(r.left) + 10, static_cast<int>(r.top) + 3), 0u);  // 2 high
    // Opacity above 1 is clamped; its own size when w and h are 0.
    EXPECT_NEAR(alphaOf(target.pixel(static_cast<int>(r.left) + 21, static_cast<int>(r.top) + 21)), 128, 2);
    // The second picture covers columns 20 to 23, so column 25 lies beyond it.
    EXPECT_EQ(target.pixel(static_cast<int>(r.left) + 25, static_cast<int>(r.top) + 21), 0u);
}

}  // namespace
}  // namespace oxle::app
