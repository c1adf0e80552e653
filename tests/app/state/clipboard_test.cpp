// The clipboard: what copy and cut take (pieces before keys before layers),
// the confirmations, and the three forms of paste with their time shifts,
// their targets, their refusals and their undo steps.
#include "app/editing_fixture.h"

#include "core/catalogue/effect_catalogue.h"

namespace oxle::app::test {
namespace {

using Clipboard = EditingTest;

core::Keyframe key(double at, core::Value v) { return core::Keyframe{seconds(at), std::move(v)}; }

// Keeps the stored order, so comparing the result also checks that the keys are sorted by time.
std::vector<core::Time> keyTimes(const core::Property& property) {
    std::vector<core::Time> times;
    for (const core::Keyframe& k : property.keys) times.push_back(k.t);
    return times;
}

TEST_F(Clipboard, CopyWithNothingSelectedKeepsTheOldClipboardAndSaysNothing) {
    const core::ObjectId layer = solid("A");
    select({layer});
    ASSERT_TRUE(app->copy());
    EXPECT_EQ(app->statusText, "Copied 1 layer");
    app->deselectLayers();
    app->statusText.clear();

    // Both calls return false before touching the clipboard, so the layer from the first copy is
    // still there to paste.
    EXPECT_FALSE(app->copy());
    EXPECT_FALSE(app->copyLayers());
    EXPECT_EQ(app->statusText, "");
    ASSERT_EQ(app->clipboard.layers.size(), 1u);
    EXPECT_EQ(app->clipboard.layers[0].id, layer);
}

TEST_F(Clipboard, SelectedKeysWinOverSelectedLayersAndCutDeletesTheKeysOnly) {
    const core::ObjectId layer = solid("A");
    app->undoSteps.clear();
    select({layer});
    // Two tracks with two keys and one key. The status line counts the keys, 3, while the
    // clipboard holds one entry a track, 2.
    keyTracks = {{core::PropertyRef{comp, layer, {}, "transform.position"},
                  "",
                  {key(1, core::Vec2{0, 0}), key(2, core::Vec2{5, 5})}},
                 {core::PropertyRef{comp, layer, {}, "transform.rotation"}, "", {key(1, 10.0)}}};
    ASSERT_TRUE(app->copy());
    EXPECT_EQ(app->statusText, "Copied 3 keyframes");
    EXPECT_EQ(app->clipboard.keys.size(), 2u);
    EXPECT_TRUE(app->clipboard.layers.empty());
    // A copy of keys leaves the generation at 0; a copy of layers stores the project's generation
    // there, which paste needs to tell whether nested items must come along.
    EXPECT_EQ(app->clipboard.copiedGeneration, 0u);

    app->cut();
    // Cutting keys asks for their deletion once and records no layer step: the layer and the undo
    // list stay as they were.
    EXPECT_EQ(keyDeletes, 1);
    EXPECT_NE(app->project.layer(comp, layer), nullptr);
    EXPECT_TRUE(app->undoSteps.empty());

    // With no keys selected, cut takes the layers.
    keyTracks.clear();
    app->cut();
    // Still 1 from the first cut, so this cut went to the layers and didn't ask for a key deletion
    // again.
    EXPECT_EQ(keyDeletes, 1);
    EXPECT_EQ(app->statusText, "Copied 1 layer");
    EXPECT_EQ(app->project.layer(comp, layer), nullptr);
    // Cut has no step name of its own; undo shows the deletion, and the copy isn't a step at all.
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Delete Layer"}));
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});
    EXPECT_TRUE(app->selectedLayers.empty());
}

TEST_F(Clipboard, CuttingPickedEffectsCopiesThemAndLeavesThemOnTheLayer) {
    const core::ObjectId layer = solid("A");
    app->addEffect(comp, layer, "oxle.gaussianBlur");
    app->undoSteps.clear();
    select({layer});
    picked = core::LayerPieces{};
    // The layer is selected too, but picked effects take precedence over it.
    picked->effects = app->project.layer(comp, layer)->effects;

    app->cut();
    ASSERT_TRUE(app->clipboard.pieces.has_value());
    EXPECT_EQ(app->clipboard.pieces->effects.size(), 1u);
    // Unlike keys and layers, picked pieces are not removed by cut, so it acts as a plain copy and
    // there is nothing to undo.
    EXPECT_EQ(app->project.layer(comp, layer)->effects.size(), 1u);
    EXPECT_EQ(app->statusText, "Copied 1 effect");
    EXPECT_TRUE(app->undoSteps.empty());

    // Picks that are empty count as none: the layer is copied instead.
    picked = core::LayerPieces{};
    ASSERT_TRUE(app->copy());
    // The clipboard holds one form at a time: copying the layer also drops the effect copied
    // before, or paste could still find the old pieces.
    EXPECT_FALSE(app->clipboard.pieces.has_value());
    EXPECT_EQ(app->clipboard.layers.size(), 1u);
}

TEST_F(Clipboard, ThePiecesSentenceCountsEachKindAndJoinsTheLastWithAnd) {
    struct Case {
        // The cases fill these in this order. A kind with a count of 0 is left out of the
        // sentence, and a count of 1 takes the singular.
        std::size_t effects, properties, modifiers, expressions;
        bool animator;
        std::string text;
    };
    const Case cases[] = {
        {2, 1, 3, 0, false, "Copied 2 effects, 1 property and 3 modifiers"},
        {0, 0, 0, 0, true, "Copied the Text Animator"},
        {0, 0, 0, 1, false, "Copied 1 expression"},
        {1, 2, 0, 2, true, "Copied 1 effect, 2 properties, 2 expressions and the Text Animator"},
        {0, 0, 1, 0, false, "Copied 1 modifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        core::LayerPieces pieces;
        // Default-made entries are enough, as the sentence depends on how many there are and not
        // on what they hold.
        pieces.effects.resize(c.effects);
        pieces.properties.resize(c.properties);
        pieces.modifiers.resize(c.modifiers);
        pieces.expressions.resize(c.expressions);
        if (c.animator) pieces.textAnimator = core::oxta::Setup{};
        app->copyPieces(pieces);
        EXPECT_EQ(app->statusText, c.text);
        EXPECT_EQ(app->clipboard.pieces, pieces);
    }
    // Empty pieces change nothing.
    app->statusText.clear();
    app->copyPieces(core::LayerPieces{});
    EXPECT_EQ(app->statusText, "");
    // The pieces of the last case, one modifier, are still on the clipboard.
    EXPECT_TRUE(app->clipboard.pieces.has_value());
}

TEST_F(Clipboard, PastedKeysMoveToThePlayheadAndReplaceKeysAtTheSameTime) {
    const core::ObjectId from = solid("From");
    const core::ObjectId to = solid("To");
    const core::PropertyRef target{comp, to, {}, "transform.position"};
    // The key at 10 s lies where a pasted key will land and must be replaced; the one at 15 s is
    // out of the way and must survive the first paste.
    ASSERT_TRUE(app->setKeyframe(target, seconds(10), core::Vec2{-1, -1}));
    ASSERT_TRUE(app->setKeyframe(target, seconds(15), core::Vec2{-2, -2}));
    keyTracks = {{core::PropertyRef{comp, from, {}, "transform.position"},
                  "",
                  {key(2, core::Vec2{20, 20}), key(3, core::Vec2{30, 30})}}};
    ASSERT_TRUE(app->copy());
    keyTracks.clear();
    app->undoSteps.clear();

    select({to});
    // The earliest copied key lands on the playhead and the rest keep their distance from it: 2 s
    // moves to 10 s, a shift of 8 s, so 3 s moves to 11 s.
    app->currentFrame = 300;  // 10 s
    app->paste();
    const core::Property* pasted = core::resolve(app->project, target);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(keyTimes(*pasted), (std::vector<core::Time>{seconds(10), seconds(11), seconds(15)}));
    // The value tells replacement from keeping: the old key at 10 s held -1, -1.
    EXPECT_EQ(pasted->keys[0].v, (core::Value{core::Vec2{20, 20}}));
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Paste Keyframes"}));

    // The clipboard is not used up: a second paste at 14 s adds 14 s and 15 s.
    app->currentFrame = 420;
    // The shift is now 12 s, from the copied times and not from the last paste, so 3 s lands on 15
    // s and replaces the key there. That leaves four keys, not five.
    app->paste();
    pasted = core::resolve(app->project, target);
    EXPECT_EQ(keyTimes(*pasted), (std::vector<core::Time>{seconds(10), seconds(11), seconds(14), seconds(15)}));
    EXPECT_EQ(pasted->keys[3].v, (core::Value{core::Vec2{30, 30}}));
    EXPECT_EQ(app->undoSteps.size(), 2u);
}

TEST_F(Clipboard, KeysLandOnlyOnPropertiesOfTheirValueTypeAndOwnComposition) {
    const core::ObjectId own = solid("Own");
    const core::ObjectId other = makeComp("Other");
    const core::ObjectId elsewhere = solid("Elsewhere", other);
    // Filled in directly, without copy, so that a track can hold a value its property doesn't
    // take.
    app->clipboard.keys = {
        // A vector key never lands on a number property.
        {core::PropertyRef{comp, own, {}, "transform.opacity"}, "", {key(1, core::Vec2{1, 1})}},
    };
    select({own});
    app->paste();
    EXPECT_EQ(app->statusText, "Nothing to paste the keyframes into: select a layer with that property");
    EXPECT_TRUE(core::resolve(app->project, core::PropertyRef{comp, own, {}, "transform.opacity"})->keys.empty());

    // With no layer selected the keys go back to their own layers, but only
    // for tracks of the active composition.
    app->clipboard.keys = {
        {core::PropertyRef{comp, own, {}, "transform.position"}, "", {key(1, core::Vec2{1, 1})}},
        {core::PropertyRef{other, elsewhere, {}, "transform.position"}, "", {key(2, core::Vec2{2, 2})}},
    };
    // The selection decides the target: with layers selected the keys go to those, without it to
    // the layer named in each track.
    app->deselectLayers();
    app->currentFrame = 60;
    // Frame 60 is 2 s and the earliest key is at 1 s, so the own track's key moves by 1 s. The
    // other composition's track is skipped without stopping the paste.
    app->paste();
    EXPECT_EQ(keyTimes(*core::resolve(app->project, core::PropertyRef{comp, own, {}, "transform.position"})),
              std::vector<core::Time>{seconds(2)});
    EXPECT_TRUE(
        core::resolve(app->project, core::PropertyRef{other, elsewhere, {}, "transform.position"})->keys.empty());
}

TEST_F(Clipboard, EffectKeysGoToTheFirstEffectOfTheSameKindAndSkipLayersWithout) {
    const core::ObjectId source = solid("Source");
    const core::ObjectId twoBlurs = solid("Two blurs");
    const core::ObjectId none = solid("None");
    const core::ObjectId sourceBlur = app->addEffect(comp, source, "oxle.gaussianBlur");
    const core::ObjectId firstBlur = app->addEffect(comp, twoBlurs, "oxle.gaussianBlur");
    const core::ObjectId secondBlur = app->addEffect(comp, twoBlurs, "oxle.gaussianBlur");
    // The effect id in the reference belongs to the source layer and means nothing on another one.
    // The kind next to it is what paste matches against the target's effects.
    app->clipboard.keys = {
        {core::PropertyRef{comp, source, sourceBlur, "amount"}, "oxle.gaussianBlur", {key(0, 5.0), key(1, 9.0)}}};

    select({twoBlurs, none});
    app->paste();
    EXPECT_EQ(core::resolve(app->project, core::PropertyRef{comp, twoBlurs, firstBlur, "amount"})->keys.size(), 2u);
    EXPECT_TRUE(core::resolve(app->project, core::PropertyRef{comp, twoBlurs, secondBlur, "amount"})->keys.empty());
    // One of the two selected layers took the keys, so the layer without a blur is passed over
    // without a message. The refusal appears when no layer fits, as below.
    EXPECT_NE(app->statusText, "Nothing to paste the keyframes into: select a layer with that property");

    select({none});
    const std::size_t steps = app->undoSteps.size();
    app->paste();
    EXPECT_EQ(app->statusText, "Nothing to paste the keyframes into: select a layer with that property");
    // A paste that finds no target must not leave an empty undo step.
    EXPECT_EQ(app->undoSteps.size(), steps);
}

TEST_F(Clipboard, PastedLayersStartAtThePlayheadAboveTheFirstSelectedLayer) {
    const std::vector<core::ObjectId> layers = solids(3);
    select({layers[1]});
    ASSERT_TRUE(app->copyLayers());
    app->undoSteps.clear();

    select({layers[2]});
    app->currentFrame = 60;  // 2 s
    app->paste();
    ASSERT_EQ(data().layers.size(), 4u);
    // Index 0 is the top of the stack. The paste goes in at the index of the selected layer, 2,
    // and pushes that layer down to 3.
    const core::Layer& pasted = data().layers[2];
    EXPECT_EQ(pasted.name, "L1");
    // The copy needs an id of its own, since the layer it was copied from is still in the
    // composition.
    EXPECT_NE(pasted.id, layers[1]);
    EXPECT_EQ(pasted.in, seconds(2));
    EXPECT_EQ(app->focusedLayer, pasted.id);
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{pasted.id});

    // The clipboard survives a paste, and each paste is a step of its own, so one undo takes back
    // one layer.
    app->paste();
    EXPECT_EQ(data().layers.size(), 5u);
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Paste Layer", "Paste Layer"}));
    app->undo();
    EXPECT_EQ(data().layers.size(), 4u);
}

TEST_F(Clipboard, ACompositionIsNotPastedIntoItself) {
    const core::ObjectId inner = makeComp("Inner");
    // The layer to be copied shows Inner. Pasted inside Inner, it would make that composition
    // contain itself.
    const core::ObjectId showsInner = app->addLayer(comp, inner, 0);
    const core::ObjectId innerLayer = solid("Inside", inner);
    select({showsInner});
    ASSERT_TRUE(app->copyLayers());
    app->undoSteps.clear();

    app->openComp(inner, true, core::Time{});
    select({innerLayer});
    app->paste();
    EXPECT_EQ(app->statusText, "Can't paste a composition into itself");
    // The refusal comes before any change: the layer count, the selection and the undo list are
    // all untouched.
    EXPECT_EQ(app->project.comp(inner)->layers.size(), 1u);
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{innerLayer});
    EXPECT_TRUE(app->undoSteps.empty());
}

TEST_F(Clipboard, NestedItemsTravelToAnotherProjectButAreNotAddedInTheSame) {
    // Main shows Outer, which shows Middle, which shows a solid.
    const core::ObjectId outer = makeComp("Outer");
    const core::ObjectId middle = makeComp("Middle");
    app->addLayer(middle, app->createSolid("Deep", core::Color{0, 1, 0, 1}, 64, 64), 0);
    app->addLayer(outer, middle, 0);
    select({app->addLayer(comp, outer, 0)});
    ASSERT_TRUE(app->copyLayers());
    std::vector<std::string> names;
    // Copy follows the sources down through the nesting and lists the outermost first. The solid
    // at the bottom is an item too, so it is in the list.
    for (const core::Item& item : app->clipboard.items) names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Outer", "Middle", "Deep"}));
    EXPECT_EQ(app->clipboard.copiedGeneration, app->projectGeneration);

    const std::size_t items = app->project.items.size();
    // The project is still the one copied from, so the new layer can point at the existing items
    // and none are duplicated.
    app->paste();
    EXPECT_EQ(app->project.items.size(), items);
    EXPECT_EQ(data().layers.size(), 2u);

    // The clipboard outlives the project, but its source ids don't hold in the new one, so paste
    // has to bring the items along.
    app->newProject();
    app->paste();
    const core::CompData* main = app->project.comp(app->activeComp);
    ASSERT_EQ(main->layers.size(), 1u);
    EXPECT_EQ(app->project.items.size(), 4u);  // the new Main Comp and the three copies
    // Walks down the copies by their source ids. Each level must lead to an item of the new
    // project; an id left over from the old one would break the chain.
    const core::CompData* outerCopy = app->project.comp(main->layers[0].source);
    ASSERT_NE(outerCopy, nullptr);
    ASSERT_EQ(outerCopy->layers.size(), 1u);
    const core::CompData* middleCopy = app->project.comp(outerCopy->layers[0].source);
    ASSERT_NE(middleCopy, nullptr);
    ASSERT_EQ(middleCopy->layers.size(), 1u);
    EXPECT_NE(app->project.item(middleCopy->layers[0].source), nullptr);
    // The earlier paste is not in the list, so the new project began with an empty history, and
    // adding three items and a layer makes one step.
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Paste Layer"}));
}

TEST_F(Clipboard, PiecesPasteOntoEachSelectedLayerAndReportRefusals) {
    const core::ObjectId text = app->addTextLayer(comp, "Title", "Hello", 40, 0);
    const core::ObjectId a = solid("Solid A");
    const core::ObjectId b = solid("Solid B");
    // Must succeed on the text layer, as the refusals below rest on the same effect not fitting
    // solids.
    ASSERT_NE(app->addEffect(comp, text, "oxle.textWave"), core::ObjectId{});
    core::LayerPieces pieces;
    pieces.effects = app->project.layer(comp, text)->effects;
    app->copyPieces(pieces);
    app->undoSteps.clear();

    app->deselectLayers();
    app->paste();
    // Pieces don't remember a layer to return to, unlike keys, so paste needs a selection.
    EXPECT_EQ(app->statusText, "Select the layers to paste onto");

    select({text, a, b});
    app->paste();
    // The effect it had plus the pasted one. Refusals on the solids don't hold back the layer that
    // fits.
    EXPECT_EQ(app->project.layer(comp, text)->effects.size(), 2u);
    // Two layers refused: one is named and the rest are counted. With a single refusal, as below,
    // the bracket is left out.
    EXPECT_EQ(app->statusText, core::effectDisplayName(pieces.effects[0]) + " doesn't fit on Solid B (and 1 more)");
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Paste"}));

    select({a});
    app->paste();
    EXPECT_EQ(app->statusText, core::effectDisplayName(pieces.effects[0]) + " doesn't fit on Solid A");

    core::LayerPieces animator;
    animator.textAnimator = core::oxta::Setup{};
    app->copyPieces(animator);
    app->statusText.clear();
    select({text});
    app->paste();
    EXPECT_EQ(app->statusText, "");  // pasted, nothing to say
    EXPECT_TRUE(app->project.layer(comp, text)->textAnimator.has_value());
}

TEST_F(Clipboard, DuplicateAndDeleteWorkOnTheSelectionAsOneStepEach) {
    const std::vector<core::ObjectId> layers = solids(3);
    app->undoSteps.clear();
    app->duplicate();  // nothing selected
    EXPECT_TRUE(app->undoSteps.empty());

    // Selected from the last to the first, with a layer skipped, so the test doesn't rely on a
    // tidy range.
    select({layers[2], layers[0]});
    app->duplicate();
    ASSERT_EQ(data().layers.size(), 5u);
    EXPECT_EQ(app->selection().size(), 2u);
    EXPECT_EQ(app->focusedLayer, app->selectedLayers.front());
    // The selection has moved to the copies: none of its ids is among the originals. That is why
    // the deletion below removes the copies and leaves three layers.
    for (const core::ObjectId id : app->selectedLayers) EXPECT_EQ(std::count(layers.begin(), layers.end(), id), 0);

    app->deleteSelectedLayer();
    EXPECT_EQ(data().layers.size(), 3u);
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});
    // One step for each command, however many layers it handled, with the plural in its name for
    // more than one.
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Duplicate Layers", "Delete Layers"}));
}

}  // namespace
}  // namespace oxle::app::test
