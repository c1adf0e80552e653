// The geometry of the scene: a layer's transform properties as a 4x4 matrix,
// parenting, cameras and lights aimed at their point of interest, the frame's
// camera, the projection of a layer's plane to composition pixels, and the
// small placement functions the editor, viewer and expressions call on the
// model (joint ends and lines, per-character placement of 3D text).
// Matrices are row-major and map column vectors; angles are degrees.
// Pure functions apart from the expression and physics scopes that some open
// on the calling thread for their duration; safe on any thread.
#pragma once

#include "core/model/geometry.h"
#include "core/model/project.h"
#include "core/eval/scene.h"
#include "core/model/value.h"

#include <optional>
#include <utility>

namespace oxle::core {

// Parent chains longer than this are cut, so a parent cycle ends.
constexpr int kMaxParentDepth = 64;

// The layer's own matrix without parents: anchor, position, rotations and
// scale, or for a camera or light its aim at the point of interest.
Mat4 layerLocalMatrix(const Layer& layer, Time t);

// The layer's world matrix with its parent chain; `depth` is the number of
// parents already walked, and `flat` ignores z, the x and y rotations and the
// z scale of 3D layers. Reads properties through scopedValue.
Mat4 worldOf(const CompData& comp, const Layer& layer, Time t, int depth, bool flat);

// worldOf the layer in the composition, inside expression and physics scopes
// of the project; the identity when the composition or the layer is missing.
Mat4 layerWorld(const Project& project, ObjectId comp, ObjectId layer, Time t);

// The flat 2D placement of the layer (layer to composition space) as a
// projective matrix; the identity when the composition or layer is missing.
Mat3 layerFlatPlace(const Project& project, ObjectId comp, ObjectId layer, Time t);

// The 2D affine part of a world matrix (x and y, no depth) as a projective matrix.
Mat3 flatPart(const Mat4& world);

// The path a shape layer draws ("shape.path" as layerPath gives it), placed
// in composition space by the layer's world matrix; nothing for a layer of
// another kind or without a path.
std::optional<Path> compPath(const CompData& comp, const Layer& pathLayer, Time t);

// True when `layer` is `ancestor` or has it among its parents (at most
// kMaxParentDepth steps up); false for a missing composition or layer 0.
bool isInParentChain(const Project& project, ObjectId comp, ObjectId ancestor, ObjectId layer);

// The rotation part of a matrix: its 3x3 columns made orthonormal by
// Gram-Schmidt in the order x, y, z, without translation.
Mat4 pureRotation(const Mat4& m);

// The focal length in pixels of a composition's default camera, a horizontal
// view of about 39.6 degrees.
double defaultCameraZoom(const CompData& comp);

// The camera the composition is seen through at t: its topmost visible
// camera layer active at t (motion-blur samples count for their frame), or
// the default camera looking at the composition plane.
SceneCamera sceneCamera(const Project& project, const CompData& comp, Time t);

// SceneCamera::project through the composition's default camera.
Mat3 projectLayer(const CompData& comp, const Mat4& m);

// A free viewer camera orbiting a point at a distance (at least 1), turned by
// yaw around y and pitch upwards.
SceneCamera orbitCamera(const CompData& comp, Vec3 target, double yaw, double pitch, double distance);

// The 2D placement p -> position + rotate(rotation) * scale(scale / 100) * (p - anchor).
Affine2 layerMatrix(Vec2 anchor, Vec2 position, Vec2 scale, double rotation);

// The two ends of a physics joint in composition space (the point on the
// layer, the point it is joined to); nothing when the effect is not a joint,
// is switched off, is broken by t or is joined to nothing.
std::optional<std::pair<Vec2, Vec2>> jointEnds(const CompData& comp, const Layer& layer, const EffectInstance& effect,
                                               Time t);

// The drawn line of a joint: straight, or a coil when `spring` is set and
// the ends are at least a pixel apart.
Path jointLinePath(Vec2 a, Vec2 b, bool spring);

// The projective placement in composition pixels of one animated character
// of a 3D text layer; nothing for layers that keep no camera and for
// characters at or behind the camera.
std::optional<Mat3> letterToComp(const SceneLayer& layer, Vec2 glyphPosition, const oxta::CharState& state);

}  // namespace oxle::core
