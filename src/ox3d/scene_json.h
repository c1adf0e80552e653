// The JSON text form of a 3D scene. The compact text is the content key of
// the renderer's last-frame cache, so equal scenes always give equal texts.
// Pure functions, safe on any thread.
#pragma once

#include "ox3d/scene.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ox3d {

// Compact (no spaces or line breaks) or indented by two spaces; keys sorted
// at every level, non-ASCII text as UTF-8. Bytes that are not valid UTF-8
// are written as U+FFFD.
std::string sceneToJson(const Scene& scene, bool pretty);

// Reads a scene, every missing key taking its default. False, with out
// untouched, when the text does not parse, is not an object, or holds a
// non-number where a vector element or a material index belongs.
bool sceneFromJson(const std::string& text, Scene& out);

// Writers of the parts of the form.
nlohmann::json v3(const vec3& v);
nlohmann::json xfToJson(const Transform& t);
nlohmann::json materialToJson(const Material& m);
nlohmann::json trackToJson(const AnimTrack& t);
nlohmann::json sideToJson(const AnimSide& s);
nlohmann::json objectToJson(const SceneObject& o);

// Typed lookups: the fallback when j is not an object, the key is missing
// or null, or its value does not convert (a string where a number is wanted).
int get(const nlohmann::json& j, const char* key, int fallback);
float get(const nlohmann::json& j, const char* key, float fallback);
bool get(const nlohmann::json& j, const char* key, bool fallback);
std::string get(const nlohmann::json& j, const char* key, const std::string& fallback);
// A text literal would otherwise choose the bool lookup.
std::string get(const nlohmann::json& j, const char* key, const char* fallback) = delete;
// The first three elements of an array of at least three, else fallback. An
// element that is not a number throws nlohmann::json::type_error.
vec3 getv(const nlohmann::json& j, const char* key, const vec3& fallback);

// Readers of the parts of the form. They throw nlohmann::json::type_error
// where getv does and for non-number material indices.
Transform xfFromJson(const nlohmann::json& j);
Material materialFromJson(const nlohmann::json& j);
void trackFromJson(const nlohmann::json& j, AnimTrack& track);
void sideFromJson(const nlohmann::json& j, AnimSide& side);
SceneObject objectFromJson(const nlohmann::json& j);

}  // namespace ox3d
