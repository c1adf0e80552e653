/*
 * Checks which property names hold a layer id, and that remapping rewrites just those ids and the
 * layer's own links when layers get new ids.
 */
#include "core/eval/layer_references.h"

#include "core/catalogue/effect_catalogue.h"

#include <gtest/gtest.h>

namespace oxle::core {
namespace {

TEST(LayerReferences, FixedNamesAndCatalogueLayerPickers) {
    for (const char* name : {"audio.layer", "track.layer", "polyline.layer", "particles.layer", "proximity.target"})
        EXPECT_TRUE(isLayerReference(name)) << name;
    EXPECT_FALSE(isLayerReference("transform.position"));
    // The whole name has to match; a known name with a letter added is no reference.
    EXPECT_FALSE(isLayerReference("audio.layers"));
    for (const EffectDesc& e : builtinEffects()) {
        for (const EffectParamDesc& p : e.params) {
            // Checks a picker only if the lookup by id returns this very parameter, so one hidden
            // behind another with the same id is skipped.
            if (p.layerPicker && findEffectParam(p.id) == &p) { EXPECT_TRUE(isLayerReference(p.id)) << p.id; }
        }
    }
}

TEST(LayerReferences, RemapVisitsLinksAndReferencePropertiesOnly) {
    Layer l;
    l.source = ObjectId{3};
    l.parent = ObjectId{10};
    l.matte = ObjectId{11};
    l.link = ObjectId{};
    l.lineOf = ObjectId{12};
    l.lineEffect = ObjectId{13};
    // Holds the same numbers as the ids above, but as a position, so it must stay as it is.
    l.transform = {makeProperty("transform.position", "", Vec2{10, 11})};
    // Only positive ids are mapped: 10 becomes 110, while 0 and the -4 below stay.
    l.contents = {makeProperty("audio.layer", "", Value{std::int64_t{10}}),
                  makeProperty("track.layer", "", Value{std::int64_t{0}})};
    l.material = {makeProperty("polyline.layer", "", Value{std::int64_t{-4}})};
    const auto plus100 = [](ObjectId id) { return ObjectId{id.value + 100}; };
    remapLayerReferences(l, plus100);
    EXPECT_EQ(l.parent, ObjectId{110});
    EXPECT_EQ(l.matte, ObjectId{111});
    // An empty link must stay empty; mapping it would have made it 100.
    EXPECT_EQ(l.link, ObjectId{});
    EXPECT_EQ(l.source, ObjectId{3});
    EXPECT_EQ(l.lineOf, ObjectId{12});
    EXPECT_EQ(l.lineEffect, ObjectId{13});
    EXPECT_EQ(l.transform[0].value, (Value{Vec2{10, 11}}));
    EXPECT_EQ(l.contents[0].value, Value{std::int64_t{110}});
    EXPECT_EQ(l.contents[1].value, Value{std::int64_t{0}});
    EXPECT_EQ(l.material[0].value, Value{std::int64_t{-4}});
}

}  // namespace
}  // namespace oxle::core
