/*
 * Builds the default scene and tops up short material slot lists. makeDefault passes its new scene
 * through Scene_ensureSlots, so both hand out the same slots.
 */
#include "ox3d/scene.h"

namespace ox3d {

namespace {

// mode stays 0, the object's own material, so the custom one takes no part until the mode changes.
MatSlotCfg customPbrSlot() {
    MatSlotCfg slot;
    slot.custom.name = "Custom PBR";
    slot.custom.baseColor = {0.95f, 0.78f, 0.35f};
    slot.custom.metallic = 1;
    slot.custom.roughness = 0.3f;
    return slot;
}

Light light(const char* name, vec3 color, float intensity, float yaw, float pitch, bool castShadow) {
    Light l;
    l.name = name;
    l.color = color;
    l.intensity = intensity;
    l.yaw = yaw;
    l.pitch = pitch;
    l.castShadow = castShadow;
    return l;
}

}  // namespace

void Scene_ensureSlots(Scene& scene) {
    if (scene.matSlots.size() >= static_cast<size_t>(kSceneSlots)) return;
    // resize appends copies and keeps the slots already there: a list of 5 gets 27 more.
    scene.matSlots.resize(static_cast<size_t>(kSceneSlots), customPbrSlot());
}

Scene Scene::makeDefault() {
    Scene scene;
    // The order matters: TextParams::materials defaults to 0, 1, 2, 3 for front, bevel, side and
    // back, which index this list.
    for (const char* name : {"Front", "Bevel", "Side", "Back"}) {
        Material m;
        m.name = name;
        m.baseColor = {0.92f, 0.92f, 0.92f};
        scene.materials.push_back(m);
    }
    Scene_ensureSlots(scene);

    SceneObject text;
    text.name = "Text";
    text.type = 0;
    SceneObject model;
    model.name = "Model";
    model.type = 1;
    model.visible = false;
    model.modelNormalize = 2;
    SceneObject shape;
    shape.name = "Shape";
    shape.type = 2;
    shape.visible = false;
    scene.objects = {text, model, shape};

    scene.lights = {light("Key", {1, 1, 1}, 3, -35, 40, true), light("Fill", {0.85f, 0.9f, 1}, 0.8f, 60, 10, false),
                    light("Rim", {1, 1, 1}, 2, 160, 25, false)};
    return scene;
}

}  // namespace ox3d
