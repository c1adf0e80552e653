/*
 * Turns a preset name, a folder, an image path or a zip archive into a material, recognising
 * texture files by the words in their names. presetMaterial asks findPresetSet for the texture
 * paths; that resolves the name to one folder, lets roleOf split each image's name into a map role
 * and a set name, groups the files by set name and picks one group. An archive is first unpacked
 * into a cache folder, which is then searched like any other folder. File errors are not reported:
 * they end as empty lists and finally as a placeholder material.
 */
#include "ox3d/material_presets.h"

#include "base/ascii.h"
#include "ox3d/environment.h"
#include "ox3d/image_decode.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace ox3d {

// Guards g_cacheDir and the unpacking of archives. extractArchive holds it from the cache check to
// the final rename, so two threads asking for the same archive cannot both write its ".part"
// folder.
std::mutex g_presetMutex;
// Empty means the default place under the user's cache; otherwise it ends in '/', because callers
// append folder names directly.
std::string g_cacheDir;

namespace {

namespace fs = std::filesystem;

// The numbers roleOf returns: 1 base colour, 2 roughness, 3 metalness, 4 normal of unstated
// convention, 5 GL normal, 6 DX normal, 7 occlusion, 8 displacement, 9 packed arm/orm, 10 gloss. 0
// means no role, so paths has one slot more and slot 0 stays empty.
constexpr int kRoles = 10;
// Archive entries larger than this are not extracted.
constexpr uint64_t kMaxEntryBytes = uint64_t{1} << 30;
constexpr size_t kMaxArchiveBytes = size_t{1} << 31;

using oxle::base::lowerAscii;

// Compares whole words exactly, so callers pass text already in lower case.
bool oneOf(const std::string& w, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* x) { return w == x; });
}

bool normalWord(const std::string& w) { return oneOf(w, {"normal", "normals", "norm", "nor", "nrm"}); }

struct Candidate {
    std::string key;
    std::array<std::string, kRoles + 1> paths;  // indexed by role 1 to 10
    // Counts filled roles, not files seen: a second file for a role already taken adds nothing.
    int files = 0;
};

struct ZipClose {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Extracts the image entries of an archive, by base name only, into
// cache + folder + ".part/", which then becomes cache + folder. Nothing
// appears when the archive cannot be opened.
void extractImages(const std::string& archive, const std::string& cache, const std::string& folder) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller and libzip reads from it in place, so archive must
    // outlive the zip handle.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return;
    }
    // On success the zip handle owns source and frees it when closed; on failure ownership stays
    // here, hence the explicit free below.
    std::unique_ptr<zip_t, ZipClose> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(source);
        return;
    }
    const std::string part = cache + folder + ".part/";
    std::error_code ec;
    // Clears what an interrupted earlier run may have left, so its files do not end up in the
    // finished folder.
    fs::remove_all(part, ec);
    fs::create_directories(part, ec);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name) continue;
        const std::string name = st.name;
        if (name.empty() || name.back() == '/') continue;
        const size_t slash = name.find_last_of('/');
        const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        // The size must be known and bounded before it is used to allocate the buffer below.
        // Folders inside the archive are dropped, so a/x.png and b/x.png both write x.png and the
        // later entry wins.
        if (!isImage(base) || !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntryBytes) continue;
        std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) continue;
        std::string bytes(static_cast<size_t>(st.size), '\0');
        if (zip_fread(file.get(), bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) continue;
        std::ofstream out(part + base, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    zip.reset();
    // Renaming last means the final folder name appears only after the loop has gone through every
    // entry.
    fs::rename(cache + folder + ".part", cache + folder, ec);
}

// The modification time in nanoseconds since 1970 (low 64 bits).
uint64_t mtimeNanoseconds(const std::string& path) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec) return 0;
    // The file clock may count from another epoch than 1970, so the time is converted before it is
    // counted.
    const auto sys = std::chrono::file_clock::to_sys(t);
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count());
}

// Returns the cache folder of an archive, unpacking it if that folder is missing or empty. The
// path is returned even when unpacking fails; findPresetSet then finds no images there and returns
// an empty set.
std::string extractArchive(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_presetMutex);
    std::error_code ec;
    uint64_t size = fs::file_size(path, ec);
    if (ec) size = 0;
    // Time and size go into the folder name, so a changed archive gets a new folder instead of
    // stale images. With a time of 0 and a size of 10 bytes, Wood.zip gives 10000030, hence
    // Wood-98969e.
    const uint64_t hash = mtimeNanoseconds(path) ^ (size * 1000003ull);
    char hex[32];
    std::snprintf(hex, sizeof hex, "-%llx", static_cast<unsigned long long>(hash));
    const std::string folder = stem(u8str(fs::path(path).filename())) + hex;
    const std::string cache = presetCacheDir();
    const std::string target = cache + folder + "/";
    if (listFiles(target).empty()) {
        std::string archive;
        if (readWholeFile(path, kMaxArchiveBytes, archive, nullptr)) extractImages(archive, cache, folder);
    } else {
        // A cache hit renews the folder's time, which therefore tells the last use and not the
        // unpacking.
        fs::last_write_time(target, fs::file_time_type::clock::now(), ec);
    }
    return target;
}

}  // namespace

void setPresetCacheDir(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_presetMutex);
    g_cacheDir = dir;
    if (!g_cacheDir.empty() && g_cacheDir.back() != '/') g_cacheDir += '/';
}

// Takes no lock itself: extractArchive calls it while holding g_presetMutex, which must not be
// locked twice by one thread. An empty XDG_CACHE_HOME counts as unset.
std::string presetCacheDir() {
    std::string dir = g_cacheDir;
    if (dir.empty()) {
        const char* xdg = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        dir = (xdg && *xdg) ? std::string(xdg) : std::string(home ? home : ".") + "/.cache";
        dir += "/oxle/presets/";
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::vector<std::string> listResourceMaterials() {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(resourceDir() + "materials", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, since ec ends the loop: an entry whose type cannot be read is
        // skipped and the listing goes on.
        std::error_code typeError;
        if (fs::is_directory(it->path(), typeError)) names.push_back(u8str(it->path().filename()));
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return lowerAscii(a) < lowerAscii(b); });
    return names;
}

// Whether a lower-case word tells only format, resolution or numbering, such as png, 01 or 4k. The
// empty word is ruled out first because all_of is true on an empty range.
bool skipWord(const std::string& w) {
    if (oneOf(w, {"jpg", "png", "tif", "exr", "jpeg", "tiff", "8bit", "srgb", "16bit", "32bit", "linear", "lq", "hq"}))
        return true;
    if (w.empty()) return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (std::all_of(w.begin(), w.end(), digit)) return true;
    return w.size() >= 2 && w.back() == 'k' && std::all_of(w.begin(), w.end() - 1, digit);
}

std::string stem(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name;
    if (dot == 0) return {};
    return name.substr(0, dot);
}

// Finds the map role from the last telling word of a file name and puts the words before it,
// joined by '_', in setName. Wood_Planks_Base_Color_2K.jpg splits into wood, planks, base, color,
// 2k; 2k is skipped, color after base gives role 1, and the set is wood_planks. setName is left
// untouched when the result is 0.
int roleOf(const std::string& fileName, std::string& setName) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be pushed.
    for (char c : lowerAscii(stem(fileName)) + " ") {
        if (c == ' ' || c == '-' || c == '.' || c == '_') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    size_t i = words.size();
    while (i > 0 && skipWord(words[i - 1])) --i;
    if (i == 0) return 0;
    --i;
    const std::string& w = words[i];
    const std::string p = i > 0 ? words[i - 1] : std::string();
    size_t nameEnd = i;  // name words are words[0, nameEnd)
    int role = 0;
    // Two-word forms are tested first: color or occlusion alone would match further down too, but
    // would leave base or ambient in the set name and split the set.
    if (oneOf(w, {"gl", "ogl", "opengl"}) && normalWord(p)) role = 5, nameEnd = i - 1;
    else if (oneOf(w, {"dx", "directx"}) && normalWord(p)) role = 6, nameEnd = i - 1;
    else if (oneOf(w, {"color", "colour"}) && p == "base") role = 1, nameEnd = i - 1;
    else if (w == "occlusion" && p == "ambient") role = 7, nameEnd = i - 1;
    else if (oneOf(w, {"normalgl", "normalogl"})) role = 5;
    else if (w == "normaldx") role = 6;
    else if (normalWord(w)) role = 4;
    else if (oneOf(w, {"basecolor", "albedo", "diffuse", "diff", "col", "alb", "color", "colour"})) role = 1;
    else if (oneOf(w, {"roughness", "rough", "rgh"})) role = 2;
    else if (oneOf(w, {"metalness", "metallic", "metal", "met"})) role = 3;
    else if (oneOf(w, {"ambientocclusion", "ao", "occlusion", "occ"})) role = 7;
    else if (oneOf(w, {"displacement", "disp", "height", "bump"})) role = 8;
    else if (oneOf(w, {"arm", "orm"})) role = 9;
    else if (oneOf(w, {"gloss", "glossiness"})) role = 10;
    if (role == 0) return 0;
    setName.clear();
    for (size_t k = 0; k < nameEnd; ++k) {
        if (skipWord(words[k])) continue;
        if (!setName.empty()) setName += '_';
        setName += words[k];
    }
    return role;
}

bool isDir(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::vector<std::string> listFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (fs::is_regular_file(it->path(), typeError)) names.push_back(u8str(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool isImage(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    return oneOf(lowerAscii(name.substr(dot)), {".png", ".jpg", ".jpeg", ".tga", ".bmp"});
}

// Copies the UTF-8 bytes one by one, since u8string holds char8_t and the rest of the code uses
// plain char.
std::string u8str(const fs::path& path) {
    const std::u8string s = path.u8string();
    return {s.begin(), s.end()};
}

PresetSet findPresetSet(const std::string& name) {
    if (name.empty()) return {};
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.find('/') == std::string::npos) {
        const std::string inResources = resourceDir() + "materials/" + p;
        if (isDir(inResources)) p = inResources;
    }
    if (p.size() >= 5 && lowerAscii(p.substr(p.size() - 4)) == ".zip") p = extractArchive(p);

    std::string dir, hint;
    if (isDir(p)) {
        dir = p.back() == '/' ? p : p + "/";
    } else {
        // A path that is no folder is taken as one image of a set: tex/oak_rough.png searches tex/
        // with the hint oak, so its set is preferred over others in that folder.
        const size_t slash = p.rfind('/');
        dir = slash == std::string::npos ? "./" : p.substr(0, slash + 1);
        std::string key;
        if (roleOf(slash == std::string::npos ? p : p.substr(slash + 1), key) != 0) hint = key;
    }

    std::vector<Candidate> sets;
    for (const std::string& f : listFiles(dir)) {
        if (!isImage(f)) continue;
        std::string key;
        const int r = roleOf(f, key);
        if (r == 0) continue;
        auto it = std::find_if(sets.begin(), sets.end(), [&](const Candidate& c) { return c.key == key; });
        if (it == sets.end()) {
            sets.push_back(Candidate{key, {}, 0});
            it = sets.end() - 1;
        }
        // The first file in byte order keeps the role: of oak_color_2k.jpg and oak_color_4k.jpg,
        // both role 1 of set oak, the 2k one is used.
        if (it->paths[static_cast<size_t>(r)].empty()) {
            it->paths[static_cast<size_t>(r)] = dir + f;
            ++it->files;
        }
    }
    if (sets.empty()) return {};

    const Candidate* choice = nullptr;
    if (!hint.empty())
        for (const Candidate& c : sets)
            if (c.key == hint) {
                choice = &c;
                break;
            }
    // Without a matching hint, a set with a base colour beats one without, and among those the one
    // with more roles wins; ties go to the earlier set. If none has a base colour, the first set
    // stays.
    if (!choice) {
        choice = &sets[0];
        for (size_t i = 1; i < sets.size(); ++i) {
            const Candidate& c = sets[i];
            if (!c.paths[1].empty() && (choice->paths[1].empty() || choice->files < c.files)) choice = &c;
        }
    }
    PresetSet out;
    out.name = choice->key.empty() ? "Preset" : choice->key;
    out.baseColor = choice->paths[1];
    out.roughness = choice->paths[2];
    out.metallic = choice->paths[3];
    out.occlusion = choice->paths[7];
    out.packed = choice->paths[9];
    // Prefers the GL normal map, then the one of unstated convention, and takes the DX one only
    // when it is alone.
    out.normal = !choice->paths[5].empty()   ? choice->paths[5]
                 : !choice->paths[4].empty() ? choice->paths[4]
                                             : choice->paths[6];
    out.usable = !out.baseColor.empty() || !out.normal.empty();
    return out;
}

Material presetMaterial(const std::string& name, float tiling, float normalStrength) {
    const PresetSet s = findPresetSet(name);
    Material m;
    m.name = s.usable ? s.name : "Preset (missing)";
    m.baseColor = {1, 1, 1};
    m.metallic = s.metallic.empty() ? 0.0f : 1.0f;
    m.roughness = s.roughness.empty() ? 0.5f : 1.0f;
    m.baseColorTex = s.baseColor;
    m.roughnessTex = s.roughness;
    m.metallicTex = s.metallic;
    m.normalTex = s.normal;
    m.occlusionTex = s.occlusion;
    if (!s.packed.empty()) {
        // The packed map supplies metalness and roughness only when neither has its own file. With
        // a separate roughness map it can still serve as occlusion, and metallic stays 0.
        if (s.roughness.empty() && s.metallic.empty()) {
            m.metalRoughTex = s.packed;
            m.metalRoughPacked = true;
            m.metallic = m.roughness = 1;
        }
        if (s.occlusion.empty()) m.occlusionTex = s.packed;
    }
    m.uvScale = std::max(tiling, 0.01f);
    m.normalScale = normalStrength;
    // Comes last so that the placeholder's colour and roughness replace the values set above.
    if (!s.usable) {
        m.baseColor = {0.8f, 0.2f, 0.8f};
        m.roughness = 0.6f;
    }
    return m;
}

}  // namespace ox3d
