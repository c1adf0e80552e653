/*
 * Swaps an effect's stored texts for the values of one frame: it pulls the texts out of the list,
 * looks the frame up in the decoded ops and appends the results.
 */
#include "ai/mask_params.h"

#include "ai/mask_store.h"
#include "ai/mask_texts.h"

#include <optional>
#include <string>

namespace oxle::core::aimask {

void params(SceneEffect& effect, ObjectId effectId, std::int64_t frame) {
    std::string ops;
    std::string prompts;
    auto& list = effect.params;
    for (auto it = list.begin(); it != list.end();) {
        std::string* keep = it->first == "aiMask.ops" ? &ops : it->first == "aiMask.prompts" ? &prompts : nullptr;
        if (!keep) {
            ++it;
            continue;
        }
        // The text is moved out before erase destroys it; a value of another type is dropped and
        // counts as empty.
        if (auto* text = std::get_if<std::string>(&it->second)) *keep = std::move(*text);
        it = list.erase(it);
    }
    const std::optional<Op> run = frame >= 0 ? lookup(decodeOps(ops), frame) : std::nullopt;
    list.emplace_back("aiMask.@key", Value{run ? run->key : std::string()});
    list.emplace_back("aiMask.@frame", Value{run ? frame : std::int64_t{-1}});
    list.emplace_back("aiMask.@ready", Value{run.has_value()});
    list.emplace_back("aiMask.@overlay", Value{frame >= 0 && editing() == effectId});
    // Does not depend on the frame.
    list.emplace_back("aiMask.@picked", Value{!prompts.empty() || !ops.empty()});
}

}  // namespace oxle::core::aimask
