/*
 * Builds the one colour table that paint code reads, from three stored settings: appearance index,
 * accent name and outline flag. A full dark or light table comes first, then the outline choice
 * and the accent row are laid over it. Each setter stores its setting before it rebuilds, because
 * the build reads nothing but the stored settings. The result is assigned over the existing table,
 * so a reference from colors() stays valid and shows the new values, while a copied colour goes
 * stale.
 */
#include "ui/theme.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace oxle::ui::theme {
namespace {

// Leaves accent, accentHover, onAccent and outlines at their defaults; built() fills them for
// either appearance.
Colors darkColors() {
    Colors c;
    c.window = 0xFF000000;
    c.panel = 0xFF050505;
    c.viewerBackground = 0xFF050505;
    c.raised = 0xFF141414;
    c.control = 0xFF1F1F1F;
    c.controlHover = 0xFF2A2A2A;
    c.popup = 0xFF111111;
    // The top byte is alpha: 0x14 is 20 of 255, so this is white at about 8%, which lightens
    // whatever lies under it.
    c.hairline = 0x14FFFFFF;
    c.outline = 0x12FFFFFF;
    c.cardShadow = 0x00000000;
    c.popupShadow = 0x99000000;
    c.hoverTint = 0x0FFFFFFF;
    c.selection = 0x1AFFFFFF;
    c.scrim = 0x8C000000;
    c.glass = 0x80161616;
    c.viewerControl = 0x1AFFFFFF;
    c.viewerLine = 0x24FFFFFF;
    c.text = 0xFFFFFFFF;
    c.text2 = 0xFF9A9A9A;
    c.text3 = 0xFF666666;
    c.textDisabled = 0xFF454545;
    // These are copies, so text has to be set above; taken earlier they would be 0, which is fully
    // transparent.
    c.value = c.text;
    c.keyframe = c.text;
    c.neutral = 0xFF333333;
    c.danger = 0xFFE5484D;
    c.dangerSoft = 0xFFF2777A;
    c.inverse = c.text;
    c.onInverse = 0xFF000000;
    c.labels = {0xFF5E8BFF, 0xFF5BC0EB, 0xFF4FB87F, 0xFFA9C95A, 0xFFE5676F, 0xFF77777C, 0xFFD1CFC9, 0xFFB57CF0,
                0xFFF0954F, 0xFF7C6CF2, 0xFFF2D35B, 0xFFE07AD0, 0xFFF07AA0, 0xFFD9B98C, 0xFF3FC2B5};
    return c;
}

Colors lightColors() {
    Colors c;
    c.window = 0xFFE3E2DC;
    c.panel = 0xFFECEBE6;
    c.viewerBackground = 0xFFECEBE6;
    c.raised = 0xFFE5E4DE;
    c.control = 0xFFDCDBD4;
    c.controlHover = 0xFFD2D0C8;
    c.popup = 0xFFF3F2EE;
    // The light table tints with a near-black instead of white: alpha 0x1A is 26 of 255, about
    // 10%.
    c.hairline = 0x1A1F1E1D;
    c.outline = 0x2E1F1E1D;
    c.cardShadow = 0x0C1F1E1D;
    c.popupShadow = 0x261F1E1D;
    c.hoverTint = 0x0B1F1E1D;
    c.selection = 0x141F1E1D;
    c.scrim = 0x4D141413;
    c.glass = 0xC2EFEEEA;
    c.viewerControl = 0x80FFFFFF;
    c.viewerLine = 0x1F1F1E1D;
    c.text = 0xFF141413;
    c.text2 = 0xFF5E5D59;
    c.text3 = 0xFF73726C;
    c.textDisabled = 0xFFA3A19A;
    c.value = c.text;
    c.keyframe = c.text;
    c.neutral = 0xFFC6C4BC;
    c.danger = 0xFFD93036;
    c.dangerSoft = 0xFFD8454A;
    c.inverse = c.text;
    c.onInverse = 0xFFFFFFFF;
    c.labels = {0xFF4B6FCC, 0xFF4899BC, 0xFF3F9365, 0xFF87A048, 0xFFB75258, 0xFF5F5F63, 0xFF969590, 0xFF9063C0,
                0xFFC0773F, 0xFF6356C1, 0xFFC1A848, 0xFFB361A6, 0xFFC06180, 0xFFAD9470, 0xFF329B90};
    return c;
}

struct AccentColors {
    Color accent;
    Color hover;
    Color onAccent;
};

struct AccentRow {
    const char* name;
    AccentColors dark;
    AccentColors light;
};

// The names are both the lookup keys and what accentNames() lists, in this order.
constexpr AccentRow kAccents[] = {
    {"Blue", {0xFF0A84FF, 0xFF5EAEFF, 0xFFFFFFFF}, {0xFF007AFF, 0xFF4DA3FF, 0xFFFFFFFF}},
    {"Teal", {0xFF4FB8BE, 0xFF86D3D7, 0xFF04201F}, {0xFF389399, 0xFF5FB0B5, 0xFFFFFFFF}},
    {"Sunset", {0xFFFE7538, 0xFFFF9C6B, 0xFF1F0E00}, {0xFFE2581C, 0xFFFE7538, 0xFFFFFFFF}},
    {"Amber", {0xFFF5A524, 0xFFF8C468, 0xFF1A1100}, {0xFFE08A00, 0xFFF5A524, 0xFF1A1100}},
    {"Green", {0xFF3DDC84, 0xFF7EE8AC, 0xFF04210F}, {0xFF1FB863, 0xFF4CD486, 0xFF04210F}},
    {"Purple", {0xFFA78BFA, 0xFFC4B5FD, 0xFFFFFFFF}, {0xFF8B5CF6, 0xFFA78BFA, 0xFFFFFFFF}},
    {"Mint", {0xFF88F9C0, 0xFFB5FBD8, 0xFF04210F}, {0xFF1FB878, 0xFF4FD39A, 0xFF04210F}},
    {"Indigo", {0xFF6331FB, 0xFF9475FC, 0xFFFFFFFF}, {0xFF6331FB, 0xFF8A63FC, 0xFFFFFFFF}},
    {"Pink", {0xFFF2B5D4, 0xFFF7D3E5, 0xFF2A0A1A}, {0xFFD9609E, 0xFFE88DBC, 0xFFFFFFFF}},
    {"Light Blue", {0xFF7BDFF2, 0xFFAAEAF6, 0xFF04202A}, {0xFF1E9FC2, 0xFF4DB9D6, 0xFFFFFFFF}},
    {"Graphite", {0xFFC7C7CC, 0xFFE5E5EA, 0xFF000000}, {0xFF3A3A3C, 0xFF636366, 0xFFFFFFFF}},
};
// Zero-based row of the fallback accent in kAccents (Blue 0, Teal 1, Sunset 2, Amber 3); a row
// inserted before it means raising this number.
constexpr std::size_t kAmber = 3;

struct Settings {
    int appearance = 0;
    std::string accent = "Blue";
    bool outlines = false;
};

// A function-local static is constructed on the first call, so the defaults are ready even when a
// colour is read during another file's static initialisation.
Settings& settings() {
    static Settings s;
    return s;
}

// The table for the current settings.
Colors built() {
    const Settings& s = settings();
    // Index 1 is Light; any other value gives the dark table.
    Colors c = s.appearance == 1 ? lightColors() : darkColors();
    c.outlines = s.outlines;
    // Colour 0 has alpha 0 and so draws nothing. The real outline colour is not lost, since each
    // rebuild starts again from darkColors() or lightColors().
    if (!s.outlines) c.outline = 0;
    const AccentRow* row = &kAccents[kAmber];
    for (const AccentRow& r : kAccents) {
        // Compares the characters, not the pointers; when no name matches, row stays on Amber.
        if (s.accent == r.name) row = &r;
    }
    const AccentColors& a = s.appearance == 1 ? row->light : row->dark;
    c.accent = a.accent;
    c.accentHover = a.hover;
    c.onAccent = a.onAccent;
    return c;
}

// Built on first use, which is at the latest when the program's statics are
// initialised (below), so a colour read from another static is never blank.
Colors& table() {
    static Colors c = built();
    return c;
}

// Assigns into the same object instead of replacing it, which keeps references held by callers
// valid.
void rebuild() { table() = built(); }

const Colors& kInitialised = table();

}  // namespace

const Colors& colors() {
    (void)kInitialised;
    return table();
}

// The position in this list is the stored appearance index, so "Light" must stay at 1, the value
// isLight() and built() test for.
const std::vector<std::string>& appearanceNames() {
    static const std::vector<std::string> names{"Dark", "Light"};
    return names;
}

int appearance() { return settings().appearance; }
bool isLight() { return settings().appearance == 1; }

bool setAppearance(std::string_view name) {
    const auto& names = appearanceNames();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return false;
    // The distance from the start is the index: 0 for "Dark", 1 for "Light".
    settings().appearance = static_cast<int>(it - names.begin());
    rebuild();
    return true;
}

const std::vector<std::string>& accentNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const AccentRow& r : kAccents) n.emplace_back(r.name);
        return n;
    }();
    return names;
}

const std::string& accentName() { return settings().accent; }

bool setAccent(std::string_view name) {
    const auto& names = accentNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
    // Stores its own copy, so the caller's characters need not outlive the call.
    settings().accent = std::string(name);
    rebuild();
    return true;
}

bool outlines() { return settings().outlines; }

void setOutlines(bool on) {
    settings().outlines = on;
    rebuild();
}

// Works on each channel in place. For example, 0xFF804020 times 1.5 turns 128, 64 and 32 into 192,
// 96 and 48, giving 0xFFC06030.
Color shade(Color color, float factor) {
    const auto channel = [&](int shift) -> Color {
        const float v = static_cast<float>((color >> shift) & 0xFFu) * factor;
        if (!(v > 0)) return 0;  // negative factors and NaN give black
        // The clamp has to come before the cast, because converting a float too large for the
        // integer type is undefined; an infinite product ends up as 255.
        return static_cast<Color>(std::min(255.0f, std::trunc(v))) << shift;
    };
    return (color & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

// The role list is filled from the active table on each call, so the answer follows the current
// settings. A null color only tests whether the name exists, and an unknown name leaves *color
// untouched.
bool colorByName(std::string_view name, Color* color) {
    const Colors& c = colors();
    const std::pair<const char*, Color> roles[] = {
        {"window", c.window},     {"panel", c.panel},         {"raised", c.raised},     {"control", c.control},
        {"hairline", c.hairline}, {"selection", c.selection}, {"text", c.text},         {"text2", c.text2},
        {"text3", c.text3},       {"accent", c.accent},       {"onAccent", c.onAccent}, {"danger", c.danger},
        {"value", c.value},       {"keyframe", c.keyframe},
    };
    for (const auto& [roleName, value] : roles) {
        if (name == roleName) {
            if (color) *color = value;
            return true;
        }
    }
    return false;
}

}  // namespace oxle::ui::theme
