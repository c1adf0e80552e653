/*
 * Runs the effect commands through `call` and `refusalWith` and checks the answers, the document's
 * effect list and its undo steps. Each test gets a fresh `SetUp`, while the extra catalogue
 * entries are registered once per process and shared by the tests. Commands name a catalogue
 * effect by text when adding, and an instance by numeric id afterwards. `onNull` fills in the comp
 * and layer of a request, and `null` and `order` read the result back from the document.
 */
#include "api_fixture.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/effect_help.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::script::test {
namespace {

// Plug-in effects that share display names: two called "Twin", and "Echo"
// followed by one displayed under Echo's id.
void registerTestEffects() {
    // The initialiser of a function-local static runs once per process, so calling this from every
    // `SetUp` hands the four effects over a single time.
    static const bool registered = [] {
        const auto make = [](std::string id, std::string name) {
            core::EffectDesc desc;
            desc.id = std::move(id);
            desc.name = std::move(name);
            desc.category = "Tests";
            return desc;
        };
        // The order counts: "twin" is expected to find `test.twinFirst` because it comes before
        // `test.twinSecond`, and `test.echoAlias` has to follow `test.echo`. The alias's name is
        // `test.echo` in capitals, so the two match only when case is ignored.
        core::registerEffects({make("test.twinFirst", "Twin"), make("test.twinSecond", "Twin"),
                               make("test.echo", "Echo"), make("test.echoAlias", "TEST.ECHO")},
                              {});
        // The other three get no description, which lets the list test check with `test.echo` that
        // the key is then left out.
        core::setEffectDescription("test.twinFirst", "The first of two.");
        return true;
    }();
    (void)registered;
}

class EffectCommandsTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        registerTestEffects();
    }
    // Takes its argument by value, so the caller's object stays as it was. Any "comp" or "layer"
    // passed in is overwritten, which is why the cases with a wrong or absent layer build their
    // objects by hand.
    static json onNull(json more = json::object()) {
        more["comp"] = kComp.value;
        more["layer"] = kLayer.value;
        return more;
    }
    // Looks the layer up anew on each call, so no reference is held across a command. The layer
    // must exist, since the pointer is dereferenced unchecked.
    const core::Layer& null() const { return *document.project.layer(kComp, kLayer); }
    // Adds the effect to the null layer; returns the catalogue id of what was added.
    std::string addedId(const std::string& effect) {
        // `effect.add` answers with the id of the new instance, not of the catalogue entry, so the
        // entry is read from the instance found under that id.
        const core::ObjectId added{call("effect.add", onNull({{"effect", effect}})).get<std::uint64_t>()};
        return null().effect(added)->effect;
    }
    std::vector<std::uint64_t> order() const {
        std::vector<std::uint64_t> ids;
        for (const core::EffectInstance& effect : null().effects) ids.push_back(effect.id.value);
        return ids;
    }
};

TEST_F(EffectCommandsTest, AddTakesAnIdOrADisplayNameInAnyCase) {
    const struct {
        const char* effect;
        const char* id;
    } cases[] = {
        {"oxle.gaussianBlur", "oxle.gaussianBlur"},
        {"Gaussian Blur", "oxle.gaussianBlur"},
        {"gAUSSIAN bLUR", "oxle.gaussianBlur"},
        {"twin", "test.twinFirst"},  // the earlier of two with that name
        {"test.twinSecond", "test.twinSecond"},
        {"Echo", "test.echoAlias"},  // a later effect is displayed under Echo's id
    };
    // The adds pile up on one layer, as nothing is reset between cases. Adding an effect that is
    // already there is therefore expected to work: the blur goes on three times.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        EXPECT_EQ(addedId(c.effect), c.id);
    }
    EXPECT_EQ(document.undoSteps.back().name, "Add Effect");
}

TEST_F(EffectCommandsTest, AddRefusesWithTheTextAsGiven) {
    // Display names ignore case but ids don't, so "OXLE.GAUSSIANBLUR" is unknown. Spaces count
    // too: two between the words match nothing. An unknown effect is quoted as typed, while one
    // that is found but doesn't fit the layer is quoted by its catalogue name.
    const struct {
        json args;
        std::string refusal;
    } cases[] = {
        {onNull({{"effect", "Gaussian  Blur"}}), "unknown effect \"Gaussian  Blur\""},
        {onNull({{"effect", "OXLE.GAUSSIANBLUR"}}), "unknown effect \"OXLE.GAUSSIANBLUR\""},
        {onNull({{"effect", "ai voice isolation"}}), "\"AI Voice Isolation\" doesn't go on this layer"},
        {onNull({{"effect", 3}}), "'effect' must be text"},
        {onNull(), "'effect' must be text"},
        {{{"comp", kComp.value}, {"layer", 50}, {"effect", "oxle.gaussianBlur"}}, "no layer 50 in comp 1"},
        {{{"comp", kComp.value}, {"effect", "oxle.gaussianBlur"}}, "'layer' must be an id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(refusalWith("effect.add", c.args), c.refusal);
    }
    // The one effect is the fixture's own, so none of the refused calls left an instance or an
    // undo step behind.
    EXPECT_EQ(null().effects.size(), 1u);
    EXPECT_TRUE(document.undoSteps.empty());
}

TEST_F(EffectCommandsTest, SetSwitchesRenamesAndMovesWithinTheList) {
    const auto blur = call("effect.add", onNull({{"effect", "oxle.gaussianBlur"}})).get<std::uint64_t>();
    const json target = onNull({{"effect", kEffect.value}});
    // Drops the step left by `effect.add`, so the counts below cover `effect.set` alone. A call
    // that names no change answers null and records nothing.
    document.undoSteps.clear();
    EXPECT_EQ(call("effect.set", target), json(nullptr));
    EXPECT_TRUE(document.undoSteps.empty());

    json args = target;
    // The index is cut to a whole number, not rounded: 1.9 becomes 1, the last place in a list of
    // two, and the effect lands behind the blur.
    args.update({{"enabled", false}, {"name", "Mine"}, {"index", 1.9}});
    call("effect.set", args);
    EXPECT_FALSE(null().effect(kEffect)->enabled);
    EXPECT_EQ(null().effect(kEffect)->name, "Mine");
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{blur, kEffect.value}));
    EXPECT_EQ(document.undoSteps.size(), 3u);  // one step per change

    // The rows share one document, so each starts from the order the row before left. With two
    // effects the valid places are 0 and 1. -0.5 is cut to 0 and accepted, while -1 is refused.
    // 1e300 fits no integer type, and converting it to one is undefined in C++, so the range has
    // to be tested while the value is still a double.
    const struct {
        double index;
        std::string refusal;  // empty: accepted
        std::vector<std::uint64_t> order;
    } moves[] = {
        {2, "index out of range", {blur, kEffect.value}},
        {-1, "index out of range", {blur, kEffect.value}},
        {1e300, "index out of range", {blur, kEffect.value}},
        {-0.5, "", {kEffect.value, blur}},
        {1, "", {blur, kEffect.value}},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.index);
        json move = target;
        move["index"] = m.index;
        EXPECT_EQ(refusalWith("effect.set", move), m.refusal);
        EXPECT_EQ(order(), m.order);
    }

    // Fields are applied one after another, not all or nothing. `enabled` was false since the call
    // above and turns true before the bad index is refused.
    json late = target;
    late.update({{"enabled", true}, {"index", "first"}});
    EXPECT_EQ(refusalWith("effect.set", late), "'index' must be a number");
    EXPECT_TRUE(null().effect(kEffect)->enabled);  // the earlier change stays
    EXPECT_EQ(refusalWith("effect.set", onNull({{"effect", 77}})), "no effect 77 on layer \"Null 1\"");
    EXPECT_EQ(refusalWith("effect.set", onNull({{"effect", kEffect.value}, {"name", 1}})), "'name' must be text");
}

// Here "effect" is an instance id, not catalogue text as in `effect.add`. The second removal uses
// the same id and is refused because the list is already empty.
TEST_F(EffectCommandsTest, RemoveTakesTheInstanceOffItsLayer) {
    call("effect.remove", onNull({{"effect", kEffect.value}}));
    EXPECT_TRUE(null().effects.empty());
    EXPECT_EQ(refusalWith("effect.remove", onNull({{"effect", kEffect.value}})), "no effect 3 on layer \"Null 1\"");
    EXPECT_EQ(refusalWith("effect.remove", onNull()), "'effect' must be an id");
}

TEST_F(EffectCommandsTest, ListDescribesTheCatalogue) {
    const json list = call("effects.list");
    ASSERT_EQ(list.size(), core::builtinEffects().size());
    // These point into `list`, which is const and outlives them. The ASSERT after the loop ends
    // the test if one wasn't found, before a null pointer is dereferenced.
    const json* blur = nullptr;
    const json* twin = nullptr;
    const json* echo = nullptr;
    const json* captions = nullptr;
    for (const json& effect : list) {
        const std::string id = effect["matchName"].get<std::string>();
        if (id == "oxle.gaussianBlur") blur = &effect;
        if (id == "test.twinFirst") twin = &effect;
        if (id == "test.echo") echo = &effect;
        if (id == "oxle.aiCaptions") captions = &effect;
    }
    ASSERT_TRUE(blur && twin && echo && captions);
    EXPECT_EQ((*blur)["name"], json("Gaussian Blur"));
    EXPECT_EQ((*blur)["description"], json(core::effectDescription("oxle.gaussianBlur")));
    // Compares the whole object, so a key added to number parameters fails here as well as a
    // changed value.
    EXPECT_EQ((*blur)["params"][1],
              json::parse(R"({"match": "amount", "name": "Blurriness", "type": "number", "default": 0.0,
                              "min": 0.0, "max": 1000.0})"));
    EXPECT_EQ((*blur)["params"][4]["type"], json("boolean"));
    EXPECT_FALSE((*blur)["params"][4].contains("options"));

    // The full entry of an effect without parameters: "params" is still present as an empty array,
    // whereas a missing description drops its key, as `test.echo` shows.
    EXPECT_EQ(*twin, json::parse(R"({"matchName": "test.twinFirst", "name": "Twin", "category": "Tests",
                                     "params": [], "description": "The first of two."})"));
    EXPECT_FALSE(echo->contains("description"));

    // The keys depend on the parameter's type: a menu has "options" and no "min", while the blur's
    // number has limits and its boolean has no "options".
    const json& model = (*captions)["params"][0];
    EXPECT_EQ(model["type"], json("menu"));
    EXPECT_EQ(model["options"], json(core::findEffect("oxle.aiCaptions")->params[0].options));
    EXPECT_FALSE(model.contains("min"));
}

}  // namespace
}  // namespace oxle::script::test
