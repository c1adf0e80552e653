/*
 * Builds the one-composition project the run tests edit, reads its opacity and undo step names
 * back out of the document, and writes the script line that changes the opacity. That line spells
 * the composition and layer ids out as 1 and 2, so it has to change together with kComp and
 * kLayer.
 */
#include "run_fixture.h"

#include <variant>

namespace oxle::script::test {

core::Project sampleProject() {
    core::CompData comp;
    comp.duration = core::Time{10 * core::kTicksPerSecond};
    core::Layer layer;
    layer.id = kLayer;
    layer.name = "Null 1";
    layer.kind = core::LayerKind::Null;
    layer.out = comp.duration;
    layer.transform = {core::makeProperty("transform.opacity", "Opacity", 100.0, 0.0, 100.0),
                       core::makeProperty("transform.position", "Position", core::Vec2{100, 50})};
    core::EffectInstance effect;
    effect.id = kEffect;
    effect.effect = "oxle.test";
    effect.params = {core::makeProperty("amount", "Amount", 10.0, 0.0, 50.0)};
    layer.effects.push_back(effect);
    comp.layers.push_back(layer);
    core::Project project;
    project.items.push_back(core::Item{kComp, "Main", {}, comp});
    // The composition, the layer and the effect hold ids 1 to 3, so 4 is the next free one.
    project.nextId = 4;
    return project;
}

double RunTest::opacity() const {
    const core::Property* p =
        core::resolve(document.project, core::PropertyRef{kComp, kLayer, {}, "transform.opacity"});
    // -1 lies outside the 0 to 100 range, so an unresolved property can't pass for a real opacity.
    return p ? std::get<double>(p->value) : -1;
}

std::vector<std::string> RunTest::stepNames() const {
    std::vector<std::string> names;
    for (const auto& step : document.undoSteps) names.push_back(step.name);
    return names;
}

// The text ends in a newline, so one call takes one script line; the line numbers expected in
// error messages count on that. 40 is written as 40.000000.
std::string setOpacity(double value) {
    return "__oxle_call('prop.set', JSON.stringify({comp: 1, layer: 2, match: 'transform.opacity', value: " +
           std::to_string(value) + "}));\n";
}

}  // namespace oxle::script::test
