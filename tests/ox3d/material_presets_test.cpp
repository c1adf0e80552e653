/*
 * Tests the path from image file names to a finished material: names yield a role and a set name,
 * the fullest set of a folder or ZIP archive is picked, and its maps fill a Material. The cache
 * and resource folders are process-wide settings, so the fixture redirects the cache into a
 * temporary folder and resets both afterwards. Most inputs are dummy files, because the choice of
 * a set depends on names. The archive test builds real ZIP files and checks what lands in the
 * cache.
 */
#include "ox3d/material_presets.h"

#include "asset_files.h"
#include "ox3d/environment.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>

namespace ox3d {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(PresetNames, RolesAndSetNames) {
    struct Case {
        const char* file;
        int role;
        const char* set;
    };
    // The cases mix separators (underscore, hyphen, dot, space) with camel case, and set names
    // come out in lower case. In Metal_Plate_Normal_GL the last two words give the role and the
    // rest gives metal_plate. A gl without normal, as in fabric_gl, gives no role.
    const Case cases[] = {
        {"Wood_BaseColor_2K.jpg", 1, "wood"},
        {"Metal_Plate_Normal_GL.png", 5, "metal_plate"},
        {"rock-normal-dx.jpg", 6, "rock"},
        {"bricks_ambient_occlusion.png", 7, "bricks"},
        {"bricks_occlusion.png", 7, "bricks"},
        {"bricks_base_color.png", 1, "bricks"},
        {"Fabric_ARM_4k.png", 9, "fabric"},
        {"tiles_diff_hq.jpeg", 1, "tiles"},
        {"wood.color.png", 1, "wood"},
        {"stone_NormalGL.png", 5, "stone"},
        {"stone_normaldx_8bit.png", 6, "stone"},
        {"stone_nrm.png", 4, "stone"},
        {"stone_Roughness.png", 2, "stone"},
        {"stone metallic.png", 3, "stone"},
        {"stone_height.png", 8, "stone"},
        {"stone_gloss.png", 10, "stone"},
        {"fabric_gl.png", 0, "unchanged"},
        {"2k.png", 0, "unchanged"},
        {"2k_diffuse.png", 1, ""},
        {"plain.png", 0, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The marker shows that a file without a role leaves set untouched. That differs from
        // 2k_diffuse.png, which has a role but no word left for a name and so sets it to empty.
        std::string set = "unchanged";
        EXPECT_EQ(roleOf(c.file, set), c.role);
        EXPECT_EQ(set, c.set);
    }
    // The cut is at the last dot, so a name whose only dot comes first has an empty stem.
    EXPECT_EQ(stem("a.b.png"), "a.b");
    EXPECT_EQ(stem("name"), "name");
    EXPECT_EQ(stem(".hidden"), "");
    EXPECT_TRUE(skipWord("2048"));
    EXPECT_TRUE(skipWord("16k"));
    // A size word needs digits, followed by at most one k.
    EXPECT_FALSE(skipWord("k"));
    EXPECT_FALSE(skipWord("2kk"));
    EXPECT_TRUE(isImage("A.PNG"));
    EXPECT_TRUE(isImage("x.tga"));
    EXPECT_FALSE(isImage("x.tif"));
    EXPECT_FALSE(isImage("x.exr"));
}

// Gives each test its own folder. The member outlives TearDown, so the settings are reset before
// the folder object is destroyed.
class Presets : public ::testing::Test {
protected:
    void SetUp() override { setPresetCacheDir(dir.file("cache")); }
    void TearDown() override {
        setPresetCacheDir("");
        setResourceDir("");
    }
    // Creates missing parent folders too. The content is no valid image, so tests using this can
    // only depend on names.
    void touch(const std::string& name) {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        test::writeFile(dir.file(name), "x");
    }
    TempDir dir;
};

TEST_F(Presets, ChoosesTheFullestSetWithABaseColour) {
    for (const char* f : {"f/a_albedo.png", "f/a_normal.png", "f/b_albedo.png", "f/b_normal.png", "f/notes.txt",
                          "f/b_displacement.tif"})
        touch(f);
    // Both sets have two maps and the tie goes to a. The .tif is not an accepted image; if it
    // counted, b would win with three.
    EXPECT_EQ(findPresetSet(dir.file("f")).name, "a");
    // Now b leads by three maps to two.
    touch("f/b_roughness.png");
    const PresetSet b = findPresetSet(dir.file("f") + "/");
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.baseColor, dir.file("f/b_albedo.png"));
    EXPECT_EQ(b.roughness, dir.file("f/b_roughness.png"));
    EXPECT_TRUE(b.usable);
    // Naming one map picks its set, even the smaller one; a map of no role gives no hint.
    EXPECT_EQ(findPresetSet(dir.file("f/a_normal.png")).name, "a");
    EXPECT_EQ(findPresetSet(dir.file("f/notes.txt")).name, "b");
    // Backslashes are separators.
    std::string windows = dir.file("f/a_normal.png");
    std::replace(windows.begin(), windows.end(), '/', '\\');
    EXPECT_EQ(findPresetSet(windows).name, "a");
    EXPECT_FALSE(findPresetSet("").usable);
}

TEST_F(Presets, MaterialsFromSets) {
    touch("rough/stone_roughness.png");
    // Without a base colour the material is marked missing and gets a plain colour, yet the
    // roughness map that was found is still kept.
    const Material missing = presetMaterial(dir.file("rough"), 2, 0.5f);
    EXPECT_EQ(missing.name, "Preset (missing)");
    EXPECT_FLOAT_EQ(missing.baseColor.x, 0.8f);
    EXPECT_FLOAT_EQ(missing.baseColor.y, 0.2f);
    EXPECT_FLOAT_EQ(missing.roughness, 0.6f);
    EXPECT_EQ(missing.roughnessTex, dir.file("rough/stone_roughness.png"));
    EXPECT_EQ(presetMaterial(dir.file("nowhere"), 1, 1).name, "Preset (missing)");

    touch("packed/Brick_Color.jpg");
    touch("packed/Brick_ORM.png");
    // One ORM image serves as both the metal-roughness and the occlusion map. The scale of 0 is
    // raised to 0.01, and 0.7 arrives as the normal strength.
    const Material packed = presetMaterial(dir.file("packed"), 0, 0.7f);
    EXPECT_EQ(packed.name, "brick");
    EXPECT_EQ(packed.baseColorTex, dir.file("packed/Brick_Color.jpg"));
    EXPECT_EQ(packed.metalRoughTex, dir.file("packed/Brick_ORM.png"));
    EXPECT_EQ(packed.occlusionTex, dir.file("packed/Brick_ORM.png"));
    EXPECT_TRUE(packed.metalRoughPacked);
    EXPECT_EQ(packed.metallic, 1);
    EXPECT_EQ(packed.roughness, 1);
    EXPECT_FLOAT_EQ(packed.uvScale, 0.01f);
    EXPECT_FLOAT_EQ(packed.normalScale, 0.7f);
    EXPECT_FLOAT_EQ(packed.baseColor.x, 1);

    // The set name is empty here, so the material falls back to a fixed name.
    touch("nameless/2k_diffuse.png");
    EXPECT_EQ(presetMaterial(dir.file("nameless"), 1, 1).name, "Preset");
}

TEST_F(Presets, ResourceFolderNamesAndListing) {
    touch("res/materials/Oak/oak_albedo.png");
    touch("res/materials/brick/brick_albedo.png");
    touch("res/materials/loose.png");
    setResourceDir(dir.file("res"));
    // Only folders are listed, so loose.png is left out. The order ignores case: a bytewise sort
    // would put Oak before brick.
    EXPECT_EQ(listResourceMaterials(), (std::vector<std::string>{"brick", "Oak"}));
    // A bare name is looked up under the resource folder's materials.
    EXPECT_EQ(findPresetSet("Oak").baseColor, dir.file("res/materials/Oak/oak_albedo.png"));
    setResourceDir(dir.file("none"));
    EXPECT_TRUE(listResourceMaterials().empty());
}

// A ZIP archive of the given entries, padded with an archive comment to
// exactly `size` bytes when size is not 0.
std::string makeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                    size_t size = 0) {
    // Runs twice when a size is wanted: the first archive is measured, and the second carries a
    // comment that fills the gap byte for byte. A bare archive of 900 bytes would get 100
    // characters to reach 1000. The size must not be below the bare size, and the gap must fit in
    // 16 bits.
    const auto write = [&](const std::string& comment) {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (const auto& e : entries) {
            // The last argument 0 leaves the buffer with the caller. libzip reads it in zip_close,
            // so entries must stay alive until then.
            zip_source_t* src = zip_source_buffer(z, e.second.data(), e.second.size(), 0);
            zip_file_add(z, e.first.c_str(), src, ZIP_FL_OVERWRITE);
        }
        if (!comment.empty()) zip_set_archive_comment(z, comment.data(), static_cast<zip_uint16_t>(comment.size()));
        zip_close(z);
    };
    write("");
    if (size) write(std::string(size - fs::file_size(path), 'c'));
    return test::readFile(path);
}

TEST_F(Presets, ZipArchivesAreExtractedOnceByBaseName) {
    const std::string png = test::pngBytes(1, 1, {1, 2, 3, 255});
    const std::string zip = dir.file("Set.ZIP");
    makeZip(zip,
            {{"maps/wood_albedo.png", png},
             {"other/wood_albedo.png", png + "tail"},
             {"../../escape_normal.png", png},
             {"readme.txt", "hello"},
             {"folder/", ""}},
            1000);
    ASSERT_EQ(fs::file_size(zip), 1000u);
    // Size and modification time are pinned so that the digits in the cache folder's name below
    // stay the same on each run.
    fs::last_write_time(zip, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}));

    const PresetSet s = findPresetSet(zip);
    const std::string target = dir.file("cache/Set-3b9ad5b8/");
    EXPECT_EQ(s.baseColor, target + "wood_albedo.png");
    // Folder parts of the entry names are dropped, and the text file and the folder entry are not
    // extracted.
    EXPECT_EQ(listFiles(target), (std::vector<std::string>{"escape_normal.png", "wood_albedo.png"}));
    // Equal base names: the later entry's bytes.
    EXPECT_EQ(test::readFile(target + "wood_albedo.png"), png + "tail");
    // Two levels above the extraction folder is the test's own folder, which is where the ../../
    // entry would land if its path were followed.
    EXPECT_FALSE(fs::exists(dir.file("escape_normal.png")));
    EXPECT_FALSE(fs::exists(dir.file("cache/Set-3b9ad5b8.part")));

    // Reused: an extracted folder is not extracted again.
    fs::remove(target + "escape_normal.png");
    // The file deleted above stays missing, which shows that the second lookup did not unpack the
    // archive again.
    EXPECT_EQ(findPresetSet(zip).baseColor, target + "wood_albedo.png");
    EXPECT_FALSE(fs::exists(target + "escape_normal.png"));

    // A broken archive extracts nothing, so no folder appears.
    test::writeFile(dir.file("broken.zip"), "PK not really");
    EXPECT_FALSE(findPresetSet(dir.file("broken.zip")).usable);
    // rfind with position 0 matches only at the start, so npos means the name does not begin with
    // broken.
    for (const auto& e : fs::directory_iterator(dir.file("cache")))
        EXPECT_EQ(e.path().filename().string().rfind("broken", 0), std::string::npos);

    // Four characters are never an archive name: nothing is extracted.
    const auto entries = [&] {
        return std::distance(fs::directory_iterator(dir.file("cache")), fs::directory_iterator());
    };
    const auto before = entries();
    (void)findPresetSet(".zip");
    EXPECT_EQ(entries(), before);
}

TEST(PresetCache, DefaultFolderUnderTheUserCache) {
    setPresetCacheDir("");
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string expected =
        (xdg && *xdg ? std::string(xdg) : std::string(home ? home : ".") + "/.cache") + "/oxle/presets/";
    EXPECT_EQ(presetCacheDir(), expected);
    EXPECT_TRUE(isDir(expected));
    setPresetCacheDir("/tmp/x");
    // A missing trailing slash is added when the folder is set.
    EXPECT_EQ(g_cacheDir, "/tmp/x/");
    // Returns to the default, since the setting would carry over into later tests.
    setPresetCacheDir("");
}

}  // namespace
}  // namespace ox3d
