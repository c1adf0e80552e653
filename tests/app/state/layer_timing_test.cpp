// The layer timing commands: split, the two-click ripple cut, trims,
// pre-composing and dissolving, dropping items and the source frame shown.
#include "app/editing_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace oxle::app::test {
namespace {

// The numbers below rest on a composition of 30 frames a second in which a new solid runs from 0
// to 20 seconds, so frame 30 is second 1 and frame 60 is second 2. Footage made here is 25 frames
// a second and 10 seconds long unless a test asks otherwise, so source frames and composition
// frames differ.
class LayerTimingTest : public EditingTest {
protected:
    // A footage item of picture (with sound when asked) or of sound alone.
    core::ObjectId footage(bool video, bool audio, core::FrameRate rate = {25, 1}, double length = 10) {
        core::FootageData d;
        d.path = "/media/clip.mov";
        d.width = 640;
        d.height = 360;
        d.video = video;
        d.audio = audio;
        // Derived from the other two flags so they can't contradict each other: footage(false,
        // true) is sound alone, footage(true, true) is a picture with sound and leaves this false.
        d.audioOnly = audio && !video;
        d.rate = rate;
        d.duration = seconds(length);
        return app->importFootage("clip", d);
    }

    // A solid from one time to another, in seconds.
    core::ObjectId span(const std::string& name, double in, double out) {
        // The solid starts with its full default span and is then cut to size, so each span adds
        // its undo steps before the command under test. Tests that look at the whole list of steps
        // clear it afterwards.
        const core::ObjectId id = solid(name);
        app->setLayerInOut(comp, id, seconds(in), seconds(out));
        return id;
    }

    // The two clicks of a ripple cut: the mark at one frame, the cut at another.
    void rippleCut(core::ObjectId id, std::int64_t mark, std::int64_t end) {
        // The order matters: a click reads the playhead, so each frame has to be set before its
        // click. The end may lie before the mark.
        app->setFrame(mark);
        app->rippleClick(id);
        app->setFrame(end);
        app->rippleClick(id);
    }

    // The id must name a layer of comp, since the result is dereferenced unchecked. The reference
    // points into the project, so take a fresh one after a command that changes layers.
    const core::Layer& layer(core::ObjectId id) const { return *app->project.layer(comp, id); }

    // Runs a command that must refuse: the message said, nothing changed, no step.
    void refuses(const std::function<void()>& command, const std::string& message) {
        // A copy of the whole project, so a change to any compared part of it shows up, not just
        // one to the layer in question. State kept beside the project, such as the ripple mark or
        // the focus, is not covered.
        const core::Project before = app->project;
        const std::size_t steps = app->undoSteps.size();
        command();
        EXPECT_EQ(app->statusText, message);
        // The message is printed with a failure because several refusals often share one test and
        // would otherwise look alike.
        EXPECT_EQ(app->project, before) << message;
        EXPECT_EQ(app->undoSteps.size(), steps) << message;
    }
};

// A split keeps the original as the earlier part, with its id, and makes a new layer for the later
// part. The new pieces end up selected.
TEST_F(LayerTimingTest, SplitCutsTheLayersThatSpanThePlayhead) {
    refuses([this] { app->splitSelected(); }, "Select a layer to split");
    const core::ObjectId a = solid("A");
    const core::ObjectId b = span("B", 2, 5);
    const core::ObjectId c = solid("C");
    // Frame 30 is second 1, which lies inside A and C (0 to 20) but before B (2 to 5).
    app->setFrame(30);
    // The steps of setting up the layers are dropped, so the list compared below holds the split
    // alone.
    app->undoSteps.clear();
    select({b});
    refuses([this] { app->splitSelected(); }, "The current time is not inside the selected layer");

    // B is selected too but is passed over without a message, because at least one other layer
    // spans the playhead. Three layers become five: A and C are cut, B stays whole.
    select({c, b, a});
    app->splitSelected();
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Split Layers"});
    ASSERT_EQ(data().layers.size(), 5u);
    ASSERT_EQ(app->selectedLayers.size(), 2u);
    // The focus goes to the last of the new pieces, which is the lowest one in the stack.
    EXPECT_EQ(app->focusedLayer, app->selectedLayers.back());
    for (const core::ObjectId piece : app->selectedLayers) {
        EXPECT_EQ(layer(piece).in, seconds(1));
        EXPECT_EQ(layer(piece).out, seconds(20));
    }
    // Selection order is layer order, top first: C's piece then A's.
    EXPECT_EQ(layer(app->selectedLayers.front()).name, "C");
    EXPECT_EQ(layer(app->focusedLayer).name, "A");
    // The original A now ends where its new piece begins, at second 1, so there is neither gap nor
    // overlap.
    EXPECT_EQ(layer(a).out, seconds(1));
    EXPECT_EQ(layer(b).out, seconds(5));

    select({app->focusedLayer});
    // Frame 90 is second 3, inside the piece of A that runs from 1 to 20. With one layer cut the
    // step has the singular name.
    app->setFrame(90);
    app->splitSelected();
    EXPECT_EQ(stepNames().back(), "Split Layer");
    EXPECT_EQ(app->undoSteps.size(), 2u);
}

// Links have to join pieces of the same side of the cut. If a new piece kept the link of its
// original, the later picture would point at the earlier sound.
TEST_F(LayerTimingTest, SplittingALinkedPairLinksTheNewPieces) {
    const core::ObjectId picture = app->addLayer(comp, footage(true, true), 0);
    // Footage with picture and sound becomes two layers from one addLayer call. The returned id is
    // the picture's, and the sound is reached through its link.
    const core::ObjectId sound = layer(picture).link;
    ASSERT_NE(sound, core::ObjectId{});
    const core::ObjectId other = span("Other", 0, 8);
    // Second 2 lies inside all three layers: the footage lasts 10 seconds and the solid 8.
    app->setFrame(60);
    select({picture, sound, other});
    app->splitSelected();
    // In layer order: the solid's piece on top, then the picture's and the sound's.
    ASSERT_EQ(app->selectedLayers.size(), 3u);
    const core::ObjectId upperPicture = app->selectedLayers[1];
    const core::ObjectId upperSound = app->selectedLayers[2];
    EXPECT_EQ(layer(upperPicture).link, upperSound);
    EXPECT_EQ(layer(upperSound).link, upperPicture);
    // The original pair stays linked to each other as before the cut.
    EXPECT_EQ(layer(picture).link, sound);
    // A layer without a partner gives a piece without one, even when it is split together with a
    // linked pair.
    EXPECT_EQ(layer(app->selectedLayers[0]).link, core::ObjectId{});
    EXPECT_EQ(app->undoSteps.back().name, "Split Layers");
}

TEST_F(LayerTimingTest, RippleCutMarksThenCutsBetweenTwoClicks) {
    app->setRippleCut(true);
    EXPECT_TRUE(app->rippleCutOn);
    EXPECT_EQ(app->statusText,
              "Ripple Cut: click a layer to mark the playhead, move it, click the layer again to cut out between");
    const core::ObjectId l = solid("L");
    app->undoSteps.clear();

    // Backwards: marked at frame 60, cut from frame 48.
    app->setFrame(60);
    // The first click can go through refuses because the mark is held in rippleLayer and
    // rippleStart, outside the project, and adds no undo step.
    refuses([&] { app->rippleClick(l); }, "Cut start marked: move the playhead, then click the layer again");
    EXPECT_EQ(app->rippleLayer, l);
    EXPECT_EQ(app->rippleStart, app->frameTime(60));
    app->setFrame(48);
    app->rippleClick(l);
    // From the mark at 60 back to 48 is 12 frames. The earlier of the two frames is the start of
    // the cut, whichever was clicked first.
    EXPECT_EQ(app->statusText, "Ripple Delete: 12 frames cut out");
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Ripple Delete"});
    EXPECT_EQ(app->currentFrame, 48);
    EXPECT_EQ(layer(l).out, app->frameTime(48));
    ASSERT_EQ(data().layers.size(), 2u);
    const core::ObjectId tail = app->focusedLayer;
    EXPECT_NE(tail, l);
    EXPECT_EQ(layer(tail).in, app->frameTime(48));
    // The tail is moved left to close the gap, so its end moves too: 20 seconds less the 12 frames
    // removed. Its in point meets the first part's out point at frame 48.
    EXPECT_EQ(layer(tail).out, seconds(20) - app->frameTime(12));
    EXPECT_EQ(app->rippleLayer, l);  // the mark stays

    // Forwards: the playhead goes back to the mark, so a third click asks to move it.
    const core::ObjectId m = solid("M");
    // The old mark still sits on L, so the first click on M sets a new mark there instead of
    // cutting.
    rippleCut(m, 100, 101);
    EXPECT_EQ(app->statusText, "Ripple Delete: 1 frame cut out");
    EXPECT_EQ(app->currentFrame, 100);
    // After the cut the playhead is at frame 100, the same as the mark, and a cut of no length is
    // refused. The mark survives this refusal, unlike a click outside the layer.
    refuses([&] { app->rippleClick(m); }, "Move the playhead to where the cut should end");
    EXPECT_EQ(app->rippleLayer, m);

    // Leaving the mode clears both the marked layer and its composition, so no half-finished cut
    // is waiting when it is turned on again.
    app->setRippleCut(false);
    EXPECT_EQ(app->statusText, "Ripple Cut off");
    EXPECT_EQ(app->rippleLayer, core::ObjectId{});
    EXPECT_EQ(app->rippleComp, core::ObjectId{});
}

TEST_F(LayerTimingTest, RippleCutCountsOnlyFramesInsideTheLayer) {
    app->setRippleCut(true);
    const core::ObjectId l = span("L", 0, 2);
    const core::ObjectId other = solid("Other");
    // L covers frames 0 to 60, so of the 30 frames from 50 to 80 only the 10 from 50 to 60 can be
    // cut.
    rippleCut(l, 50, 80);
    EXPECT_EQ(app->statusText, "Ripple Delete: 10 frames cut out");
    EXPECT_EQ(layer(l).out, app->frameTime(50));
    // The cut reaches the end of L, so nothing is left for a tail. The focus and the selection
    // stay on L, which now ends at frame 50.
    EXPECT_EQ(app->focusedLayer, l);
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{l});
    EXPECT_EQ(app->currentFrame, 50);

    // A first click on the out point clears the mark.
    app->setFrame(50);
    // Puts a fresh mark on another layer, so the next line has something to clear.
    refuses([&] { app->rippleClick(other); }, "Cut start marked: move the playhead, then click the layer again");
    // The out point itself is outside the layer: L ends at frame 50 and the playhead stands on 50.
    refuses([&] { app->rippleClick(l); }, "The playhead is not inside this layer");
    EXPECT_EQ(app->rippleLayer, core::ObjectId{});
    EXPECT_EQ(app->rippleComp, core::ObjectId{});
    // An id that names no layer gets the same answer as a playhead outside the layer.
    refuses([&] { app->rippleClick(core::ObjectId{999999}); }, "The playhead is not inside this layer");
}

TEST_F(LayerTimingTest, RippleCutTakesTheLinkedPartnerAlong) {
    app->setRippleCut(true);
    const core::ObjectId picture = app->addLayer(comp, footage(true, true), 0);
    const core::ObjectId sound = layer(picture).link;
    app->setFrame(30);
    app->rippleClick(picture);
    // Clicking one half of the pair selects both, the clicked layer first.
    EXPECT_EQ(app->selection(), (std::vector<core::ObjectId>{picture, sound}));
    app->setFrame(60);
    app->rippleClick(picture);
    EXPECT_EQ(app->statusText, "Ripple Delete: 30 frames cut out");
    // Picture and sound are each cut into a head and a tail, which makes four layers from two.
    ASSERT_EQ(data().layers.size(), 4u);
    const core::ObjectId tail = app->focusedLayer;
    const core::ObjectId soundTail = layer(tail).link;
    ASSERT_NE(soundTail, core::ObjectId{});
    EXPECT_EQ(layer(soundTail).link, tail);
    // The sound's tail closes up to the mark like the picture's: frame 30 is second 1. If only the
    // picture moved, the two would run 30 frames apart.
    EXPECT_EQ(layer(soundTail).in, seconds(1));
    EXPECT_EQ(layer(sound).out, seconds(1));
    EXPECT_EQ(app->selection().size(), 2u);
    EXPECT_EQ(app->currentFrame, 30);
}

TEST_F(LayerTimingTest, TrimsMoveAnEndToThePlayhead) {
    // With nothing selected a trim does nothing and leaves no undo step.
    app->trimSelected(true);
    EXPECT_TRUE(app->undoSteps.empty());
    const core::ObjectId a = solid("A");
    const core::ObjectId b = solid("B");
    select({a, b});
    app->setFrame(10);
    app->trimSelected(false);
    EXPECT_EQ(stepNames().back(), "Trim Out Point");
    // The frame under the playhead is kept: the out point is exclusive, so trimming at frame 10
    // ends the layer at the start of frame 11.
    EXPECT_EQ(layer(a).out, (core::Time{11 * kSecond / 30}));
    EXPECT_EQ(layer(b).out, (core::Time{11 * kSecond / 30}));
    app->setFrame(4);
    app->trimSelected(true);
    EXPECT_EQ(stepNames().back(), "Trim In Point");
    // The in point is inclusive, so it lands on frame 4 itself, without the extra frame of the out
    // trim.
    EXPECT_EQ(layer(a).in, app->frameTime(4));
    EXPECT_EQ(layer(a).out, (core::Time{11 * kSecond / 30}));
    // Two solids and two trims: each trim is one step although it changes two layers.
    EXPECT_EQ(app->undoSteps.size(), 4u);
}

TEST_F(LayerTimingTest, PrecomposeAndDissolve) {
    refuses([this] { app->precomposeSelected(); }, "Select a layer to pre-compose");
    refuses([this] { app->dissolveSelectedPrecomp(); }, "Select a precomp layer to dissolve");
    // The number is one more than the count of items named with "Pre-comp " at the front. Two
    // match here, so the next is 3, although "Pre-comp 5" exists and the highest number plus one
    // would be 6.
    makeComp("Pre-comp 1");
    makeComp("Pre-comp 5");
    makeComp("Pre-compose");  // no space after the word: not counted
    const std::vector<core::ObjectId> layers = solids(3);
    select({layers[0], layers[2]});
    refuses([this] { app->dissolveSelectedPrecomp(); }, "Select a precomp layer to dissolve");

    app->precomposeSelected();
    EXPECT_EQ(app->statusText, "Pre-composed into Pre-comp 3");
    EXPECT_EQ(stepNames().back(), "Pre-compose");
    const core::Layer& pre = layer(app->focusedLayer);
    EXPECT_EQ(pre.kind, core::LayerKind::Comp);
    EXPECT_EQ(app->project.item(pre.source)->name, "Pre-comp 3");
    // The new layer is focused but not in selectedLayers, and the dissolve below works from the
    // focus alone.
    EXPECT_TRUE(app->selectedLayers.empty());

    // What does not come along is named in the message.
    const core::ObjectId preId = pre.id;
    // Three properties are moved off their defaults, and the message has to list exactly these, in
    // this order.
    app->setValue(core::PropertyRef{comp, preId, {}, "transform.opacity"}, core::Value{50.0}, core::Time{});
    app->setLayerBlendMode(comp, preId, core::BlendMode::Multiply);
    app->setLayerThreeD(comp, preId, true, core::Time{});
    app->dissolveSelectedPrecomp();
    EXPECT_EQ(app->statusText, "Dissolved Pre-comp 3 - its opacity, blend mode and 3D didn't come along");
    EXPECT_EQ(stepNames().back(), "Dissolve Pre-comp");
    ASSERT_EQ(app->selectedLayers.size(), 2u);
    // Here the focus goes to the first of the returned layers, while a split focuses the last.
    EXPECT_EQ(app->focusedLayer, app->selectedLayers.front());
    EXPECT_EQ(layer(app->focusedLayer).name, "L0");

    // A layer of an empty composition has nothing to dissolve.
    app->focusedLayer = app->addLayer(comp, makeComp("Empty"), 0);
    refuses([this] { app->dissolveSelectedPrecomp(); }, "Nothing to dissolve in Empty");
}

TEST_F(LayerTimingTest, DroppedItemsGoWhereTheyWereDropped) {
    const core::ObjectId item = footage(true, false);
    solids(2);
    app->undoSteps.clear();
    // No hook is set yet, so there is no place that could accept the drop.
    refuses([&] { app->dropItem(item, 5, 5); }, "Drop it in the Timeline or the Viewer");

    core::Vec2 asked;
    app->overViewerHook = [&asked](core::Vec2 point) {
        asked = point;
        return true;
    };
    // A negative index means the point is not over the layer rows. The viewer is then asked, and a
    // drop there puts the layer on top.
    app->timelineDropIndexHook = [](core::Vec2) { return -1; };
    app->dropItem(item, 7, 9);
    EXPECT_EQ(asked, (core::Vec2{7, 9}));
    EXPECT_EQ(data().layers.front().source, item);
    EXPECT_EQ(app->focusedLayer, data().layers.front().id);
    EXPECT_EQ(app->selectedLayers, std::vector<core::ObjectId>{app->focusedLayer});
    EXPECT_EQ(stepNames().back(), "Add Layer");

    // The viewer hook still says yes, so this also shows that a row index from the timeline wins.
    // The new layer takes that index: third from the top.
    app->timelineDropIndexHook = [](core::Vec2) { return 2; };
    app->dropItem(item, 0, 0);
    EXPECT_EQ(data().layers[2].id, app->focusedLayer);

    // Compositions that are or contain the active one are refused.
    const core::ObjectId outer = makeComp("Outer");
    // Outer now contains the active composition, so dropping Outer into it would close a loop.
    // Both hooks still accept the point, so the refusals come from the nesting check and not from
    // the place.
    app->addLayer(outer, comp, 0);
    app->undoSteps.clear();
    refuses([&] { app->dropItem(outer, 0, 0); }, "A composition can't go inside itself");
    refuses([&] { app->dropItem(comp, 0, 0); }, "A composition can't go inside itself");
    // refuses compares the status text but does not reset it, so the message of the drop before
    // has to go first.
    app->statusText.clear();
    refuses([&] { app->dropItem(core::ObjectId{999999}, 0, 0); }, "");
}

TEST_F(LayerTimingTest, SourceFrameOfVideoLayersOnly) {
    const core::ObjectId still = app->addLayer(comp, app->importFootage("still", "/media/a.png", 64, 64), 0);
    const core::ObjectId sound = app->addLayer(comp, footage(false, true), 0);
    const core::ObjectId video = app->addLayer(comp, footage(true, false, {25, 1}, 10), 0);
    app->setFrame(60);
    // -1 stands for no source frame: a still, sound alone and an unknown id all give it.
    EXPECT_EQ(app->sourceFrameAt(still), -1);
    EXPECT_EQ(app->sourceFrameAt(sound), -1);
    EXPECT_EQ(app->sourceFrameAt(core::ObjectId{999999}), -1);
    // Frame 60 is second 2 of the composition, and 2 seconds at the footage's 25 frames a second
    // is source frame 50.
    EXPECT_EQ(app->sourceFrameAt(video), 50);
    app->shiftLayerTime(comp, video, seconds(1));
    // The layer now starts a second later, so the playhead is 1 second into the source: frame 25.
    EXPECT_EQ(app->sourceFrameAt(video), 25);
    app->shiftLayerTime(comp, video, seconds(-12));  // past its end: the last frame
    // Both shifts add up to -11 seconds, so the playhead would be 13 seconds into a 10 second
    // clip. The result is held at the last of its 250 frames, counted from 0.
    EXPECT_EQ(app->sourceFrameAt(video), 249);
}

}  // namespace
}  // namespace oxle::app::test
