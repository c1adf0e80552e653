/*
 * Appends two union types, effect names and effect ids, to the fixed declarations. The overload
 * without arguments collects the built-in effects and hands them to the other, which does the
 * formatting.
 */
#include "script/run/typings.h"

#include "core/catalogue/effect_catalogue.h"
#include "script/run/typings_fixed.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace oxle::script {

namespace {

// "\ntype Name =" with one "\n  | \"text\"" per text, closed by ";\n".
void appendUnion(std::string& out, std::string_view name, const std::set<std::string>& texts) {
    out.append("\ntype ").append(name).append(" =");
    // Dumping each text as JSON escapes its quotes and backslashes, so a name can't break out of
    // its string literal.
    for (const std::string& text : texts)
        out.append("\n  | ").append(
            nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    out.append(";\n");
}

}  // namespace

std::string typescriptDefinitions(std::span<const core::EffectDesc* const> effects) {
    // Sets of std::string order by bytes, as unsigned values.
    std::set<std::string> names;
    // A set also drops duplicates: two effects with the same name give one union member.
    std::set<std::string> ids;
    for (const core::EffectDesc* effect : effects) {
        names.insert(effect->name);
        ids.insert(effect->id);
    }
    std::string out(detail::fixedTypings());
    appendUnion(out, "EffectName", names);
    appendUnion(out, "EffectMatchName", ids);
    return out;
}

std::string typescriptDefinitions() {
    const core::EffectList list = core::builtinEffects();
    // These point at the elements of list, which stays in scope until the text is made.
    std::vector<const core::EffectDesc*> effects;
    effects.reserve(list.size());
    for (const core::EffectDesc& effect : list) effects.push_back(&effect);
    return typescriptDefinitions(effects);
}

}  // namespace oxle::script
