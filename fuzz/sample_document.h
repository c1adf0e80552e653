// The small project the script targets run on, as their seeds are written
// for it: a composition with a solid, a text and a shape layer, a keyed
// position, a blur, and footage; its history starts empty.
#pragma once

#include "core/document/document.h"

namespace oxle::fuzz {

inline core::Document sampleDocument() {
    using namespace oxle::core;
    Document doc;
    const ObjectId comp =
        doc.createComp("Main", 640, 360, FrameRate{30, 1}, Time{2 * kTicksPerSecond}, Color{0, 0, 0, 1}, 0, false);
    doc.importFootage("Clip", "media/clip.mov", 1920, 1080);
    const ObjectId solid = doc.addSolidLayer(comp, "Red", Color{1, 0, 0, 1}, Vec2{200, 100}, 0);
    doc.addTextLayer(comp, "Title", "Hello", 48, 0);
    doc.addShapeLayer(comp, LayerKind::Rectangle, "Box", Vec2{50, 50}, 0);
    doc.setKeyframe(PropertyRef{comp, solid, {}, "transform.position"}, Time{0}, Vec2{0, 0});
    doc.setKeyframe(PropertyRef{comp, solid, {}, "transform.position"}, Time{kTicksPerSecond}, Vec2{100, 50});
    doc.addEffect(comp, solid, "oxle.gaussianBlur");
    doc.undoSteps.clear();
    return doc;
}

}  // namespace oxle::fuzz
