/*
 * Turns text parameters into one extruded mesh, with buildTextMesh asking the text cache and
 * buildUncached doing the work. Layout comes first: the text is split into lines, each line is
 * measured and then placed, and every drawable glyph becomes a set of merged polygons in scene
 * units. A second loop extrudes those polygons one glyph at a time into a shared Builder, using
 * the rings from textRings. The layout must be finished before that loop, because it also grows
 * the Builder's uvBox, which then spans the whole text and not just the glyphs built so far.
 */
#include "ox3d/text_mesh.h"

#include "ox3d/bevel_bands.h"
#include "ox3d/font_registry.h"
#include "ox3d/glyph_extrude.h"
#include "ox3d/mesh_cache.h"
#include "ox3d/polygon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ox3d {

namespace {

// One placed glyph between layout and extrusion. The polygons already include the pen position, so
// nothing moves them later.
struct GlyphRecord {
    PathsD polygons;
    int32_t word = 0;
    int32_t line = 0;
};

// Curve points per turn: about one segment per 3 degrees (60 / pi).
int curveSteps(double d1x, double d1y, double d2x, double d2y, int extra) {
    constexpr double kMinLeg = 1e-9;
    constexpr double kStepsPerRadian = 19.09859317102746;
    constexpr int kMaxSteps = 46;
    constexpr int kFlatSteps = 6;
    // The turn is measured between the first and the last control leg. A 50 degree turn gives
    // ceil(16.67) = 17 steps, and turns above 135 degrees all get 46. A leg of nearly no length
    // has no direction, so the flat count of 6 is used; extra is added in every case.
    const double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
    int s = kFlatSteps;
    if (l1 >= kMinLeg && l2 >= kMinLeg) {
        const double angle = std::acos(std::clamp((d1x * d2x + d1y * d2y) / (l1 * l2), -1.0, 1.0));
        s = std::clamp(static_cast<int>(std::ceil(angle * kStepsPerRadian)), 1, kMaxSteps);
    }
    return s + extra;
}

// The glyph's contours in scene units at the pen position.
PathsD flatten(const std::vector<OutlineVertex>& vertices, double pen, double y0, double scale) {
    PathsD contours;
    PathD current;
    auto put = [&](double px, double py) { current.push_back({pen + scale * px, y0 + scale * py}); };
    // Contours with fewer than three points enclose no area and are dropped. The clear also puts
    // the moved-from path back into a known empty state.
    auto close = [&] {
        if (current.size() >= 3) contours.push_back(std::move(current));
        current.clear();
    };
    double cx = 0, cy = 0;  // current point in font units
    for (const OutlineVertex& v : vertices) {
        const double x = v.x, y = v.y, qx = v.cx, qy = v.cy, q2x = v.cx1, q2y = v.cy1;
        if (v.kind == OutlineVertex::Move) {
            close();
            put(x, y);
        } else if (v.kind == OutlineVertex::Line) {
            put(x, y);
        } else if (v.kind == OutlineVertex::Quad) {
            const int steps = curveSteps(qx - cx, qy - cy, x - qx, y - qy, 2);
            // Starts at 1 because the curve's start point was already stored by the previous
            // vertex; a 0 would duplicate it.
            for (int k = 1; k <= steps; ++k) {
                const double t = static_cast<double>(k) / steps, u = 1 - t;
                put(u * u * cx + 2 * u * t * qx + t * t * x, u * u * cy + 2 * u * t * qy + t * t * y);
            }
        } else if (v.kind == OutlineVertex::Cubic) {
            const int steps = curveSteps(qx - cx, qy - cy, x - q2x, y - q2y, 4);
            for (int k = 1; k <= steps; ++k) {
                const double t = static_cast<double>(k) / steps, u = 1 - t;
                put(u * u * u * cx + 3 * u * u * t * qx + 3 * u * t * t * q2x + t * t * t * x,
                    u * u * u * cy + 3 * u * u * t * qy + 3 * u * t * t * q2y + t * t * t * y);
            }
        }
        // Kept in font units, before scale and pen are applied, since the next curve's control
        // points are in font units too.
        cx = x;
        cy = y;
    }
    close();
    return contours;
}

// Grows the box and never shrinks it, so it can be called for glyph after glyph. Outlines lie in
// the plane z = 0, which is why z is widened to 0.
void widen(AABB& box, const PathsD& paths) {
    for (const PathD& path : paths)
        for (const PointD& p : path) {
            const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
            box.min = {std::min(box.min.x, x), std::min(box.min.y, y), std::min(box.min.z, 0.0f)};
            box.max = {std::max(box.max.x, x), std::max(box.max.y, y), std::max(box.max.z, 0.0f)};
        }
}

// The views point into text, which must outlive them. The step at i == size closes the last line,
// so an empty text gives one empty line and "a\n" gives "a" and an empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

// Lets "\r\n" text lay out like "\n" text, with no glyph or advance for the return.
std::string withoutReturns(std::string_view line) {
    std::string out;
    for (char c : line)
        if (c != '\r') out.push_back(c);
    return out;
}

MeshPtr buildUncached(const TextParams& params) {
    Builder builder;
    const FontFace* face = fontByName(params.font);
    if (!face || !face->loaded || params.text.empty()) return finishMesh(builder);

    const double size = params.size;
    const double scale = size / face->unitsPerEm;
    const double lineHeight =
        (face->ascent - face->descent + face->lineGap) * static_cast<double>(params.lineSpacing) * scale;
    // Tracking is a fraction of the em. It is held in font units here because the advances it is
    // added to are scaled afterwards.
    const double track = static_cast<double>(params.tracking) * face->unitsPerEm;
    std::vector<std::string> lines;
    for (std::string_view line : splitLines(params.text)) lines.push_back(withoutReturns(line));
    const auto n = static_cast<double>(lines.size());

    std::vector<GlyphRecord> glyphs;
    // Words are numbered through the whole text, and only a space, a tab or a line end after
    // something drawn moves the number on. In "ab  c\nd" the glyphs a and b get 0, c gets 1
    // despite the double space, and d gets 2.
    int32_t word = 0;
    bool drawnInWord = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Run twice per line, first to measure and then to place. Both passes must add the same
        // kerning, advance and tracking, or centred and right-aligned lines would shift. Starting
        // at -1 keeps a line's first glyph from being kerned against the line before.
        auto eachCodePoint = [&](auto&& fn) {
            int previous = -1;
            for (size_t pos = 0; pos < line.size();) {
                const int cp = utf8Next(line.data(), line.size(), pos);
                const int kern = previous >= 0 ? fontKern(face, previous, cp) : 0;
                fn(cp, kern);
                previous = cp;
            }
        };
        double width = 0;
        eachCodePoint([&](int cp, int kern) { width += scale * (fontGlyph(face, cp).advance + track + kern); });
        double pen = params.align == 1 ? -width / 2 : params.align == 2 ? -width : 0;
        // Centres the block of lines on y = 0. With three lines and a line height of 10 the line
        // centres fall at 10, 0 and -10, and the baseline is moved from there by half of ascent
        // plus descent.
        const double y0 = lineHeight * (n - 1) / 2 -
                          (static_cast<double>(i) * lineHeight + scale * (face->ascent + face->descent) / 2);
        eachCodePoint([&](int cp, int kern) {
            pen += scale * kern;
            if ((cp == ' ' || cp == '\t') && drawnInWord) {
                ++word;
                drawnInWord = false;
            }
            const GlyphVerts glyph = fontGlyph(face, cp);
            if (cp != ' ' && !glyph.vertices.empty() && !glyph.missing) {
                drawnInWord = true;
                PathsD polygons = unionPaths(flatten(glyph.vertices, pen, y0, scale));
                if (!polygons.empty()) {
                    widen(builder.uvBox, polygons);
                    glyphs.push_back({std::move(polygons), word, static_cast<int32_t>(i)});
                }
            }
            // Undrawn and missing glyphs advance the pen as well, because the measuring pass
            // counted them.
            pen += scale * (glyph.advance + track);
        });
        if (drawnInWord) {
            ++word;
            drawnInWord = false;
        }
    }

    const ExtrudeProfile profile = textRings(params);
    const double grow = std::max(static_cast<double>(params.midExpand), 0.0);
    constexpr double kMinGrowth = 1e-6;
    constexpr double kMinSize = 1e-4;
    // The counter runs on across builds, so the debug line prints the difference from this value.
    const int32_t missingBefore = g_debugMissing.load();
    for (size_t g = 0; g < glyphs.size(); ++g) {
        PathsD polygons = glyphs[g].polygons;
        AABB box;
        widen(box, polygons);
        // Exactly one pivot, word and line is pushed per glyph, so glyphNumber indexes all three
        // lists. The pivot is taken before the polygons are inflated.
        builder.mesh.glyphPivots.push_back({(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, 0});
        builder.glyphNumber = static_cast<int32_t>(g);
        builder.mesh.glyphWords.push_back(glyphs[g].word);
        builder.mesh.glyphLines.push_back(glyphs[g].line);
        // With a bevel the expansion is already in the ring offsets of textRings, so inflating
        // here too would apply it twice. Inflated contours can run into each other, hence the
        // second union.
        if (!profile.bevel && grow > kMinGrowth) polygons = unionPaths(inflatePaths(polygons, grow));
        buildGlyph(builder, polygons, profile.rings, profile.bevel, profile.halfDepth, std::max(size, kMinSize));
    }
    if (std::getenv("OX3D_DEBUG"))
        std::fprintf(stderr, "[textmesh] '%s': %zu glyphs, %d band vertices without ring match\n", params.text.c_str(),
                     glyphs.size(), g_debugMissing.load() - missingBefore);
    return finishMesh(builder);
}

}  // namespace

ExtrudeProfile textRings(const TextParams& params) {
    constexpr double kMin = 1e-6;
    constexpr double kRelativeEps = 1e-4;
    constexpr double kMinTextSize = 0.001;
    constexpr double kInsetSlack = 1e-9;
    constexpr int kBisections = 40;
    const double halfDepth = std::max(static_cast<double>(params.depth), 0.0) * 0.5;
    const double w = std::max(static_cast<double>(params.bevelWidth), 0.0);
    double d = std::min(halfDepth, std::max(static_cast<double>(params.bevelDepth), 0.0));
    const double m = std::max(static_cast<double>(params.midExpand), 0.0);
    const bool bevel = w > kMin && d > kMin && halfDepth > kMin;
    if (!bevel || !(m > kMin)) return standardRings(params);

    ExtrudeProfile out;
    out.bevel = true;
    out.halfDepth = halfDepth;
    const double eps = std::max(static_cast<double>(params.size), kMinTextSize) * kRelativeEps;
    // The bulge and the front bevel each take a depth of d, so both must fit into half the depth.
    // With halfDepth 0.5 and d 0.4, d becomes 0.25 and the bulge runs from z = 0 to z = 0.25.
    if (2 * d > halfDepth) d = halfDepth / 2;
    const int n = std::max(params.bevelSegments, 1);
    const int kind = params.bevelProfile;
    // Both ends are pinned to exactly 0 and w, whatever profileAt returns there.
    auto inset = [&](double t) { return t <= 0 ? 0 : t >= 1 ? w : profileAt(kind, t, w, d).f * w; };
    auto ringAt = [&](double t, double offset) {
        const ProfilePoint p = profileAt(kind, t, w, d);
        const double z = t < 1 ? (halfDepth - 2 * d) + (t > 0 ? p.g * d : 0) : halfDepth - d;
        return ProfileRing{offset, z, p.normalOut, p.normalZ};
    };
    // Offsets below 0 lie outside the glyph's outline. With m = 0.3 and w = 0.1 the whole profile
    // runs from -0.3 to -0.2, and a flat ring facing the front then closes the gap up to -eps.
    if (w <= m - eps) {
        for (int i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / n;
            out.rings.push_back(ringAt(t, inset(t) - m));
        }
        out.rings.push_back({-eps, halfDepth - d, 0, 1});
    } else {
        for (int i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / n;
            // Here the profile would reach the outline before its end, so it is cut where the
            // offset becomes -eps. The slack leaves out a ring that would almost coincide with the
            // bisected one added below.
            if (inset(t) > m - eps - kInsetSlack) break;
            out.rings.push_back(ringAt(t, inset(t) - m));
        }
        // Finds the t where inset reaches m - eps, which relies on inset growing with t. Forty
        // halvings narrow the range to about 1e-12, and hi stays on the side that has reached the
        // target.
        double lo = 0, hi = 1;
        for (int k = 0; k < kBisections; ++k) {
            const double mid = (lo + hi) / 2;
            (inset(mid) < m - eps ? lo : hi) = mid;
        }
        out.rings.push_back(ringAt(hi, -eps));
    }
    const std::vector<ProfileRing> front = makeProfile(kind, params.bevelSegments, w, d, halfDepth);
    // Rings are ordered from the middle to the front, so the front bevel must come after the
    // bulge.
    out.rings.insert(out.rings.end(), front.begin(), front.end());
    return out;
}

// The hash is the cache key, so a parameter that changes the mesh must also change textParamsHash,
// or two different texts would share one mesh.
MeshPtr buildTextMesh(const TextParams& params) {
    return cachedMesh(MeshCache::Text, textParamsHash(params), [&] { return buildUncached(params); });
}

}  // namespace ox3d
