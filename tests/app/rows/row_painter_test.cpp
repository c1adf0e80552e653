// The property row painter: the layout of rows of each value type, the
// keyframe navigator, the reset button, pick-whip targets with their
// components, the texts and drop fields of file and layer pickers, and the
// tooltips, painted in a headless root through the test host of rows.
#include "app/app_state_fixture.h"

#include "app/rows/row_host.h"
#include "app/rows/row_painter.h"
#include "core/model/project.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/theme.h"
#include "ui/widget_probe.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace oxle::app::test {
namespace {

using core::makeProperty;
using core::PropertyRef;
using ui::Rect;

// Ten rows of 22 px fill the 220 px height exactly, so an eleventh line falls outside the host.
// The drop field test depends on that.
constexpr int kWidth = 520;
constexpr int kHeight = 220;

// Pixels are packed with alpha in the top byte, then red, green and blue.
std::uint32_t alphaOf(std::uint32_t pixel) { return pixel >> 24; }

// The most opaque pixel in r, un-premultiplied.
std::uint32_t strongest(ui::Canvas& canvas, const Rect& r) {
    // Starting from 0 makes an empty or unpainted rectangle return 0. The right and bottom edges
    // are exclusive, and the first pixel wins among equally opaque ones.
    std::uint32_t best = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x)
            if (alphaOf(canvas.pixel(x, y)) > alphaOf(best)) best = canvas.pixel(x, y);
    // Dividing by alpha recovers the drawn colour from an antialiased edge, with a / 2 added to
    // round to nearest. A channel of 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
    const std::uint32_t a = alphaOf(best);
    // Without this return a fully transparent result would divide by zero below.
    if (a == 0) return 0;
    const auto channel = [&](int shift) { return std::min(255u, (((best >> shift) & 0xffu) * 255 + a / 2) / a); };
    return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// The colour channels within the tolerance (alpha is not compared).
bool nearRgb(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        // Both channels become signed before the subtraction, since an unsigned difference would
        // wrap to a huge value whenever b is the larger.
        const int d = static_cast<int>((a >> shift) & 0xffu) - static_cast<int>((b >> shift) & 0xffu);
        if (std::abs(d) > tolerance) return false;
    }
    return true;
}

// This is meaningful because each paint() starts on a new, transparent canvas, so any alpha above
// 0 was drawn in the latest pass.
bool anyInk(ui::Canvas& canvas, const Rect& r) { return alphaOf(strongest(canvas, r)) > 0; }

// Gives each test two solid layers and a RowHost inside a root. A test queues rows with line(),
// calls paint(), then checks the boxes in row(i), the pixels of the canvas and the state that the
// pass wrote into app.
class RowPainterTest : public AppStateTest {
protected:
    // Fonts are loaded once for the suite because labels and fields are measured with them. The
    // appearance is fixed so that painted pixels can be compared with the theme colours.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
        ui::theme::setAppearance("Dark");
    }
    void SetUp() override {
        // The base class must run first, since everything below uses its app and active
        // composition.
        AppStateTest::SetUp();
        comp = app->activeComp;
        other = app->addSolidLayer(comp, "Other", core::Color{0, 0, 1, 1}, {100, 100}, 0);
        layer = app->addSolidLayer(comp, "Solid", core::Color{1, 0, 0, 1}, {200, 100}, 0);
        // The root takes ownership of the host, so the raw pointer is kept beforehand and stays
        // usable only while the root holds this content.
        auto owned = std::make_unique<RowHost>(*app);
        host = owned.get();
        root.setContent(std::move(owned));
        root.setSize(kWidth, kHeight);
        // The host starts at the origin, so the boxes of the rows can be used directly as canvas
        // coordinates.
        host->bounds = {0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)};
    }

    core::Layer& theLayer(core::ObjectId id) { return *app->project.layer(comp, id); }
    // An id of 0 for the layer selects the fixture's "Solid" layer, and an empty effect id
    // addresses a property of the layer itself.
    PropertyRef ref(const std::string& name, core::ObjectId on = {}, core::ObjectId effect = {}) {
        return {comp, on.value ? on : layer, effect, name};
    }
    // A property of the row layer's contents; returns its reference.
    PropertyRef addContent(const std::string& match, const std::string& label, core::Value value) {
        theLayer(layer).contents.push_back(makeProperty(match, label, std::move(value)));
        return ref(match);
    }
    // Queues a row; nothing is painted until paint(). Callers that set further options do so on
    // the returned reference at once, before they add another line.
    RowHost::Line& line(const PropertyRef& r, float valueX = 200, bool nav = false) {
        RowHost::Line l;
        l.ref = r;
        l.valueX = valueX;
        l.nav = nav;
        host->lines.push_back(l);
        return host->lines.back();
    }
    void paint() {
        // A new canvas for each pass keeps ink of an earlier paint from satisfying or spoiling a
        // later check.
        canvas = std::make_unique<ui::Canvas>(kWidth, kHeight);
        root.paint(canvas->context(), 1);
    }
    // Rows are indexed in the order of the line() calls and describe the latest pass, so a box
    // needed across a repaint has to be copied first.
    const PropertyUi::Row& row(std::size_t i) { return host->painted.at(i); }

    core::ObjectId comp, layer, other;
    ui::Root root;
    // Owned by root, not by this pointer.
    RowHost* host = nullptr;
    std::unique_ptr<ui::Canvas> canvas;
};

TEST_F(RowPainterTest, LabelsElideBeforeTheValueColumnAndLeaveRoomForThePickWhip) {
    const std::string label = "A property label far wider than its narrow name column";
    const PropertyRef plain = addContent("test.plain", label, 1.0);
    const PropertyRef whipped = addContent("test.whipped", label, 1.0);
    // The expression is the one difference between the two rows, so it accounts for the pick whip
    // on the second. contents.back() is the whipped property because it was added last.
    theLayer(layer).contents.back().expression = "value";
    line(plain, 180);
    line(whipped, 180);
    paint();
    EXPECT_TRUE(row(0).whipBox.isEmpty());
    // The whip is 14 px square and ends 8 px before the value column at 180. The second row starts
    // at y = 22.
    EXPECT_EQ(row(1).whipBox, (Rect{158, 22 + 4, 172, 22 + 18}));
    // The plain label runs up to 6 before the column, the whipped one stops 26 before it.
    EXPECT_TRUE(anyInk(*canvas, {150, 2, 170, 20}));
    EXPECT_FALSE(anyInk(*canvas, {175, 2, 180, 20}));
    // The label stops at 180 - 26 = 154, so the strip from 155 to 157 is the gap before the whip
    // at 158. The next check shows that the label was painted at all.
    EXPECT_FALSE(anyInk(*canvas, {155, 24, 157, 42}));
    EXPECT_TRUE(anyInk(*canvas, {120, 24, 150, 42}));
}

TEST_F(RowPainterTest, FieldsOfSizesBoolsAndUnresolvedReferences) {
    const core::ObjectId grid = app->addEffect(comp, layer, "oxle.grid");
    line(ref("grid.size", layer, grid));
    line(ref("transform.scale"));
    const PropertyRef flag = addContent("test.flag", "Flag", true);
    line(flag);
    line(ref("no.such.property"));
    paint();

    ASSERT_EQ(row(0).fields.size(), 2u);
    EXPECT_FLOAT_EQ(row(0).fields[0].left, 200);
    EXPECT_FLOAT_EQ(row(0).fields[1].left, row(0).fields[0].right + 5);
    // The link box is 18 px square, 5 px right of the last field and centred on the row's middle
    // at y = 11.
    EXPECT_EQ(row(0).linkBox, (Rect{row(0).fields[1].right + 5, 11 - 9, row(0).fields[1].right + 23, 11 + 9}));
    EXPECT_EQ(row(1).fields.size(), 1u);
    EXPECT_TRUE(row(1).linkBox.isEmpty());

    // A bool row keeps its stopwatch box but draws nothing there.
    EXPECT_EQ(row(2).keyBox, (Rect{52, 44, 70, 66}));
    EXPECT_FALSE(anyInk(*canvas, row(2).keyBox));
    EXPECT_TRUE(anyInk(*canvas, row(1).keyBox));
    // Row 2 spans 44 to 66, so its 14 px checkbox is centred on y = 55 and starts at the value
    // column.
    EXPECT_EQ(row(2).fields, (std::vector<Rect>{{200, 55 - 7, 214, 55 + 7}}));

    // A reference that does not resolve still takes up a row with its rectangle, so the indices of
    // later rows keep matching their lines. It has no boxes and no ink.
    const PropertyUi::Row& lost = row(3);
    EXPECT_EQ(lost.ref, ref("no.such.property"));
    EXPECT_EQ(lost.rect, (Rect{0, 66, kWidth, 88}));
    EXPECT_TRUE(lost.keyBox.isEmpty());
    EXPECT_TRUE(lost.fields.empty());
    EXPECT_TRUE(lost.resetBox.isEmpty());
    EXPECT_FALSE(anyInk(*canvas, lost.rect));
}

TEST_F(RowPainterTest, ThreeDRotationReadsZRotation) {
    line(ref("transform.rotation"), 300);
    // Returns the last column with ink in the label area. The scan starts after the stopwatch box,
    // which ends at 70, and stops at 294, 6 px before the value column at 300.
    const auto labelEnd = [&] {
        paint();
        int end = 0;
        for (int x = 76; x < 294; ++x)
            if (anyInk(*canvas, {static_cast<float>(x), 2, static_cast<float>(x + 1), 20})) end = x;
        return end;
    };
    const int flat = labelEnd();
    // The flag is changed between two paints of the same line, so the label has to be chosen anew
    // in each pass.
    theLayer(layer).threeD = true;
    const int deep = labelEnd();
    ui::Canvas scratch(10, 10);
    const ui::Painter measure(scratch);
    // The label's start does not move, so the shift of its end equals the difference in text
    // width. The tolerance of 2 px absorbs glyph edges and whole-pixel scanning.
    EXPECT_NEAR(deep - flat, measure.measure("Z Rotation", ui::Font::Body) - measure.measure("Rotation", ui::Font::Body),
                2);
}

TEST_F(RowPainterTest, NavigatorDiamondShowsAKeyAtTheTime) {
    core::Property& opacity = *core::resolve(app->project, ref("transform.opacity"));
    // Keys at frames 0 and 10 leave frame 5 between them: the property is animated there but has
    // no key at that time.
    opacity.keys = {{frameToTime(0, {30, 1}), 10.0}, {frameToTime(10, {30, 1}), 90.0}};
    line(ref("transform.opacity"), 200, true);
    line(ref("transform.opacity"), 200, false);
    const ui::theme::Colors& colors = ui::theme::colors();

    app->setFrame(0);
    paint();
    const Rect nav = row(0).navBox;
    // The navigator is 54 px wide and ends 4 px before the right edge of the row.
    EXPECT_EQ(nav, (Rect{kWidth - 58, 0, kWidth - 4, 22}));
    EXPECT_EQ(canvas->pixel(static_cast<int>(nav.centerX()), static_cast<int>(nav.centerY())), colors.keyframe);
    EXPECT_TRUE(row(1).navBox.isEmpty());
    // The strip ends at 490 because the reset button of a row without a navigator starts 24 px
    // from the right edge, at 496, and its ink would fail this check.
    EXPECT_FALSE(anyInk(*canvas, {kWidth - 58, 22, kWidth - 30, 44}));

    app->setFrame(5);
    paint();
    EXPECT_EQ(canvas->pixel(static_cast<int>(nav.centerX()), static_cast<int>(nav.centerY())), colors.neutral);

    // Without keys the navigator vanishes even though the line still asks for it.
    opacity.keys.clear();
    paint();
    EXPECT_TRUE(row(0).navBox.isEmpty());
}

TEST_F(RowPainterTest, ResetButtonNeedsTwoPixelsOfRoomAndADefault) {
    const PropertyRef opacity = ref("transform.opacity");
    ui::Canvas scratch(kWidth, 40);
    ui::Painter painter(scratch);
    // This test calls PropertyUi directly instead of going through the host, so that the width of
    // each row can be chosen.
    PropertyUi ui;
    ui.beginFrame();
    const PropertyUi::Row probe = ui.paint(painter, *app, opacity, {0, 0, 400, 22}, 4, 100, false, nullptr);
    ASSERT_EQ(probe.fields.size(), 1u);
    // The right edge of the value field is measured instead of written as a number, since the
    // cases depend on the gap after it.
    const float h = probe.fields[0].right;
    struct Case {
        float right;
        bool nav;
        bool shown;
    };
    // The button starts 24 px before the right edge, or 80 with a navigator, and needs 2 px after
    // the field. A right edge of h + 25.5 puts it at h + 1.5, so it is hidden; h + 82 with a
    // navigator puts it at h + 2, so it is shown.
    const Case cases[] = {
        {h + 2 + 24, false, true},   // just 2 px of room
        {h + 1.5f + 24, false, false},
        {h + 2 + 80, true, true},
        {h + 1 + 80, true, false},
        {h + 200, false, true},
    };
    for (const Case& c : cases) {
        const PropertyUi::Row r = ui.paint(painter, *app, opacity, {0, 0, c.right, 22}, 4, 100, c.nav, nullptr);
        EXPECT_EQ(!r.resetBox.isEmpty(), c.shown) << c.right << " nav " << c.nav;
        if (c.shown) {
            EXPECT_FLOAT_EQ(r.resetBox.left, c.right - (c.nav ? 80 : 24));
        }
    }
    const PropertyRef free = addContent("test.noDefault", "No Default", 3.0);
    EXPECT_TRUE(ui.paint(painter, *app, free, {0, 0, 400, 22}, 4, 100, false, nullptr).resetBox.isEmpty());
    // The flag belongs to the PropertyUi and stays set for later paints. The same row of 400 px
    // had room for the button while available.
    ui.unavailable = true;
    EXPECT_TRUE(ui.paint(painter, *app, opacity, {0, 0, 400, 22}, 4, 100, false, nullptr).resetBox.isEmpty());
}

TEST_F(RowPainterTest, ResetButtonIsActiveOnceThePropertyLeavesItsDefault) {
    const ui::theme::Colors& colors = ui::theme::colors();
    line(ref("transform.opacity"));
    paint();
    const Rect box = row(0).resetBox;
    ASSERT_FALSE(box.isEmpty());
    // The icon is thin and antialiased, so its most opaque pixel is compared, with some tolerance,
    // instead of one at a fixed position.
    EXPECT_TRUE(nearRgb(strongest(*canvas, box), colors.textDisabled, 12)) << std::hex << strongest(*canvas, box);

    // Only a key is added and the stored value is not written, yet the button becomes active.
    core::resolve(app->project, ref("transform.opacity"))->keys = {{core::Time{}, 100.0}};
    paint();
    EXPECT_TRUE(nearRgb(strongest(*canvas, box), colors.text3, 12)) << std::hex << strongest(*canvas, box);

    // Under the pointer it gets a fill and the primary text colour.
    root.dispatch(ui::test::moveTo(box.centerX(), box.centerY()));
    paint();
    // Two pixels inside the left edge is clear of the icon, so the hover fill can be matched
    // exactly.
    EXPECT_EQ(canvas->pixel(static_cast<int>(box.left) + 2, static_cast<int>(box.centerY())), colors.controlHover);
}

TEST_F(RowPainterTest, PickWhipTargetsTheRowUnderItsPointWithTheLink) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const PropertyRef position = ref("transform.position");
    const PropertyRef source = ref("transform.opacity", other);
    line(position);
    line(ref("transform.opacity"));
    // Painting does the hit test: the test sets the source and pointer, and the pass writes
    // target, link, component, message and passStamp back into app->whip.
    app->whip.active = true;
    app->whip.source = source;
    app->whip.x = 30;
    app->whip.y = 11;
    paint();
    EXPECT_EQ(app->whip.target, position);
    EXPECT_EQ(app->whip.passStamp, static_cast<std::uint64_t>(app->paintPass));
    EXPECT_EQ(app->whip.link, "thisComp.layer(\"Solid\").transform.position[0]");
    // With the pointer left of the fields, a single value linked to a two-component property takes
    // the first component.
    EXPECT_EQ(app->whip.targetComponent, 0);
    // x = 10 lies left of the stopwatch box and the label, so the pixel holds nothing but the
    // tint.
    const std::uint32_t tint = canvas->pixel(10, 11);
    EXPECT_EQ(alphaOf(tint), 0x38u);
    // The canvas is premultiplied, so each accent channel is scaled by 0x38 / 255 before
    // comparing: a channel of 255 becomes 56, and 128 becomes 28.
    EXPECT_TRUE(nearRgb(tint, ui::theme::Color{0x38000000u} | ((((colors.accent >> 16) & 0xffu) * 0x38 / 255) << 16) |
                               ((((colors.accent >> 8) & 0xffu) * 0x38 / 255) << 8) |
                               ((colors.accent & 0xffu) * 0x38 / 255),
                     2))
        << std::hex << tint;

    // Onto the second field: the y component.
    app->whip.x = row(0).fields[1].centerX();
    paint();
    EXPECT_EQ(app->whip.targetComponent, 1);
    EXPECT_EQ(app->whip.link, "thisComp.layer(\"Solid\").transform.position[1]");

    // A link the values refuse tints the row in the error colour.
    app->whip.source = ref("transform.opacity");
    app->whip.x = 30;
    app->whip.y = 33;
    paint();
    EXPECT_EQ(app->whip.target, ref("transform.opacity"));
    EXPECT_TRUE(app->whip.link.empty());
    EXPECT_EQ(app->whip.message, "A control can't take its own value");
    EXPECT_EQ(alphaOf(canvas->pixel(10, 33)), 0x38u);
    EXPECT_EQ((canvas->pixel(10, 33) >> 16) & 0xffu, ((colors.danger >> 16) & 0xffu) * 0x38 / 255);
    // The first row was tinted in the earlier passes and must be clear once the pointer has left
    // it.
    EXPECT_EQ(alphaOf(canvas->pixel(10, 11)), 0u);
}

TEST_F(RowPainterTest, PickWhipOnTheZFieldTargetsTheZProperty) {
    theLayer(layer).threeD = true;
    const PropertyRef position = ref("transform.position");
    const PropertyRef z = ref("transform.positionZ");
    // Adds the z property only if the layer lacks it, so that the reference below resolves in
    // either case.
    if (!core::resolve(app->project, z)) theLayer(layer).transform.push_back(makeProperty("transform.positionZ", "Z", 0.0));
    line(position).z = z;
    app->whip.active = true;
    app->whip.source = ref("transform.opacity", other);
    app->whip.x = 30;
    app->whip.y = 11;
    paint();
    ASSERT_FALSE(row(0).zBox.isEmpty());
    EXPECT_EQ(row(0).zRef, z);
    EXPECT_FLOAT_EQ(row(0).zBox.left, row(0).fields[1].right + 5);

    // The gap between the y and z fields is 5 px. A point 2 px before the z field lies in that gap
    // and already counts as z.
    app->whip.x = row(0).zBox.left - 2;
    paint();
    EXPECT_EQ(app->whip.target, z);
    // Z is a separate property with a single value, so there is no component to index and the link
    // names zPosition instead of [2].
    EXPECT_EQ(app->whip.targetComponent, -1);
    EXPECT_EQ(app->whip.link, "thisComp.layer(\"Solid\").transform.zPosition");

    app->whip.x = row(0).fields[1].left;
    paint();
    EXPECT_EQ(app->whip.target, position);
    EXPECT_EQ(app->whip.targetComponent, 1);
}

TEST_F(RowPainterTest, FieldTextsOfPresetsFilesAndPickers) {
    theLayer(other).name = "Title";
    // New layers go on top, so this one pushes "Title" down to index 2. The picker counts from 1
    // and shows it as 3.
    app->addSolidLayer(comp, "Third", core::Color{}, {10, 10}, 0);
    ASSERT_EQ(app->project.layerIndex(comp, other), 2);
    struct Case {
        const char* id;
        core::Value value;
        std::string text;
    };
    const auto id = static_cast<std::int64_t>(other.value);
    // A preset keeps the part of its file name before the first underscore and drops the
    // extension, for both kinds of slash. An HDRI loses just the extension, and a model keeps its
    // whole file name. Layer pickers show "None" for 0 or an unknown id, except that 0 means the
    // composition's audio for audio.layer.
    const Case cases[] = {
        {"material.preset", std::string(), "None"},
        {"material.preset", std::string("/looks/warm_glow_v2.cube"), "warm"},
        {"material.preset", std::string("C:\\looks\\cool.cube"), "cool"},
        {"light.hdri", std::string(), "Choose\xE2\x80\xA6"},
        {"light.hdri", std::string("/env/Studio 2.exr"), "Studio 2"},
        {"model.file", std::string(), "Choose\xE2\x80\xA6"},
        {"model.file", std::string("/models/ship_v1.glb"), "ship_v1.glb"},
        {"particles.layer", id, "3. Title"},
        {"particles.layer", std::int64_t{0}, "None"},
        {"particles.layer", std::int64_t{999}, "None"},
        {"audio.layer", id, "3. Title"},
        {"audio.layer", std::int64_t{0}, "Comp Audio"},
    };
    for (const Case& c : cases) {
        // The property is built here and not added to the layer; the text comes from the value
        // passed in.
        const core::Property property = makeProperty(c.id, "Field", c.value);
        EXPECT_EQ(fieldText(*app, ref(c.id), property, c.value), c.text) << c.id;
    }
}

TEST_F(RowPainterTest, DropFieldsCarryThePassWhenVisibleAndAvailable) {
    const PropertyRef preset = addContent("material.preset", "Preset", std::string());
    const PropertyRef hdri = addContent("light.hdri", "HDRI", std::string("a.exr"));
    const PropertyRef model = addContent("model.file", "Model", std::string());
    line(preset);
    // Marks this line alone, so the same property in row 3 still yields a drop field.
    line(hdri).unavailable = true;
    line(model);
    line(hdri);
    for (int i = 0; i < 6; ++i) line(ref("transform.opacity"));
    line(preset);  // row 10, below the host's 220 px
    paint();
    // Two of the eleven rows qualify: the first preset and the available HDRI. The model row adds
    // none, although it is visible and available.
    ASSERT_EQ(app->dropFields.size(), 2u);
    EXPECT_EQ(app->dropFields[0].ref, preset);
    EXPECT_EQ(app->dropFields[0].pass, app->paintPass);
    EXPECT_FLOAT_EQ(app->dropFields[0].left, row(0).fields[0].left);
    EXPECT_FLOAT_EQ(app->dropFields[0].bottom, row(0).fields[0].bottom);
    EXPECT_EQ(app->dropFields[1].ref, hdri);
    EXPECT_FLOAT_EQ(app->dropFields[1].top, row(3).fields[0].top);
    // The next pass starts the list afresh.
    const std::int64_t pass = app->paintPass;
    paint();
    EXPECT_EQ(app->paintPass, pass + 1);
    EXPECT_EQ(app->dropFields.size(), 2u);
    EXPECT_EQ(app->dropFields[0].pass, pass + 1);
}

TEST_F(RowPainterTest, UnavailableRowsAreVeiledWithoutWhipOrReset) {
    // The expression, the key and the requested navigator would otherwise bring up the whip, reset
    // button and navigator, so their absence below comes from the unavailable flag.
    theLayer(layer).transform.front().expression = "value";
    const PropertyRef first = ref(theLayer(layer).transform.front().match);
    core::resolve(app->project, first)->keys = {{core::Time{}, core::resolve(app->project, first)->value}};
    line(first, 200, true).unavailable = true;
    paint();
    EXPECT_TRUE(row(0).whipBox.isEmpty());
    EXPECT_TRUE(row(0).resetBox.isEmpty());
    EXPECT_TRUE(row(0).navBox.isEmpty());
    EXPECT_FALSE(row(0).fields.empty());
    // This point is inside the area where the navigator would be, so with that gone the pixel
    // shows the veil alone.
    const std::uint32_t veil = canvas->pixel(kWidth - 10, 11);
    EXPECT_EQ(alphaOf(veil), 0xb0u);
}

TEST(TipBox, OpensBelowAboveAndInsideTheSides) {
    const Rect clip{0, 0, 400, 300};
    struct Case {
        Rect area;
        float mouseX;
        Rect box;
    };
    // The tip is 26 px high and 8 px away from its area. In the second case, below would end at
    // 272 + 8 + 26 = 306, past 300, so it goes above at 250 - 8 - 26 = 216. In the last, centring
    // gives 395 - 50 = 345, which is limited to 400 - 8 - 100 = 292.
    const Case cases[] = {
        {{100, 50, 160, 72}, 130, {80, 80, 180, 106}},     // below, centred on the pointer
        {{100, 250, 160, 272}, 130, {80, 216, 180, 242}},  // near the bottom: above
        {{0, 50, 40, 72}, 10, {8, 80, 108, 106}},          // 8 inside the left side
        {{360, 50, 400, 72}, 395, {292, 80, 392, 106}},    // 8 inside the right side
    };
    for (const Case& c : cases)
        EXPECT_EQ(tipBox(c.area, 100, {c.mouseX, c.area.centerY()}, clip), c.box) << c.area.left << "," << c.area.top;
    // A clip narrower than the tip keeps it at the left side.
    EXPECT_FLOAT_EQ(tipBox({0, 0, 10, 10}, 100, {5, 5}, {0, 0, 50, 300}).left, 8);
}

TEST_F(RowPainterTest, TooltipsOpenUnderThePointerButNotDuringAGesture) {
    // No rows are queued, so any ink comes from the tip. Its area ends at 62, which puts the tip
    // at 70 to 96, around the sampled strip.
    host->hostTips.push_back({{100, 40, 200, 62}, "Reset to default"});
    root.dispatch(ui::test::moveTo(150, 50));
    paint();
    EXPECT_TRUE(anyInk(*canvas, {140, 80, 160, 90}));
    EXPECT_FALSE(anyInk(*canvas, {140, 10, 160, 20}));

    host->rows.whipping = true;
    paint();
    EXPECT_FALSE(anyInk(*canvas, {140, 80, 160, 90}));
    // Cleared first so that the drag alone has to suppress the tip in the next pass.
    host->rows.whipping = false;
    host->rows.drag.active = true;
    paint();
    EXPECT_FALSE(anyInk(*canvas, {140, 80, 160, 90}));
}

TEST(RowKeys, PathExpressionAndTextKeys) {
    const PropertyRef r{core::ObjectId{1}, core::ObjectId{22}, core::ObjectId{333}, "text.source"};
    EXPECT_EQ(PropertyUi::pathKey(r), "1:22:333:text.source");
    EXPECT_EQ(PropertyUi::exprKey(r), "1:22:333:text.source");
    PropertyUi ui;
    ui.focusText(r);
    // The key for text focus leaves out the effect id, unlike the path and expression keys, so the
    // two forms cannot be used for each other.
    EXPECT_EQ(ui.pendingTextFocus, "1:22:text.source");
    // Before any pointer event the position is far outside every row, so nothing counts as
    // hovered.
    EXPECT_EQ(ui.mouse.x, -1e9f);
}

TEST(RowModifierHeads, FindsTheHeaderAndItsControls) {
    PropertyUi ui;
    PropertyUi::ModRow mod;
    mod.ref = {core::ObjectId{1}, core::ObjectId{2}, {}, "transform.position"};
    mod.index = 3;
    mod.headerBox = {0, 0, 300, 22};
    mod.chevronBox = {4, 0, 20, 22};
    mod.enableBox = {24, 4, 38, 18};
    mod.removeBox = {280, 0, 300, 22};
    ui.modRows.push_back(mod);
    PropertyRef ref;
    std::size_t index = 0;
    // Starts as true so that the false expected after the first call proves the function wrote it.
    bool onControl = true;
    EXPECT_TRUE(ui.modifierHeadAt({100, 10}, ref, index, onControl));
    EXPECT_EQ(ref, mod.ref);
    EXPECT_EQ(index, 3u);
    EXPECT_FALSE(onControl);
    // x = 21 is past the chevron, which ends at 20, and before the checkbox at 24. It hits only
    // because the checkbox accepts points from 20 on.
    EXPECT_TRUE(ui.modifierHeadAt({21, 10}, ref, index, onControl));  // the checkbox grown by 4
    EXPECT_TRUE(onControl);
    EXPECT_TRUE(ui.modifierHeadAt({299, 0}, ref, index, onControl));
    EXPECT_TRUE(onControl);
    // A value no header uses, to show that a miss leaves the output untouched. x = 300 misses
    // because the right edge is exclusive.
    index = 9;
    EXPECT_FALSE(ui.modifierHeadAt({300, 10}, ref, index, onControl));
    EXPECT_EQ(index, 9u);
}

TEST_F(RowPainterTest, EditorsNeitherPaintedNorFocusedGoAtTheEndOfThePass) {
    PropertyUi& ui = host->rows;
    // The host owns both widgets; the text box entries refer to them by plain pointer.
    auto* kept = host->add<ui::Widget>();
    auto* dropped = host->add<ui::Widget>();
    ui.textBoxes["a"] = {kept, ref("text.source"), false, false, ""};
    ui.textBoxes["b"] = {dropped, ref("text.source", other), true, false, "old"};
    app->beginTransaction("Change Text");
    ASSERT_EQ(app->depth, 1);
    // Hides the editors at the start of the pass, so one whose row is not painted does not stay on
    // screen.
    ui.beginFrame();
    EXPECT_FALSE(kept->visible);
    // Set by hand in place of a row painting its editor during the pass.
    ui.textBoxes["a"].painted = true;
    ui.endFrame(*app);
    EXPECT_EQ(ui.textBoxes.count("a"), 1u);
    EXPECT_EQ(ui.textBoxes.count("b"), 0u);
    // The dropped widget leaves the host together with its entry, so the pointer to it must not be
    // used after endFrame.
    EXPECT_EQ(host->children().size(), 1u);
    EXPECT_EQ(host->children().front().get(), kept);
    EXPECT_EQ(app->depth, 0);  // the dropped editor's undo step is closed
}

}  // namespace
}  // namespace oxle::app::test
