/*
 * Decides whether and how a layer is colour corrected. active() ties the rest together: canGrade()
 * rules out unsuitable layers, effective() supplies the grade with the bypass applied, and the
 * pass runs if that grade changes something or the resolved input needs converting. The bypass
 * flag is the only shared state.
 */
#include "core/eval/grade_helpers.h"

#include "core/eval/comp_helpers.h"

#include <algorithm>
#include <atomic>
#include <variant>

namespace oxle::core::grade {

namespace {

std::atomic<bool> gBypass{false};

constexpr double kNeutralPivot = 0.4135884024924423;

bool neutral(const Wheel& w) { return w.x == 0 && w.y == 0 && w.master == 0; }

}  // namespace

// True for an empty warp as well, since all_of accepts an empty range.
bool Grade::warpStill() const {
    return std::all_of(warp.begin(), warp.end(), [](const WarpPoint& p) { return p.h == 0 && p.s == 1; });
}

// Compares exactly, so the smallest deviation counts as a change. Input and tone mapping are left
// out; active() tests the input itself.
bool Grade::untouched() const {
    return exposure == 0 && contrast == 1 && pivot == kNeutralPivot && saturation == 1 && hue == 0 && blackPoint == 0 &&
           whitePoint == 1 && temperature == 0 && tint == 0 && neutral(lift) && neutral(gamma) && neutral(gain) &&
           neutral(offset) && warpStill();
}

bool canGrade(const Project& project, const Layer& layer) {
    // An adjustment layer of kind Comp falls through and fails the footage test below.
    if (layer.adjustment && layer.kind != LayerKind::Comp) return true;
    if (layer.kind != LayerKind::Footage || isSoundLayer(project, layer)) return false;
    const FootageData* f = project.footage(layer.source);
    return f && !f->audioOnly;
}

std::string resolvedInput(const Project& project, const Layer& layer, const Grade& grade) {
    if (layer.adjustment) return "rec709";
    if (grade.input != "auto") return grade.input;
    if (const FootageData* f = project.footage(layer.source); f && !f->colorProfile.empty()) return f->colorProfile;
    return "rec709";
}

void setBypass(bool on) { gBypass.store(on, std::memory_order_release); }

bool bypassed() { return gBypass.load(std::memory_order_acquire); }

Grade effective(const Layer& layer) {
    // A copy, so moving its input out below leaves the layer's own grade intact.
    Grade g = layer.grade ? *layer.grade : Grade{};
    if (!bypassed()) return g;
    Grade plain;
    plain.input = std::move(g.input);
    plain.toneMapping = g.toneMapping;
    plain.warpMesh = g.warpMesh;
    plain.warp.assign(g.warp.size(), WarpPoint{});
    return plain;
}

bool active(const Project& project, const Layer& layer) {
    if (!canGrade(project, layer)) return false;
    const Grade g = effective(layer);
    return !g.untouched() || resolvedInput(project, layer, g) != "rec709";
}

}  // namespace oxle::core::grade
