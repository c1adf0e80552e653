// Edits on large compositions: one-step reordering, steps that keep only what
// they change, and the undo history's byte budget.

#include "core/document/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

// Each test gets a fresh document with one composition. Setup goes through the document's own
// calls, so step counts are compared with a count taken afterwards, not with zero.
struct ScaleTest : ::testing::Test {
    Document doc;
    ObjectId comp;

    void SetUp() override {
        comp = doc.createComp("Main", 1920, 1080, FrameRate{25, 1}, Time{10 * kTicksPerSecond}, Color{0, 0, 0, 1}, 0,
                              false);
    }
    std::vector<ObjectId> addSolids(int count) {
        std::vector<ObjectId> ids;
        for (int i = 0; i < count; ++i) {
            // The current layer count is the index below the last layer, so each solid is appended
            // and, in an empty composition, ids[i] ends up at index i.
            const int bottom = static_cast<int>(doc.project.comp(comp)->layers.size());
            ids.push_back(
                doc.addSolidLayer(comp, "Solid " + std::to_string(i), Color{1, 0, 0, 1}, Vec2{100, 100}, bottom));
        }
        return ids;
    }
    std::vector<ObjectId> order() const {
        std::vector<ObjectId> ids;
        for (const Layer& layer : doc.project.comp(comp)->layers) ids.push_back(layer.id);
        return ids;
    }
};

TEST_F(ScaleTest, MovingLayersIsOneChangeAndUndoRestoresTheOrder) {
    const std::vector<ObjectId> ids = addSolids(8);
    const Project before = doc.project;
    const std::size_t steps = doc.undoSteps.size();
    // The target 8 is an index in the list before the move, here its end. The moved layers keep
    // their stacking order 1, 2, 5 although they are passed as 1, 5, 2.
    ASSERT_TRUE(doc.moveLayers(comp, {ids[1], ids[5], ids[2]}, 8));
    EXPECT_EQ(order(), (std::vector<ObjectId>{ids[0], ids[3], ids[4], ids[6], ids[7], ids[1], ids[2], ids[5]}));
    ASSERT_EQ(doc.undoSteps.size(), steps + 1);
    EXPECT_EQ(doc.undoSteps.back().name, "Move Layers");
    // One change covers the whole reorder, however many layers moved.
    EXPECT_EQ(doc.undoSteps.back().changes.size(), 1u);
    // Found by id after the reorder, through the same lookups as before it.
    EXPECT_EQ(doc.project.layerIndex(comp, ids[5]), 7);
    EXPECT_EQ(doc.project.layer(comp, ids[3])->name, "Solid 3");

    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.project == before);
    EXPECT_EQ(doc.project.layerIndex(comp, ids[5]), 5);
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.project.layerIndex(comp, ids[5]), 7);

    // Already in place: nothing to record.
    const std::size_t now = doc.undoSteps.size();
    // A move that changes nothing still succeeds.
    EXPECT_TRUE(doc.moveLayers(comp, {ids[0]}, 0));
    EXPECT_EQ(doc.undoSteps.size(), now);
}

TEST_F(ScaleTest, CompSettingsKeepOnlyTheChangedProperties) {
    addSolids(50);
    const Project before = doc.project;
    Document::CompSettings settings;
    settings.width = 1280;
    settings.height = 720;
    settings.frameRate = FrameRate{25, 1};
    settings.duration = Time{20 * kTicksPerSecond};
    ASSERT_TRUE(doc.setCompSettings(comp, settings));
    const Project after = doc.project;
    // Refers to an entry of the undo history, so it is read before the undo below takes that entry
    // off.
    const Document::Transaction& step = doc.undoSteps.back();
    // Far less than the before and after copies of every layer.
    std::size_t layerBytes = 0;
    for (const Layer& layer : before.comp(comp)->layers)
        layerBytes += sizeof(layer) + layer.transform.size() * sizeof(Property);
    // The sum leaves out names and other heap data, so it underestimates one copy of the layers
    // and makes the limit stricter.
    EXPECT_LT(step.bytes, layerBytes);

    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.project == before);
    ASSERT_TRUE(doc.redo());
    EXPECT_TRUE(doc.project == after);
}

TEST_F(ScaleTest, HistoryDropsItsOldestStepsAtTheByteBudget) {
    const std::vector<ObjectId> ids = addSolids(3);
    // Each rename keeps two copies of a layer: a budget of a few steps.
    doc.historyBudget = 0;
    for (int i = 0; i < 4; ++i) doc.renameLayer(comp, ids[0], "Name " + std::to_string(i));
    const std::size_t stepBytes = doc.undoSteps.back().bytes;
    // Three and a half times one rename: three steps fit, and a fourth pushes out the oldest.
    doc.historyBudget = 3 * stepBytes + stepBytes / 2;

    const Project start = doc.project;
    // ids[0] gets steps 0, 3, 6 and 9, ids[1] gets 1, 4 and 7, ids[2] gets 2, 5 and 8. Only 7, 8
    // and 9 stay in the history, so undoing everything stops at the names from steps 6, 4 and 5.
    for (int i = 0; i < 10; ++i) doc.renameLayer(comp, ids[i % 3], "Step " + std::to_string(i));
    EXPECT_EQ(doc.undoSteps.size(), 3u);
    EXPECT_LE(doc.historyBytes(), doc.historyBudget);
    const Project end = doc.project;

    // The kept steps still undo and redo cleanly.
    while (doc.undo()) {}
    EXPECT_EQ(doc.project.layer(comp, ids[0])->name, "Step 6");
    EXPECT_EQ(doc.project.layer(comp, ids[1])->name, "Step 4");
    EXPECT_EQ(doc.project.layer(comp, ids[2])->name, "Step 5");
    while (doc.redo()) {}
    EXPECT_TRUE(doc.project == end);

    // A step over the whole budget stays, alone, and clears redo.
    doc.undo();
    doc.historyBudget = 1;
    doc.renameLayer(comp, ids[1], "Alone");
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_TRUE(doc.redoSteps.empty());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project.layer(comp, ids[1])->name, "Step 7");
    EXPECT_FALSE(start == doc.project);
}

TEST_F(ScaleTest, AddedLayersAndCompositionCopiesAreKeptOnce) {
    const std::vector<ObjectId> ids = addSolids(20);
    const std::size_t addBytes = doc.undoSteps.back().bytes;
    // Less than a single Layer, so the step's count does not include a copy of the layer it added.
    // Undo and redo must still bring the layer back in full.
    EXPECT_LT(addBytes, sizeof(Layer));
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project.layer(comp, ids.back()), nullptr);
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.project.layer(comp, ids.back())->name, "Solid 19");

    const ObjectId copy = doc.duplicateComp(comp);
    ASSERT_NE(doc.project.comp(copy), nullptr);
    // The same limit holds for a copy of a composition with 20 layers. The cost is read before the
    // undo, while the copy is still in the project.
    EXPECT_LT(doc.undoSteps.back().bytes, sizeof(Layer));
    const Project withCopy = doc.project;
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project.item(copy), nullptr);
    ASSERT_TRUE(doc.redo());
    EXPECT_TRUE(doc.project == withCopy);
}

}  // namespace
}  // namespace oxle::core
