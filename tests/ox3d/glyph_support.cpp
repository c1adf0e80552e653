/*
 * Turns text into flattened font outlines and measures triangle soups, giving tests real glyph
 * input and numeric checks of solids. textOutlines walks a string with a pen position and unites
 * the contours it collects. The solid checks read a Builder's group lists as index triples into
 * its shared positions. STBTT_STATIC gives the font library internal linkage, so another source
 * file can compile its own copy without a clash at link time.
 */
#include "glyph_support.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

namespace ox3d::test {

namespace {

// Chords per curve. The loops start at step 1 because the curve's start is already in the path,
// and end at t = 1, exactly on its end point.
constexpr int kCurveSteps = 8;

// Frees one glyph's vertices at the end of each loop pass. A glyph without an outline, such as a
// space, leaves the pointer null.
struct Shape {
    const stbtt_fontinfo* font = nullptr;
    stbtt_vertex* vertices = nullptr;
    ~Shape() {
        if (vertices) stbtt_FreeShape(font, vertices);
    }
};

}  // namespace

PathsD textOutlines(const std::string& fontPath, std::string_view text, double emSize) {
    std::ifstream in(fontPath, std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo font;
    // The font info keeps pointing into data, so data has to outlive the glyph calls below.
    if (data.empty() || !stbtt_InitFont(&font, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0))) return {};
    const double k = stbtt_ScaleForMappingEmToPixels(&font, static_cast<float>(emSize));
    PathsD paths;
    double penX = 0;
    for (char ch : text) {
        // Each byte is looked up as a code point from 0 to 255; without the cast a signed char
        // above 127 would turn negative.
        const int glyph = stbtt_FindGlyphIndex(&font, static_cast<unsigned char>(ch));
        Shape shape;
        shape.font = &font;
        const int count = stbtt_GetGlyphShape(&font, glyph, &shape.vertices);
        PathD path;
        double cx = 0, cy = 0;
        auto flush = [&] {
            // A contour that returns to its start repeats that point; a square arriving as 5
            // points is stored as 4. Exact comparison works because equal font coordinates pass
            // through the same arithmetic.
            if (path.size() >= 2 && path.front() == path.back()) path.pop_back();
            if (path.size() >= 3) paths.push_back(path);
            path.clear();
        };
        auto point = [&](double x, double y) { path.push_back({penX + x * k, y * k}); };
        for (int i = 0; i < count; ++i) {
            const stbtt_vertex& v = shape.vertices[i];
            if (v.type == STBTT_vmove) {
                flush();
                point(v.x, v.y);
            } else if (v.type == STBTT_vline) {
                point(v.x, v.y);
            } else if (v.type == STBTT_vcurve) {
                for (int s = 1; s <= kCurveSteps; ++s) {
                    // Curves are evaluated in font units from the current point (cx, cy); point()
                    // scales afterwards. At s = 4 the quadratic weights are 0.25, 0.5 and 0.25.
                    const double t = static_cast<double>(s) / kCurveSteps, u = 1 - t;
                    point(u * u * cx + 2 * u * t * v.cx + t * t * v.x, u * u * cy + 2 * u * t * v.cy + t * t * v.y);
                }
            } else if (v.type == STBTT_vcubic) {
                for (int s = 1; s <= kCurveSteps; ++s) {
                    const double t = static_cast<double>(s) / kCurveSteps, u = 1 - t;
                    point(u * u * u * cx + 3 * u * u * t * v.cx + 3 * u * t * t * v.cx1 + t * t * t * v.x,
                          u * u * u * cy + 3 * u * u * t * v.cy + 3 * u * t * t * v.cy1 + t * t * t * v.y);
                }
            }
            cx = v.x;
            cy = v.y;
        }
        // No move follows the last contour, so it is stored here, before the pen advances.
        flush();
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&font, glyph, &advance, &bearing);
        penX += advance * k;
    }
    return unionPaths(paths);
}

namespace {

using Corner = std::tuple<float, float, float>;
// Exact coordinates as an ordered map key: nearly equal corners stay distinct, while -0 and 0
// match.
Corner cornerOf(const vec3& p) { return {p.x, p.y, p.z}; }

template <typename F>
void eachTriangle(const Builder& b, F&& f) {
    for (const auto& list : b.groups)
        for (size_t t = 0; t + 2 < list.size(); t += 3)
            f(b.mesh.positions[static_cast<size_t>(list[t])], b.mesh.positions[static_cast<size_t>(list[t + 1])],
              b.mesh.positions[static_cast<size_t>(list[t + 2])]);
}

}  // namespace

// Counts directed edges. Two neighbours with the same winding run their shared edge in opposite
// directions, so one flipped triangle shows up as count 2, reversed 0.
std::string closedSolidFault(const Builder& builder) {
    std::map<std::pair<Corner, Corner>, int> edges;
    eachTriangle(builder, [&](const vec3& a, const vec3& b, const vec3& c) {
        ++edges[{cornerOf(a), cornerOf(b)}];
        ++edges[{cornerOf(b), cornerOf(c)}];
        ++edges[{cornerOf(c), cornerOf(a)}];
    });
    if (edges.empty()) return "no triangles";
    int bad = 0;
    std::ostringstream first;
    for (const auto& [edge, count] : edges) {
        // find() reads a missing reverse edge as 0; operator[] would insert it into the map being
        // iterated.
        const auto back = edges.find({edge.second, edge.first});
        const int reverse = back == edges.end() ? 0 : back->second;
        if (count != 1 || reverse != 1) {
            if (bad++ == 0)
                first << "edge (" << std::get<0>(edge.first) << ", " << std::get<1>(edge.first) << ", "
                      << std::get<2>(edge.first) << ") -> (" << std::get<0>(edge.second) << ", "
                      << std::get<1>(edge.second) << ", " << std::get<2>(edge.second) << ") used " << count
                      << " times, reversed " << reverse << " times";
        }
    }
    if (bad == 0) return {};
    return std::to_string(bad) + " open edges, first " + first.str();
}

// Sums signed tetrahedra between the origin and each triangle, a · (b × c) / 6. Corners (1,0,0),
// (0,1,0), (0,0,1) give 1/6. The origin's position cancels out only for a closed surface.
double solidVolume(const Builder& builder) {
    double v = 0;
    eachTriangle(builder, [&](const vec3& a, const vec3& b, const vec3& c) {
        v += (static_cast<double>(a.x) * (static_cast<double>(b.y) * c.z - static_cast<double>(b.z) * c.y) +
              static_cast<double>(a.y) * (static_cast<double>(b.z) * c.x - static_cast<double>(b.x) * c.z) +
              static_cast<double>(a.z) * (static_cast<double>(b.x) * c.y - static_cast<double>(b.y) * c.x)) /
             6.0;
    });
    return v;
}

double groupArea(const Builder& builder, int group) {
    const auto& list = builder.groups[static_cast<size_t>(group)];
    const auto& p = builder.mesh.positions;
    double a = 0;
    for (size_t t = 0; t + 2 < list.size(); t += 3) {
        const vec3& p0 = p[static_cast<size_t>(list[t])];
        const vec3& p1 = p[static_cast<size_t>(list[t + 1])];
        const vec3& p2 = p[static_cast<size_t>(list[t + 2])];
        // The absolute value keeps opposite windings from cancelling, and triangles parallel to
        // the z axis add 0. Corners (0,0), (2,0), (0,3) give 6 / 2 = 3.
        a += std::fabs((static_cast<double>(p1.x) - p0.x) * (static_cast<double>(p2.y) - p0.y) -
                       (static_cast<double>(p1.y) - p0.y) * (static_cast<double>(p2.x) - p0.x)) /
             2;
    }
    return a;
}

}  // namespace ox3d::test
