/*
 * Gives each query its empty answer: no value for poses and rope points, an empty list or path for
 * shapes and letters, and zero for the counts.
 */
#include "core/eval/physics.h"

#include <utility>

namespace oxle::core::physics {

Scope::Scope(const Project&, ObjectId) {}

// The hook is a by-value parameter that nothing stores, so whatever it captured is released with
// it.
void setOutlineHook(OutlineHook hook) { static_cast<void>(std::move(hook)); }

void setGlyphHook(GlyphHook hook) { static_cast<void>(std::move(hook)); }

std::vector<GlyphOutline> glyphOutlines(const TextStyle&, double) { return {}; }

std::optional<Pose> pose(ObjectId, Time) { return std::nullopt; }

std::optional<LetterPose> letterPose(ObjectId, std::uint64_t, Time) { return std::nullopt; }

std::optional<std::vector<Vec2>> ropePoints(ObjectId, Time) { return std::nullopt; }

Path ropePath(const std::vector<Vec2>&, const Mat3&) { return Path{}; }

std::vector<Letter> letters(const Project&, const Layer&) { return {}; }

void holdSimulations(bool) {}

int releaseIdleSimulations(double) { return 0; }

int simulationCount() { return 0; }

std::vector<Outline> outline(const Project&, const Layer&) { return {}; }

}  // namespace oxle::core::physics
