/*
 * Checks the generated TypeScript text: the fixed declarations, and the two unions of effect names
 * and match names at its end. One test looks up the built-in catalogue's entries in the text, the
 * other compares the unions of three handmade effects, and of none, character by character.
 */
#include "script/run/typings.h"

#include "core/catalogue/effect_catalogue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace oxle::script {
namespace {

// One union member as the text holds it. dump() adds the quotes and escapes, so Blur becomes a new
// line with | "Blur".
std::string entry(const std::string& text) { return "\n  | " + nlohmann::json(text).dump(); }

TEST(Typings, DeclareTheModelAndEveryEffectOfTheCatalogue) {
    const std::string text = typescriptDefinitions();
    for (const char* declaration : {"type Point", "interface OxleProperty", "interface EffectInfo", "type ColorRef",
                                    "type OxleEvent", "declare const oxle", "declare function clearInterval"})
        EXPECT_NE(text.find(declaration), std::string::npos) << declaration;
    const std::size_t names = text.find("\ntype EffectName =");
    const std::size_t ids = text.find("\ntype EffectMatchName =");
    ASSERT_NE(names, std::string::npos);
    ASSERT_NE(ids, std::string::npos);
    ASSERT_LT(names, ids);
    const core::EffectList effects = core::builtinEffects();
    ASSERT_FALSE(effects.empty());
    for (const core::EffectDesc& effect : effects) {
        SCOPED_TRACE(effect.id);
        const std::size_t id = text.find(entry(effect.id), ids);
        ASSERT_NE(id, std::string::npos);
        // The entry already includes its closing quote, so only the next member's line break or
        // the union's final semicolon may follow.
        const char after = text[id + entry(effect.id).size()];
        EXPECT_TRUE(after == '\n' || after == ';');
        const std::size_t name = text.find(entry(effect.name), names);
        // A hit at or beyond ids would lie in the other union. A missing name fails too, since
        // npos is the largest size_t.
        EXPECT_LT(name, ids);
    }
    EXPECT_TRUE(text.ends_with(";\n"));
    // The first semicolon at a line's end after ids is also the last one, so nothing follows the
    // match names.
    EXPECT_EQ(text.find(";\n", ids), text.size() - 2);
}

TEST(Typings, UnionsAreSortedWithoutDuplicatesAndEscaped) {
    const auto desc = [](std::string id, std::string name) {
        core::EffectDesc d;
        d.id = std::move(id);
        d.name = std::move(name);
        return d;
    };
    // The ids come in reverse order and two effects share the name Blur, so the result shows both
    // the sorting and the removal of duplicates.
    const core::EffectDesc a = desc("oxle.b", "Blur");
    const core::EffectDesc b = desc("oxle.a", "Blur");
    const core::EffectDesc c = desc("x.\\", "Say \"hi\"");
    const std::vector<const core::EffectDesc*> effects{&a, &b, &c};
    const std::string text = typescriptDefinitions(effects);
    const std::string expected =
        "\ntype EffectName =\n  | \"Blur\"\n  | \"Say \\\"hi\\\"\";\n"
        "\ntype EffectMatchName =\n  | \"oxle.a\"\n  | \"oxle.b\"\n  | \"x.\\\\\";\n";
    EXPECT_TRUE(text.ends_with(expected)) << text.substr(text.size() - 200);

    const std::string empty = typescriptDefinitions(std::span<const core::EffectDesc* const>{});
    EXPECT_TRUE(empty.ends_with("\ntype EffectName =;\n\ntype EffectMatchName =;\n"));
    // Taking the unions off both texts must leave the same length: the part before them does not
    // depend on the effects.
    EXPECT_EQ(empty.size(),
              text.size() - expected.size() + std::string("\ntype EffectName =;\n\ntype EffectMatchName =;\n").size());
}

}  // namespace
}  // namespace oxle::script
