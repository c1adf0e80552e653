/*
 * Checks that a property reference survives the trip to its text key and back, and pins which
 * hand-written keys parse and to what numbers.
 */
#include "expr/ref_key.h"

#include <gtest/gtest.h>

namespace oxle::expr {
namespace {

TEST(RefKey, JoinsIdsAndMatchName) {
    core::PropertyRef ref{core::ObjectId{12}, core::ObjectId{40}, core::ObjectId{}, "transform.position"};
    EXPECT_EQ(refKey(ref), "12:40:0:transform.position");
    EXPECT_EQ(parseRef(refKey(ref)), ref);
}

// Each id reads as strtoull would: leading blanks skipped, trailing junk ignored, no digits give
// 0, overflow saturates and -1 wraps to the maximum. Three colons are required; everything after
// the third is the name.
TEST(RefKey, ParsesLikeUnsignedConversion) {
    struct Case {
        const char* text;
        bool parses;
        std::uint64_t comp, layer, effect;
        const char* name;
    } cases[] = {
        {"1:2:3:a:b", true, 1, 2, 3, "a:b"},
        {" 7x:+8:-0:", true, 7, 8, 0, ""},
        {"::: m", true, 0, 0, 0, " m"},
        {"99999999999999999999999:1:1:m", true, UINT64_MAX, 1, 1, "m"},
        {"-1:1:1:m", true, UINT64_MAX, 1, 1, "m"},
        {"1:2:m", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<core::PropertyRef> r = parseRef(c.text);
        ASSERT_EQ(r.has_value(), c.parses);
        if (!r) continue;
        EXPECT_EQ(r->comp.value, c.comp);
        EXPECT_EQ(r->layer.value, c.layer);
        EXPECT_EQ(r->effect.value, c.effect);
        EXPECT_EQ(r->name, c.name);
    }
}

}  // namespace
}  // namespace oxle::expr
