/*
 * Cuts chosen layers of one composition out of a small project built in memory and checks that the
 * resulting set can stand alone. The helpers build layers and items, sourceProject() ties them
 * into nested compositions with a loop, and makeLayerSet takes from that what the chosen layers
 * need. Further tests write a set with layerSetToJson and read it back with layerSetFromJson. The
 * last ones check the messages for files that cannot be read.
 */
#include "core/file/layer_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using nlohmann::json;

// Item ids stay below 100 and the layers of sourceProject() start at 101, so a bare number in an
// expectation shows which of the two is meant.
constexpr ObjectId kMain{1};
constexpr ObjectId kFolder{10};
constexpr ObjectId kMovie{11};
constexpr ObjectId kInner{12};
constexpr ObjectId kDeep{13};
constexpr ObjectId kUnused{14};
constexpr ObjectId kMovieAgain{15};

// Holds a layer id as a plain integer. The match string alone tells a reference from any other
// number, which the clearing test relies on.
Property reference(const char* match, std::int64_t id) { return makeProperty(match, "", Value{id}); }

// The kind is Footage for any source, a composition included. sourceProject() corrects this for
// layer 102 but not for the nested layers, so finding their sources has to go by the source id and
// not by the kind.
Layer layer(std::uint64_t id, std::string name, ObjectId source = {}) {
    Layer l;
    l.id = ObjectId{id};
    l.name = std::move(name);
    l.kind = source == ObjectId{} ? LayerKind::Null : LayerKind::Footage;
    l.source = source;
    l.out = Time{5 * kTicksPerSecond};
    return l;
}

// Gives the composition a size, rate, background and marker of its own, so that losing one of them
// shows when whole records are compared.
Item comp(ObjectId id, std::string name, std::vector<Layer> layers, ObjectId parent = {}) {
    CompData data;
    data.width = 1280;
    data.height = 720;
    data.frameRate = FrameRate{25, 1};
    data.background = Color{0.2, 0.3, 0.4, 1};
    Marker marker;
    marker.t = Time{kTicksPerSecond};
    data.markers = {marker};
    data.layers = std::move(layers);
    return Item{id, std::move(name), parent, data};
}

Item footage(ObjectId id, std::string path, ObjectId parent = {}) {
    FootageData f;
    f.path = std::move(path);
    f.video = true;
    f.rate = FrameRate{25, 1};
    f.duration = Time{10 * kTicksPerSecond};
    return Item{id, "Movie", parent, f};
}

std::vector<ObjectId> layerIds(const LayerSet& set) {
    std::vector<ObjectId> ids;
    for (const Layer& l : layerSetLayers(set)) ids.push_back(l.id);
    return ids;
}

std::vector<ObjectId> itemIds(const LayerSet& set) {
    std::vector<ObjectId> ids;
    for (const Item& item : set.project.items) ids.push_back(item.id);
    return ids;
}

// Main holds five layers; the second shows Inner, which shows the movie and
// Deep; Deep shows the movie again and, closing a loop, Main itself. The
// movie sits in a folder; another footage item is used by nothing.
Project sourceProject() {
    Project p;
    std::vector<Layer> main;
    // Makes L1 to L5 with the ids 101 to 105, so main[1] below is layer 102.
    for (std::uint64_t id = 101; id <= 105; ++id) main.push_back(layer(id, "L" + std::to_string(id - 100)));
    main[1].source = kInner;
    main[1].kind = LayerKind::Comp;
    p.items = {comp(kMain, "Main", std::move(main)),
               Item{kFolder, "Media", {}, FolderData{}},
               footage(kMovie, "/clips/a.mov", kFolder),
               comp(kInner, "Inner", {layer(201, "movie", kMovie), layer(202, "deep", kDeep)}, kFolder),
               comp(kDeep, "Deep", {layer(301, "movie", kMovie), layer(302, "loop", kMain)}),
               footage(kUnused, "/clips/b.mov")};
    // Higher than every id in use. A set takes the counter over, so ids given out later do not
    // collide with the ones it holds.
    p.nextId = 400;
    return p;
}

TEST(LayerSet, ChosenLayersKeepTheirOrderIdsAndCompositionSettings) {
    const Project source = sourceProject();
    // The order of the list does not matter; an id that is no layer of Main is ignored.
    const LayerSet set = makeLayerSet(source, kMain, {ObjectId{104}, ObjectId{999}, ObjectId{102}});
    EXPECT_EQ(set.comp, kMain);
    EXPECT_EQ(set.project.nextId, 400u);
    EXPECT_EQ(layerIds(set), (std::vector<ObjectId>{ObjectId{102}, ObjectId{104}}));

    const Item& own = set.project.items.front();
    EXPECT_EQ(own.id, kMain);
    EXPECT_EQ(own.name, "Main");
    CompData expected = *source.comp(kMain);
    // Indices 1 and 3 are layers 102 and 104. The braced list copies both before the vector is
    // overwritten.
    expected.layers = {expected.layers[1], expected.layers[3]};
    EXPECT_EQ(std::get<CompData>(own.data), expected);

    // Choosing nothing is not an error; it gives a set without layers.
    EXPECT_TRUE(layerSetLayers(makeLayerSet(source, kMain, {})).empty());
}

TEST(LayerSet, ReferencesToLayersLeftBehindAreCleared) {
    Project source = sourceProject();
    // The references a and b below point into this vector, so no layer may be added or removed
    // while they are in use.
    std::vector<Layer>& main = source.comp(kMain)->layers;
    Layer& a = main[1];  // 102, chosen
    a.parent = ObjectId{104};
    a.matte = ObjectId{101};
    a.link = ObjectId{103};
    a.lineOf = ObjectId{105};
    EffectInstance blur;
    blur.id = ObjectId{50};
    blur.effect = "oxle.gaussianBlur";
    // Mixes both outcomes in one property: the value 105 and the second key, 103, name layers left
    // behind, while the first key, 104, names a chosen one. Value and keys have to be checked one
    // by one.
    Property map = reference("blur.map", 105);
    map.keys = {{Time{0}, Value{std::int64_t{104}}}, {Time{10}, Value{std::int64_t{103}}}};
    Property amount = makeProperty("amount", "", 3.0);
    Modifier proximity;
    proximity.type = "proximity";
    // Both settings hold the same id, but only the target counts as a reference. Clearing by
    // number alone would also wipe the other one.
    proximity.settings = {reference("proximity.target", 101), reference("proximity.other", 101)};
    amount.modifiers = {proximity};
    blur.params = {map, amount, reference("blur.menu", 101)};
    a.effects = {blur};
    // A negative number is no layer id, so -3 has to pass through although no chosen layer matches
    // it.
    a.contents = {reference("audio.layer", 104), reference("track.layer", -3)};
    Layer& b = main[3];  // 104, chosen
    b.parent = ObjectId{102};
    b.matte = ObjectId{103};

    const LayerSet set = makeLayerSet(source, kMain, {ObjectId{102}, ObjectId{104}});
    const auto layers = layerSetLayers(set);
    ASSERT_EQ(layers.size(), 2u);
    const Layer& outA = layers[0];
    EXPECT_EQ(outA.parent, ObjectId{104});
    EXPECT_EQ(outA.matte, ObjectId{});
    EXPECT_EQ(outA.link, ObjectId{});
    // The joint line keeps its id even though layer 105 was not chosen, unlike the parent, matte
    // and link.
    EXPECT_EQ(outA.lineOf, ObjectId{105});
    EXPECT_EQ(outA.source, kInner);
    const EffectInstance& outBlur = outA.effects[0];
    EXPECT_EQ(outBlur.params[0].value, Value{std::int64_t{0}});
    EXPECT_EQ(outBlur.params[0].keys[0].v, Value{std::int64_t{104}});
    EXPECT_EQ(outBlur.params[0].keys[1].v, Value{std::int64_t{0}});
    EXPECT_EQ(outBlur.params[1].modifiers[0].settings[0].value, Value{std::int64_t{0}});
    EXPECT_EQ(outBlur.params[1].modifiers[0].settings[1].value, Value{std::int64_t{101}});  // not a reference
    EXPECT_EQ(outBlur.params[2].value, Value{std::int64_t{101}});
    EXPECT_EQ(outA.contents[0].value, Value{std::int64_t{104}});
    EXPECT_EQ(outA.contents[1].value, Value{std::int64_t{-3}});
    EXPECT_EQ(layers[1].parent, ObjectId{102});
    EXPECT_EQ(layers[1].matte, ObjectId{});
}

TEST(LayerSet, NeededItemsComeOnceInProjectOrderAtTheTopWithoutFolders) {
    const Project source = sourceProject();
    // Layer 102 shows Inner, Inner brings the movie and Deep, and Deep leads back to the movie and
    // Main. Each is taken once, so the loop ends. The result follows the project's order, which
    // puts the movie before Inner although it is reached through it.
    const LayerSet set = makeLayerSet(source, kMain, {ObjectId{102}, ObjectId{103}});
    // Deep's layer showing Main does not bring Main a second time.
    EXPECT_EQ(itemIds(set), (std::vector<ObjectId>{kMain, kMovie, kInner, kDeep}));
    // The movie and Inner sat in a folder that is not part of the set, so a parent left in place
    // would point at nothing.
    for (const Item& item : set.project.items) EXPECT_EQ(item.parent, ObjectId{}) << item.name;
    // Nested compositions keep all their layers untouched.
    EXPECT_EQ(std::get<CompData>(set.project.items[3].data), *source.comp(kDeep));

    const LayerSet plain = makeLayerSet(source, kMain, {ObjectId{101}});
    EXPECT_EQ(itemIds(plain), (std::vector<ObjectId>{kMain}));
}

TEST(LayerSet, MissingCompositionGivesAnEmptySet) {
    const Project source = sourceProject();
    // The first id does not exist and the second belongs to footage; both give the same empty set
    // and no exception.
    for (ObjectId id : {ObjectId{77}, kMovie}) {
        SCOPED_TRACE(id.value);
        const LayerSet set = makeLayerSet(source, id, {ObjectId{101}});
        EXPECT_EQ(set, LayerSet{});
        EXPECT_EQ(set.project.nextId, 1u);
        EXPECT_TRUE(layerSetLayers(set).empty());
    }
}

TEST(LayerSet, MediaListsEachFootagePathOnceInItemOrder) {
    LayerSet set;
    // Two footage items with different ids share one path, so duplicates have to be recognised by
    // path. The composition and the folder contribute nothing.
    set.project.items = {comp(kMain, "Main", {}), footage(kMovie, "/clips/a.mov"), footage(kUnused, "/clips/b.mov"),
                         footage(kMovieAgain, "/clips/a.mov"), Item{kFolder, "F", {}, FolderData{}}};
    EXPECT_EQ(layerSetMedia(set), (std::vector<std::string>{"/clips/a.mov", "/clips/b.mov"}));
}

TEST(LayerSet, FileRoundTripsWithPathsAsHeld) {
    Project source = sourceProject();
    // Index 2 is the movie. A relative path shows that neither writing nor reading resolves it
    // against a directory.
    std::get<FootageData>(source.items[2].data).path = "clips/relative.mov";
    const LayerSet set = makeLayerSet(source, kMain, {ObjectId{102}, ObjectId{104}});

    const std::string text = layerSetToJson(set);
    const json file = json::parse(text);
    EXPECT_EQ(text, file.dump(2));
    EXPECT_EQ(file["format"], "oxle-zenthary-layers");
    EXPECT_EQ(file["formatVersion"], 2);
    EXPECT_EQ(file["comp"], 1);
    EXPECT_EQ(file["nextId"], 400);
    ASSERT_EQ(file["items"].size(), 4u);
    EXPECT_EQ(file["items"][1]["footage"]["path"], "clips/relative.mov");

    // Compared piece by piece and not as a whole with the original: the layers were built by hand
    // without their kind's settings, and reading adds those.
    const LayerSet back = layerSetFromJson(text);
    EXPECT_EQ(back.comp, kMain);
    EXPECT_EQ(itemIds(back), itemIds(set));
    EXPECT_EQ(layerIds(back), layerIds(set));
    EXPECT_EQ(layerSetMedia(back), (std::vector<std::string>{"clips/relative.mov"}));
    EXPECT_EQ(back.project.nextId, 400u);
    // What one reading completes (the defaults of each layer's kind) stays as it is.
    EXPECT_EQ(layerSetFromJson(layerSetToJson(back)), back);
}

TEST(LayerSet, CompositionWithoutLayersReads) {
    LayerSet set;
    set.project.items = {comp(kMain, "Main", {})};
    set.comp = kMain;
    // An empty composition is still a composition, so this file reads, where one whose comp names
    // no composition is refused.
    const LayerSet back = layerSetFromJson(layerSetToJson(set));
    EXPECT_EQ(back.comp, kMain);
    EXPECT_TRUE(layerSetLayers(back).empty());
}

TEST(LayerSet, UnreadableFilesFailWithTheirMessages) {
    const std::string noLayers = "malformed saved layer file: no layers";
    LayerSet footageComp;
    // The item named by comp exists here but holds footage, so finding the id is not enough.
    footageComp.project.items = {footage(kMovie, "/a.mov")};
    footageComp.comp = kMovie;
    LayerSet idZero;  // 0 names no composition, even where a damaged file has an item 0
    idZero.project.items = {comp(ObjectId{}, "Zero", {layer(101, "L")})};
    struct Case {
        const char* label;
        std::string text;
        std::string message;  // the whole message, or its beginning when it ends in ": "
    };
    // The file for a newer version has no comp and still gets the version message, so format and
    // version are checked before the contents. A newer file is then never reported as merely
    // damaged.
    const Case cases[] = {
        {"empty set", layerSetToJson(LayerSet{}), noLayers},
        {"comp 0", layerSetToJson(idZero), noLayers},
        {"comp names footage", layerSetToJson(footageComp), noLayers},
        {"comp missing", R"({"format": "oxle-zenthary-layers", "formatVersion": 2, "items": [], "nextId": 1})",
         noLayers},
        {"not JSON", "[1,", "invalid JSON: "},
        {"a project", R"({"format": "oxle-studio-project", "formatVersion": 2, "items": []})",
         "not a Oxle Zenthary saved layer file"},
        {"newer", R"({"format": "oxle-zenthary-layers", "formatVersion": 3, "items": []})",
         "saved layer file was saved by a newer version of Oxle Zenthary"},
        {"no items", R"({"format": "oxle-zenthary-layers", "formatVersion": 2, "comp": 1})", "malformed project: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Stays empty when nothing is thrown, and then matches neither a whole message nor a
        // beginning. The library's own exceptions are not runtime errors, so one that got through
        // unwrapped would escape the catch and fail the test.
        std::string message;
        try {
            layerSetFromJson(c.text);
        } catch (const std::runtime_error& e) { message = e.what(); }
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(message.starts_with(c.message)) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
    // A comp of the wrong type is the exception to the wrapped messages: the library's type error
    // reaches the caller as it is.
    EXPECT_THROW(layerSetFromJson(R"({"format": "oxle-zenthary-layers", "items": [], "comp": "one"})"),
                 json::type_error);
}

}  // namespace
}  // namespace oxle::core
