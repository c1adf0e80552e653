// The editors that take more than one row and their gestures: the gradient
// editor (stops, strip presses, tearing a stop off, scrubbing, the stop
// colour and the Colorama presets), range rows, retime and modifier curves
// with their snapping, and the modifier rows; each gesture checked as one
// named undo step. Painted in a headless root with the build's fonts.
#include "app/app_state_fixture.h"

#include "app/rows/row_painter.h"
#include "core/model/gradient.h"
#include "core/model/modifier_settings.h"
#include "core/model/project.h"
#include "platform/event.h"
#include "ui/canvas.h"
#include "ui/color_picker.h"
#include "ui/fonts.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/theme.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace oxle::app::test {
namespace {

using core::PropertyRef;
using ui::Rect;

constexpr int kGraphEditorsWidth = 520;
constexpr int kGraphEditorsHeight = 400;

// Keeps the rows of the latest pass in painted, because mouseDown is given them along with the
// press. The list is emptied at the start of each pass; a body that wants its rows in it pushes
// them itself, while gradients and curves are hit through the lists in PropertyUi.
class GraphHost : public ui::Widget {
public:
    explicit GraphHost(AppState& s) : state(s) { rows.host = this; }
    void paint(ui::Painter& painter) override {
        ++state.paintPass;
        painted.clear();
        rows.beginFrame();
        if (body) body(painter);
        rows.endFrame(state);
        paintChildren(painter);
    }
    AppState& state;
    PropertyUi rows;
    std::vector<PropertyUi::Row> painted;
    std::function<void(ui::Painter&)> body;
};

ui::MouseEvent at(float x, float y, std::uint32_t mods = 0) {
    ui::MouseEvent e;
    e.x = x;
    e.y = y;
    e.button = 1;
    e.mods = mods;
    return e;
}

// Gesture tests run the same way: paint so that the hit lists are filled, take a rectangle out of
// them, press and move around it, then look at the value and the last undo step. Hits belong to
// the latest pass, so a changed value is painted again before its new rectangles are used.
class RowGraphEditorsTest : public AppStateTest {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
        ui::theme::setAppearance("Dark");
    }
    void SetUp() override {
        AppStateTest::SetUp();
        comp = app->activeComp;
        layer = app->addSolidLayer(comp, "Solid", core::Color{1, 0, 0, 1}, {200, 100}, 0);
        auto owned = std::make_unique<GraphHost>(*app);
        host = owned.get();
        root.setContent(std::move(owned));
        root.setSize(kGraphEditorsWidth, kGraphEditorsHeight);
        host->bounds = {0, 0, static_cast<float>(kGraphEditorsWidth), static_cast<float>(kGraphEditorsHeight)};
    }
    PropertyUi& ui() { return host->rows; }
    // Paints a pass; returns the pixels of the region (premultiplied ARGB, row by row).
    std::vector<std::uint32_t> paint(std::function<void(ui::Painter&)> body, Rect region = {}) {
        host->body = std::move(body);
        ui::Canvas canvas(kGraphEditorsWidth, kGraphEditorsHeight);
        root.paint(canvas.context(), 1);
        std::vector<std::uint32_t> out;
        for (int y = static_cast<int>(region.top); y < static_cast<int>(region.bottom); ++y)
            for (int x = static_cast<int>(region.left); x < static_cast<int>(region.right); ++x)
                out.push_back(canvas.pixel(x, y));
        return out;
    }
    PropertyRef effectRef(const char* effect, const char* name) {
        // Adds a new effect every time, so two calls give two independent properties that a test
        // can hold side by side.
        const core::ObjectId id = app->addEffect(comp, layer, effect);
        return {comp, layer, id, name};
    }
    std::string text(const PropertyRef& ref) {
        const core::Value v = core::resolve(app->project, ref)->valueAt(app->time());
        return std::get<std::string>(v);
    }
    std::vector<core::GradientStop> stops(const PropertyRef& ref) { return core::parseGradient(text(ref)); }
    double number(const PropertyRef& ref) {
        return std::get<double>(core::resolve(app->project, ref)->valueAt(app->time()));
    }
    // Presses, moves through the points and releases; the press must be taken.
    void gesture(ui::MouseEvent press, const std::vector<ui::MouseEvent>& moves) {
        // An ASSERT leaves just this helper, so after a refused press the moves are skipped but
        // the calling test goes on.
        ASSERT_TRUE(ui().mouseDown(*app, host->painted, press));
        for (const ui::MouseEvent& m : moves) ui().mouseMove(*app, m);
        ui().mouseUp(*app);
    }
    bool undoOnce() { return static_cast<core::Document&>(*app).undo(); }
    // Without steps it gives an empty string, so a missing step fails the comparison instead of
    // reading back() of an empty list.
    std::string lastStep() const { return app->undoSteps.empty() ? std::string() : app->undoSteps.back().name; }
    // The gradient with the given stops, painted in a row 520 wide.
    PropertyRef gradient(const std::string& stopsText, float right = 520) {
        const PropertyRef ref = effectRef("oxle.colorama", "colorama.palette");
        app->setValue(ref, core::Value{stopsText}, app->time());
        // The steps from adding the effect and setting its value are cleared, so a test can expect
        // exactly one step from its gesture. The paint that follows fills gradientHits.
        app->undoSteps.clear();
        paintGradient(ref, right);
        return ref;
    }
    void paintGradient(const PropertyRef& ref, float right = 520) {
        paint([this, ref, right](ui::Painter& p) { ui().paintGradient(p, *app, ref, {0, 10, right, 32}, 20); });
    }

    core::ObjectId comp, layer;
    ui::Root root;
    GraphHost* host = nullptr;
};

// A stop is written as position, red, green, blue, alpha, and stops are parted by semicolons:
// black to white here; red, green and blue below.
constexpr const char* kTwo = "0 0 0 0 1;1 1 1 1 1";
constexpr const char* kThree = "0 1 0 0 1;0.5 0 1 0 1;1 0 0 1 1";

// Two stops are the least the editor leaves, so the remove cross appears with the third. The strip
// follows the row's width within its limits: a right edge of 60 gives 80, one of 2000 gives 240,
// and at 60 the presets button is dropped as well.
TEST_F(RowGraphEditorsTest, GradientEditorLaysOutStopsRemoveCrossAndStrip) {
    const PropertyRef two = gradient(kTwo);
    ASSERT_EQ(ui().gradientHits.size(), 1u);
    EXPECT_TRUE(ui().gradientHits[0].remove.isEmpty());
    EXPECT_EQ(ui().gradientHits[0].stops.size(), 2u);
    EXPECT_FALSE(ui().gradientHits[0].presets.isEmpty());

    const PropertyRef three = gradient(kThree);
    EXPECT_FALSE(ui().gradientHits[0].remove.isEmpty());

    // A stale selection is pulled back to the last stop.
    ui().selectedStops[PropertyUi::exprKey(three)] = 9;
    paintGradient(three);
    EXPECT_EQ(ui().selectedStops[PropertyUi::exprKey(three)], 2);

    // The strip keeps between 80 and 240 px; F = 26.
    paintGradient(two, 60);
    EXPECT_FLOAT_EQ(ui().gradientHits[0].strip.width(), 80);
    paintGradient(two, 2000);
    EXPECT_FLOAT_EQ(ui().gradientHits[0].strip.width(), 240);
    // Without room the presets button is left out too.
    EXPECT_FALSE(ui().gradientHits[0].presets.isEmpty());
    paintGradient(two, 60);
    EXPECT_TRUE(ui().gradientHits[0].presets.isEmpty());
}

// writeGradient orders the stops by position, so the selection has to follow the stop and not its
// index: from 0, 0.5, 1 the first goes to 0.75 and ends up at index 1. With -1 there is no stop to
// follow, and the old index 2 becomes 1, the last of two stops.
TEST_F(RowGraphEditorsTest, WriteGradientKeepsTheMovedStopSelected) {
    const PropertyRef ref = gradient(kThree);
    std::vector<core::GradientStop> moved = stops(ref);
    moved[0].pos = 0.75;  // passes its neighbour at 0.5
    ui().writeGradient(*app, ref, moved, 0);
    EXPECT_EQ(ui().selectedStops[PropertyUi::exprKey(ref)], 1);
    EXPECT_DOUBLE_EQ(stops(ref)[1].pos, 0.75);
    // Without a stop to keep, the old selection is clamped to what is left.
    ui().selectedStops[PropertyUi::exprKey(ref)] = 2;
    ui().writeGradient(*app, ref, {stops(ref)[0], stops(ref)[1]}, -1);
    EXPECT_EQ(ui().selectedStops[PropertyUi::exprKey(ref)], 1);
}

// A press on the bare strip adds a stop and the same gesture goes on dragging it. At a quarter of
// a black to white strip the new stop takes grey 0.25 and keeps it when dragged on to 0.5; one
// undo takes back both the adding and the move.
TEST_F(RowGraphEditorsTest, StripPressAddsTheShownColourAndDragsItInOneStep) {
    const PropertyRef ref = gradient(kTwo);
    const Rect strip = ui().gradientHits[0].strip;
    const float x = strip.left + strip.width() * 0.25f;
    gesture(at(x, strip.centerY()), {at(x + strip.width() * 0.25f, strip.centerY())});
    EXPECT_EQ(lastStep(), "Add Gradient Stop");
    ASSERT_EQ(app->undoSteps.size(), 1u);
    const std::vector<core::GradientStop> now = stops(ref);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_NEAR(now[1].pos, 0.5, 0.01);
    EXPECT_NEAR(now[1].color.r, 0.25, 0.02);  // the grey shown where it was pressed
    EXPECT_EQ(ui().selectedStops[PropertyUi::exprKey(ref)], 1);
    ASSERT_TRUE(undoOnce());
    EXPECT_EQ(stops(ref).size(), 2u);
}

// A gradient with 32 stops is full. mouseDown still returns true for the press, but no stop is
// added and no empty step is left in the history.
TEST_F(RowGraphEditorsTest, StripPressWith32StopsDoesNothing) {
    std::string many;
    for (int i = 0; i < 32; ++i) many += (i ? ";" : "") + std::to_string(i / 31.0) + " 1 1 1 1";
    const PropertyRef ref = gradient(many);
    ASSERT_EQ(stops(ref).size(), 32u);
    const Rect strip = ui().gradientHits[0].strip;
    EXPECT_TRUE(ui().mouseDown(*app, host->painted, at(strip.left + 3.3f, strip.centerY())));
    ui().mouseUp(*app);
    EXPECT_EQ(stops(ref).size(), 32u);
    EXPECT_TRUE(app->undoSteps.empty());
}

// The distance is measured from the middle of the strip: at 45 px the stop is out, back at 40 it
// is in again, so nothing is final until the release. The step is named as a move even though the
// stop was gone for a while. With only two stops even 100 px removes none.
TEST_F(RowGraphEditorsTest, StopDraggedFarOffTheStripIsRemovedAndComesBack) {
    const PropertyRef ref = gradient(kThree);
    const Rect handle = ui().gradientHits[0].stops[1];
    const float y = ui().gradientHits[0].strip.centerY();
    ASSERT_TRUE(ui().mouseDown(*app, host->painted, at(handle.centerX(), handle.centerY())));
    ui().mouseMove(*app, at(handle.centerX(), y + 45));
    EXPECT_EQ(stops(ref).size(), 2u);
    ui().mouseMove(*app, at(handle.centerX(), y + 40));
    EXPECT_EQ(stops(ref).size(), 3u);
    ui().mouseUp(*app);
    EXPECT_EQ(lastStep(), "Move Gradient Stop");

    // With two stops the drag never removes one, nor does the cross.
    const PropertyRef two = gradient(kTwo);
    const Rect first = ui().gradientHits[0].stops[0];
    gesture(at(first.centerX(), first.centerY()), {at(first.centerX(), y + 100)});
    EXPECT_EQ(stops(two).size(), 2u);
}

// A pixel is worth 0.002: 10 px take 0.5 to 0.52. Shift makes it ten times as much, 0.7, and
// Command a tenth, 0.502. The result is held within 0 and 1, so Shift with 100 px ends at 1 rather
// than 2.5, and -400 px at 0 rather than -0.3.
TEST_F(RowGraphEditorsTest, ScrubbingThePositionStepsByTheModifierKeys) {
    struct Case {
        std::uint32_t mods;
        float dx;
        double expected;
    };
    const Case cases[] = {
        {0, 10, 0.52}, {platform::kModShift, 10, 0.7}, {platform::kModCommand, 10, 0.502}, {platform::kModShift, 100, 1},
        {0, -400, 0},
    };
    for (const Case& c : cases) {
        const PropertyRef ref = gradient(kThree);
        ui().selectedStops[PropertyUi::exprKey(ref)] = 1;
        paintGradient(ref);
        const Rect field = ui().gradientHits[0].position;
        // The keys are set on the move and not on the press, so it is the state during the drag
        // that counts.
        gesture(at(field.centerX(), field.centerY()), {at(field.centerX() + c.dx, field.centerY(), c.mods)});
        // Looked up through the selection, because a stop dragged to 0 or 1 meets another stop
        // there and may change its index.
        EXPECT_NEAR(stops(ref)[ui().selectedStops[PropertyUi::exprKey(ref)]].pos, c.expected, 1e-9) << c.dx;
        EXPECT_EQ(lastStep(), "Move Gradient Stop");
    }
}

// The picker opens on the press. Closing it without a choice must leave depth at 0 and no step, or
// every look at a colour would fill the history.
TEST_F(RowGraphEditorsTest, StopColourPickerClosedUnchangedLeavesNoStep) {
    const PropertyRef ref = gradient(kThree);
    const Rect swatch = ui().gradientHits[0].swatch;
    ASSERT_TRUE(ui().mouseDown(*app, host->painted, at(swatch.centerX(), swatch.centerY())));
    ASSERT_EQ(root.popups().size(), 1u);
    root.closePopup(root.popups().back().widget.get());
    paint({});
    EXPECT_EQ(app->depth, 0);
    EXPECT_TRUE(app->undoSteps.empty());
    EXPECT_EQ(text(ref), core::formatGradient(core::parseGradient(kThree)));
}

// Which preset is ticked follows from the gradient itself: black to white counts as "Ramp Grey"
// though it was never chosen from the menu.
TEST_F(RowGraphEditorsTest, ColoramaFireIsOneStepAndShowsChecked) {
    const PropertyRef ref = gradient(kTwo);
    const Rect presets = ui().gradientHits[0].presets;
    const auto openMenu = [&]() -> ui::Menu& {
        // EXPECT and not ASSERT, since a lambda that returns a value can't use ASSERT. The menu
        // belongs to the root's popup, so the reference must not be used after closePopup.
        EXPECT_TRUE(ui().mouseDown(*app, host->painted, at(presets.centerX(), presets.centerY())));
        return *static_cast<ui::Menu*>(root.popups().back().widget.get());
    };
    ui::Menu& menu = openMenu();
    ASSERT_EQ(menu.items.size(), 11u);
    EXPECT_EQ(menu.items[0].label, "Hue Cycle");
    EXPECT_EQ(menu.items[10].label, "Caribbean");
    EXPECT_TRUE(menu.items[2].checked);  // "Ramp Grey" is the gradient shown
    menu.items[1].action();
    EXPECT_EQ(lastStep(), "Colorama Preset");
    EXPECT_EQ(app->undoSteps.size(), 1u);
    root.closePopup(&menu);
    paintGradient(ref);
    ui::Menu& again = openMenu();
    EXPECT_EQ(again.items[1].label, "Fire");
    EXPECT_TRUE(again.items[1].checked);
    EXPECT_FALSE(again.items[2].checked);
}

// The press takes the nearer knob and moves it at once: 0.5123 is 0.0877 from 0.6 and 0.3123 from
// 0.2, so the high one goes there, rounded to 0.512. Each knob stops at the other's value, so low
// never gets above high.
TEST_F(RowGraphEditorsTest, RangeKnobsSnapToThousandthsAndNeverCross) {
    const PropertyRef low = effectRef("oxle.tracer", "tracer.threshMin");
    // Both ends have to sit on the same effect, so the reference is copied and only the name
    // changed; a second effectRef would add another effect.
    PropertyRef high = low;
    high.name = "tracer.threshMax";
    app->setValue(low, core::Value{0.2}, app->time());
    app->setValue(high, core::Value{0.6}, app->time());
    app->undoSteps.clear();
    const auto paintRange = [&] {
        paint([&](ui::Painter& p) {
            host->painted.push_back(ui().paintRange(p, *app, low, high, nullptr, {0, 10, 520, 32}, 20, 200, false));
        });
    };
    paintRange();
    ASSERT_EQ(ui().rangeHits.size(), 1u);
    const Rect track = ui().rangeHits[0].box;
    const auto xOf = [&](double v) { return track.left + track.width() * static_cast<float>(v); };

    // A press near the high knob moves it at once; it stops at the low value.
    ASSERT_TRUE(ui().mouseDown(*app, host->painted, at(xOf(0.5123), track.centerY())));
    EXPECT_NEAR(number(high), 0.512, 1e-12);
    EXPECT_NEAR(number(high) * 1000, std::round(number(high) * 1000), 1e-9);
    ui().mouseMove(*app, at(xOf(0.05), track.centerY()));
    EXPECT_DOUBLE_EQ(number(high), 0.2);
    ui().mouseUp(*app);
    EXPECT_EQ(lastStep(), "Change Threshold");
    EXPECT_EQ(app->undoSteps.size(), 1u);

    // The low knob stops at the high value.
    app->setValue(high, core::Value{0.6}, app->time());
    paintRange();
    gesture(at(xOf(0.1), track.centerY()), {at(xOf(0.9), track.centerY())});
    EXPECT_DOUBLE_EQ(number(low), 0.6);
}

TEST_F(RowGraphEditorsTest, QuarterSnappingWithinSevenPixels) {
    struct Case {
        double a;
        float extent;
        double expected;
    };
    const Case cases[] = {
        {0.1, 92, 0.1}, {0.07, 92, 0}, {0.3, 92, 0.25}, {0.3, 200, 0.3}, {0.52, 92, 0.5}, {0.96, 92, 1}, {0.62, 92, 0.62},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(snapToQuarters(c.a, c.extent), c.expected) << c.a;
}

TEST_F(RowGraphEditorsTest, RetimeHandlesPressDragAndSnap) {
    // Retiming needs a video footage layer.
    core::FootageData movie;
    movie.video = true;
    movie.rate = core::FrameRate{24, 1};
    movie.duration = core::Time{10 * core::kTicksPerSecond};
    // Takes the project's next id and moves the counter on, so that nothing added later through
    // the counter gets the same id.
    const core::ObjectId source{app->project.nextId++};
    app->project.items.push_back(core::Item{source, "Movie", core::ObjectId{}, movie});
    core::Layer& l = *app->project.layer(comp, layer);
    l.kind = core::LayerKind::Footage;
    l.source = source;
    l.sourceOut = l.out - l.in;
    l.retimeCurve = {{{0.5, 0.5}, {0.5, 0.5}}};  // both handles on one spot: a tie
    const PropertyRef ref{comp, layer, {}, ""};
    paint([&](ui::Painter& p) { ui().paintRetimeCurve(p, *app, ref, 20, 20); });
    ASSERT_EQ(ui().retimeGraphs.size(), 1u);
    const Rect box = ui().retimeGraphs[0].box;
    EXPECT_TRUE(ui().mouseDown(*app, host->painted, at(box.left - 5, box.top - 5)));  // far from both
    EXPECT_FALSE(ui().retimeDragOn);
    // Shift snaps each axis by itself. On a graph 92 px wide and high, 0.27 is 1.84 px from a
    // quarter and becomes 0.25, while 0.9 is 9.2 px from 1 and stays. Values count up from the
    // bottom edge, hence the subtraction from box.bottom. The press is equally far from both
    // handles.
    gesture(at(box.centerX() + 2, box.centerY()), {at(box.left + box.width() * 0.27f, box.bottom - box.height() * 0.9f,
                                                      platform::kModShift)});
    EXPECT_EQ(lastStep(), "Retime Curve");
    const core::Layer& after = *app->project.layer(comp, layer);
    EXPECT_DOUBLE_EQ(after.retimeCurve[0].x, 0.25);  // handle 1 took the tie
    EXPECT_NEAR(after.retimeCurve[0].y, 0.9, 1e-5);
    EXPECT_DOUBLE_EQ(after.retimeCurve[1].x, 0.5);
    ASSERT_TRUE(undoOnce());
    // The layer is fetched again after the undo and not read through after, as undo may have put
    // another object in its place.
    EXPECT_DOUBLE_EQ(app->project.layer(comp, layer)->retimeCurve[0].x, 0.5);
}

// The dot is found by comparing pictures of the graph alone. An empty span gives the picture
// without a dot; frame 10 in the layer's first span must differ from it, and frame 10 past a span
// of a tenth of a second must match it pixel for pixel.
TEST_F(RowGraphEditorsTest, RetimeDotOnlyWithinTheLayersSpan) {
    const PropertyRef ref{comp, layer, {}, ""};
    const Rect graph{20, 30, 112, 122};
    const auto shot = [&] { return paint([&](ui::Painter& p) { ui().paintRetimeCurve(p, *app, ref, 20, 20); }, graph); };
    core::Layer& l = *app->project.layer(comp, layer);
    app->setFrame(10);
    const std::vector<std::uint32_t> inside = shot();
    l.out = l.in;  // an empty span: no dot
    const std::vector<std::uint32_t> empty = shot();
    EXPECT_NE(inside, empty);
    l.out = l.in + core::Time{core::kTicksPerSecond / 10};
    EXPECT_EQ(shot(), empty);  // the current time lies past the span
}

// Setting rows carry the modifier's index in their name, as in #1/, and come in the order of the
// modifiers. A disabled one keeps its header in modRows but adds no setting rows, and a collapsed
// one adds none either, so the first painted row tells which modifier is the first one open.
TEST_F(RowGraphEditorsTest, ModifierHeadersOneFrameEntriesAndAnimCurves) {
    const PropertyRef opacity{comp, layer, {}, "transform.opacity"};
    ASSERT_TRUE(app->addModifier(opacity, "shake"));
    ASSERT_TRUE(app->addModifier(opacity, "oneFrame"));
    ASSERT_TRUE(app->addModifier(opacity, "animCurves"));
    ASSERT_TRUE(app->setModifierEnabled(opacity, 0, false));
    app->undoSteps.clear();
    const auto paintMods = [&] {
        paint([&](ui::Painter& p) {
            ui().paintModifiers(p, *app, opacity, {0, 10, 520, 32}, 10, 200, false, host->painted, nullptr);
        });
    };
    paintMods();
    ASSERT_EQ(ui().modRows.size(), 3u);
    // The disabled shake shows no settings; the first setting row is One Frame's.
    ASSERT_FALSE(host->painted.empty());
    EXPECT_NE(host->painted[0].ref.name.find("#1/"), std::string::npos);
    // One entry: no cross, only "Add Frame".
    ASSERT_EQ(ui().oneFrameHits.size(), 1u);
    EXPECT_EQ(ui().oneFrameHits[0].entry, 0);
    ASSERT_EQ(ui().curveHits.size(), 1u);

    const Rect add = ui().oneFrameHits[0].box;
    ASSERT_TRUE(ui().mouseDown(*app, host->painted, at(add.centerX(), add.centerY())));
    EXPECT_EQ(lastStep(), "Add Frame");
    paintMods();
    ASSERT_EQ(ui().oneFrameHits.size(), 3u);  // two crosses and the button
    const Rect cross = ui().oneFrameHits[1].box;
    ASSERT_TRUE(ui().mouseDown(*app, host->painted, at(cross.centerX(), cross.centerY())));
    EXPECT_EQ(lastStep(), "Remove Frame");

    // An Anim Curves handle drag is one step.
    paintMods();
    const Rect square = ui().curveHits[0].box;
    // The points are fractions of the square counted from its lower left corner: from a third
    // across and a third up to 0.1 across and 0.8 up.
    gesture(at(square.left + square.width() / 3, square.bottom - square.height() / 3),
            {at(square.left + square.width() * 0.1f, square.bottom - square.height() * 0.8f)});
    EXPECT_EQ(lastStep(), "Anim Curve");

    // Collapsing hides the settings.
    const Rect chevron = ui().modRows[1].chevronBox;
    ASSERT_TRUE(ui().mouseDown(*app, host->painted, at(chevron.centerX(), chevron.centerY())));
    EXPECT_TRUE(app->collapsedModifiers.count(PropertyUi::modifierKey(opacity, 1)));
    host->painted.clear();
    paintMods();
    for (const PropertyUi::Row& row : host->painted) EXPECT_EQ(row.ref.name.find("#1/"), std::string::npos);

    // Enabling the shake brings its settings back, one step.
    const Rect enable = ui().modRows[0].enableBox;
    ASSERT_TRUE(ui().mouseDown(*app, host->painted, at(enable.centerX(), enable.centerY())));
    EXPECT_EQ(lastStep(), "Enable Modifier");
    host->painted.clear();
    paintMods();
    ASSERT_FALSE(host->painted.empty());
    EXPECT_NE(host->painted[0].ref.name.find("#0/"), std::string::npos);
}

// With one key the header line shows a note, with two it doesn't. The pictures differ, and the
// second is a single colour throughout, so nothing at all is drawn there any more.
TEST_F(RowGraphEditorsTest, BounceWithOneKeyShowsNeedsKeyframes) {
    const PropertyRef opacity{comp, layer, {}, "transform.opacity"};
    ASSERT_TRUE(app->addModifier(opacity, "bounce"));
    ASSERT_TRUE(app->setKeyframe(opacity, core::Time{}, core::Value{50.0}));
    const Rect note{180, 10, 400, 32};  // the header line right of "Modifier: Bounce"
    const auto shot = [&] {
        return paint(
            [&](ui::Painter& p) {
                ui().paintModifiers(p, *app, opacity, {0, 10, 520, 32}, 10, 200, false, host->painted, nullptr);
            },
            note);
    };
    const std::vector<std::uint32_t> oneKey = shot();
    ASSERT_TRUE(app->setKeyframe(opacity, core::Time{core::kTicksPerSecond}, core::Value{80.0}));
    const std::vector<std::uint32_t> twoKeys = shot();
    EXPECT_NE(oneKey, twoKeys);
    EXPECT_TRUE(std::all_of(twoKeys.begin(), twoKeys.end(), [&](std::uint32_t c) { return c == twoKeys.front(); }));
}

// The linear modifier is collapsed at index 1. Once the shake before it is gone it sits at 0, so
// its flag has to move to 0; left at 1 it would collapse the remaining shake instead.
TEST_F(RowGraphEditorsTest, RemovingAModifierShiftsTheCollapseFlags) {
    const PropertyRef opacity{comp, layer, {}, "transform.opacity"};
    for (const char* type : {"shake", "linear", "shake"}) ASSERT_TRUE(app->addModifier(opacity, type));
    app->collapsedModifiers.insert(PropertyUi::modifierKey(opacity, 1));
    PropertyUi::removeModifier(*app, opacity, 0);
    EXPECT_EQ(core::resolve(app->project, opacity)->modifiers.size(), 2u);
    EXPECT_TRUE(app->collapsedModifiers.count(PropertyUi::modifierKey(opacity, 0)));
    EXPECT_FALSE(app->collapsedModifiers.count(PropertyUi::modifierKey(opacity, 1)));
    EXPECT_EQ(lastStep(), "Remove Modifier");
}

// On a 3D layer a z setting gets no row of its own. It goes into the row of the setting it belongs
// to, with zRef naming the z setting and zBox the place of its field.
TEST_F(RowGraphEditorsTest, ZSettingShowsAsTheZFieldOnA3DLayer) {
    app->project.layer(comp, layer)->threeD = true;
    const PropertyRef position{comp, layer, {}, "transform.position"};
    ASSERT_TRUE(app->addModifier(position, "oneFrame"));
    paint([&](ui::Painter& p) {
        ui().paintModifiers(p, *app, position, {0, 10, 520, 32}, 10, 200, false, host->painted, nullptr);
    });
    // Set only when the wanted row is found, so the test also fails if no row of that name was
    // painted.
    bool zField = false;
    for (const PropertyUi::Row& row : host->painted) {
        EXPECT_FALSE(core::isZSetting(row.ref.name)) << row.ref.name;
        if (row.ref.name.ends_with("/oneFrame.1.value")) {
            EXPECT_TRUE(row.zRef.name.ends_with(".z"));
            zField = !row.zBox.isEmpty();
        }
    }
    EXPECT_TRUE(zField);
}

}  // namespace
}  // namespace oxle::app::test
