// The interface of the physics simulation (rigid bodies, ropes and the
// letters of text layers). Layer placement, composition evaluation, scene
// layer building, baking and the viewer ask it for simulated results. No
// simulation runs in this program: every query answers that nothing is
// simulated, so layers keep their own animation, and the two hooks are
// accepted and ignored. Keeps no state; safe on any thread.
#pragma once

#include "core/model/geometry.h"
#include "core/model/project.h"
#include "core/model/text_records.h"
#include "core/model/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace oxle::core::physics {

// A closed outline as a list of points.
using Outline = std::vector<Vec2>;

// The outline of one glyph of a text.
struct GlyphOutline {
    std::uint64_t index = 0;        // byte offset of the glyph's character in the text
    std::vector<Outline> contours;  // in the text block's coordinates
};

// The simulated pose of a body: a position in the space of its
// "transform.position" and a rotation in degrees.
struct Pose {
    double x = 0;
    double y = 0;
    double rotation = 0;
};

// The simulated pose of one letter: a position in composition space, a
// rotation in degrees and the letter's rest position in the layer's space.
struct LetterPose {
    double x = 0;
    double y = 0;
    double rotation = 0;
    Vec2 rest;
};

// One letter of a text layer as a simulated body.
struct Letter {
    std::uint64_t unit = 0;  // the letter's text unit index
    Vec2 rest;               // rest position in the layer's space
};

struct World;

// Makes the simulation results of one composition available while it lives.
// Here it holds no world.
class Scope {
public:
    Scope(const Project& project, ObjectId comp);
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::shared_ptr<const World> world_;
};

using OutlineHook = std::function<std::vector<Outline>(const Project&, const Layer&)>;
using GlyphHook = std::function<std::vector<GlyphOutline>(const TextStyle&)>;

// The outline of a layer's picture and of a text's glyphs, installed by the
// renderer; ignored, as nothing here simulates.
void setOutlineHook(OutlineHook hook);
void setGlyphHook(GlyphHook hook);

std::vector<GlyphOutline> glyphOutlines(const TextStyle& style, double tolerance);
std::optional<Pose> pose(ObjectId layer, Time t);
std::optional<LetterPose> letterPose(ObjectId layer, std::uint64_t letter, Time t);
// Rope points in composition space.
std::optional<std::vector<Vec2>> ropePoints(ObjectId layer, Time t);
// The rope's outline in the layer's space; `toLayer` carries composition
// space into it.
Path ropePath(const std::vector<Vec2>& points, const Mat3& toLayer);
std::vector<Letter> letters(const Project& project, const Layer& layer);
// Holds the simulation while the viewer drags, releases it when false.
void holdSimulations(bool hold);
// Drops simulations unused for that many seconds; the number dropped.
int releaseIdleSimulations(double seconds);
int simulationCount();
std::vector<Outline> outline(const Project& project, const Layer& layer);

}  // namespace oxle::core::physics
