/*
 * Checks how moving, trimming, splitting and ripple deleting change a layer's times, its source
 * range and the undo list. timingDocumentWith puts hand-made layers into a fresh document, the
 * test edits it through Document, and timingGet reads the layer back by id. Comp times (in, out,
 * start, keys) and source times (sourceIn, sourceOut) are checked separately, because a move
 * changes only the first kind while a trim can change both. An edit that is refused or changes
 * nothing must leave undoSteps as it was.
 */
#include "core/document/document.h"

#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::kSecond;
constexpr ObjectId kTimingComp{1};
constexpr ObjectId kTimingVideo{10};
constexpr ObjectId kTimingStill{11};

Time seconds(double s) { return fromSeconds(s); }

using testing::property;

Layer timingSolid(std::uint64_t id) {
    Layer l;
    l.id = ObjectId{id};
    l.kind = LayerKind::Solid;
    l.out = Time{10 * kSecond};
    l.transform = {property("transform.position", Vec2{})};
    return l;
}

// A layer showing the first 4 s of a 25 fps video, optionally played backwards.
Layer timingVideo(std::uint64_t id, bool reverse = false) {
    Layer l;
    l.id = ObjectId{id};
    l.kind = LayerKind::Footage;
    l.source = kTimingVideo;
    l.out = Time{4 * kSecond};
    l.sourceOut = Time{4 * kSecond};
    if (reverse) {
        EffectInstance retime;
        // Layer 2 gets effect id 20, apart from the layer ids 2 and 3 used here.
        retime.id = ObjectId{id * 10};
        retime.effect = "oxle.retime";
        // At speed 100 one comp second uses one source second, so only the direction differs from
        // the plain layer.
        retime.params = {property("time.speed", 100.0), property("time.reverse", true)};
        l.effects = {retime};
    }
    return l;
}

Document timingDocumentWith(std::vector<Layer> layers) {
    Document doc;
    CompData comp;
    comp.duration = Time{20 * kSecond};
    comp.layers = std::move(layers);
    FootageData movie;
    movie.video = true;
    movie.rate = FrameRate{25, 1};
    movie.duration = Time{4 * kSecond};
    // Left at its defaults: with no duration set, trimming finds no source end to stop at.
    FootageData still;
    doc.project.items = {Item{kTimingComp, "Main", ObjectId{}, comp}, Item{kTimingVideo, "Movie", ObjectId{}, movie},
                         Item{kTimingStill, "Still", ObjectId{}, still}};
    // Above the ids set by hand (up to 20), so the ids of new pieces can't clash with them.
    doc.project.nextId = 100;
    return doc;
}

// Dereferences the lookup unchecked, so the id must exist in the comp. The reference points into
// the project: fetch it again after an edit that adds or removes layers.
const Layer& timingGet(const Document& doc, ObjectId id) { return *doc.project.layer(kTimingComp, id); }

TEST(DocumentTiming, ShiftingMovesTheLayerAndItsKeysButNotItsSource) {
    Layer l = timingVideo(2);
    l.transform = {property("transform.position", Vec2{})};
    l.transform[0].keys = {Keyframe{Time{kSecond}, Vec2{1, 2}}};
    Document doc = timingDocumentWith({l});

    // A shift of zero succeeds but records no step.
    EXPECT_TRUE(doc.shiftLayerTime(kTimingComp, ObjectId{2}, Time{0}));
    EXPECT_TRUE(doc.undoSteps.empty());
    ASSERT_TRUE(doc.shiftLayerTime(kTimingComp, ObjectId{2}, Time{2 * kSecond}));
    // Comp times grow by the 2 s shift: in 0 to 2, out 4 to 6, the key 1 to 3. sourceOut is
    // measured in the video, so it stays at 4.
    const Layer& after = timingGet(doc, ObjectId{2});
    EXPECT_EQ(after.in, Time{2 * kSecond});
    EXPECT_EQ(after.out, Time{6 * kSecond});
    EXPECT_EQ(after.start, Time{2 * kSecond});
    EXPECT_EQ(after.transform[0].keys[0].t, Time{3 * kSecond});
    EXPECT_EQ(after.sourceOut, Time{4 * kSecond});
    EXPECT_EQ(doc.undoSteps.back().name, "Move Layer");
}

TEST(DocumentTiming, TrimmingFollowsTheSource) {
    Layer still = timingSolid(3);
    still.kind = LayerKind::Footage;
    still.source = kTimingStill;
    Document doc = timingDocumentWith({timingVideo(2), still});

    // Past the source's end the out point stops there.
    ASSERT_TRUE(doc.setLayerInOut(kTimingComp, ObjectId{2}, seconds(1), seconds(6)));
    const Layer& trimmed = timingGet(doc, ObjectId{2});
    EXPECT_EQ(trimmed.in, seconds(1));
    EXPECT_EQ(trimmed.out, seconds(4));
    // Cutting 1 s off the front also skips 1 s of source. start stays at 0, so each remaining
    // frame still shows at the same comp time.
    EXPECT_EQ(trimmed.sourceIn, seconds(1));
    EXPECT_EQ(trimmed.sourceOut, seconds(4));
    EXPECT_EQ(trimmed.start, Time{});
    EXPECT_EQ(doc.undoSteps.back().name, "Trim Layer");

    // Before the source's start the in point stops there.
    ASSERT_TRUE(doc.setLayerInOut(kTimingComp, ObjectId{2}, seconds(-3), seconds(2)));
    EXPECT_EQ(timingGet(doc, ObjectId{2}).in, Time{});
    EXPECT_EQ(timingGet(doc, ObjectId{2}).sourceIn, Time{});
    EXPECT_EQ(timingGet(doc, ObjectId{2}).out, seconds(2));

    // Less than one frame (0.04 s) is refused and leaves no step.
    const std::size_t steps = doc.undoSteps.size();
    EXPECT_FALSE(doc.setLayerInOut(kTimingComp, ObjectId{2}, seconds(1), seconds(1.02)));
    EXPECT_EQ(doc.undoSteps.size(), steps);
    // Exactly one frame is long enough: the limit itself is allowed.
    EXPECT_TRUE(doc.setLayerInOut(kTimingComp, ObjectId{2}, seconds(1), seconds(1.04)));

    // A still has no length of its own.
    ASSERT_TRUE(doc.setLayerInOut(kTimingComp, ObjectId{3}, seconds(2), seconds(15)));
    EXPECT_EQ(timingGet(doc, ObjectId{3}).out, seconds(15));
    // Even without a source length, in and out may not be equal.
    EXPECT_FALSE(doc.setLayerInOut(kTimingComp, ObjectId{3}, seconds(5), seconds(5)));
}

TEST(DocumentTiming, TrimmingAReversedVideoMovesTheOtherSourceEnd) {
    Document doc = timingDocumentWith({timingVideo(2, true)});

    // Played backwards, moving the in point later cuts the source's end.
    ASSERT_TRUE(doc.setLayerInOut(kTimingComp, ObjectId{2}, seconds(1), seconds(4)));
    const Layer& trimmed = timingGet(doc, ObjectId{2});
    // Comp time t shows source time 4 - t here. The in point at 1 s shows 3 s, which becomes
    // sourceOut, and the out point at 4 s still shows 0.
    EXPECT_EQ(trimmed.sourceIn, Time{});
    EXPECT_EQ(trimmed.sourceOut, seconds(3));
    // Past the end the source would run below its start: the out point stops.
    ASSERT_TRUE(doc.setLayerInOut(kTimingComp, ObjectId{2}, seconds(1), seconds(7)));
    // An out point at 7 s would need source time 4 - 7 = -3.
    EXPECT_EQ(timingGet(doc, ObjectId{2}).out, seconds(4));
}

TEST(DocumentTiming, SplittingAReversedVideoGivesTheFirstPieceTheLaterSource) {
    Layer l = timingVideo(2, true);
    // No layer has id 9, so the split finds no partner to cut, and the later piece is expected to
    // come out unlinked.
    l.link = ObjectId{9};
    l.pictureFade = LayerFade{0.5, 0.5, 0, 0};
    Document doc = timingDocumentWith({l});

    // A cut on the in or out point would leave an empty piece, so it returns an empty id and
    // records nothing.
    EXPECT_EQ(doc.splitLayer(kTimingComp, ObjectId{2}, Time{}), ObjectId{});
    EXPECT_EQ(doc.splitLayer(kTimingComp, ObjectId{2}, seconds(4)), ObjectId{});
    EXPECT_TRUE(doc.undoSteps.empty());

    const ObjectId later = doc.splitLayer(kTimingComp, ObjectId{2}, seconds(1));
    ASSERT_NE(later, ObjectId{});
    const Layer& a = timingGet(doc, ObjectId{2});
    const Layer& b = timingGet(doc, later);
    // The first piece plays comp time 0 to 1 from source 4 down to 3, the later one 1 to 4 from
    // source 3 down to 0.
    EXPECT_EQ(a.out, seconds(1));
    EXPECT_EQ(a.sourceIn, seconds(3));
    EXPECT_EQ(a.sourceOut, seconds(4));
    // The first fade value stays with the earlier piece and the second with the later one, so the
    // cut itself gets no fade.
    EXPECT_EQ(a.pictureFade, (LayerFade{0.5, 0, 0, 0}));
    EXPECT_EQ(b.in, seconds(1));
    EXPECT_EQ(b.sourceIn, Time{});
    EXPECT_EQ(b.sourceOut, seconds(3));
    EXPECT_EQ(b.start, seconds(1));
    EXPECT_EQ(b.link, ObjectId{});
    EXPECT_EQ(b.pictureFade, (LayerFade{0, 0.5, 0, 0}));
    EXPECT_NE(b.effects[0].id, a.effects[0].id);
    EXPECT_EQ(doc.project.layerIndex(kTimingComp, later), 0);  // directly above the first piece
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Split Layer");
}

TEST(DocumentTiming, SplittingALinkedLayerLinksThePiecesPairwise) {
    Layer a = timingSolid(2);
    a.link = ObjectId{3};
    Layer b = timingSolid(3);
    b.link = ObjectId{2};
    Document doc = timingDocumentWith({a, b});

    const std::vector<ObjectId> pieces =
        doc.splitLayerAt(kTimingComp, ObjectId{2}, {seconds(6), seconds(3), seconds(20)});
    // The times come unsorted, and 20 s lies past the layer's end at 10 s, so it is dropped. The
    // pieces are returned in time order.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(timingGet(doc, pieces[0]).in, seconds(3));
    EXPECT_EQ(timingGet(doc, pieces[1]).in, seconds(6));
    // Both linked layers are cut at 3 s and 6 s: two layers with three pieces each.
    EXPECT_EQ(doc.project.comp(kTimingComp)->layers.size(), 6u);
    for (const ObjectId piece : pieces) {
        const Layer& partner = timingGet(doc, timingGet(doc, piece).link);
        EXPECT_EQ(partner.link, piece);
        EXPECT_EQ(partner.in, timingGet(doc, piece).in);
    }
    EXPECT_EQ(timingGet(doc, ObjectId{2}).link, ObjectId{3});
    EXPECT_EQ(doc.undoSteps.size(), 1u);
}

TEST(DocumentTiming, RippleDeleteClosesTheGap) {
    Document doc = timingDocumentWith({timingSolid(2)});
    const Project before = doc.project;

    // The range is given end first and still means 2 s to 4 s. The tail, 4 to 10, moves back by
    // the removed 2 s and ends up at 2 to 8.
    const ObjectId tail = doc.rippleDelete(kTimingComp, ObjectId{2}, seconds(4), seconds(2));
    ASSERT_NE(tail, ObjectId{});
    ASSERT_EQ(doc.project.comp(kTimingComp)->layers.size(), 2u);
    EXPECT_EQ(timingGet(doc, ObjectId{2}).out, seconds(2));
    EXPECT_EQ(timingGet(doc, tail).in, seconds(2));
    EXPECT_EQ(timingGet(doc, tail).out, seconds(8));
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Ripple Delete");

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project.comp(kTimingComp)->layers, before.comp(kTimingComp)->layers);

    // The range covers the whole layer, so it is deleted and no tail is left. An empty id
    // therefore does not mean that nothing changed.
    EXPECT_EQ(doc.rippleDelete(kTimingComp, ObjectId{2}, seconds(-1), seconds(30)), ObjectId{});
    EXPECT_TRUE(doc.project.comp(kTimingComp)->layers.empty());
    EXPECT_EQ(doc.rippleDelete(kTimingComp, ObjectId{2}, seconds(1), seconds(2)), ObjectId{});
}

}  // namespace
}  // namespace oxle::core
