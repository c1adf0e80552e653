// The added command set: property modifiers, the text animator, character
// styles, colour grades, physics and the background-work report, saved looks
// and layer sets, rig pins and the AI tools, with the argument readers these
// groups share. The set joins the command table after
// the first set, so a name here replaces an earlier registration of it. UI
// thread only, like every command.
#pragma once

#include "script/api/commands.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::script::detail {

// Adds the whole set, group by group in the order below.
void registerZentharyCommands(CommandMap& map);

void registerModifierCommands(CommandMap& map);      // modifiers.list, prop.*Modifier*
void registerTextAnimatorCommands(CommandMap& map);  // textAnimator.*
void registerStyleCommands(CommandMap& map);         // text.styles, text.setStyle
void registerGradeCommands(CommandMap& map);         // grade.*, physics.*, ai.status
void registerSavedCommands(CommandMap& map);         // looks.*, layerSets.*
void registerRigCommands(CommandMap& map);           // rig.addPin, rig.removePin
void registerAiCommands(CommandMap& map);            // ai.captions, ai.autoCut, ai.mask*

// The layers a command works on, all in the composition: the ids under
// "layers" (an array's elements or an object's values in order, one number,
// or null for none; each converted as the JSON library converts numbers,
// saturating), else the one id under "layer". Refuses a layer the composition
// lacks and an empty list ("no layers given").
std::vector<core::ObjectId> layersArg(const core::Project& project, core::ObjectId comp, const json& args);

// A number cut toward zero to an unsigned whole number: negative values and
// NaN give 0, values beyond the type give its largest value.
std::uint64_t saturatingUnsigned(double v);

// The static text of a text layer's "text.source"; refuses any other layer
// with "<name>" is no text layer.
const std::string& textOf(const core::Layer& layer);

}  // namespace oxle::script::detail
