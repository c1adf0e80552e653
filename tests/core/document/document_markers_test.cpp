/*
 * Exercises marker and work-area edits on a Document that holds a single 10 s composition. A test
 * makes edits through doc, then reads the stored list or range back from the project and looks at
 * undoSteps for the step's name, its key and how many changes it holds. Refused edits return
 * false, while an edit that changes nothing can still return true without adding a step, so return
 * value and step count are checked separately. The table-driven tests rebuild the document for
 * each case, since the steps and markers of one case would otherwise show up in the next.
 */
#include "core/document/document.h"

#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <vector>

namespace oxle::core {
namespace {

using testing::kSecond;
constexpr ObjectId kMarkersComp{1};
constexpr ObjectId kLayerA{5};
constexpr ObjectId kLayerB{6};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};

// The product is cut to whole ticks. Expected and given times both come through here, so equal
// seconds give equal Time values and the tests can compare markers exactly.
constexpr Time markersSec(double s) { return Time{static_cast<std::int64_t>(s * kSecond)}; }

// Leaving out the source gives an empty id, which stands for a hand-placed marker; passing a layer
// id makes it an analysis marker of that layer.
Marker marker(double seconds, Color color = Color{1, 1, 1, 1}, ObjectId source = {}) {
    return Marker{markersSec(seconds), color, source, 0};
}

// A document with one 10 s composition.
class MarkersTest : public ::testing::Test {
protected:
    // Appends to the project that doc holds at the moment. Tests that call it again must first
    // assign a fresh Document, or the project would hold two compositions with the same id.
    void SetUp() override {
        CompData comp;
        comp.duration = markersSec(10);
        doc.project.items.push_back(Item{kMarkersComp, "Main", ObjectId{}, comp});
    }

    // Looks the composition up again on each call, so it shows the state after the latest edit or
    // undo. The lookup result is dereferenced directly and needs SetUp to have run.
    const std::vector<Marker>& markers() const { return doc.project.comp(kMarkersComp)->markers; }

    Document doc;
};

TEST_F(MarkersTest, SetMarkersCleansTheList) {
    struct Case {
        const char* label;
        std::vector<Marker> given;
        std::vector<Marker> stored;
    };
    // Clamping comes before duplicates are dropped: the blue marker at -2 s moves to 0 s and then
    // loses to the red one given first. At one time a hand-placed marker wins even if listed
    // later; between two of the same kind the earlier entry in the given list stays.
    const Case cases[] = {
        {"times clamp to the composition", {marker(-1), marker(12)}, {marker(0), marker(10)}},
        {"sorted by time", {marker(5), marker(2), marker(7)}, {marker(2), marker(5), marker(7)}},
        {"hand-placed wins over analysis at one time",
         {marker(3, kRed, kLayerA), marker(3, kBlue)},
         {marker(3, kBlue)}},
        {"first of two hand-placed stays", {marker(3, kRed), marker(3, kBlue)}, {marker(3, kRed)}},
        {"first of two analysis markers stays",
         {marker(3, kRed, kLayerB), marker(3, kBlue, kLayerA)},
         {marker(3, kRed, kLayerB)}},
        {"clamping can make duplicates", {marker(0, kRed), marker(-2, kBlue)}, {marker(0, kRed)}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        doc = Document{};
        SetUp();
        EXPECT_TRUE(doc.setMarkers(kMarkersComp, c.given));
        EXPECT_EQ(markers(), c.stored);
    }
}

TEST_F(MarkersTest, SetMarkersIsOneStepAndUndoes) {
    ASSERT_TRUE(doc.setMarkers(kMarkersComp, {marker(1), marker(2)}));
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "Markers");
    // The key ends in the composition's id, here 1, so edits of different compositions don't share
    // a key.
    EXPECT_EQ(doc.undoSteps[0].changes[0].key, "markers:1");

    // The same cleaned list again: success without a step.
    EXPECT_TRUE(doc.setMarkers(kMarkersComp, {marker(2), marker(1)}));
    EXPECT_EQ(doc.undoSteps.size(), 1u);

    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(markers().empty());
    // Fails because no composition has id 99, unlike the unchanged list above, which counts as
    // success.
    EXPECT_FALSE(doc.setMarkers(ObjectId{99}, {marker(1)}));
}

TEST_F(MarkersTest, ADragOfMarkerEditsIsOneChange) {
    ASSERT_TRUE(doc.setMarkers(kMarkersComp, {marker(1)}));
    doc.beginTransaction("Move Marker");
    // The three edits share one key, so they fold into a single change that keeps the value from
    // before the first of them. Undo therefore returns to 1 s, not to 2 s, the position before the
    // last edit.
    for (double t : {1.5, 2.0, 2.5}) doc.setMarkers(kMarkersComp, {marker(t)});
    doc.endTransaction();
    ASSERT_EQ(doc.undoSteps.size(), 2u);
    EXPECT_EQ(doc.undoSteps[1].name, "Move Marker");
    EXPECT_EQ(doc.undoSteps[1].changes.size(), 1u);
    EXPECT_EQ(markers(), std::vector<Marker>{marker(2.5)});
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(markers(), std::vector<Marker>{marker(1)});
}

TEST_F(MarkersTest, AddMarkerReplacesTheMarkerAtItsTime) {
    ASSERT_TRUE(doc.setMarkers(kMarkersComp, {marker(2, kBlue, kLayerA), marker(4)}));
    ASSERT_TRUE(doc.addMarker(kMarkersComp, markersSec(2), kRed));
    // The new marker has no source: adding by hand at 2 s replaces the analysis marker of kLayerA
    // entirely, not just its colour.
    EXPECT_EQ(markers(), (std::vector<Marker>{marker(2, kRed), marker(4)}));
    EXPECT_EQ(doc.undoSteps.back().name, "Add Marker");

    // Re-adding an identical marker leaves no step.
    const auto steps = doc.undoSteps.size();
    EXPECT_TRUE(doc.addMarker(kMarkersComp, markersSec(2), kRed));
    EXPECT_EQ(doc.undoSteps.size(), steps);
    EXPECT_FALSE(doc.addMarker(ObjectId{99}, markersSec(2), kRed));
}

TEST_F(MarkersTest, AddMarkerOutsideTheCompositionReplacesTheMarkerAtTheEdge) {
    ASSERT_TRUE(doc.setMarkers(kMarkersComp, {marker(0, kBlue), marker(10, kBlue)}));
    ASSERT_TRUE(doc.addMarker(kMarkersComp, markersSec(-1), kRed));
    ASSERT_TRUE(doc.addMarker(kMarkersComp, markersSec(15), kRed));
    // The times are clamped before the match is looked for: -1 s becomes 0 s and 15 s becomes 10
    // s, where the blue markers are, so the list doesn't grow.
    EXPECT_EQ(markers(), (std::vector<Marker>{marker(0, kRed), marker(10, kRed)}));
}

TEST_F(MarkersTest, RemoveMarker) {
    ASSERT_TRUE(doc.setMarkers(kMarkersComp, {marker(2), marker(4)}));
    const auto steps = doc.undoSteps.size();
    // Nothing sits at 3 s. Removing there succeeds without a step, whereas setMarkerColor below
    // returns false when it finds no marker.
    EXPECT_TRUE(doc.removeMarker(kMarkersComp, markersSec(3)));
    EXPECT_EQ(doc.undoSteps.size(), steps);

    ASSERT_TRUE(doc.removeMarker(kMarkersComp, markersSec(2)));
    EXPECT_EQ(markers(), std::vector<Marker>{marker(4)});
    EXPECT_EQ(doc.undoSteps.back().name, "Delete Marker");
    EXPECT_FALSE(doc.removeMarker(ObjectId{99}, markersSec(2)));
}

TEST_F(MarkersTest, SetMarkerColor) {
    EXPECT_FALSE(doc.setMarkerColor(kMarkersComp, markersSec(2), kRed));  // no markers
    ASSERT_TRUE(doc.setMarkers(kMarkersComp, {marker(2, kBlue, kLayerA), marker(4)}));
    EXPECT_FALSE(doc.setMarkerColor(kMarkersComp, markersSec(3), kRed));  // none at that time

    ASSERT_TRUE(doc.setMarkerColor(kMarkersComp, markersSec(2), kRed));
    // Recolouring keeps the source, so the marker still belongs to kLayerA and isn't turned into a
    // hand-placed one.
    EXPECT_EQ(markers(), (std::vector<Marker>{marker(2, kRed, kLayerA), marker(4)}));
    EXPECT_EQ(doc.undoSteps.back().name, "Marker Color");
}

TEST_F(MarkersTest, ClearMarkers) {
    ASSERT_TRUE(doc.setMarkers(kMarkersComp, {marker(2), marker(4)}));
    ASSERT_TRUE(doc.clearMarkers(kMarkersComp));
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(doc.undoSteps.back().name, "Delete All Markers");
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(markers().size(), 2u);
    EXPECT_FALSE(doc.clearMarkers(ObjectId{99}));
}

TEST_F(MarkersTest, ReplaceAutoMarkersKeepsOtherSources) {
    ASSERT_TRUE(doc.setMarkers(kMarkersComp, {marker(1), marker(2, kRed, kLayerA), marker(3, kRed, kLayerB)}));

    // Analysis markers take the layer as their source; the one at 1 s loses
    // to the hand-placed marker there.
    ASSERT_TRUE(doc.replaceAutoMarkers(kMarkersComp, kLayerA, {marker(1, kBlue), marker(5, kBlue, kLayerB)}));
    // The old kLayerA marker at 2 s is gone and the kLayerB one at 3 s stays. The new marker at 5
    // s was given with kLayerB as its source but is stored under kLayerA, the layer passed to the
    // call.
    EXPECT_EQ(markers(), (std::vector<Marker>{marker(1), marker(3, kRed, kLayerB), marker(5, kBlue, kLayerA)}));
    EXPECT_EQ(doc.undoSteps.back().name, "Auto Markers");

    // Source 0 names the hand-placed markers; it is refused.
    const auto steps = doc.undoSteps.size();
    EXPECT_FALSE(doc.replaceAutoMarkers(kMarkersComp, ObjectId{}, {}));
    EXPECT_EQ(markers().size(), 3u);
    EXPECT_EQ(doc.undoSteps.size(), steps);
    EXPECT_FALSE(doc.replaceAutoMarkers(ObjectId{99}, kLayerA, {}));
}

TEST_F(MarkersTest, WorkArea) {
    struct Case {
        const char* label;
        double in;
        double out;
        bool accepted;
        std::pair<Time, Time> stored;
    };
    // Both ends are clamped first and the range is tested afterwards: 11 and 12 s both become 10
    // s, which leaves an empty range. A refused range leaves the default pair in place and adds no
    // step.
    const Case cases[] = {
        {"inside", 1, 3, true, {markersSec(1), markersSec(3)}},
        {"clamped to the composition", -2, 20, true, {markersSec(0), markersSec(10)}},
        {"empty", 3, 3, false, {}},
        {"reversed", 4, 2, false, {}},
        {"empty after clamping", 11, 12, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        doc = Document{};
        SetUp();
        EXPECT_EQ(doc.setWorkArea(kMarkersComp, markersSec(c.in), markersSec(c.out)), c.accepted);
        EXPECT_EQ(doc.project.comp(kMarkersComp)->workArea, c.stored);
        EXPECT_EQ(doc.undoSteps.size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(MarkersTest, WorkAreaStepsMergeAndUndo) {
    EXPECT_FALSE(doc.setWorkArea(ObjectId{99}, markersSec(1), markersSec(2)));
    ASSERT_TRUE(doc.setWorkArea(kMarkersComp, markersSec(1), markersSec(3)));
    EXPECT_EQ(doc.undoSteps.back().name, "Work Area");
    EXPECT_EQ(doc.undoSteps.back().changes[0].key, "workarea:1");
    EXPECT_TRUE(doc.setWorkArea(kMarkersComp, markersSec(1), markersSec(3)));  // unchanged: no step
    EXPECT_EQ(doc.undoSteps.size(), 1u);

    doc.beginTransaction("Drag Work Area");
    for (double out : {4.0, 5.0, 6.0}) doc.setWorkArea(kMarkersComp, markersSec(1), markersSec(out));
    doc.endTransaction();
    ASSERT_EQ(doc.undoSteps.size(), 2u);
    EXPECT_EQ(doc.undoSteps.back().changes.size(), 1u);
    ASSERT_TRUE(doc.undo());
    // The merged drag goes back to the range it started from, 1 to 3 s, skipping the 4 and 5 s
    // stages.
    EXPECT_EQ(doc.project.comp(kMarkersComp)->workArea, (std::pair<Time, Time>{markersSec(1), markersSec(3)}));
    ASSERT_TRUE(doc.undo());
    // A default pair means that no work area has been set.
    EXPECT_EQ(doc.project.comp(kMarkersComp)->workArea, (std::pair<Time, Time>{}));
}

}  // namespace
}  // namespace oxle::core
