/*
 * Checks how params() rewrites an effect's parameters for one object and frame: the raw ops and
 * prompts entries go away and five computed entries follow the ones that stay. The table runs it
 * against a store holding a single mask, with one object marked as being edited. The mask store
 * and the editing marker are shared state, so both are set up before the cases run.
 */
#include "ai/mask_params.h"

#include "ai/mask_store.h"

#include <gtest/gtest.h>

namespace {

using namespace oxle::core;
using namespace oxle::core::aimask;

SceneEffect effectWith(Value ops, Value prompts) {
    SceneEffect e;
    e.effect = "oxle.aiMask";
    e.params = {{"aiMask.feather", Value{2.0}},
                {"aiMask.ops", std::move(ops)},
                {"aiMask.prompts", std::move(prompts)},
                {"aiMask.invert", Value{false}}};
    return e;
}

struct Out {
    std::string key;
    std::int64_t frame;
    bool ready, overlay, picked;
};

// Checks the order of the entries before reading them by position. With the seven entries expected
// here, feather and invert sit at 0 and 1, and the computed five at 2 to 6.
Out outOf(const SceneEffect& e) {
    for (const auto& [id, value] : e.params) {
        EXPECT_NE(id, "aiMask.ops");
        EXPECT_NE(id, "aiMask.prompts");
    }
    const std::size_t n = e.params.size();
    const char* names[] = {"aiMask.@key", "aiMask.@frame", "aiMask.@ready", "aiMask.@overlay", "aiMask.@picked"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(e.params[n - 5 + i].first, names[i]);
    EXPECT_EQ(e.params[0].first, "aiMask.feather");
    EXPECT_EQ(e.params[1].first, "aiMask.invert");
    return {std::get<std::string>(e.params[n - 5].second), std::get<std::int64_t>(e.params[n - 4].second),
            std::get<bool>(e.params[n - 3].second), std::get<bool>(e.params[n - 2].second),
            std::get<bool>(e.params[n - 1].second)};
}

TEST(MaskParams, PickTheStoredRunOfTheFrame) {
    const std::string key = newKey();
    MaskFrame mask;
    mask.score = 1;
    put(key, 12, mask);
    // The run covers frames 10 to 20 but only 12 has a mask, so 12 is ready while 13 counts as
    // picked without being ready.
    const std::string runs = key + ",10,20";
    // Overlay is expected only for this object, and only with a real footage frame: frame 12 shows
    // it even with nothing picked, frame -1 does not.
    setEditing(ObjectId{7});

    struct Case {
        const char* label;
        Value ops;
        Value prompts;
        std::int64_t frame;
        Out expected;
    };
    const Case cases[] = {
        {"stored frame", Value{runs}, Value{std::string()}, 12, {key, 12, true, true, true}},
        {"no footage frame", Value{runs}, Value{std::string()}, -1, {"", -1, false, false, true}},
        {"no footage frame, prompts only",
         Value{2.0},
         Value{std::string("1:0.5 0.5 1")},
         -1,
         {"", -1, false, false, true}},
        {"nothing picked", Value{std::string()}, Value{std::string()}, -1, {"", -1, false, false, false}},
        {"numeric runs count as empty", Value{4.0}, Value{std::string()}, 12, {"", -1, false, true, false}},
        {"covered but not stored", Value{runs}, Value{std::string()}, 13, {"", -1, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SceneEffect e = effectWith(c.ops, c.prompts);
        params(e, ObjectId{7}, c.frame);
        const Out o = outOf(e);
        EXPECT_EQ(o.key, c.expected.key);
        EXPECT_EQ(o.frame, c.expected.frame);
        EXPECT_EQ(o.ready, c.expected.ready);
        EXPECT_EQ(o.overlay, c.expected.overlay);
        EXPECT_EQ(o.picked, c.expected.picked);
        // Four entries go in, two are removed and five are added: 4 - 2 + 5 = 7.
        EXPECT_EQ(e.params.size(), 7u);
    }
    SceneEffect other = effectWith(Value{runs}, Value{std::string()});
    // Same runs and frame, but object 8 is not the one being edited.
    params(other, ObjectId{8}, 12);
    EXPECT_FALSE(outOf(other).overlay);
    // A later text entry replaces an earlier one.
    SceneEffect twice = effectWith(Value{runs}, Value{std::string()});
    // The stale entry goes in front of the real runs; a ready mask shows that the later one was
    // used, and outOf() that neither copy is left.
    twice.params.insert(twice.params.begin(), {"aiMask.ops", Value{std::string("stale")}});
    params(twice, ObjectId{7}, 12);
    EXPECT_TRUE(outOf(twice).ready);
    // The marker outlives the test, so it is cleared for whichever test runs next.
    setEditing(ObjectId{});
}

}  // namespace
