// The one active colour table of the toolkit: Dark or Light appearance, one
// of eleven accents, control outlines on or off. Widgets read colors() every
// time they paint; the setters rebuild the table in place.
// Thread rule: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::ui::theme {

// 0xAARRGGBB.
using Color = std::uint32_t;

struct Colors {
    Color window = 0;
    Color panel = 0;
    Color viewerBackground = 0;
    Color raised = 0;
    Color control = 0;
    Color controlHover = 0;
    Color popup = 0;
    Color hairline = 0;
    Color outline = 0;
    bool outlines = false;
    Color cardShadow = 0;
    Color popupShadow = 0;
    Color hoverTint = 0;
    Color selection = 0;
    Color scrim = 0;
    Color glass = 0;
    Color viewerControl = 0;
    Color viewerLine = 0;
    Color text = 0;
    Color text2 = 0;
    Color text3 = 0;
    Color textDisabled = 0;
    Color accent = 0;
    Color accentHover = 0;
    Color onAccent = 0;
    Color value = 0;
    Color keyframe = 0;
    Color neutral = 0;
    Color danger = 0;
    Color dangerSoft = 0;
    Color inverse = 0;
    Color onInverse = 0;
    std::array<Color, 15> labels{};
};

// The active table; lives for the process, changed in place by the setters.
const Colors& colors();

const std::vector<std::string>& appearanceNames();
int appearance();
bool isLight();
// Exact, case-sensitive names; false and no change for any other name.
bool setAppearance(std::string_view name);

const std::vector<std::string>& accentNames();
const std::string& accentName();
bool setAccent(std::string_view name);

bool outlines();
void setOutlines(bool on);

// Red, green and blue times the factor, truncated toward zero and clamped at
// 255; alpha kept.
Color shade(Color color, float factor);

// The colour with its alpha replaced (0 to 255).
inline Color withAlpha(Color color, std::uint32_t alpha) { return (alpha << 24) | (color & 0x00FFFFFFu); }

// The colour of a role by the name extension panels use ("window", "panel",
// "raised", "control", "hairline", "selection", "text", "text2", "text3",
// "accent", "onAccent", "danger", "value", "keyframe"); false for others.
bool colorByName(std::string_view name, Color* color);

}  // namespace oxle::ui::theme
