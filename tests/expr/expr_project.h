// A small project for expression tests: a 25 fps composition "Main" with a
// text layer "Top" (parented to "Base") that carries a full transform, the
// five expression controls and keyed properties of every common type.
#pragma once

#include "core/eval/property_eval.h"
#include "expr/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

namespace oxle::expr::testing {

// The slider's id is also the first of a row: the other four controls take 11 to 14.
inline constexpr core::ObjectId kComp{1};
inline constexpr core::ObjectId kTop{2};
inline constexpr core::ObjectId kBase{3};
inline constexpr core::ObjectId kSlider{10};

inline core::Time sec(double s) { return core::fromSeconds(s); }

// Without a label the name equals the match; the controls pass one so that scripts can look a
// parameter up by the name a user would see.
inline core::Property prop(const char* match, core::Value v, const char* label = nullptr) {
    core::Property p;
    p.match = match;
    p.name = label ? label : match;
    p.value = std::move(v);
    return p;
}

// Takes the parameter by value and moves it in, as the single entry of the list. The effect's own
// name stays unset, so tests have to look it up by index, id or effect type.
inline core::EffectInstance control(core::ObjectId id, const char* effect, core::Property param) {
    core::EffectInstance e;
    e.id = id;
    e.effect = effect;
    e.params = {std::move(param)};
    return e;
}

struct ExprProject : ::testing::Test {
    core::Project project;

    ExprProject() {
        using core::Keyframe;
        using core::Vec2;
        core::CompData comp;
        comp.frameRate = {25, 1};
        comp.width = 640;
        comp.height = 360;

        core::Layer top;
        top.id = kTop;
        top.name = "Top";
        // Base is moved and turned, so a conversion from Top to the composition has to go through
        // the parent as well.
        top.parent = kBase;
        top.out = sec(10);
        top.transform = {prop("transform.anchorPoint", Vec2{0, 0}),
                         prop("transform.position", Vec2{100, 50}),
                         prop("transform.scale", Vec2{100, 100}),
                         prop("transform.rotation", 0.0),
                         prop("transform.opacity", 100.0),
                         prop("transform.positionZ", 0.0),
                         prop("transform.rotationX", 0.0),
                         prop("transform.rotationY", 0.0),
                         prop("transform.pointOfInterest", Vec2{0, 0})};
        // Two keys: 0 at 0 s, 10 at 1 s; three keys: 0, 10, 0 at 0, 1, 2 s.
        core::Property num = prop("t.num", 0.0);
        // Rises by 10 per second between the keys, so 0.5 s gives 5.
        num.keys = {Keyframe{sec(0), 0.0}, Keyframe{sec(1), 10.0}};
        core::Property three = prop("t.three", 0.0);
        // Rises and then falls, so the velocity changes sign at the middle key.
        three.keys = {Keyframe{sec(0), 0.0}, Keyframe{sec(1), 10.0}, Keyframe{sec(2), 0.0}};
        core::Property point = prop("t.point", Vec2{});
        // The components move at different speeds, 10 and 20 per second, so mixing them up shows.
        point.keys = {Keyframe{sec(0), Vec2{0, 0}}, Keyframe{sec(1), Vec2{10, 20}}};
        core::Property text = prop("t.text", std::string("a"));
        text.keys = {Keyframe{sec(0), std::string("a")}, Keyframe{sec(1), std::string("b")}};
        top.contents = {num,
                        three,
                        point,
                        text,
                        prop("t.a", 0.0),
                        prop("t.b", 0.0),
                        prop("t.static", 4.0),
                        prop("t.pt", Vec2{3, 4}),
                        prop("t.color", core::Color{}),
                        prop("t.words", std::string()),
                        prop("text.source", std::string("Hello")),
                        prop("audio.levels", -12.0)};
        // One control per value type: number, switch, angle, point and colour. Their order gives
        // the effect indexes 1 to 5.
        top.effects = {
            control(kSlider, "oxle.sliderControl", prop("slider", 2.5, "Slider")),
            control(core::ObjectId{11}, "oxle.checkboxControl", prop("checkbox", true, "Checkbox")),
            control(core::ObjectId{12}, "oxle.angleControl", prop("angle", 45.0, "Angle")),
            control(core::ObjectId{13}, "oxle.pointControl", prop("point", Vec2{7, 8}, "Point")),
            control(core::ObjectId{14}, "oxle.colorControl", prop("color", core::Color{1, 0, 0, 1}, "Color"))};

        core::Layer base;
        base.id = kBase;
        base.name = "Base";
        base.out = sec(10);
        // The position is the centre of the 640 by 360 frame. Transform properties other than
        // these two are left out of this layer.
        base.transform = {prop("transform.position", Vec2{320, 180}), prop("transform.rotation", 30.0)};

        // Copies both layers, so they must be complete here. Top comes first and has index 1, and
        // Base has index 2.
        comp.layers = {top, base};
        project.items.push_back(core::Item{kComp, "Main", {}, comp});
    }

    core::PropertyRef ref(const char* match) const { return core::PropertyRef{kComp, kTop, {}, match}; }
    // The match has to exist on Top, because the result is dereferenced without a check.
    core::Property& property(const char* match) { return *core::resolve(project, ref(match)); }

    // The expression stays on the property after the call, so a later read from another property
    // runs it again.
    Result run(const char* match, const std::string& expression, double t = 0) {
        property(match).expression = expression;
        return evaluate(project, ref(match), sec(t));
    }
    // The result on a number property; NaN (and a failure) on an error.
    double number(const std::string& expression, double t = 0, const char* match = "t.a") {
        // The property named by match has to hold a number; std::get throws on another type.
        Result r = run(match, expression, t);
        EXPECT_EQ(r.error, "") << expression;
        return r.value ? std::get<double>(*r.value) : std::nan("");
    }
    // The result as JavaScript writes it as text ("2,4" for [2, 4]); the
    // error text on a failure.
    std::string text(const std::string& expression, double t = 0) {
        // Uses a text property because that accepts numbers and arrays as well and turns them into
        // text. No failure is reported here, so a test can compare the error text directly.
        Result r = run("t.words", expression, t);
        return r.value ? std::get<std::string>(*r.value) : r.error;
    }
    core::Vec2 point(const std::string& expression, double t = 0, const char* match = "t.pt") {
        Result r = run(match, expression, t);
        EXPECT_EQ(r.error, "") << expression;
        // NaN in both components equals no point, so a comparison in the caller fails too.
        return r.value ? std::get<core::Vec2>(*r.value) : core::Vec2{std::nan(""), std::nan("")};
    }
};

}  // namespace oxle::expr::testing
