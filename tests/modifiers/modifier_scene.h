// A document of one 1920 x 1080 composition at 30 frames a second and ten
// seconds, with the built-in modifier evaluators installed, and the values
// its layers' properties take through their modifiers.
#pragma once

#include "analysis/track_data.h"
#include "core/document/document.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_readers.h"
#include "core/model/modifier_settings.h"
#include "modifiers/builtin_modifiers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace oxle::modifiers::testing {

struct ModifierScene {
    core::Document doc;
    core::ObjectId comp;

    ModifierScene() {
        install();
        comp = doc.createComp("Main", 1920, 1080, core::FrameRate{30, 1}, core::fromSeconds(10),
                              core::Color{0, 0, 0, 1}, 0, false);
    }

    // A 100 x 100 solid centred in the composition, for its whole length.
    core::ObjectId solid(std::string name = "Solid") {
        return doc.addSolidLayer(comp, std::move(name), core::Color{1, 1, 1, 1}, core::Vec2{100, 100}, 0);
    }

    core::PropertyRef ref(core::ObjectId layer, const std::string& match) const { return {comp, layer, {}, match}; }
    core::PropertyRef settingRef(core::ObjectId layer, const std::string& match, std::size_t index,
                                 const std::string& setting) const {
        return {comp, layer, {}, core::modifierSettingRef(match, index, setting)};
    }

    // Adds a modifier of the type to the property; its index there.
    std::size_t modify(core::ObjectId layer, const std::string& match, std::string_view type) {
        EXPECT_TRUE(doc.addModifier(ref(layer, match), type)) << type;
        const core::Property* p = core::resolve(doc.project, ref(layer, match));
        return p ? p->modifiers.size() - 1 : 0;
    }
    void set(core::ObjectId layer, const std::string& match, std::size_t index, const std::string& setting,
             core::Value v) {
        EXPECT_TRUE(doc.setValue(settingRef(layer, match, index, setting), std::move(v), core::Time{})) << setting;
    }
    void set(core::ObjectId layer, const std::string& match, core::Value v) {
        EXPECT_TRUE(doc.setValue(ref(layer, match), std::move(v), core::Time{})) << match;
    }
    void keys(const core::PropertyRef& r, std::vector<core::Keyframe> keys) {
        EXPECT_TRUE(doc.setKeyframes(r, std::move(keys), core::Time{})) << r.name;
    }
    void enable(core::ObjectId layer, const std::string& match, std::size_t index, bool on) {
        EXPECT_TRUE(doc.setModifierEnabled(ref(layer, match), index, on));
    }

    // The property's value at a time, as scene evaluation reads it.
    core::Value at(core::ObjectId layer, const std::string& match, double seconds) const {
        const core::ExpressionScope scope(doc.project);
        return core::propertyValue(doc.project, ref(layer, match), core::fromSeconds(seconds));
    }
    double number(core::ObjectId layer, const std::string& match, double seconds) const {
        const core::Value v = at(layer, match, seconds);
        const double* d = std::get_if<double>(&v);
        EXPECT_TRUE(d) << match;
        return d ? *d : 0;
    }
    core::Vec2 point(core::ObjectId layer, const std::string& match, double seconds) const {
        const core::Value v = at(layer, match, seconds);
        const core::Vec2* p = std::get_if<core::Vec2>(&v);
        EXPECT_TRUE(p) << match;
        return p ? *p : core::Vec2{};
    }
    // A footage layer of a 10 s, 30 fps 1920 x 1080 movie whose Tracker
    // follows a point from (100, 200) moving (2, 1) pixels, turning half a
    // degree and growing 1 % a frame.
    core::ObjectId trackedFootage() {
        core::FootageData footage;
        footage.path = "/nowhere/moving.mp4";
        footage.width = 1920;
        footage.height = 1080;
        footage.video = true;
        footage.rate = core::FrameRate{30, 1};
        footage.duration = core::fromSeconds(10);
        const core::ObjectId item = doc.importFootage("moving", footage);
        const core::ObjectId layer = doc.addLayer(comp, item, 0);
        const core::ObjectId tracker = doc.addEffect(comp, layer, "oxle.tracker");
        core::track::Data data;
        data.refFrame = 0;
        for (int f = 0; f < 300; ++f)
            data.samples.push_back({{100.0 + 2 * f, 200.0 + f}, 0.5 * f, 1 + 0.01 * f, 1, true});
        EXPECT_TRUE(doc.setValue({comp, layer, tracker, "tracker.data"}, core::track::encode(data), {}));
        EXPECT_TRUE(doc.setValue({comp, layer, tracker, "tracker.mode"}, std::int64_t{1}, {}));
        return layer;
    }

    // A layer's depth with the z offsets its position's modifiers give it.
    double depth(core::ObjectId layer, double seconds) const {
        const core::ExpressionScope scope(doc.project);
        const core::Layer* l = doc.project.layer(comp, layer);
        return l ? core::get<double>(*l, "transform.positionZ", core::fromSeconds(seconds), 0) : 0;
    }
};

inline core::Keyframe key(double seconds, core::Value v) {
    return core::Keyframe{core::fromSeconds(seconds), std::move(v)};
}

}  // namespace oxle::modifiers::testing
