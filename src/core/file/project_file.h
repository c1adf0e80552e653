// The project file (".oxle"): the envelope shared by the project, colour
// preset and layer-set files, the project's text form, the reader of older
// projects with its upgrades, and saving and opening a project on disk with
// footage paths kept relative to the file's folder and absolute fallbacks.
// UI thread; nothing is kept between calls. The readers consult the effect
// catalogue, so plug-in effects must be registered before a project is read.
#pragma once

#include "core/file/json_writer.h"
#include "core/model/project.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oxle::core {

// The version that project, colour preset and layer-set files are written
// with; readers refuse any higher one.
constexpr std::int32_t kFileFormatVersion = 2;

// The parsed text when its envelope names `format` and a version of 2 or
// below. Throws std::runtime_error "invalid JSON: ..." when the text is not
// strict JSON, "not a Oxle Zenthary " + kind when the format differs, and
// kind + " was saved by a newer version of Oxle Zenthary" for version 3 and
// up; a root that is not an object, or a "format" or "formatVersion" of the
// wrong type, throws the JSON library's own error.
nlohmann::json parseChecked(std::string_view text, std::string_view format, std::string_view kind);

// The text of a file's JSON object: indented by two spaces, keys sorted, no
// line break at the end. A string that is not valid UTF-8 throws the JSON
// library's error.
std::string jsonFileText(const nlohmann::json& file);

// The object that project and layer-set files share: "format", then
// "formatVersion" 2, the project's "items" in order and its "nextId".
nlohmann::json projectEnvelope(const Project& project, std::string_view format);

// Writes that object straight from the records; a layer set's "comp" comes
// first when `comp` is given.
void writeProjectEnvelope(JsonWriter& out, const Project& project, std::string_view format,
                          std::optional<ObjectId> comp = std::nullopt);

// The file text of a project, as jsonFileText writes it.
std::string projectToJson(const Project& project);

// A new project read from a parsed envelope, brought up to the current form
// (kinds of older layers, point parameters, source timing) and with a next
// free id above every item, layer and effect id. JSON errors of the body
// throw std::runtime_error "malformed project: ..."; the item, layer and
// value readers' own errors pass through.
Project projectFromObject(const nlohmann::json& envelope);

// parseChecked, then projectFromObject, with their errors in that order, but
// read straight from the text without a tree of the whole file (at most one
// layer's tree lives at once). `envelope`, when not null, receives the parsed
// envelope with each item object lacking its "comp" member.
Project projectFromText(std::string_view text, std::string_view format, std::string_view kind,
                        nlohmann::json* envelope = nullptr);

// projectFromText as a project.
Project projectFromJson(std::string_view text);

// Writes the project to `target` through "<target>.tmp", flushed to disk and
// renamed over the target, so the target holds either the old or the new
// file. Footage paths inside the file's folder tree are written relative,
// with the absolute path beside them. On failure returns false, fills
// `error` when it is not null, leaves the target as it was and removes the
// temporary file. A save that is stopped before it returns leaves the
// temporary file for removeUnfinishedSave (unfinished_save.h).
bool saveProject(const Project& project, const std::filesystem::path& target, std::string* error = nullptr);

// Reads a project file into `project`, resolving relative footage paths from
// the file's folder and falling back to the saved absolute path when only
// that one exists. On failure returns false, fills `error` when it is not
// null and leaves `project` as it was.
bool loadProject(const std::filesystem::path& path, Project& project, std::string* error = nullptr);

// A path's text for messages and items: on this platform its own bytes.
std::string utf8String(const std::filesystem::path& path);

}  // namespace oxle::core
