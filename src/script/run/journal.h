// The action journal: turns each undo step into JavaScript that replays it,
// a short readable statement when one property changed, else a statement
// that restores every new or changed item of the project wholesale.
// Replaying relies on the prelude's `oxle.$prop` and `oxle.$restore`.
// Thread rule: UI thread only; a journal is used by one owner.
#pragma once

#include "core/model/project.h"

#include <optional>
#include <string>
#include <string_view>

namespace oxle::script {

// The one property a layer change touched.
struct Found {
    const core::Property& before;  // in the previous project
    const core::Property& after;   // in the current project
    core::ObjectId effect;         // the effect instance of a parameter; 0 for the layer's own property
};

class Journal {
public:
    explicit Journal(core::Project start) : previous(std::move(start)) {}

    // The statements of one step (a header line with the name, then the
    // replay), or empty when the project equals the one of the last step.
    // Keeps a copy of the current project for the next step in any case.
    // Throws the JSON library's error for a project text that isn't UTF-8.
    std::string step(const core::Project& current, std::string_view stepName);

    core::Project previous;
};

// The property that the current layer changed against the previous one,
// when its change is that property and nothing else.
std::optional<Found> onlyProperty(const core::Layer& before, const core::Layer& after);

// The readable statement for the change; empty when it has no short form.
std::string readable(core::ObjectId comp, core::ObjectId layer, const Found& found);

}  // namespace oxle::script
