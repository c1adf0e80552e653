/*
 * Turns the OX3D_ environment variables into one record of switches. The first call of
 * renderSwitches builds the record by handing getenv to readRenderSwitches, and later calls return
 * the same object. g_startup makes that call during this file's static initialisation. Because the
 * lookup is a parameter, the parsing also works on values that do not come from the environment.
 */
#include "ox3d/render_switches.h"

#include <charconv>
#include <cmath>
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
    // from_chars skips no blanks and takes no plus sign, so "3,4" passes while " 3,4" and "3, 4"
    // fail. x and y are written only once both numbers have parsed.
    if (ec != std::errc() || p == end || *p != ',') return false;
    auto [q, ec2] = std::from_chars(p + 1, end, b);
    (void)q;
    if (ec2 != std::errc()) return false;
    x = a;
    y = b;
    return true;
}

// A decimal number taking the whole text.
bool parseDecimal(const char* text, float& value) {
    if (!text || !*text) return false;
    const char* end = text + std::strlen(text);
    float v = 0;
    auto [p, ec] = std::from_chars(text, end, v);
    // The test against end turns down "0.5x"; isfinite turns down "inf" and "nan", which
    // from_chars accepts. value then keeps what it held.
    if (ec != std::errc() || p != end || !std::isfinite(v)) return false;
    value = v;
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
    if (!parseCell(lookup("OX3D_DEBUG_PIXEL"), s.debugPixelX, s.debugPixelY)) {
        s.debugPixelX = -1;
        s.debugPixelY = -1;
    }
    // Only presence counts for the flags: a variable set to "0" still turns its switch on.
    s.debugFlat = lookup("OX3D_DEBUG_FLAT") != nullptr;
    s.debugNoSpecAA = lookup("OX3D_DEBUG_NOSPECAA") != nullptr;
    s.debugNoShadow = lookup("OX3D_DEBUG_NOSHADOW") != nullptr;
    s.debugNoEnv = lookup("OX3D_DEBUG_NOENV") != nullptr;
    s.debugNormals = lookup("OX3D_DEBUG_NORMALS") != nullptr;
    s.debugNoShare = lookup("OX3D_DEBUG_NOSHARE") != nullptr;
    s.debugBox = lookup("OX3D_DEBUG_BOX") != nullptr;
    s.dofGapFill = lookup("OX3D_DOF_GAPFILL") != nullptr;
    s.dofNoFill = lookup("OX3D_DOF_NOFILL") != nullptr;
    s.dofNoSmooth = lookup("OX3D_DOF_NOSMOOTH") != nullptr;
    if (!parseCell(lookup("OX3D_DEBUG_DOF"), s.debugDofX, s.debugDofY)) {
        s.debugDofX = -1;
        s.debugDofY = -1;
    }
    parseDecimal(lookup("OX3D_LOD_BIAS"), s.lodBias);
    s.cpuOnly = lookup("OX3D_CPU") != nullptr;
    s.cpuShadows = lookup("OX3D_CPU_SHADOWS") != nullptr;
    s.debugDepth = lookup("OX3D_DEBUG_DEPTH") != nullptr;
    return s;
}

RenderSwitches& renderSwitches() {
    static RenderSwitches switches = readRenderSwitches([](const char* name) { return std::getenv(name); });
    return switches;
}

}  // namespace ox3d
