#include "ox3d/render_switches.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ox3d {

namespace {

// "x,y" as two decimal integers; anything after y is ignored.
bool parseCell(const char* text, int& x, int& y) {
    if (!text) return false;
    const char* end = text + std::strlen(text);
    int a = 0, b = 0;
    auto [p, ec] = std::from_chars(text, end, a);
    if (ec != std::errc() || p == end || *p != ',') return false;
    auto [q, ec2] = std::from_chars(p + 1, end, b);
    (void)q;
    if (ec2 != std::errc()) return false;
    x = a;
    y = b;
    return true;
}

// Reads the environment during static initialisation, so the switches are
// fixed before main runs.
[[maybe_unused]] const RenderSwitches& g_startup = renderSwitches();

}  // namespace

RenderSwitches readRenderSwitches(const std::function<const char*(const char*)>& lookup) {
    RenderSwitches s;
    if (!parseCell(lookup("OX3D_DEBUG_SAMPLE"), s.debugSampleX, s.debugSampleY)) {
        s.debugSampleX = -1;
        s.debugSampleY = -1;
    }
    return s;
}

RenderSwitches& renderSwitches() {
    static RenderSwitches switches = readRenderSwitches([](const char* name) { return std::getenv(name); });
    return switches;
}

}  // namespace ox3d
