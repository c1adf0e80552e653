// JSON forms of a layer's text-animator sides and of its colour grade. Both
// readers start from defaults and take from the file only what is there and
// has the right shape; the grade writer leaves out the optional members that
// hold their neutral value. Pure functions; safe on any thread.
#pragma once

#include "core/file/json_writer.h"
#include "core/model/grade.h"
#include "core/model/text_animator.h"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace oxle::core {

// {"follower", "delay", "delayPer", "spoken", "params": ten parameter objects
// with "on", "value", "color", "curve", "damping", "frequency", "duration"}.
nlohmann::json sideToJson(const oxta::Side& side);
void writeSide(JsonWriter& out, const oxta::Side& side);

// The defaults with what the side object holds laid on: the follower clamped
// to 0..7, any non-zero delay mode read as 1, curves and durations below 1
// read as 1. A value that is not an object, a parameter element that is not
// an object or a member of the wrong JSON type throws the JSON library's
// exceptions.
oxta::Side sideFromJson(const nlohmann::json& json, const oxta::Side& defaults);

// [x, y, master].
nlohmann::json wheelToJson(const grade::Wheel& wheel);
void writeWheel(JsonWriter& out, const grade::Wheel& wheel);

// When the grade object's member is an array of exactly three elements, its
// three numbers replace the wheel; any other shape leaves the wheel as it is.
void readWheel(const nlohmann::json& gradeObject, std::string_view member, grade::Wheel& wheel);

// The grade object: "input", "exposure", "contrast", "pivot", "saturation"
// and the four wheels always; "toneMapping", "hue", "blackPoint",
// "whitePoint", "temperature", "tint", "warpMesh" and "warp" only when they
// differ from the neutral grade.
nlohmann::json gradeToJson(const grade::Grade& grade);
void writeGrade(JsonWriter& out, const grade::Grade& grade);

// The neutral grade with what the grade object holds laid on; the mesh size
// is clamped to 3..12 hue columns by 1..6 rings, and "warp" is read only when
// it has one point per mesh point. The caller decides whether a member is a
// grade at all (only an object is); anything else throws the JSON library's
// type error here.
grade::Grade gradeFromJson(const nlohmann::json& gradeObject);

}  // namespace oxle::core
