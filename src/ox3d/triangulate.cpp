/*
 * Turns a set of rings into an indexed triangle list by driving the GLU tessellator. The points
 * are copied into vertices, each usable ring is fed in as a contour, and every point travels with
 * a pointer to its index. The callbacks collect those indices in a TessState, append points where
 * edges meet and note errors. The result moves to indices only once the polygon has ended without
 * failure.
 */
#include "ox3d/triangulate.h"

#include <GL/glu.h>

#include <array>
#include <cmath>
#include <deque>
#include <memory>

namespace ox3d {

namespace {

struct TessDeleter {
    void operator()(GLUtesselator* tess) const { gluDeleteTess(tess); }
};
using TessPtr = std::unique_ptr<GLUtesselator, TessDeleter>;

// What the callbacks of one triangulation write into.
struct TessState {
    std::vector<PointD>* vertices = nullptr;
    std::vector<uint32_t> out;
    std::deque<uint32_t> ids;  // stable addresses handed to the tessellator
    bool failed = false;
};

void GLAPIENTRY onBegin(GLenum, void*) {}
void GLAPIENTRY onEdgeFlag(GLboolean, void*) {}  // its presence asks for plain triangles

void GLAPIENTRY onVertex(void* vertex, void* data) {
    static_cast<TessState*>(data)->out.push_back(*static_cast<const uint32_t*>(vertex));
}

// The id is taken before the point is appended, while size() still equals the new index. With an
// outer ring and a hole of 4 points each, vertices holds 0 to 7 and the first added point gets 8.
void GLAPIENTRY onCombine(GLdouble coords[3], void* [4], GLfloat[4], void** result, void* data) {
    auto* state = static_cast<TessState*>(data);
    state->ids.push_back(static_cast<uint32_t>(state->vertices->size()));
    state->vertices->push_back({coords[0], coords[1]});
    *result = &state->ids.back();
}

void GLAPIENTRY onError(GLenum, void* data) { static_cast<TessState*>(data)->failed = true; }

template <typename F>
_GLUfuncptr callback(F* f) {
    return reinterpret_cast<_GLUfuncptr>(f);
}

}  // namespace

bool triangulate(const PathsD& rings, std::vector<PointD>& vertices, std::vector<uint32_t>& indices) {
    vertices.clear();
    indices.clear();
    for (const PathD& ring : rings) vertices.insert(vertices.end(), ring.begin(), ring.end());
    if (rings.empty() || rings.front().size() < 3) return true;
    for (const PointD& p : vertices)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;

    TessPtr tess(gluNewTess());
    if (!tess) return false;
    TessState state;
    state.vertices = &vertices;
    gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, callback(&onBegin));
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, callback(&onEdgeFlag));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, callback(&onVertex));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, callback(&onCombine));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, callback(&onError));
    // A point inside both the outer ring and a hole is enclosed twice, an even count, so it is
    // left out whichever way the rings run.
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess.get(), 0, 0, 1);

    // The tessellator keeps pointers to the coordinates until the polygon ends.
    std::vector<std::array<GLdouble, 3>> coords(vertices.size());
    uint32_t next = 0;
    gluTessBeginPolygon(tess.get(), &state);
    for (const PathD& ring : rings) {
        if (ring.size() < 3) {
            // The skipped points are still in vertices, so next must pass them: with 4 outer
            // points and a 2-point ring, the following ring starts at 6.
            next += static_cast<uint32_t>(ring.size());
            continue;
        }
        gluTessBeginContour(tess.get());
        for (size_t i = 0; i < ring.size(); ++i, ++next) {
            coords[next] = {ring[i].x, ring[i].y, 0};
            state.ids.push_back(next);
            gluTessVertex(tess.get(), coords[next].data(), &state.ids.back());
        }
        gluTessEndContour(tess.get());
    }
    gluTessEndPolygon(tess.get());

    if (state.failed || state.out.size() % 3 != 0) return false;
    indices = std::move(state.out);
    return true;
}

}  // namespace ox3d
