// The TypeScript declarations of the scripting API, for code editors that
// complete and check user scripts: a fixed text followed by the unions of the
// effect catalogue's display names and ids as they stand at the call.
// Thread rule: any thread (the catalogue's view is safe to read).
#pragma once

#include <span>
#include <string>

namespace oxle::core {
struct EffectDesc;
}

namespace oxle::script {

std::string typescriptDefinitions();
// The same text with the unions made from the given effects.
std::string typescriptDefinitions(std::span<const core::EffectDesc* const> effects);

}  // namespace oxle::script
