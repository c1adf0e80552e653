/*
 * Checks how a document turns edits into undo steps and how compositions with automatic duration
 * follow their layers. Edits are recorded in the open transaction, and closing the outermost level
 * turns them into one named step, which undo and redo then move between two stacks. The tests read
 * the document's own bookkeeping, such as the depth, the open changes and the counters, as well as
 * the resulting values. A second fixture nests one composition in another to show that length
 * changes spread outwards and belong to the step that caused them.
 */
#include "core/document/document.h"

#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::core {
namespace {

using testing::kSecond;
constexpr ObjectId kDocumentComp{1};
constexpr ObjectId kDocumentLayer{2};

// Taking a double turns a literal such as 100 into the double alternative of the value, the one
// that get() reads.
Property floatProperty(const char* match, double value) {
    Property p;
    p.match = match;
    p.value = value;
    return p;
}

// A document holding one 10 s composition with one solid layer that has an
// opacity and a rotation.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        CompData comp;
        comp.duration = Time{10 * kSecond};
        Layer layer;
        layer.id = kDocumentLayer;
        layer.kind = LayerKind::Solid;
        layer.out = comp.duration;
        layer.transform = {floatProperty("transform.opacity", 100), floatProperty("transform.rotation", 0)};
        comp.layers.push_back(layer);
        doc.project.items.push_back(Item{kDocumentComp, "Main", ObjectId{}, comp});
        // Ids 1 and 2 are taken by the composition and the layer.
        doc.project.nextId = 3;
    }

    // Goes through mutateProperty, so the edit is recorded when a transaction is open and merely
    // applied when none is. The result says that the edit was accepted, which is also true when
    // the value was equal.
    bool set(const char* match, double value) {
        return doc.mutateProperty(PropertyRef{kDocumentComp, kDocumentLayer, ObjectId{}, match}, [value](Property& p) {
            p.value = value;
            return true;
        });
    }

    // Reads the stored value directly. The match must name one of the two properties made in
    // SetUp, as the lookup result is dereferenced unchecked.
    double get(const char* match) const {
        return std::get<double>(
            resolve(doc.project, PropertyRef{kDocumentComp, kDocumentLayer, ObjectId{}, match})->value);
    }

    // One closed step that sets the opacity.
    void step(const std::string& name, double opacity) {
        // The guard needs a name: an unnamed temporary would be destroyed, and the transaction
        // closed, before the edit below it runs.
        Document::AutoTransaction transaction(doc, name);
        set("transform.opacity", opacity);
    }

    Document doc;
};

TEST_F(DocumentTest, NestedTransactionsMakeOneStepNamedAfterTheOutermost) {
    doc.beginTransaction("A");
    set("transform.opacity", 50);
    doc.beginTransaction("B");
    set("transform.rotation", 10);
    doc.endTransaction();
    // The inner close only lowers the depth from 2 to 1. Its name "B" is dropped and its change
    // stays with the outer transaction.
    EXPECT_TRUE(doc.undoSteps.empty());
    EXPECT_EQ(doc.depth, 1);
    doc.endTransaction();

    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "A");
    EXPECT_EQ(doc.undoSteps[0].changes.size(), 2u);
    EXPECT_EQ(doc.stepsDone, 1u);
    EXPECT_EQ(doc.depth, 0);

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(get("transform.opacity"), 100);
    EXPECT_EQ(get("transform.rotation"), 0);
}

TEST_F(DocumentTest, EmptyTransactionLeavesNoStepAndKeepsRedo) {
    step("Change Value", 50);
    ASSERT_TRUE(doc.undo());
    // Taken after the undo, so the comparison below covers the empty transaction alone.
    const auto done = doc.stepsDone;

    doc.beginTransaction("Nothing");
    set("transform.opacity", 100);  // equal to the current value: nothing is recorded
    doc.endTransaction();

    EXPECT_TRUE(doc.undoSteps.empty());
    // Only a step with changes clears the redo stack; opening and closing a transaction does not.
    EXPECT_EQ(doc.redoSteps.size(), 1u);
    EXPECT_EQ(doc.stepsDone, done);
    EXPECT_EQ(doc.depth, 0);
}

TEST_F(DocumentTest, KeepsTheNewest32Steps) {
    for (int i = 1; i <= 33; ++i) step("Step " + std::to_string(i), i);
    ASSERT_EQ(doc.undoSteps.size(), Document::kUndoLimit);
    // The 33rd step pushes out "Step 1", leaving steps 2 to 33, which are 32. The counter below is
    // not tied to the stack's size and still says 33.
    EXPECT_EQ(doc.undoSteps.front().name, "Step 2");
    EXPECT_EQ(doc.undoSteps.back().name, "Step 33");
    EXPECT_EQ(doc.stepsDone, 33u);

    // Runs until undo reports that no step is left. The fixture's 100 is out of reach, because the
    // step that replaced it was dropped.
    while (doc.undo()) {}
    // The oldest kept step's undo restores the value from before step 2.
    EXPECT_EQ(get("transform.opacity"), 1);
}

TEST_F(DocumentTest, UndoAndRedo) {
    step("First", 50);
    step("Second", 25);

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(get("transform.opacity"), 50);
    // Names the step that the next redo would apply, and is empty when there is none.
    EXPECT_EQ(doc.redoName(), "Second");
    EXPECT_EQ(doc.stepsUndone, 1u);

    const auto done = doc.stepsDone;
    const auto revision = doc.revision;
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(get("transform.opacity"), 25);
    // A redo counts as a step done again, while undos have a counter of their own.
    EXPECT_EQ(doc.stepsDone, done + 1);
    EXPECT_EQ(doc.revision, revision + 1);
    // The project carries a copy of the revision, which has to move together with the document's.
    EXPECT_EQ(doc.project.revision, doc.revision);
    EXPECT_EQ(doc.redoName(), "");
    EXPECT_FALSE(doc.redo());

    // A new step after an undo clears the redo stack.
    ASSERT_TRUE(doc.undo());
    step("Third", 75);
    EXPECT_TRUE(doc.redoSteps.empty());
    EXPECT_FALSE(doc.redo());
    // The history is now "First" and "Third"; "Second" was undone and then lost with the redo
    // stack.
    ASSERT_EQ(doc.undoSteps.size(), 2u);
    EXPECT_EQ(doc.undoSteps.back().name, "Third");
}

TEST_F(DocumentTest, UndoAndRedoAreRefusedWhileATransactionIsOpen) {
    step("First", 70);
    step("Second", 80);
    ASSERT_TRUE(doc.undo());  // undo holds First, redo holds Second

    doc.beginTransaction("Drag");
    const auto revision = doc.revision;
    // Both calls would have a step to work on, so it is the open transaction alone that makes them
    // fail. Stacks, value and revision must come through untouched.
    EXPECT_FALSE(doc.undo());
    EXPECT_FALSE(doc.redo());
    EXPECT_EQ(get("transform.opacity"), 70);
    EXPECT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.redoSteps.size(), 1u);
    EXPECT_EQ(doc.revision, revision);
    doc.endTransaction();
}

TEST_F(DocumentTest, ChangesOfOneTargetMergeUntilAnotherChangeComesBetween) {
    doc.beginTransaction("Drag");
    set("transform.opacity", 90);
    set("transform.opacity", 80);
    // The second edit extends the first, giving one change that leads from 100 to 80.
    EXPECT_EQ(doc.open.changes.size(), 1u);
    set("transform.rotation", 5);
    set("transform.opacity", 70);
    // The rotation came between, so the last opacity edit cannot join the first one. The list is
    // opacity 100 to 80, rotation 0 to 5, opacity 80 to 70.
    EXPECT_EQ(doc.open.changes.size(), 3u);
    doc.endTransaction();
    EXPECT_EQ(get("transform.opacity"), 70);

    // Undo has to walk the changes backwards: 70 to 80, then 80 to 100. Taken forwards, the last
    // action would leave the opacity at 80.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(get("transform.opacity"), 100);
    EXPECT_EQ(get("transform.rotation"), 0);
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(get("transform.opacity"), 70);
    EXPECT_EQ(get("transform.rotation"), 5);
}

TEST_F(DocumentTest, MutatePropertyRecordsOnlyAcceptedDifferences) {
    const PropertyRef opacity{kDocumentComp, kDocumentLayer, ObjectId{}, "transform.opacity"};
    Document::AutoTransaction transaction(doc, "Edit");
    const auto revision = doc.revision;

    // Accepted, but nothing differs afterwards: the result is true, yet no change is recorded and
    // the revision stays.
    EXPECT_TRUE(doc.mutateProperty(opacity, [](Property&) { return true; }));
    // An edit that returns false is dropped even though it already wrote to its argument, so the 5
    // never reaches the project.
    EXPECT_FALSE(doc.mutateProperty(opacity, [](Property& p) {
        p.value = 5.0;
        return false;
    }));
    EXPECT_FALSE(doc.mutateProperty(PropertyRef{kDocumentComp, kDocumentLayer, ObjectId{}, "transform.missing"},
                                    [](Property&) { return true; }));
    // A missing target gives false, just like a rejected edit.
    EXPECT_FALSE(doc.mutateLayer(kDocumentComp, ObjectId{99}, [](Layer&) { return true; }));
    EXPECT_TRUE(doc.mutateLayer(kDocumentComp, kDocumentLayer, [](Layer&) { return true; }));

    // Read while the transaction is still open, since these are the changes gathered so far and
    // closing hands them to a step.
    EXPECT_TRUE(doc.open.changes.empty());
    EXPECT_EQ(doc.revision, revision);
    EXPECT_EQ(get("transform.opacity"), 100);
}

TEST_F(DocumentTest, MutateLayerRecordsTheWholeLayerUnderItsKey) {
    {
        Document::AutoTransaction transaction(doc, "Rename");
        EXPECT_TRUE(doc.mutateLayer(kDocumentComp, kDocumentLayer, [](Layer& l) {
            l.name = "Renamed";
            return true;
        }));
        ASSERT_EQ(doc.open.changes.size(), 1u);
        // The key is the kind, the composition's id 1 and the layer's id 2.
        EXPECT_EQ(doc.open.changes[0].key, "layer:1:2");
    }
    EXPECT_EQ(doc.project.layer(kDocumentComp, kDocumentLayer)->name, "Renamed");
    ASSERT_TRUE(doc.undo());
    // The fixture never names its layer, so the name from before is empty.
    EXPECT_EQ(doc.project.layer(kDocumentComp, kDocumentLayer)->name, "");
}

// Ids are joined by colons in decimal, with the text last. A zero id is written out and not
// skipped, so the number of parts stays fixed for a kind of key. The long number is the largest
// unsigned 64-bit value, which a signed conversion would spoil. Without ids or text, no colon
// trails the prefix.
TEST(DocumentKeys, IdKey) {
    EXPECT_EQ(idKey("prop", {ObjectId{5}, ObjectId{7}, ObjectId{0}}, "transform.position"),
              "prop:5:7:0:transform.position");
    EXPECT_EQ(idKey("layer", {ObjectId{5}, ObjectId{7}}), "layer:5:7");
    EXPECT_EQ(idKey("markers", {ObjectId{18446744073709551615u}}), "markers:18446744073709551615");
    EXPECT_EQ(idKey("x", {}), "x");
}

TEST_F(DocumentTest, ContinuedStepTakesFurtherChangesWithoutAddingAStep) {
    step("Change Value", 50);
    const auto done = doc.stepsDone;

    // Reopens the newest step instead of starting another, so the edit that follows is undone
    // together with it.
    ASSERT_TRUE(doc.continueLastTransaction());
    EXPECT_TRUE(doc.continued);
    EXPECT_FALSE(doc.continueLastTransaction());  // refused while open
    set("transform.rotation", 45);
    doc.endTransaction();

    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "Change Value");
    EXPECT_EQ(doc.undoSteps[0].changes.size(), 2u);
    // A continued step was counted when it first closed and is not counted again.
    EXPECT_EQ(doc.stepsDone, done);
    EXPECT_FALSE(doc.continued);

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(get("transform.opacity"), 100);
    EXPECT_EQ(get("transform.rotation"), 0);
}

TEST_F(DocumentTest, CancellingAContinuedStepRemovesIt) {
    step("First", 50);
    step("Second", 60);

    ASSERT_TRUE(doc.continueLastTransaction());
    set("transform.rotation", 45);
    // Cancelling takes back the whole reopened step, not only what was added: the rotation returns
    // to 0 and the opacity goes from 60 to 50, the value left by "First". The step is not offered
    // for redo either.
    doc.cancelTransaction();

    EXPECT_EQ(get("transform.opacity"), 50);
    EXPECT_EQ(get("transform.rotation"), 0);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "First");
    EXPECT_TRUE(doc.redoSteps.empty());
    EXPECT_EQ(doc.depth, 0);
    EXPECT_FALSE(doc.continued);
}

TEST_F(DocumentTest, ContinueIsRefusedWithoutAStep) {
    EXPECT_FALSE(doc.continueLastTransaction());
    EXPECT_EQ(doc.depth, 0);
}

// Closing ends one level at a time, whereas a single cancel leaves all of them, here from depth 2
// to 0.
TEST_F(DocumentTest, CancelRevertsEveryLevelAndNotifies) {
    int calls = 0;
    doc.listeners.push_back([&calls] { ++calls; });
    doc.beginTransaction("Drag");
    set("transform.opacity", 10);
    doc.beginTransaction("Inner");
    set("transform.rotation", 20);
    // Listeners hear of each change as it happens, even inside an open transaction.
    EXPECT_EQ(calls, 2);

    doc.cancelTransaction();
    // Two changes are reverted with one notification.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(doc.depth, 0);
    EXPECT_EQ(get("transform.opacity"), 100);
    EXPECT_EQ(get("transform.rotation"), 0);
    EXPECT_TRUE(doc.undoSteps.empty());
    EXPECT_EQ(doc.project.revision, doc.revision);

    doc.cancelTransaction();  // closed: nothing happens
    doc.beginTransaction("Empty");
    doc.cancelTransaction();  // nothing recorded: no notification
    EXPECT_EQ(calls, 3);
}

// Unbalanced transactions and changes that cannot be undone are faults of
// the code that edits, and stop the program before the history goes wrong.
using DocumentDeathTest = DocumentTest;

TEST_F(DocumentDeathTest, ClosingATransactionThatIsNotOpenStops) {
    // A death test runs its statement in a child process, so the document here is unharmed and can
    // be used again below.
    EXPECT_DEATH(doc.endTransaction(), "check failed: a transaction was closed that is not open");
    doc.beginTransaction("Drag");
    doc.endTransaction();
    EXPECT_DEATH(doc.endTransaction(), "check failed: a transaction was closed that is not open");
}

TEST_F(DocumentDeathTest, ADepthBelowZeroStops) {
    // Ordinary calls stop before the depth gets this low, so the test sets it directly to reach
    // the checks. Closing has its own message, as a depth of -1 also means that nothing is open.
    doc.depth = -1;
    EXPECT_DEATH(doc.beginTransaction("Drag"), "check failed: the transaction depth is below zero");
    EXPECT_DEATH(doc.endTransaction(), "check failed: a transaction was closed that is not open");
    EXPECT_DEATH(doc.cancelTransaction(), "check failed: the transaction depth is below zero");
}

TEST_F(DocumentDeathTest, AChangeWithoutAnUndoStops) {
    Document::Change change;
    // Only the redo action is set; the undo action stays empty.
    change.redo = [](Project&) {};
    EXPECT_DEATH(doc.record(std::move(change)),
                 "check failed: document: a change was recorded without both of its actions");
}

TEST_F(DocumentTest, ChangesOutsideATransactionStayButLeaveTheHistory) {
    set("transform.opacity", 40);
    EXPECT_EQ(get("transform.opacity"), 40);
    // The revision rises for an edit outside a transaction too, although no step can undo it.
    EXPECT_EQ(doc.revision, 1u);

    step("Change Value", 30);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].changes.size(), 1u);

    ASSERT_TRUE(doc.undo());
    // The later step started from 40, so its undo returns there and not to the fixture's 100.
    EXPECT_EQ(get("transform.opacity"), 40);
}

TEST_F(DocumentTest, ActionsOfRemovedTargetsDoNothing) {
    step("Change Value", 50);
    // Empties the layer list behind the document's back, so the recorded step now points at a
    // layer that is missing. Undo and redo still move the step between the stacks and report
    // success; its actions just find nothing to change.
    std::get<CompData>(doc.project.items[0].data).layers.clear();
    EXPECT_TRUE(doc.undo());
    EXPECT_TRUE(doc.redo());
    EXPECT_EQ(doc.project.layer(kDocumentComp, kDocumentLayer), nullptr);
}

// An automatic-duration composition "Auto" (id 10) holding a solid and a
// camera, nested in "Outer" (id 20) by a composition layer that ends at its end.
class AutoDurationTest : public ::testing::Test {
protected:
    static constexpr ObjectId kAuto{10};
    static constexpr ObjectId kOuter{20};
    static constexpr ObjectId kSolid{11};
    static constexpr ObjectId kCamera{12};
    static constexpr ObjectId kNested{21};

    void SetUp() override {
        CompData inner;
        inner.autoDuration = true;
        inner.duration = Time{5 * kSecond};
        Layer solid;
        solid.id = kSolid;
        solid.kind = LayerKind::Solid;
        solid.out = Time{5 * kSecond};
        Layer camera;
        camera.id = kCamera;
        camera.kind = LayerKind::Camera;
        camera.out = Time{5 * kSecond};
        inner.layers = {solid, camera};

        CompData outer;
        outer.duration = Time{20 * kSecond};
        Layer nested;
        nested.id = kNested;
        nested.kind = LayerKind::Comp;
        nested.source = kAuto;
        nested.in = Time{2 * kSecond};
        nested.start = Time{2 * kSecond};
        // Auto is 5 s long and starts here at 2 s, so the nested layer ends exactly where Auto
        // ends. Being at the end is what makes it follow when Auto grows.
        nested.out = Time{7 * kSecond};
        outer.layers = {nested};

        // Outer is items[0] and Auto items[1], and the tests below index them so. A single walk in
        // this order would size Outer before Auto had grown.
        doc.project.items.push_back(Item{kOuter, "Outer", ObjectId{}, outer});
        doc.project.items.push_back(Item{kAuto, "Auto", ObjectId{}, inner});
    }

    Document doc;
};

TEST_F(AutoDurationTest, MovingTheLastLayerLengthensTheCompositionInTheSameStep) {
    // 7.01 s is frame 210.3 at 30 fps: the duration rounds up to frame 211.
    const Time newOut{7 * kSecond + kSecond / 100};
    // Multiplying before dividing keeps the integer division from cutting off a part of each
    // frame.
    const Time expected{211 * kSecond / 30};
    {
        Document::AutoTransaction transaction(doc, "Move Layer");
        doc.mutateLayer(kAuto, kSolid, [newOut](Layer& l) {
            l.out = newOut;
            return true;
        });
    }
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "Move Layer");
    EXPECT_EQ(doc.project.comp(kAuto)->duration, expected);
    // The camera ended with the old duration, so it is carried along to the new end.
    EXPECT_EQ(doc.project.layer(kAuto, kCamera)->out, expected);
    // The nested layer keeps its start at 2 s and again ends where Auto does: 2 s + 211/30 s,
    // about 9.03 s.
    EXPECT_EQ(doc.project.layer(kOuter, kNested)->out, Time{2 * kSecond} + expected);
    // Left on, this flag would outlast the edit that raised it.
    EXPECT_FALSE(doc.syncing);

    // One undo has to revert the solid, the camera, the duration and the nested layer in the other
    // composition.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project.comp(kAuto)->duration, Time{5 * kSecond});
    EXPECT_EQ(doc.project.layer(kAuto, kCamera)->out, Time{5 * kSecond});
    EXPECT_EQ(doc.project.layer(kOuter, kNested)->out, Time{7 * kSecond});
    EXPECT_EQ(doc.project.layer(kAuto, kSolid)->out, Time{5 * kSecond});
}

TEST_F(AutoDurationTest, NestedCompositionsSettleAcrossPasses) {
    // Outer follows its content too: the lengthened nested layer lengthens it.
    auto& outer = std::get<CompData>(doc.project.items[0].data);
    // Set directly as part of the starting state, so no step or notification comes from it. The 7
    // s match the end of the nested layer.
    outer.autoDuration = true;
    outer.duration = Time{7 * kSecond};
    {
        Document::AutoTransaction transaction(doc, "Move Layer");
        doc.mutateLayer(kAuto, kSolid, [](Layer& l) {
            l.out = Time{9 * kSecond};
            return true;
        });
    }
    EXPECT_EQ(doc.project.comp(kAuto)->duration, Time{9 * kSecond});
    // The growth travels in turn: Auto goes from 5 s to 9 s, the nested layer then ends at 2 + 9 =
    // 11 s, and only then can Outer become 11 s long.
    EXPECT_EQ(doc.project.comp(kOuter)->duration, Time{11 * kSecond});
}

TEST_F(AutoDurationTest, InvalidFrameRateLeavesTheDurationAlone) {
    // With a rate of 0 there is no frame to round up to, so Auto stays at 5 s although its solid
    // now ends at 9 s.
    std::get<CompData>(doc.project.items[1].data).frameRate = FrameRate{0, 1};
    {
        Document::AutoTransaction transaction(doc, "Move Layer");
        doc.mutateLayer(kAuto, kSolid, [](Layer& l) {
            l.out = Time{9 * kSecond};
            return true;
        });
    }
    EXPECT_EQ(doc.project.comp(kAuto)->duration, Time{5 * kSecond});
}

}  // namespace
}  // namespace oxle::core
