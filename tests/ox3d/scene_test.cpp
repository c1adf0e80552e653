/*
 * Fixes the starting values of the scene types, the contents of the default scene, how slot lists
 * are filled up, and how objects share meshes when copied. The values matter beyond this test,
 * because reading JSON falls back to defaults such as fov 35 and near 0.05 when a key is absent or
 * mistyped. Changing one therefore also changes how texts without that key are read.
 */
#include "ox3d/scene.h"

#include <gtest/gtest.h>

namespace ox3d {
namespace {

// Slots already in the list keep their place and content, and new ones are added behind them: 5
// given slots are followed by 27 new ones. The new slots are not plain MatSlotCfg values, whose
// material is called Material, but carry a golden metal named Custom PBR.
TEST(Scene, EnsureSlotsTopsUpWithCustomPbr) {
    Scene scene;
    for (int i = 0; i < 5; ++i) {
        MatSlotCfg slot;
        slot.mode = 2;
        slot.presetPath = "preset" + std::to_string(i);
        scene.matSlots.push_back(slot);
    }
    Scene_ensureSlots(scene);
    ASSERT_EQ(scene.matSlots.size(), 32u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(scene.matSlots[static_cast<size_t>(i)].mode, 2);
        EXPECT_EQ(scene.matSlots[static_cast<size_t>(i)].presetPath, "preset" + std::to_string(i));
    }
    for (size_t i = 5; i < 32; ++i) {
        const MatSlotCfg& s = scene.matSlots[i];
        EXPECT_EQ(s.mode, 0);
        EXPECT_EQ(s.custom.name, "Custom PBR");
        EXPECT_FLOAT_EQ(s.custom.baseColor.x, 0.95f);
        EXPECT_FLOAT_EQ(s.custom.baseColor.y, 0.78f);
        EXPECT_FLOAT_EQ(s.custom.baseColor.z, 0.35f);
        EXPECT_EQ(s.custom.metallic, 1);
        EXPECT_FLOAT_EQ(s.custom.roughness, 0.3f);
        EXPECT_FLOAT_EQ(s.custom.specular, 0.5f);
        EXPECT_EQ(s.presetTiling, 1);
        EXPECT_EQ(s.texSource, 0);
    }

    Scene big;
    // 32 is a minimum here, not a limit: 40 slots stay 40, although reading a JSON list stops at
    // 32. Slot 0 keeps the name Material because resize made it and nothing was added.
    big.matSlots.resize(40);
    big.matSlots[39].mode = 3;
    Scene_ensureSlots(big);
    EXPECT_EQ(big.matSlots.size(), 40u);
    EXPECT_EQ(big.matSlots[39].mode, 3);
    EXPECT_EQ(big.matSlots[0].custom.name, "Material");
}

TEST(Scene, DefaultSceneHasItsMaterialsObjectsAndLights) {
    const Scene s = Scene::makeDefault();
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.time, 0);
    ASSERT_EQ(s.materials.size(), 4u);
    // The order matters, since a text picks its materials by index and the default indices 0 to 3
    // point at these four in turn.
    const char* names[] = {"Front", "Bevel", "Side", "Back"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.materials[i].name, names[i]);
        EXPECT_FLOAT_EQ(s.materials[i].baseColor.y, 0.92f);
        EXPECT_FLOAT_EQ(s.materials[i].roughness, 0.45f);
    }
    EXPECT_EQ(s.matSlots.size(), 32u);
    // The last slot shows that the list was filled in the same way as by Scene_ensureSlots, not
    // with plain slots.
    EXPECT_EQ(s.matSlots[31].custom.name, "Custom PBR");

    ASSERT_EQ(s.objects.size(), 3u);
    EXPECT_EQ(s.objects[0].name, "Text");
    EXPECT_EQ(s.objects[0].type, 0);
    EXPECT_TRUE(s.objects[0].visible);
    EXPECT_EQ(s.objects[1].name, "Model");
    EXPECT_EQ(s.objects[1].type, 1);
    // Of the three objects only the text starts out visible; the model and the shape are there but
    // hidden.
    EXPECT_FALSE(s.objects[1].visible);
    EXPECT_EQ(s.objects[1].modelNormalize, 2);
    EXPECT_EQ(s.objects[2].name, "Shape");
    EXPECT_EQ(s.objects[2].type, 2);
    EXPECT_FALSE(s.objects[2].visible);
    // The model and the shape carry the default text as well, since text is a field of each
    // SceneObject whatever its type.
    for (const SceneObject& o : s.objects) {
        EXPECT_EQ(o.text.text, "OXLE");
        EXPECT_EQ(o.text.materials, (std::array<int, 4>{0, 1, 2, 3}));
    }

    struct LightCase {
        const char* name;
        vec3 color;
        float intensity, yaw, pitch;
        bool castShadow;
    };
    // Only the key light casts a shadow. The position and the emitter index are the same for the
    // three lights, so they are checked in the loop instead of the table.
    const LightCase lights[] = {{"Key", {1, 1, 1}, 3, -35, 40, true},
                                {"Fill", {0.85f, 0.9f, 1}, 0.8f, 60, 10, false},
                                {"Rim", {1, 1, 1}, 2, 160, 25, false}};
    ASSERT_EQ(s.lights.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(lights[i].name);
        const Light& l = s.lights[i];
        EXPECT_EQ(l.name, lights[i].name);
        EXPECT_EQ(l.type, 0);
        EXPECT_FLOAT_EQ(l.color.x, lights[i].color.x);
        EXPECT_FLOAT_EQ(l.color.y, lights[i].color.y);
        EXPECT_FLOAT_EQ(l.intensity, lights[i].intensity);
        EXPECT_EQ(l.yaw, lights[i].yaw);
        EXPECT_EQ(l.pitch, lights[i].pitch);
        EXPECT_EQ(l.castShadow, lights[i].castShadow);
        EXPECT_EQ(l.position.z, 4);
        EXPECT_EQ(l.emitter, -1);
    }

    EXPECT_TRUE(s.camera.orbit);
    EXPECT_EQ(s.camera.distance, 5);
    EXPECT_EQ(s.camera.fov, 35);
    EXPECT_EQ(s.environment.preset, 2);
    EXPECT_EQ(s.environment.hdrName, "Studio 2.exr");
    EXPECT_EQ(s.render.supersample, 2);
}

// Whole numbers are compared exactly because a float holds them without error; fractions such as
// 0.35 go through EXPECT_FLOAT_EQ, which allows a few units in the last place.
TEST(Scene, DefaultRecordsMatchTheirTables) {
    const SceneObject o;
    EXPECT_EQ(o.type, 0);
    EXPECT_EQ(o.text.text, "OXLE");
    EXPECT_EQ(o.text.font, "Open Sans Bold");
    EXPECT_EQ(o.text.size, 1);
    EXPECT_FLOAT_EQ(o.text.depth, 0.35f);
    EXPECT_EQ(o.text.bevelSegments, 8);
    EXPECT_EQ(o.text.align, 1);
    EXPECT_EQ(o.anim.in.follower, 0);
    EXPECT_EQ(o.anim.out.follower, 0);
    EXPECT_EQ(o.anim.in.start, 0);
    // The in and out animations share a type but not their defaults: in starts at 0 and out at
    // 100.
    EXPECT_EQ(o.anim.out.start, 100);
    EXPECT_EQ(o.anim.out.delay, 2);
    EXPECT_EQ(o.anim.out.scale.duration, 60);
    EXPECT_EQ(o.anim.in.rotZ.frequency, 10);
    EXPECT_EQ(o.bend.amount, 0);
    EXPECT_FLOAT_EQ(o.bend.smooth, 0.2f);
    EXPECT_EQ(o.bend.size, 1);
    EXPECT_FALSE(o.bend.useRelCentre);
    // A new object has no id, no mesh and empty bounds; its matrix is an identity that stays
    // unused while useMatrix is false.
    EXPECT_EQ(o.id, -1);
    EXPECT_TRUE(o.bounds.empty());
    EXPECT_FALSE(o.mesh);
    EXPECT_FALSE(o.useMatrix);
    EXPECT_EQ(o.matrix.m[0], 1);
    EXPECT_EQ(o.matrix.m[12], 0);
    EXPECT_EQ(o.transform.scale.y, 1);
    EXPECT_TRUE(o.slots.empty());
    EXPECT_EQ(o.shape.starPoints, 5);
    EXPECT_FLOAT_EQ(o.shape.starInner, 0.45f);
    EXPECT_EQ(o.shape.sides, 6);
    EXPECT_FLOAT_EQ(o.shape.arrowNotch, 0.35f);

    const Camera c;
    EXPECT_TRUE(c.orbit);
    EXPECT_FLOAT_EQ(c.near, 0.05f);
    EXPECT_EQ(c.far, 500);
    EXPECT_EQ(c.maxBlur, 64);
    EXPECT_FLOAT_EQ(c.position.y, 0.3f);
    EXPECT_EQ(c.rotation.x, -3);
    EXPECT_FALSE(c.useMatrix);

    const Light l;
    EXPECT_EQ(l.name, "Key");
    EXPECT_EQ(l.range, 20);
    EXPECT_EQ(l.coneAngle, 35);
    EXPECT_FLOAT_EQ(l.coneSoftness, 0.3f);
    EXPECT_EQ(l.size, 5);
    EXPECT_EQ(l.emitter, -1);

    const Material m;
    EXPECT_EQ(m.name, "Material");
    EXPECT_FLOAT_EQ(m.baseColor.x, 0.8f);
    EXPECT_FLOAT_EQ(m.alphaCutoff, 0.5f);
    EXPECT_FLOAT_EQ(m.ior, 1.5f);
    EXPECT_EQ(m.bloomRadius, 64);
    EXPECT_EQ(m.emitRange, 40);
    EXPECT_TRUE(m.emitShadows);
    EXPECT_FALSE(m.glow);
    EXPECT_EQ(m.aspect, 0);
    EXPECT_TRUE(m.metalRoughPacked);
    for (float f : m.matteXf) EXPECT_EQ(f, 0);

    const MatSlotCfg slot;
    EXPECT_EQ(slot.mode, 0);
    EXPECT_EQ(slot.custom.name, "Material");
    EXPECT_EQ(slot.presetNormal, 1);
    EXPECT_EQ(slot.texSize, 1);
    EXPECT_EQ(slot.transparency, 0);
    EXPECT_FALSE(slot.texFromInput);

    const RenderSettings r;
    EXPECT_EQ(r.ptSamples, 16);
    EXPECT_EQ(r.ptDenoiser, 1);
    EXPECT_TRUE(r.ambientOcclusion);
}

TEST(Scene, CopiedObjectSharesItsMesh) {
    Builder b;
    b.tri(0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {}, {}, {});
    SceneObject original;
    original.type = 3;
    original.mesh = finishMesh(b);
    // Noted before any copying, so that the checks below can tell a shared mesh from one built
    // again.
    const uint64_t id = original.mesh->id;
    {
        Scene scene;
        scene.objects.push_back(original);
        const Scene copy = scene;
        EXPECT_EQ(copy.objects[0].mesh.get(), original.mesh.get());
        EXPECT_EQ(copy.objects[0].mesh->id, id);
        // The three owners are original, the object in scene and the object in copy. push_back and
        // the scene copy duplicate the pointer, not the triangles.
        EXPECT_EQ(original.mesh.use_count(), 3);
    }
    ASSERT_TRUE(original.mesh);
    // Both scenes are gone after the block, so original is the last owner. A count of 1 also shows
    // that finishMesh kept no reference of its own.
    EXPECT_EQ(original.mesh.use_count(), 1);
    EXPECT_EQ(original.mesh->positions.size(), 3u);
    EXPECT_EQ(original.mesh->id, id);
}

}  // namespace
}  // namespace ox3d
