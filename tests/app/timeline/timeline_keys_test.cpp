// Key selection operations, the timeline's keys and the inline layer rename.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/timeline/timeline_kit.h"
#include "ui/text_field.h"

namespace oxle::app {
namespace {

using platform::Key;
using test::TimelineTest;
using K = TimelinePanel::KeyId;

// Checks what the timeline does with its selected keys and with the inline layer name field, by
// running the mounted panel over the fixture project. Tests fill keySelection or the app's marker
// and ripple fields, then call a panel method or send a key or click. They judge the outcome by
// the project's properties and by the growth of app->undoSteps, whose last name tells which
// command ran. Step counts are read after the set-up edits, since those go through the app too.
// The name field is created by startRename, placed by a paint and removed by a later paint, so the
// rename tests repaint between actions.
class TimelineKeysTest : public TimelineTest {
protected:
    // The empty effect id makes this a property of the layer itself; a property of an effect needs
    // a reference with the effect's id, as the blur test builds.
    core::PropertyRef ref(core::ObjectId layer, const char* name) const { return {fixture.comp, layer, {}, name}; }
    // Dereferences what resolve returns, so the property must exist. The tests resolve again after
    // an edit instead of holding on to an earlier result.
    const core::Property& property(const core::PropertyRef& r) const { return *core::resolve(app->project, r); }
    core::Time at(double seconds) const { return kit::fixtureSeconds(seconds); }
};

TEST_F(TimelineKeysTest, DeletingKeysNamesTheStepByTheSelectionAndSkipsWhatIsGone) {
    struct Case {
        std::vector<K> keys;
        const char* name;
        // The position property starts with two keys, at 0 s and 2 s, so removing the one at 0 s
        // leaves 1.
        std::size_t positionKeysLeft;
    };
    const core::ObjectId gone{999};
    // The second row selects two keys but only one resolves. The step still reads "Delete
    // Keyframes", so the plural follows the selection's size and not the number of keys removed.
    const Case cases[] = {
        {{{fixture.solid, {}, "transform.position", core::Time{}}}, "Delete Keyframe", 1},
        {{{fixture.solid, {}, "transform.position", core::Time{}}, {gone, {}, "transform.opacity", core::Time{}}},
         "Delete Keyframes",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline->keySelection = {c.keys.begin(), c.keys.end()};
        const std::size_t steps = app->undoSteps.size();
        timeline->deleteSelectedKeys();
        EXPECT_EQ(app->undoSteps.size(), steps + 1);
        EXPECT_EQ(lastUndoName(), c.name);
        EXPECT_EQ(property(ref(fixture.solid, "transform.position")).keys.size(), c.positionKeysLeft);
        EXPECT_TRUE(timeline->keySelection.empty());
        // Puts the deleted key back, so that the next row starts from two position keys again.
        app->undo();
    }
    // Nothing that resolves: no step, and the selection still empties.
    timeline->keySelection = {{gone, {}, "transform.opacity", core::Time{}}};
    const std::size_t steps = app->undoSteps.size();
    timeline->deleteSelectedKeys();
    // A selection whose every key is gone must not leave an empty step in the undo list.
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_TRUE(timeline->keySelection.empty());
}

TEST_F(TimelineKeysTest, APropertyLosingAllItsKeysKeepsItsCurrentValue) {
    // The frame has to differ from both key times: at frame 0 or 60 the kept value would equal a
    // key's own value and the test could not tell the two apart.
    app->setFrame(30);  // half way between (100, 90) and (220, 90)
    timeline->keySelection = {{fixture.solid, {}, "transform.position", at(0)},
                              {fixture.solid, {}, "transform.position", at(2)}};
    timeline->deleteSelectedKeys();
    const core::Property& p = property(ref(fixture.solid, "transform.position"));
    EXPECT_TRUE(p.keys.empty());
    // With no keys left the property holds the value it had at the current frame: x is (100 + 220)
    // / 2 = 160, and y is 90 at both ends.
    EXPECT_EQ(std::get<core::Vec2>(p.value), (core::Vec2{160, 90}));
}

TEST_F(TimelineKeysTest, APointAndItsZAtOneTimeAreTwoEditsInOneStep) {
    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) { return l.threeD = true; });
    // Gives Z a key at the same time as the existing position key, so that both halves of the
    // point can be selected at 2 s.
    app->setKeyframe(ref(fixture.solid, "transform.positionZ"), at(2), 30.0);
    const std::size_t steps = app->undoSteps.size();
    timeline->keySelection = {{fixture.solid, {}, "transform.position", at(2)},
                              {fixture.solid, {}, "transform.positionZ", at(2)}};
    timeline->deleteSelectedKeys();
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
    // One change for each property touched, held in a single step, so one undo brings both keys
    // back.
    EXPECT_EQ(app->undoSteps.back().changes.size(), 2u);
    EXPECT_FALSE(property(ref(fixture.solid, "transform.position")).keyframeAt(at(2)));
    EXPECT_FALSE(property(ref(fixture.solid, "transform.positionZ")).keyframeAt(at(2)));
}

TEST_F(TimelineKeysTest, LinearResetsTheEaseOutAndHoldKeepsBothHandles) {
    const core::PropertyRef opacity = ref(fixture.text, "transform.opacity");
    // A copy, changed freely and then written back whole through setKeyframes.
    std::vector<core::Keyframe> keys = property(opacity).keys;
    keys[0].out = core::Interpolation::Bezier;
    // Both handles differ from one third, so a reset of either would show.
    keys[0].easeOut = {0.7, 0.2};
    keys[0].easeIn = {0.5, 0.9};
    app->setKeyframes(opacity, keys, core::Time{});
    timeline->keySelection = {{fixture.text, {}, "transform.opacity", core::Time{}}};

    timeline->setSelectedKeysInterpolation(core::Interpolation::Hold);
    EXPECT_EQ(lastUndoName(), "Hold Keyframes");
    EXPECT_EQ(property(opacity).keys[0].out, core::Interpolation::Hold);
    // Hold changes only the interpolation; the curve's handle stays stored.
    EXPECT_EQ(property(opacity).keys[0].easeOut, (core::EaseHandle{0.7, 0.2}));

    timeline->setSelectedKeysInterpolation(core::Interpolation::Linear);
    EXPECT_EQ(lastUndoName(), "Linear Keyframes");
    const core::Keyframe& k = property(opacity).keys[0];
    EXPECT_EQ(k.out, core::Interpolation::Linear);
    // One third on both axes is the handle of a straight line. Only the outgoing handle is reset;
    // easeIn keeps the 0.5 and 0.9 set above.
    EXPECT_EQ(k.easeOut, (core::EaseHandle{1.0 / 3.0, 1.0 / 3.0}));
    EXPECT_EQ(k.easeIn, (core::EaseHandle{0.5, 0.9}));
    // The key keeps its time, so its id still matches and it stays selected for a further command.
    EXPECT_EQ(timeline->keySelection.size(), 1u);
}

TEST_F(TimelineKeysTest, EaseNeedsSelectedNeighbours) {
    const core::PropertyRef position = ref(fixture.solid, "transform.position");
    // A third key between the two at 0 s and 2 s, which stops them from being neighbours.
    app->setKeyframe(position, at(1), core::Vec2{150, 90});
    timeline->keySelection = {{fixture.solid, {}, "transform.position", at(0)},
                              {fixture.solid, {}, "transform.position", at(2)}};
    const std::size_t steps = app->undoSteps.size();
    // The curve goes on a span between adjacent keys with both ends selected. Here 0 to 1 s and 1
    // to 2 s each have one end unselected, so the count is 0 and no step is made.
    EXPECT_EQ(timeline->applyEaseToSelectedKeys({0.4, 0}, {0.6, 1}), 0);
    EXPECT_EQ(app->undoSteps.size(), steps);
    timeline->keySelection.insert({fixture.solid, {}, "transform.position", at(1)});
    // With the middle key selected too, both spans qualify: 0 to 1 s and 1 to 2 s.
    EXPECT_EQ(timeline->applyEaseToSelectedKeys({0.4, 0}, {0.6, 1}), 2);
    EXPECT_EQ(lastUndoName(), "Apply Curve");
}

TEST_F(TimelineKeysTest, TheSelectionReadsInReferenceKeyOrderAndIsReplacedForTheActiveCompositionOnly) {
    // Out of order on purpose: layer 12 is listed on both sides of layer 100, with its later time
    // first.
    timeline->keySelection = {{{12}, {}, "transform.position", at(2)},
                              {{100}, {}, "transform.position", at(0)},
                              {{12}, {}, "transform.position", at(1)}};
    const auto pairs = timeline->selectedKeys();
    // Three keys fall into two pairs, since the two on layer 12 share a property.
    ASSERT_EQ(pairs.size(), 2u);
    // The order is that of text, not of numbers: "100" comes before "12" because '0' is less than
    // '2' in the second place.
    EXPECT_EQ(pairs[0].first.layer.value, 100u) << "100:0:... sorts before 12:0:...";
    EXPECT_EQ(pairs[1].second, (std::vector<core::Time>{at(1), at(2)}));
    EXPECT_EQ(pairs[1].first.comp, fixture.comp);

    // Keys of composition 777 are left out, yet the call still replaces the selection, so the
    // three keys from above are gone as well.
    timeline->setSelectedKeys({{{core::ObjectId{777}, fixture.solid, {}, "transform.position"}, {at(1)}}});
    EXPECT_TRUE(timeline->keySelection.empty());
    timeline->setSelectedKeys({{ref(fixture.solid, "transform.position"), {at(2), at(1), at(2)}}});
    // Of the times 2, 1 and 2 s the repeated one counts once.
    EXPECT_EQ(timeline->keySelection.size(), 2u);
}

TEST_F(TimelineKeysTest, KeyTracksCopyTheKeysThatExistWithTheirEffectType) {
    const core::ObjectId blur = app->addEffect(fixture.comp, fixture.solid, "oxle.gaussianBlur");
    const core::PropertyRef amount{fixture.comp, fixture.solid, blur, "amount"};
    // The later key is set first; the track must still begin with the one at 1 s.
    app->setKeyframe(amount, at(2), 10.0);
    app->setKeyframe(amount, at(1), 5.0);
    timeline->keySelection = {{fixture.solid, blur, "amount", at(2)},
                              {fixture.solid, blur, "amount", at(1)},
                              {fixture.solid, blur, "amount", at(3)},
                              {fixture.text, {}, "transform.opacity", core::Time{}}};
    const std::vector<AppState::KeyTrack> tracks = timeline->selectedKeyTracks();
    ASSERT_EQ(tracks.size(), 2u);
    // Picks the track by its layer, so the test does not depend on the order of the tracks.
    const AppState::KeyTrack& effectTrack = tracks[0].ref.layer == fixture.solid ? tracks[0] : tracks[1];
    EXPECT_EQ(effectTrack.effectId, "oxle.gaussianBlur");
    ASSERT_EQ(effectTrack.keys.size(), 2u) << "the key at 3 s does not exist";
    EXPECT_EQ(effectTrack.keys[0].t, at(1));
}

TEST_F(TimelineKeysTest, EscapeEndsTheRippleMarkThenTheMode) {
    app->setRippleCut(true);
    // Sets the mark directly through the app's fields, without making a cut first.
    app->rippleComp = fixture.comp;
    app->rippleLayer = fixture.solid;
    app->rippleStart = at(1);
    EXPECT_TRUE(key(Key::Escape));
    EXPECT_EQ(status(), "Ripple Cut: mark removed");
    EXPECT_TRUE(app->rippleCutOn);
    // Layer id 0 stands for no mark.
    EXPECT_EQ(app->rippleLayer.value, 0u);
    key(Key::Escape);
    EXPECT_FALSE(app->rippleCutOn);
}

TEST_F(TimelineKeysTest, DeleteTakesTheMarkerFirstButNotAfterACompositionSwitch) {
    timeline->keySelection = {{fixture.solid, {}, "transform.position", core::Time{}}};
    // A marker and a key are both selected now, so one Delete has to choose between them.
    app->selectedMarker = at(1);
    key(Key::Delete);
    EXPECT_EQ(app->project.comp(fixture.comp)->markers.size(), 1u);
    EXPECT_EQ(timeline->keySelection.size(), 1u) << "the keys stay selected";
    // A tick count of -1 means no marker is selected.
    EXPECT_EQ(app->selectedMarker.ticks, -1);

    // A marker time selected in the fixture means nothing in another composition.
    const core::ObjectId other =
        app->createComp("Other", 100, 100, core::FrameRate{30, 1}, at(4), core::Color{}, 2, false);
    app->addMarker(other, at(3), core::Color{1, 1, 1, 1});
    // Selected while the fixture's composition is still active. The other one has a marker at the
    // same 3 s, which a match by time alone would delete.
    app->selectedMarker = at(3);
    app->openComp(other, false, core::Time{});
    // Without selected keys, the key press has nothing else to act on.
    timeline->keySelection.clear();
    key(Key::Delete);
    EXPECT_EQ(app->project.comp(other)->markers.size(), 1u);
}

TEST_F(TimelineKeysTest, ReturnOpensTheNameFieldAndCommitsRenameOnce) {
    // Casts afresh at each call, because a paint can remove the field and leave an earlier pointer
    // dangling.
    auto field = [this] { return dynamic_cast<ui::TextField*>(timeline->nameField); };
    // An id outside the active composition opens nothing.
    timeline->startRename({999});
    EXPECT_EQ(timeline->nameField, nullptr);

    timeline->startRename(fixture.null);
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->bounds, (ui::Rect{-1000, -1000, -990, -990})) << "off-screen until painted";
    // The flag only marks the edit as finished; the paint that follows takes the field away.
    timeline->nameDone = true;
    repaint();
    ASSERT_EQ(field(), nullptr);

    // Return on the focused layer opens it; the key's paint puts it over the name.
    app->selectLayer(fixture.null, false, false);
    key(Key::Enter);
    ASSERT_NE(field(), nullptr);
    const TimelinePanel::LayerRow& row = rowOf(fixture.null);
    // The field starts 4 px left of the name, to its right edge, and is 16 px high, from 3 to 19
    // below the row's top.
    EXPECT_EQ(field()->bounds, (ui::Rect{row.name.left - 4, row.row.top + 3, row.name.right, row.row.top + 19}));

    // Return again without typing: the same name, no step.
    const std::size_t steps = app->undoSteps.size();
    key(Key::Enter);
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_EQ(timeline->nameField, nullptr) << "gone at the next paint";

    struct Case {
        std::string typed;
        std::string name;
        bool step;
    };
    // Each row starts from the name the last one left. Empty text keeps "Null"; three spaces are a
    // name like any other and are not trimmed; "Rig" then replaces those spaces.
    const Case cases[] = {{"", "Null", false}, {"   ", "   ", true}, {"Rig", "Rig", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.typed + "'");
        timeline->startRename(fixture.null);
        repaint();
        key(Key::Backspace);  // the whole name starts selected
        if (!c.typed.empty()) send(ui::test::text(c.typed));
        // Read just before Enter, so that only the commit is counted.
        const std::size_t before = app->undoSteps.size();
        key(Key::Enter);
        EXPECT_EQ(app->project.layer(fixture.comp, fixture.null)->name, c.name);
        EXPECT_EQ(app->undoSteps.size(), before + (c.step ? 1 : 0));
        if (c.step) { EXPECT_EQ(lastUndoName(), "Rename Layer"); }
    }
}

TEST_F(TimelineKeysTest, AClickElsewhereCommitsAndASecondRenameDropsTheFirst) {
    timeline->startRename(fixture.null);
    repaint();
    send(ui::test::text("Dropped"));
    // No Enter was sent, so "Dropped" lives only in the first field when the second one replaces
    // it.
    timeline->startRename(fixture.solid);
    repaint();
    EXPECT_EQ(app->project.layer(fixture.comp, fixture.null)->name, "Null") << "the first edit is dropped";
    // The first field must not remain as a second child of the panel.
    EXPECT_EQ(timeline->children().size(), 1u);
    send(ui::test::text("Plate"));
    click(40, 400);  // below the rows: the field loses the focus
    EXPECT_EQ(app->project.layer(fixture.comp, fixture.solid)->name, "Plate");
    EXPECT_EQ(timeline->nameField, nullptr);
}

}  // namespace
}  // namespace oxle::app
