/*
 * Turns a glTF file, text or binary, into one Model with a single triangle mesh in model space,
 * and keeps the results in a cache keyed by path. loadModel answers from the cache or calls
 * readModel, which splits the container, parses the JSON, hands a copy without images to the glTF
 * library, and then converts materials and places each node's primitives. Pictures take a separate
 * path: registerImage decodes them into the shared texture cache under "model:" keys, and
 * materials hold just those keys. Model and texture entries therefore have to come and go
 * together, which loadModel, modelCacheReleaseUnusedSince and forgetModel see to. Failures travel
 * as text in Model::error, not as exceptions or null.
 */
#include "ox3d/gltf_model.h"

#include "ox3d/image_decode.h"

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ox3d {

// Keyed by the path exactly as the caller wrote it, so two spellings of one file make two entries.
// Models that failed to load are stored as well.
std::unordered_map<std::string, CachedModel> g_modelCache;
// Guards g_modelCache. It is held while texture cache functions run, so code that holds the
// texture cache's own lock must not wait for this one.
std::mutex g_modelMutex;

namespace {

using nlohmann::json;

constexpr const char* kParseError = "Could not parse glTF file";
// Set whenever the glTF library rejects the file or throws, whatever the cause was.
constexpr const char* kBuffersError = "Could not load glTF buffers";
// Set last, when reading went well but no triangle was left; the materials converted by then stay
// in the model.
constexpr const char* kNoTriangles = "glTF contains no triangle geometry";
// The binary container holds 32-bit lengths; larger files are refused.
constexpr size_t kMaxModelFileBytes = size_t{std::numeric_limits<uint32_t>::max()};
// Accessors with more values than this are refused (512 MB as doubles).
constexpr uint64_t kMaxAccessorValues = uint64_t{1} << 26;
constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kChunkJson = 0x4E4F534A;
constexpr uint32_t kChunkBin = 0x004E4942;

// Puts four bytes together with the lowest address as the least significant, whatever the host's
// byte order. The cast to uint8_t keeps bytes above 127 from being sign-extended into the higher
// bits. The caller must have checked that at + 4 lies within b.
uint32_t readU32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

void appendU32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The JSON and binary chunks of a binary glTF file.
bool splitGlb(const std::string& bytes, std::string& jsonText, std::string& bin, bool& hasBin) {
    // 20 bytes are the 12-byte file header plus the 8-byte header of the first chunk; the reads
    // below at 8, 12 and 16 rely on them being there.
    if (bytes.size() < 20) return false;
    const uint64_t length = readU32(bytes, 8);
    // The declared length may be shorter than the file, and bytes after it are ignored. From here
    // on, length is the limit that chunks are checked against.
    if (length > bytes.size() || length < 20) return false;
    const uint64_t jsonLength = readU32(bytes, 12);
    // The lengths are held in 64 bits, so 20 + jsonLength cannot wrap around even for the largest
    // 32-bit value.
    if (readU32(bytes, 16) != kChunkJson || 20 + jsonLength > length) return false;
    jsonText = bytes.substr(20, static_cast<size_t>(jsonLength));
    const uint64_t at = 20 + jsonLength;
    hasBin = false;
    // Fewer than 8 bytes left cannot hold a chunk header, so the file counts as having no binary
    // chunk, which is allowed.
    if (at + 8 <= length) {
        const uint64_t binLength = readU32(bytes, static_cast<size_t>(at));
        // A second chunk of another kind is skipped with success, and later chunks are not
        // searched for a binary one.
        if (readU32(bytes, static_cast<size_t>(at + 4)) != kChunkBin) return true;
        if (at + 8 + binLength > length) return false;
        bin = bytes.substr(static_cast<size_t>(at + 8), static_cast<size_t>(binLength));
        hasBin = true;
    }
    return true;
}

// Builds a new container because the JSON was rewritten and its length has changed. Both chunks
// are padded to a multiple of four first, the JSON with spaces so that it still parses, and the
// sizes are taken afterwards. JSON of 21 bytes and 10 binary bytes become 24 and 12, giving a
// total of 12 + 8 + 24 + 8 + 12 = 64.
std::string joinGlb(std::string jsonText, std::string bin, bool hasBin) {
    while (jsonText.size() % 4) jsonText.push_back(' ');
    while (bin.size() % 4) bin.push_back('\0');
    std::string out;
    const size_t total = 12 + 8 + jsonText.size() + (hasBin ? 8 + bin.size() : 0);
    appendU32(out, kGlbMagic);
    appendU32(out, 2);
    appendU32(out, static_cast<uint32_t>(total));
    appendU32(out, static_cast<uint32_t>(jsonText.size()));
    appendU32(out, kChunkJson);
    out += jsonText;
    if (hasBin) {
        appendU32(out, static_cast<uint32_t>(bin.size()));
        appendU32(out, kChunkBin);
        out += bin;
    }
    return out;
}

// Each node has at most one parent and following parents always ends.
bool nodeGraphIsTree(const tinygltf::Model& m, std::vector<int>& parent) {
    // Fills parent with each node's parent or -1 for a root; several roots are fine. readModel
    // follows these links without a limit of its own, so it must not go on after a false result.
    const int n = static_cast<int>(m.nodes.size());
    parent.assign(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; ++i)
        for (int c : m.nodes[static_cast<size_t>(i)].children) {
            // Refuses a child number out of range, a node that is its own child, and a second
            // parent, which includes the same child listed twice.
            if (c < 0 || c >= n || c == i || parent[static_cast<size_t>(c)] != -1) return false;
            parent[static_cast<size_t>(c)] = i;
        }
    // Single parents still allow a closed ring. A way up through n nodes takes at most n - 1
    // steps, so more than n means a ring: with nodes 0 and 1 as each other's child, the walk from
    // 0 reaches step 3 > 2 and fails.
    for (int i = 0; i < n; ++i) {
        int steps = 0;
        for (int p = parent[static_cast<size_t>(i)]; p != -1; p = parent[static_cast<size_t>(p)])
            if (++steps > n) return false;
    }
    return true;
}

// The node's transform relative to its parent, stored column by column. A full 16-value matrix
// wins over separate translation, rotation and scale.
mat4 localMatrix(const tinygltf::Node& node) {
    mat4 out;
    if (node.matrix.size() == 16) {
        for (size_t i = 0; i < 16; ++i) out.m[i] = static_cast<float>(node.matrix[i]);
        return out;
    }
    // Missing values take the identity's: rotation 0, 0, 0, 1, scale 1, translation 0.
    const auto get = [](const std::vector<double>& v, size_t i, double fallback) {
        return i < v.size() ? v[i] : fallback;
    };
    const double x = get(node.rotation, 0, 0), y = get(node.rotation, 1, 0), z = get(node.rotation, 2, 0),
                 w = get(node.rotation, 3, 1);
    // The rotation matrix of the quaternion, three values per column. For a quarter turn about z,
    // with z and w both about 0.7071, the first column is 1 - 2 * 0.5 = 0, then 2 * 0.5 = 1, then
    // 0, so the x axis turns onto y.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    // Scale multiplies whole columns, so it acts before the rotation. Elements 3, 7, 11 and 15 are
    // not written here and keep what a default mat4 holds.
    for (size_t c = 0; c < 3; ++c) {
        const double s = get(node.scale, c, 1);
        for (size_t row = 0; row < 3; ++row) out.m[c * 4 + row] = static_cast<float>(r[c * 3 + row] * s);
    }
    for (size_t i = 0; i < 3; ++i) out.m[12 + i] = static_cast<float>(get(node.translation, i, 0));
    return out;
}

// Bytes per component; 0 marks a type that readAccessor refuses.
int componentSize(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
        default: return 0;
    }
}

// Values per element; 0 marks an unknown type, which readAccessor refuses before it divides by the
// count.
int componentCount(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4:
        case TINYGLTF_TYPE_MAT2: return 4;
        case TINYGLTF_TYPE_MAT3: return 9;
        case TINYGLTF_TYPE_MAT4: return 16;
        default: return 0;
    }
}

// Copies through memcpy because p points into raw file bytes and may not be aligned for T.
template <class T>
double load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

// One component as stored; normalised integers map to 0..1 or -1..1.
double readComponent(const uint8_t* p, int type, bool normalized) {
    // The signed range has one more negative value than positive, so the lowest is clamped: a
    // normalised byte of -128 gives -1.008 and becomes -1, while 127 gives 1.
    const auto signedUnit = [&](double v, double max) { return normalized ? std::max(v / max, -1.0) : v; };
    const auto unsignedUnit = [&](double v, double max) { return normalized ? v / max : v; };
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: return signedUnit(load<int8_t>(p), 127.0);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return unsignedUnit(load<uint8_t>(p), 255.0);
        case TINYGLTF_COMPONENT_TYPE_SHORT: return signedUnit(load<int16_t>(p), 32767.0);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return unsignedUnit(load<uint16_t>(p), 65535.0);
        case TINYGLTF_COMPONENT_TYPE_INT: return signedUnit(load<int32_t>(p), 2147483647.0);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return unsignedUnit(load<uint32_t>(p), 4294967295.0);
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return load<float>(p);
        default: return 0;
    }
}

// The bytes [offset, offset + span) of a buffer view, or null when they lie
// outside the view or the view outside its buffer.
const uint8_t* viewBytes(const tinygltf::Model& m, int view, uint64_t offset, uint64_t span) {
    // Views and buffers are named by number in the file, so each number is checked before it is
    // used as an index.
    if (view < 0 || static_cast<size_t>(view) >= m.bufferViews.size()) return nullptr;
    const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(view)];
    if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= m.buffers.size()) return nullptr;
    const std::vector<unsigned char>& data = m.buffers[static_cast<size_t>(v.buffer)].data;
    // The comparisons subtract instead of adding, so huge offsets from the file cannot wrap around
    // and pass. In a view of 100 bytes, offset 90 with span 20 fails because 20 > 100 - 90.
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset) return nullptr;
    if (offset > v.byteLength || span > v.byteLength - offset) return nullptr;
    return data.data() + v.byteOffset + offset;
}

// Every element of an accessor as doubles (count x components), sparse
// substitutions applied. False when any part reaches outside its buffer.
struct AccessorValues {
    std::vector<double> values;
    size_t count = 0;
    int components = 0;
    // Components the accessor lacks read as 0, so a two-component position gets z = 0. k is not
    // checked and must be below count.
    double at(size_t k, int c) const {
        return c < components ? values[k * static_cast<size_t>(components) + static_cast<size_t>(c)] : 0.0;
    }
};

bool readAccessor(const tinygltf::Model& m, int index, AccessorValues& out) {
    // Also covers an attribute that is absent, which attribute() reports as -1.
    if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) return false;
    const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
    const int comps = componentCount(a.type);
    const int csize = componentSize(a.componentType);
    if (comps == 0 || csize == 0) return false;
    const uint64_t count = a.count;
    // An empty accessor is refused because count - 1 below would wrap around. Dividing the limit
    // instead of multiplying the count avoids overflow.
    if (count == 0 || count > kMaxAccessorValues / static_cast<uint64_t>(comps)) return false;
    const uint64_t elementSize = static_cast<uint64_t>(comps) * static_cast<uint64_t>(csize);
    out.count = static_cast<size_t>(count);
    out.components = comps;
    // The zeros are the real values of an accessor without a buffer view; sparse entries may then
    // replace some of them.
    out.values.assign(static_cast<size_t>(count) * static_cast<size_t>(comps), 0.0);
    const auto readElement = [&](const uint8_t* p, size_t k) {
        for (int c = 0; c < comps; ++c)
            out.values[k * static_cast<size_t>(comps) + static_cast<size_t>(c)] =
                readComponent(p + c * csize, a.componentType, a.normalized);
    };
    if (a.bufferView >= 0) {
        if (static_cast<size_t>(a.bufferView) >= m.bufferViews.size()) return false;
        const uint64_t declared = m.bufferViews[static_cast<size_t>(a.bufferView)].byteStride;
        // A declared stride of 0 means the elements are packed tightly.
        const uint64_t stride = declared ? declared : elementSize;
        // The last element needs just its own size and not a full stride. Three float VEC3
        // elements with stride 16 span 2 * 16 + 12 = 44 bytes, not 48.
        const uint8_t* base = viewBytes(m, a.bufferView, a.byteOffset, (count - 1) * stride + elementSize);
        if (!base) return false;
        for (size_t k = 0; k < out.count; ++k) readElement(base + k * stride, k);
    }
    if (a.sparse.isSparse) {
        const auto& s = a.sparse;
        if (s.count < 1 || static_cast<uint64_t>(s.count) > count || s.indices.byteOffset < 0 ||
            s.values.byteOffset < 0)
            return false;
        const int isize = componentSize(s.indices.componentType);
        // Indices must be integers. Signed types get through here, but a negative value is refused
        // in the loop below.
        if (isize == 0 || s.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) return false;
        const uint64_t sc = static_cast<uint64_t>(s.count);
        const uint8_t* idx = viewBytes(m, s.indices.bufferView, static_cast<uint64_t>(s.indices.byteOffset),
                                       sc * static_cast<uint64_t>(isize));
        // Replacement values are packed without a stride, in the accessor's own component type.
        const uint8_t* vals =
            viewBytes(m, s.values.bufferView, static_cast<uint64_t>(s.values.byteOffset), sc * elementSize);
        if (!idx || !vals) return false;
        for (uint64_t i = 0; i < sc; ++i) {
            const double target = readComponent(idx + i * static_cast<uint64_t>(isize), s.indices.componentType, false);
            // Keeps the write inside out.values. Every 32-bit integer is exact as a double, so the
            // comparison and the cast lose nothing.
            if (!(target >= 0) || target >= static_cast<double>(count)) return false;
            readElement(vals + i * elementSize, static_cast<size_t>(target));
        }
    }
    return true;
}

// The accessor number of a named attribute, or -1, which callers use to tell absent from
// unreadable.
int attribute(const tinygltf::Primitive& p, const char* name) {
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
}

// Appends the triangles of one primitive; false (and nothing appended) when
// one of its accessors is unreadable.
bool appendPrimitive(const tinygltf::Model& file, const tinygltf::Primitive& prim, const mat4& world, const mat4& inv,
                     Mesh& mesh, std::vector<std::pair<int, std::vector<uint32_t>>>& groups) {
    AccessorValues pos, nor, uv, idx;
    if (!readAccessor(file, attribute(prim, "POSITION"), pos)) return false;
    const int normalIndex = attribute(prim, "NORMAL"), uvIndex = attribute(prim, "TEXCOORD_0");
    // An absent normal is fine, but one that is present must be readable and cover every position;
    // extra entries are ignored. Texture coordinates follow the same rule.
    if (normalIndex >= 0 && (!readAccessor(file, normalIndex, nor) || nor.count < pos.count)) return false;
    if (uvIndex >= 0 && (!readAccessor(file, uvIndex, uv) || uv.count < pos.count)) return false;
    if (prim.indices >= 0 && !readAccessor(file, prim.indices, idx)) return false;
    const size_t base = mesh.positions.size();
    // Triangles name vertices by 32-bit numbers across the whole mesh, so the total must fit. This
    // also makes the sum of base and index further down fit.
    if (base + pos.count > std::numeric_limits<uint32_t>::max()) return false;

    // Positions that are infinite or not a number, in the file or once
    // placed, would make the model's bounds unusable: such a primitive is
    // refused like one with an unreadable accessor.
    std::vector<vec3> placed(pos.count);
    // All points are placed and checked before the first is appended, which is what lets a failure
    // leave the mesh untouched.
    for (size_t k = 0; k < pos.count; ++k) {
        placed[k] = transformPoint(world, {static_cast<float>(pos.at(k, 0)), static_cast<float>(pos.at(k, 1)),
                                           static_cast<float>(pos.at(k, 2))});
        if (!std::isfinite(placed[k].x) || !std::isfinite(placed[k].y) || !std::isfinite(placed[k].z)) return false;
    }
    for (size_t k = 0; k < pos.count; ++k) {
        mesh.positions.push_back(placed[k]);
        if (normalIndex >= 0) {
            const vec3 n{static_cast<float>(nor.at(k, 0)), static_cast<float>(nor.at(k, 1)),
                         static_cast<float>(nor.at(k, 2))};
            // A normal that is present but has no length becomes +z here, so fillMissingNormals
            // does not treat it as missing.
            mesh.normals.push_back(normalizeOr(transformNormal(inv, n), {0, 0, 1}));
        } else {
            // Zero marks the normal as missing; fillMissingNormals replaces it once all the
            // triangles are known. The three vertex arrays must grow together.
            mesh.normals.push_back({0, 0, 0});
        }
        mesh.uvs.push_back(uvIndex >= 0 ? vec2{static_cast<float>(uv.at(k, 0)), static_cast<float>(uv.at(k, 1))}
                                        : vec2{0, 0});
    }

    // Primitives with the same material share one index list, across nodes too, so each material
    // ends up as one part. The list is short enough in use to search in order of first appearance,
    // which is also the order of the parts.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == prim.material; });
    if (group == groups.end()) {
        groups.emplace_back(prim.material, std::vector<uint32_t>{});
        group = groups.end() - 1;
    }
    std::vector<uint32_t>& out = group->second;
    if (prim.indices >= 0) {
        const int type = file.accessors[static_cast<size_t>(prim.indices)].componentType;
        const bool readable = type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                              type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                              type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        // One or two indices left over at the end are dropped: 7 indices give two triangles.
        for (size_t t = 0; t + 2 < idx.count; t += 3) {
            uint32_t tri[3];
            bool keep = true;
            for (size_t c = 0; c < 3; ++c) {
                const double v = readable ? idx.at(t + c, 0) : 0.0;
                tri[c] = static_cast<uint32_t>(v);
                // One index beyond this primitive's own vertices drops the whole triangle, so it
                // cannot reach into another primitive's vertices.
                keep = keep && v < static_cast<double>(pos.count);
            }
            if (!keep) continue;
            // Moves the index from the primitive to the whole mesh: with 100 vertices already
            // there, index 2 becomes 102.
            for (uint32_t i : tri) out.push_back(static_cast<uint32_t>(base) + i);
        }
    } else {
        // Without indices, each three vertices in a row form a triangle.
        for (size_t k = 0; k + 2 < pos.count; k += 3)
            for (size_t c = 0; c < 3; ++c) out.push_back(static_cast<uint32_t>(base + k + c));
    }
    return true;
}

// Gives vertices without a normal the average direction of their triangles. It needs the finished
// mesh.indices, so readModel calls it after the parts are joined. Vertices are not merged by
// position, so a primitive without indices comes out flat shaded.
void fillMissingNormals(Mesh& mesh) {
    // Compared with the squared length, so it stands for a length of 1e-6.
    constexpr float kShort = 1e-12f;
    const bool missing =
        std::any_of(mesh.normals.begin(), mesh.normals.end(), [](const vec3& n) { return dot(n, n) < kShort; });
    if (!missing) return;
    std::vector<vec3> sums(mesh.positions.size());
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        // The cross product is as long as twice the triangle's area, so larger triangles weigh
        // more in the sum, and a triangle without area adds nothing.
        const vec3 face = cross(mesh.positions[b] - mesh.positions[a], mesh.positions[c] - mesh.positions[a]);
        sums[a] = sums[a] + face;
        sums[b] = sums[b] + face;
        sums[c] = sums[c] + face;
    }
    // Normals from the file are left alone. A vertex no triangle uses has a zero sum and gets +z.
    for (size_t v = 0; v < mesh.normals.size(); ++v)
        if (dot(mesh.normals[v], mesh.normals[v]) < kShort) mesh.normals[v] = normalizeOr(sums[v], {0, 0, 1});
}

vec3 factor3(const std::vector<double>& v, vec3 fallback) {
    if (v.size() < 3) return fallback;
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Reads an optional number from raw JSON; a missing key, another type or a value that is not an
// object gives fallback.
double number(const json& o, const char* key, double fallback) {
    if (!o.is_object()) return fallback;
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : fallback;
}

// Makes a Material from the library's parsed one together with the raw JSON, which is needed for
// extensions and to see what the file really states. It holds references, so all four objects must
// outlive it.
struct Converter {
    const tinygltf::Model& file;
    const json& doc;
    const std::vector<GltfImage>& images;
    const std::string& path;

    // Goes from texture to image by way of the texture's source. The result indexes images, not
    // file.images, because the library was given no images. Null makes registerImage return an
    // empty key.
    const GltfImage* imageOf(int textureIndex) const {
        if (textureIndex < 0 || static_cast<size_t>(textureIndex) >= file.textures.size()) return nullptr;
        const int source = file.textures[static_cast<size_t>(textureIndex)].source;
        if (source < 0 || static_cast<size_t>(source) >= images.size()) return nullptr;
        return &images[static_cast<size_t>(source)];
    }

    // The same lookup for texture references that are read from raw JSON; -1 when there is no
    // integer index.
    int textureIndexIn(const json& info) const {
        if (!info.is_object()) return -1;
        auto it = info.find("index");
        return it != info.end() && it->is_number_integer() ? it->get<int>() : -1;
    }

    Material convert(size_t i) const {
        const tinygltf::Material& g = file.materials[i];
        // Stands in for missing objects. raw and ext may refer to it, so it has to live as long as
        // they do.
        const json empty = json::object();
        // doc is const, and operator[] on a const json must not be given a missing key, so
        // contains() has to come first.
        const json& raw = doc.contains("materials") && doc["materials"].is_array() && i < doc["materials"].size()
                              ? doc["materials"][i]
                              : empty;
        const json& ext = raw.is_object() && raw.contains("extensions") ? raw["extensions"] : empty;
        Material m;
        m.name = g.name.empty() ? "Material" : g.name;
        m.doubleSided = g.doubleSided;
        // 1 is cut out at alphaCutoff, 2 is blended, and 0 covers opaque and any other text.
        m.alphaMode = g.alphaMode == "MASK" ? 1 : g.alphaMode == "BLEND" ? 2 : 0;
        m.alphaCutoff = static_cast<float>(g.alphaCutoff);
        m.emissive = factor3(g.emissiveFactor, {0, 0, 0});
        // A black factor means no glow. Otherwise the strength starts at 1 and the extension
        // multiplies it, so an emissiveStrength of 5 gives 5.
        m.emissiveStrength = (m.emissive.x > 0 || m.emissive.y > 0 || m.emissive.z > 0) ? 1.0f : 0.0f;
        if (ext.is_object() && ext.contains("KHR_materials_emissive_strength"))
            m.emissiveStrength *=
                static_cast<float>(number(ext["KHR_materials_emissive_strength"], "emissiveStrength", 1));

        if (g.emissiveTexture.index >= 0) {
            // Colour pictures are registered as sRGB; normal, occlusion and metal-roughness
            // pictures hold data and are registered as linear.
            m.emissiveTex = registerImage(imageOf(g.emissiveTexture.index), path, true);
            if (!m.emissiveTex.empty()) {
                if (m.emissiveStrength <= 0) m.emissiveStrength = 1;
                // Negative factors are cut to 0 before the test for black; a picture with a black
                // factor gets a white one.
                m.emissive = {std::max(0.0f, m.emissive.x), std::max(0.0f, m.emissive.y), std::max(0.0f, m.emissive.z)};
                if (m.emissive.x <= 0 && m.emissive.y <= 0 && m.emissive.z <= 0) m.emissive = {1, 1, 1};
            }
        }
        if (g.normalTexture.index >= 0) {
            m.normalTex = registerImage(imageOf(g.normalTexture.index), path, false);
            m.normalScale = static_cast<float>(g.normalTexture.scale);
        }
        if (g.occlusionTexture.index >= 0) {
            m.occlusionTex = registerImage(imageOf(g.occlusionTexture.index), path, false);
            m.occlusionStrength = static_cast<float>(g.occlusionTexture.strength);
        }
        // Asks the raw JSON because the library fills in default metal-roughness values even when
        // the file has none. When both models are present, this one wins over the
        // specular-glossiness extension.
        const bool hasMetalRough = raw.is_object() && raw.contains("pbrMetallicRoughness");
        if (hasMetalRough) {
            const auto& pbr = g.pbrMetallicRoughness;
            m.baseColor = factor3(pbr.baseColorFactor, {1, 1, 1});
            m.opacity = pbr.baseColorFactor.size() >= 4 ? static_cast<float>(pbr.baseColorFactor[3]) : 1.0f;
            m.metallic = static_cast<float>(pbr.metallicFactor);
            m.roughness = static_cast<float>(pbr.roughnessFactor);
            if (pbr.baseColorTexture.index >= 0)
                m.baseColorTex = registerImage(imageOf(pbr.baseColorTexture.index), path, true);
            if (pbr.metallicRoughnessTexture.index >= 0) {
                m.metalRoughTex = registerImage(imageOf(pbr.metallicRoughnessTexture.index), path, false);
                // One picture carries both values, unlike separate roughness and metallic
                // textures.
                m.metalRoughPacked = true;
            }
        } else if (ext.is_object() && ext.contains("KHR_materials_pbrSpecularGlossiness")) {
            const json& sg = ext["KHR_materials_pbrSpecularGlossiness"];
            m.baseColor = {1, 1, 1};
            m.opacity = 1;
            if (sg.is_object() && sg.contains("diffuseFactor") && sg["diffuseFactor"].is_array() &&
                sg["diffuseFactor"].size() >= 4) {
                const json& f = sg["diffuseFactor"];
                // An entry that is not a number counts as 1, so one bad value does not lose the
                // whole colour.
                const auto at = [&](size_t k) { return f[k].is_number() ? f[k].get<float>() : 1.0f; };
                m.baseColor = {at(0), at(1), at(2)};
                m.opacity = at(3);
            }
            m.metallic = 0;
            // Roughness is the opposite of glossiness: 0.3 becomes 0.7, and a missing factor,
            // which counts as 1, gives 0.
            m.roughness = 1 - static_cast<float>(number(sg, "glossinessFactor", 1));
            if (sg.is_object() && sg.contains("diffuseTexture")) {
                const int t = textureIndexIn(sg["diffuseTexture"]);
                if (t >= 0) m.baseColorTex = registerImage(imageOf(t), path, true);
            }
        }
        return m;
    }
};

// Makes one entry per image in the JSON, even for unusable ones, so that texture sources still
// match by position. An image with neither a readable view nor a URI stays empty and yields no
// texture.
std::vector<GltfImage> imagesOf(const json& doc, const tinygltf::Model& file) {
    std::vector<GltfImage> images;
    if (!doc.contains("images") || !doc["images"].is_array()) return images;
    for (size_t i = 0; i < doc["images"].size(); ++i) {
        const json& o = doc["images"][i];
        GltfImage image;
        image.index = static_cast<int>(i);
        if (o.is_object() && o.contains("bufferView") && o["bufferView"].is_number_integer()) {
            image.inBufferView = true;
            const int view = o["bufferView"].get<int>();
            if (view >= 0 && static_cast<size_t>(view) < file.bufferViews.size()) {
                const uint64_t length = file.bufferViews[static_cast<size_t>(view)].byteLength;
                if (const uint8_t* p = viewBytes(file, view, 0, length)) image.bytes = {p, static_cast<size_t>(length)};
            }
        } else if (o.is_object() && o.contains("uri") && o["uri"].is_string()) {
            image.uri = o["uri"].get<std::string>();
        }
        images.push_back(std::move(image));
    }
    return images;
}

// Keeps the closing slash so that a relative name can be appended directly; a bare file name gives
// an empty folder.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Reads, parses and converts the file into model; sets model.error on failure.
void readModel(const std::string& path, Model& model) {
    std::string bytes;
    if (!readWholeFile(path, kMaxModelFileBytes, bytes, nullptr)) {
        model.error = kParseError;
        return;
    }
    // The kind is judged by the first four bytes and not by the file extension.
    const bool binary = bytes.size() >= 4 && readU32(bytes, 0) == kGlbMagic;
    std::string jsonText, bin;
    bool hasBin = false;
    if (binary) {
        if (!splitGlb(bytes, jsonText, bin, hasBin)) {
            model.error = kParseError;
            return;
        }
    } else {
        jsonText = std::move(bytes);
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, tested on the next
    // line.
    json doc = json::parse(jsonText, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        model.error = kParseError;
        return;
    }
    // Images never go through the glTF library: they are decoded here, as
    // textures, and a bad one only costs its texture.
    json stripped = doc;
    // doc itself keeps its images, because imagesOf reads them from there later.
    stripped.erase("images");

    tinygltf::TinyGLTF loader;
    loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*,
                             int, void*) { return true; },
                          nullptr);
    tinygltf::Model file;
    std::string err, warn;
    bool loaded = false;
    try {
        const std::string text = stripped.dump();
        // The library looks for external buffer files relative to this folder.
        const std::string folder = folderOf(path);
        if (binary) {
            const std::string glb = joinGlb(text, std::move(bin), hasBin);
            loaded = loader.LoadBinaryFromMemory(&file, &err, &warn, reinterpret_cast<const unsigned char*>(glb.data()),
                                                 static_cast<unsigned int>(glb.size()), folder);
        } else {
            loaded = loader.LoadASCIIFromString(&file, &err, &warn, text.data(), static_cast<unsigned int>(text.size()),
                                                folder);
        }
    } catch (const std::exception&) { loaded = false; }
    if (!loaded) {
        model.error = kBuffersError;
        return;
    }
    std::vector<int> parent;
    // Must come before the world matrices, whose walk up the parents would not end on a ring.
    if (!nodeGraphIsTree(file, parent)) {
        model.error = kParseError;
        return;
    }

    const std::vector<GltfImage> images = imagesOf(doc, file);
    const Converter converter{file, doc, images, path};
    // Materials are added in file order, so the material numbers in mesh.parts index this list.
    // Converting also decodes and registers the pictures.
    for (size_t i = 0; i < file.materials.size(); ++i) model.materials.push_back(converter.convert(i));

    std::vector<mat4> world(file.nodes.size());
    for (size_t i = 0; i < file.nodes.size(); ++i) {
        mat4 m = localMatrix(file.nodes[i]);
        // Each ancestor multiplies from the left, up to the root: a node under A, which is under
        // B, gets B * A * local.
        for (int p = parent[i]; p != -1; p = parent[static_cast<size_t>(p)])
            m = localMatrix(file.nodes[static_cast<size_t>(p)]) * m;
        world[i] = m;
    }
    std::vector<std::pair<int, std::vector<uint32_t>>> groups;
    Mesh& mesh = model.mesh;
    // A mesh used by several nodes is appended once per node, each time with that node's
    // placement.
    for (size_t i = 0; i < file.nodes.size(); ++i) {
        const int meshIndex = file.nodes[i].mesh;
        if (meshIndex < 0 || static_cast<size_t>(meshIndex) >= file.meshes.size()) continue;
        const mat4 inv = world[i].inverse();
        for (const tinygltf::Primitive& prim : file.meshes[static_cast<size_t>(meshIndex)].primitives) {
            // Points, lines, strips and fans are skipped without an error.
            if (prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
            const size_t before = mesh.positions.size();
            if (!appendPrimitive(file, prim, world[i], inv, mesh, groups)) {
                mesh.positions.resize(before);
                mesh.normals.resize(before);
                mesh.uvs.resize(before);
            }
        }
    }
    // Joins the groups into one index list; each part stores its start, its length and its
    // material, -1 for primitives without one. Primitives with materials 2, 0, 2 give two parts,
    // first 2 and then 0.
    for (auto& [material, indices] : groups) {
        // A group is empty when all its triangles were dropped or its primitives were too short to
        // form one.
        if (indices.empty()) continue;
        mesh.parts.push_back(
            {static_cast<int32_t>(mesh.indices.size()), static_cast<int32_t>(indices.size()), material});
        mesh.indices.insert(mesh.indices.end(), indices.begin(), indices.end());
    }
    fillMissingNormals(mesh);
    // The bounds take in every vertex, including those no triangle uses.
    for (const vec3& p : mesh.positions) {
        mesh.bounds.min = {std::min(mesh.bounds.min.x, p.x), std::min(mesh.bounds.min.y, p.y),
                           std::min(mesh.bounds.min.z, p.z)};
        mesh.bounds.max = {std::max(mesh.bounds.max.x, p.x), std::max(mesh.bounds.max.y, p.y),
                           std::max(mesh.bounds.max.z, p.z)};
    }
    if (mesh.indices.empty()) model.error = kNoTriangles;
}

}  // namespace

// Strict decoding: the length must be a multiple of four, and any character outside the standard
// alphabet, spaces included, fails and leaves out empty. Empty text succeeds with an empty result.
bool decodeBase64(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    out.reserve(text.size() / 4 * 3);
    // Padding is left out of the loop, so a "=" anywhere else is refused as a bad character.
    const size_t body = text.size() - pad;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < body; ++i) {
        const int v = value(text[i]);
        if (v < 0) {
            out.clear();
            return false;
        }
        // Each character adds 6 bits, and a byte is taken as soon as 8 are waiting. Old bits that
        // fall off the top of acc have already been written. "TQ==" has two characters, 12 bits:
        // one byte, "M", and 4 left-over bits that are dropped.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

// Turns "a%20b" into "a b". A "%" without two hex digits after it is kept as it stands, as in
// "50%", and "+" is not turned into a space.
std::string percentDecode(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Makes sure the picture is in the texture cache and returns its key, or an empty string when
// there is no picture or it cannot be decoded, so the material simply goes without that texture.
std::string registerImage(const GltfImage* image, const std::string& modelPath, bool srgb) {
    if (!image) return {};
    // The ending keeps the sRGB and linear versions apart: image 3 of a.glb is "model:a.glb#3|s"
    // as colour and "model:a.glb#3|l" as data, and is decoded once for each use.
    const std::string key = "model:" + modelPath + "#" + std::to_string(image->index) + (srgb ? "|s" : "|l");
    // Materials that share a picture decode it once. After a file has changed, its old keys must
    // be erased first, as forgetModel does, or the old picture would be found here.
    if (textureCacheHas(key)) return key;
    std::shared_ptr<const Texture> tex;
    if (image->inBufferView) {
        if (!image->bytes.empty()) tex = textureFromMemory(image->bytes.data(), image->bytes.size(), srgb);
    } else if (image->uri.starts_with("data:")) {
        // Everything after the first comma is taken as base64; the media type before it is not
        // looked at.
        const size_t comma = image->uri.find(',');
        std::string decoded;
        if (comma != std::string::npos && decodeBase64(std::string_view(image->uri).substr(comma + 1), decoded))
            tex = textureFromMemory(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size(), srgb);
    } else if (!image->uri.empty()) {
        // The URI is taken relative to the model's folder, after its escapes are decoded.
        tex = textureFromFile(folderOf(modelPath) + percentDecode(image->uri), srgb);
    }
    textureCacheRegister(key, tex);
    return tex ? key : std::string();
}

// Returns null for an empty path alone; a file that fails gives a model with error set. That model
// is cached too, so the file is not read again until its entry is dropped.
std::shared_ptr<const Model> loadModel(const std::string& path) {
    if (path.empty()) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_modelMutex);
        auto it = g_modelCache.find(path);
        if (it != g_modelCache.end()) {
            // Marks the model as used now, which is what modelCacheReleaseUnusedSince goes by.
            it->second.lastUse = cacheClock();
            return it->second.model;
        }
    }
    // The lock is not held while the file is read, so a slow load does not hold up others. Two
    // callers that miss the same path at once both read it, and the one that finishes last leaves
    // its model in the cache.
    auto model = std::make_shared<Model>();
    model->path = path;
    readModel(path, *model);
    // The model keeps its textures together with their keys, so that they can be registered again
    // below and erased when the model is dropped.
    for (const Material& m : model->materials)
        for (const std::string* key : {&m.baseColorTex, &m.metalRoughTex, &m.normalTex, &m.occlusionTex, &m.emissiveTex,
                                       &m.roughnessTex, &m.metallicTex}) {
            if (!key->starts_with("model:")) continue;
            if (auto tex = textureCacheGet(*key)) model->textures.emplace_back(*key, std::move(tex));
        }
    std::lock_guard<std::mutex> lock(g_modelMutex);
    // A texture may have been erased from its cache since it was decoded, for instance by
    // forgetModel on another thread. Its key cannot be loaded from a file, so it is put back
    // before the model becomes visible to others.
    for (const auto& [key, tex] : model->textures)
        if (!textureCacheHas(key)) textureCacheRegister(key, tex);
    g_modelCache[path] = CachedModel{model, cacheClock()};
    return model;
}

// Drops models last used before t and returns how many; one used exactly at t stays. Their
// textures go too, since the keys belong to the model.
size_t modelCacheReleaseUnusedSince(double t) {
    std::lock_guard<std::mutex> lock(g_modelMutex);
    size_t dropped = 0;
    for (auto it = g_modelCache.begin(); it != g_modelCache.end();) {
        if (it->second.lastUse < t) {
            for (const auto& entry : it->second.model->textures) textureCacheErase(entry.first);
            // erase returns the next entry, so the iterator is advanced in the other branch alone.
            it = g_modelCache.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

// Drops one model whatever its last use, so that the next loadModel reads the file and its
// pictures afresh. A path that is not cached is ignored.
void forgetModel(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_modelMutex);
    const auto it = g_modelCache.find(path);
    if (it == g_modelCache.end()) return;
    for (const auto& entry : it->second.model->textures) textureCacheErase(entry.first);
    g_modelCache.erase(it);
}

}  // namespace ox3d
