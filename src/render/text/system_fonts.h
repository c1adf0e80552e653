// The operating system's fonts, found through fontconfig: the installed
// family names, the faces of one family, the default face and a face for a
// character the chosen face lacks. A family name that fontconfig knows only
// as an alias (such as "Arial" or "Helvetica" where those are not installed)
// stands for the first installed family its substitution rules name. Only
// faces with outlines are offered: a bitmap-only face (a colour emoji font,
// a bitmap font) is neither listed nor chosen for fallback. Not locked: the
// font library uses it only under its own mutex.
#pragma once

#include "render/text/typeface.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxle::render {

// Where one installed face lives, its numeric style and the style name the
// font gives itself.
struct FaceSource {
    std::filesystem::path file;
    int index = 0;  // face in the file; named instances in the upper 16 bits
    FontStyle style;
    std::string ownName;

    bool operator==(const FaceSource&) const = default;
};

class SystemFonts {
public:
    // With no folders, the system's own fontconfig set-up; otherwise a
    // private configuration holding just the fonts of those folders (and no
    // alias rules). Null with `error` filled when fontconfig cannot start.
    static std::unique_ptr<SystemFonts> make(const std::vector<std::filesystem::path>& folders, std::string* error);
    ~SystemFonts();
    SystemFonts(const SystemFonts&) = delete;
    SystemFonts& operator=(const SystemFonts&) = delete;

    // The first name of every family that has a face to offer, unsorted,
    // possibly with repeats.
    std::vector<std::string> families() const;
    // The faces of a family (or of the family its alias stands for), by file
    // and index; empty when none is installed.
    std::vector<FaceSource> styleSet(const std::string& family) const;
    // The face fontconfig chooses for no family and the default style.
    std::optional<FaceSource> defaultFace() const;
    // An installed face that has the character, near the given style.
    std::optional<FaceSource> faceForCharacter(char32_t c, const FontStyle& style) const;

private:
    SystemFonts() = default;
    std::vector<FaceSource> listFamily(const std::string& family) const;
    std::vector<std::string> substitutes(const std::string& family) const;

    void* config_ = nullptr;  // FcConfig
};

}  // namespace oxle::render
