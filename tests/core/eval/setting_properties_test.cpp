/*
 * Pins down which property ids count as settings and which as plain values, by running
 * isSettingProperty over one table of each.
 */
#include "core/eval/setting_properties.h"

#include <gtest/gtest.h>

namespace oxle::core {
namespace {

TEST(SettingProperties, SettingsAndValues) {
    // A slot number may have more than one digit, which is why both slot 3 and slot 12 appear.
    const char* settings[] = {"material.surface",    "material.edge.surface",  "material.layer",
                              "material.edge.layer", "material.slot.3.layer",  "material.slot.12.base",
                              "time.skipDuplicates", "captions.model",         "markers.sensitivity",
                              "autocut.threshold",   "voiceover.voice",        "voice.model",
                              "joint.pin.limit",     "joint.motor.breakFrame", "force.explosion.frame"};
    for (const char* id : settings) EXPECT_TRUE(isSettingProperty(id)) << id;
    // Several of these miss by one detail: layerSize merely starts like layer, slot x has no
    // digit, and the last id has an empty slot number.
    const char* values[] = {"voice.amount",
                            "material.slot.3.layerSize",
                            "material.slot.x.base",
                            "material.baseColor",
                            "transform.position",
                            "joint.spring.target",
                            "timeline",
                            "",
                            "material.slot..base"};
    for (const char* id : values) EXPECT_FALSE(isSettingProperty(id)) << id;
}

}  // namespace
}  // namespace oxle::core
