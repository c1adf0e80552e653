/*
 * Gathers triangles by surface group in a Builder and turns them into a shared read-only mesh with
 * one index range per group. Builder::tri and appendBuilder add vertices and group indices;
 * finishMesh then joins the group lists into one index list, records the ranges and computes the
 * bounds. In a builder the per-vertex arrays grow in step, because one index addresses positions,
 * normals, texture coordinates and glyph numbers alike. Mesh ids come from one atomic counter.
 */
#include "ox3d/mesh.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ox3d {

namespace {
// Relaxed order is enough for this counter: the atomic add alone makes the numbers unique, and no
// other data is published through it. Starting at 1 keeps 0 free.
std::atomic<uint64_t> g_serial{1};
}  // namespace

std::atomic<bool> g_partsParallel{true};

uint64_t Serial::next() { return g_serial.fetch_add(1, std::memory_order_relaxed); }

// id is absent from the initializer list, so its default initializer runs and the copy gets a new
// serial number. A new data member must be added here, in the move constructor, in move assignment
// and in finishMesh, or its contents are silently dropped.
Mesh::Mesh(const Mesh& other)
    : positions(other.positions),
      normals(other.normals),
      uvs(other.uvs),
      indices(other.indices),
      parts(other.parts),
      bounds(other.bounds),
      vertexGlyph(other.vertexGlyph),
      glyphPivots(other.glyphPivots),
      glyphWords(other.glyphWords),
      glyphLines(other.glyphLines) {}

Mesh::Mesh(Mesh&& other) noexcept
    : positions(std::move(other.positions)),
      normals(std::move(other.normals)),
      uvs(std::move(other.uvs)),
      indices(std::move(other.indices)),
      parts(std::move(other.parts)),
      bounds(other.bounds),
      vertexGlyph(std::move(other.vertexGlyph)),
      glyphPivots(std::move(other.glyphPivots)),
      glyphWords(std::move(other.glyphWords)),
      glyphLines(std::move(other.glyphLines)) {}

Mesh& Mesh::operator=(const Mesh& other) {
    if (this != &other) {
        // Copying first means a failed allocation throws before this mesh has changed; the move
        // that follows cannot throw.
        Mesh copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Mesh& Mesh::operator=(Mesh&& other) noexcept {
    if (this != &other) {
        // The contents change, so the id must too; assigning a mesh to itself keeps both.
        id = Serial::next();
        positions = std::move(other.positions);
        normals = std::move(other.normals);
        uvs = std::move(other.uvs);
        indices = std::move(other.indices);
        parts = std::move(other.parts);
        bounds = other.bounds;
        vertexGlyph = std::move(other.vertexGlyph);
        glyphPivots = std::move(other.glyphPivots);
        glyphWords = std::move(other.glyphWords);
        glyphLines = std::move(other.glyphLines);
    }
    return *this;
}

void Mesh::addTri(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& n0, const vec3& n1, const vec3& n2,
                  const vec2& t0, const vec2& t1, const vec2& t2) {
    const auto b = static_cast<uint32_t>(positions.size());
    positions.insert(positions.end(), {p0, p1, p2});
    normals.insert(normals.end(), {n0, n1, n2});
    uvs.insert(uvs.end(), {t0, t1, t2});
    indices.insert(indices.end(), {b, b + 1, b + 2});
}

void Builder::tri(int group, const vec3& p0, const vec3& p1, const vec3& p2, const vec3& n0, const vec3& n1,
                  const vec3& n2, const vec2& t0, const vec2& t1, const vec2& t2) {
    // Checked before the first insertion, so a throw leaves the builder as it was.
    if (group < 0 || group >= kSurfaceGroups) throw std::out_of_range("surface group out of range");
    const auto b = static_cast<int32_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), {p0, p1, p2});
    mesh.normals.insert(mesh.normals.end(), {n0, n1, n2});
    mesh.uvs.insert(mesh.uvs.end(), {t0, t1, t2});
    mesh.vertexGlyph.insert(mesh.vertexGlyph.end(), {glyphNumber, glyphNumber, glyphNumber});
    groups[static_cast<size_t>(group)].insert(groups[static_cast<size_t>(group)].end(), {b, b + 1, b + 2});
}

// from must be a different builder, since a vector cannot insert a range of its own elements. The
// glyph pivots, words and lines, uvBox and glyphNumber of from are not carried over.
void appendBuilder(Builder& to, const Builder& from, float dz) {
    // Read before the insertions below: with 6 vertices already in to, from's index 2 becomes 8.
    const auto base = static_cast<int32_t>(to.mesh.positions.size());
    Mesh& m = to.mesh;
    if (dz == 0) {
        m.positions.insert(m.positions.end(), from.mesh.positions.begin(), from.mesh.positions.end());
    } else {
        m.positions.reserve(m.positions.size() + from.mesh.positions.size());
        for (const vec3& p : from.mesh.positions) m.positions.push_back({p.x, p.y, p.z + dz});
    }
    m.normals.insert(m.normals.end(), from.mesh.normals.begin(), from.mesh.normals.end());
    m.uvs.insert(m.uvs.end(), from.mesh.uvs.begin(), from.mesh.uvs.end());
    m.vertexGlyph.insert(m.vertexGlyph.end(), from.mesh.vertexGlyph.begin(), from.mesh.vertexGlyph.end());
    for (size_t g = 0; g < to.groups.size(); ++g)
        for (int32_t index : from.groups[g]) to.groups[g].push_back(index + base);
}

std::shared_ptr<const Mesh> finishMesh(Builder& builder) {
    auto mesh = std::make_shared<Mesh>();
    Mesh& from = builder.mesh;
    mesh->positions = std::move(from.positions);
    mesh->normals = std::move(from.normals);
    mesh->uvs = std::move(from.uvs);
    mesh->indices = std::move(from.indices);
    mesh->parts = std::move(from.parts);
    mesh->vertexGlyph = std::move(from.vertexGlyph);
    mesh->glyphPivots = std::move(from.glyphPivots);
    mesh->glyphWords = std::move(from.glyphWords);
    mesh->glyphLines = std::move(from.glyphLines);
    // Moved-from vectors are valid but unspecified: leave the builder empty.
    from.positions.clear();
    from.normals.clear();
    from.uvs.clear();
    from.indices.clear();
    from.parts.clear();
    from.vertexGlyph.clear();
    from.glyphPivots.clear();
    from.glyphWords.clear();
    from.glyphLines.clear();

    // Example: 6 indices in group 0 and 3 in group 2 give the parts {0, 6, 0} and {6, 3, 2};
    // groups 1 and 3 get none.
    for (int g = 0; g < kSurfaceGroups; ++g) {
        std::vector<int32_t>& list = builder.groups[static_cast<size_t>(g)];
        if (list.empty()) continue;
        const auto first = static_cast<int32_t>(mesh->indices.size());
        for (int32_t index : list) mesh->indices.push_back(static_cast<uint32_t>(index));
        mesh->parts.push_back({first, static_cast<int32_t>(list.size()), g});
        // The indices now live in the mesh; keeping them would point a reused
        // builder at vertices it no longer has.
        list.clear();
    }

    // Computed from the final positions, so shifts made by appendBuilder are included; without
    // vertices the box keeps AABB's initial value.
    AABB box;
    for (const vec3& p : mesh->positions) {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    mesh->bounds = box;
    return mesh;
}

void setMeshPartsParallel(bool on) { g_partsParallel.store(on); }

}  // namespace ox3d
