// New compositions and new layers of every kind on top of the active
// composition: their default names with a running number, sizes, colours
// and positions, the undo step each makes, and the new-layer menus.
#include "app/state/app_state.h"
#include "core/catalogue/option_names.h"
#include "core/eval/layer_defaults.h"
#include "core/eval/option_tables.h"
#include "ui/menu.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

namespace oxle::app {

namespace {

// The signed decimal number a text starts with, after leading spaces; 0
// when no digit follows. Reading stops at the first character that is not a
// digit, and a number beyond the 64-bit range saturates.
std::int64_t leadingNumber(std::string_view text) {
    // "12b" gives 12, " -3" gives -3 and "copy" gives 0.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    // Tests the sign and steps past it in one go; a plus sign is skipped as well.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;  // kept as a magnitude up to kMax
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const std::int64_t digit = text[i] - '0';
        // The test runs before the multiplication, so nothing overflows. With 922337203685477580
        // read so far, a 7 still fits and gives exactly kMax, while an 8 saturates. Once at kMax
        // the value stays there for all further digits, and its negation is still in range.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

// Counting rule: one more than the layers of the composition that match.
template <class Match>
std::string countedName(const core::CompData& comp, const std::string& word, Match matches) {
    // Starts at 1 for the layer about to be made: two matching layers give "Solid 3", none gives
    // "Solid 1". The names of the layers play no part, so renaming one does not change the number.
    std::int64_t count = 1;
    for (const core::Layer& layer : comp.layers) {
        if (matches(layer)) ++count;
    }
    return word + " " + std::to_string(count);
}

std::string countedKind(const core::CompData& comp, const std::string& word, core::LayerKind kind) {
    return countedName(comp, word, [kind](const core::Layer& layer) { return layer.kind == kind; });
}

// Highest-number rule: one above the highest number that follows "word "
// in the composition's layer names, at least 1 (and at most the largest
// count, where the names stop rising).
std::string highestName(const core::CompData& comp, const std::string& word) {
    // The space belongs to the prefix, so for the word Cube a layer called "Cubes 4" is passed
    // over. Layers "Cube 2", "Cube 7" and "Cube copy" offer 3, 8 and 1, and the result is "Cube
    // 8". A gap in the numbers is not filled.
    const std::string prefix = word + " ";
    std::int64_t next = 1;
    for (const core::Layer& layer : comp.layers) {
        if (!layer.name.starts_with(prefix)) continue;
        const std::int64_t used = leadingNumber(std::string_view(layer.name).substr(prefix.size()));
        const std::int64_t above = used == std::numeric_limits<std::int64_t>::max() ? used : used + 1;
        next = std::max(next, above);
    }
    return prefix + std::to_string(next);
}

// Halved as floating point, so an odd width of 1921 gives 960.5 rather than a rounded pixel.
core::Vec2 centreOf(const core::CompData& comp) { return core::Vec2{comp.width * 0.5, comp.height * 0.5}; }

core::Vec2 sizeOf(const core::CompData& comp) {
    return core::Vec2{static_cast<double>(comp.width), static_cast<double>(comp.height)};
}

// The word that names a shape kind, empty for a kind that is not a shape.
std::string shapeWord(core::LayerKind kind) {
    // The word goes into the layer name and the undo step, so an ellipse is named Circle there
    // although its menu row says Ellipse. The empty default is what newShapeAt tests to refuse a
    // kind.
    switch (kind) {
        case core::LayerKind::Rectangle: return "Rectangle";
        case core::LayerKind::Ellipse: return "Circle";
        case core::LayerKind::Star: return "Star";
        default: return {};
    }
}

// Runs an edit that adds a layer to the active composition, which it is
// handed, and focuses the new layer; without an active composition nothing
// runs. The edit reads the composition before it changes the project, which
// may move it.
template <class Add>
core::ObjectId addOnTop(AppState& app, Add add) {
    // The add callbacks build the name and size as arguments of the add call, so the composition
    // is read before the project changes. Anything done after that call must go by ids, not
    // through this pointer.
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return {};
    const core::ObjectId layer = add(*comp);
    // An empty id means no layer was made; the focus then stays where it was.
    if (layer != core::ObjectId{}) app.focusedLayer = layer;
    return layer;
}

core::PropertyRef positionOf(core::ObjectId comp, core::ObjectId layer) {
    return core::PropertyRef{comp, layer, {}, "transform.position"};
}

}  // namespace

std::vector<ui::MenuItem> AppState::newLayerItems() {
    // Taken once, when the menu is built, and used only to grey the rows out. The actions look up
    // the composition again when they run, because it may have changed by then.
    const bool on = project.comp(activeComp) != nullptr;
    const auto row = [on](std::string label, std::function<void()> action) {
        ui::MenuItem item;
        item.label = std::move(label);
        item.action = std::move(action);
        item.enabled = on;
        return item;
    };
    // The shape rows find the composition when they run, not when the menu is built.
    const auto shapeRow = [this, &row](std::string label, core::LayerKind kind) {
        // The row helper is borrowed by reference only while the menu is being built. The stored
        // action outlives this function and so captures just this and the kind by value.
        return row(std::move(label), [this, kind] { newShape(kind); });
    };

    std::vector<ui::MenuItem> rows;
    rows.push_back(row("Text", [this] {
        if (const core::CompData* comp = project.comp(activeComp)) newTextAt(centreOf(*comp));
    }));
    rows.push_back(row("Solid", [this] { newSolid(); }));
    rows.push_back(shapeRow("Rectangle", core::LayerKind::Rectangle));
    rows.push_back(shapeRow("Ellipse", core::LayerKind::Ellipse));
    rows.push_back(shapeRow("Star", core::LayerKind::Star));
    rows.push_back(row("Null Object", [this] { newNull(); }));
    rows.push_back(row("Adjustment Layer", [this] { newAdjustmentLayer(); }));
    ui::MenuItem separator;
    separator.separator = true;
    rows.push_back(std::move(separator));
    rows.push_back(row("Camera", [this] { newCamera(); }));
    rows.push_back(row("Light", [this] { newLight(); }));
    // Has no action of its own; it only opens the submenu.
    ui::MenuItem shapes = row("3D Shape", {});
    shapes.submenu = primitiveItems();
    rows.push_back(std::move(shapes));
    rows.push_back(row("3D Model\u2026", [this] { newModel(); }));
    rows.push_back(row("Particles", [this] { newParticles(); }));
    return rows;
}

std::vector<ui::MenuItem> AppState::primitiveItems() {
    const bool on = project.comp(activeComp) != nullptr;
    std::vector<ui::MenuItem> rows;
    const std::vector<std::string>& names = core::primitiveNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ui::MenuItem item;
        item.label = names[i];
        // The list position becomes the enum value, so primitiveNames must keep the order of
        // core::Primitive. newPrimitive relies on the same match when it turns the value back into
        // an index.
        const auto primitive = static_cast<core::Primitive>(i);
        item.action = [this, primitive] { newPrimitive(primitive); };
        item.enabled = on;
        rows.push_back(std::move(item));
    }
    return rows;
}

void AppState::newPrimitive(core::Primitive primitive) {
    const std::vector<std::string>& names = core::primitiveNames();
    const auto index = static_cast<std::size_t>(primitive);
    // Refuses a value without a name before it is used as an index; a negative one becomes a huge
    // index and is caught too.
    if (index >= names.size()) return;
    const core::ObjectId layer = addOnTop(*this, [&](const core::CompData& comp) {
        return addPrimitiveLayer(activeComp, primitive, highestName(comp, names[index]), 0);
    });
    if (layer == core::ObjectId{}) return;
    // addOnTop sets only the focus, so the selection is replaced here, before the panel hook runs.
    selectedLayers = {layer};
    callHook(showPanelHook, std::string("effectControls"));
}

void AppState::newParticles() {
    const core::ObjectId layer = addOnTop(*this, [this](const core::CompData& comp) {
        return addParticlesLayer(activeComp, highestName(comp, "Particles"), 0);
    });
    if (layer == core::ObjectId{}) return;
    selectedLayers = {layer};
    callHook(showPanelHook, std::string("effectControls"));
}

void AppState::newComp() {
    // Saved before activeComp is overwritten below; afterwards the earlier composition could not
    // be told.
    compBeforeNew = activeComp;
    // Counts project items of every kind, not just compositions: a project with three footage
    // items and one composition gives "Comp 5".
    const std::string name = "Comp " + std::to_string(project.items.size() + 1);
    const core::Document::CompSettings& d = newCompDefaults;
    constexpr std::int64_t kEngine25D = 2;
    const core::ObjectId comp =
        createComp(name, d.width, d.height, d.frameRate, d.duration, d.background, kEngine25D, d.autoDuration);
    focusedItem = comp;
    activeComp = comp;
    // The focused layer belonged to the composition just left. All of this state is in place
    // before the hook runs, so whatever it opens finds the new composition active.
    focusedLayer = {};
    currentFrame = 0;
    pendingNewComp = comp;
    callHook(showPanelHook, std::string("@compsettings"));
}

void AppState::newAdjustmentLayer() {
    addOnTop(*this, [this](const core::CompData& comp) {
        // Matches by the adjustment flag rather than by layer kind, so any layer with the flag set
        // raises the number.
        const auto adjusting = [](const core::Layer& layer) { return layer.adjustment; };
        return addAdjustmentLayer(activeComp, countedName(comp, "Adjustment Layer", adjusting), 0);
    });
}

void AppState::newSolid() {
    addOnTop(*this, [this](const core::CompData& comp) {
        return addSolidLayer(activeComp, countedKind(comp, "Solid", core::LayerKind::Solid), core::Color{1, 1, 1, 1},
                             sizeOf(comp), 0);
    });
}

void AppState::newNull() {
    addOnTop(*this, [this](const core::CompData& comp) {
        return addNullLayer(activeComp, countedKind(comp, "Null", core::LayerKind::Null), 0);
    });
}

void AppState::newCamera() {
    addOnTop(*this, [this](const core::CompData& comp) {
        return addCameraLayer(activeComp, countedKind(comp, "Camera", core::LayerKind::Camera), 0);
    });
}

void AppState::newLight() {
    const core::ObjectId layer = addOnTop(*this, [this](const core::CompData& comp) {
        return addLightLayer(activeComp, countedKind(comp, "Light", core::LayerKind::Light), core::LightType::Point, 0);
    });
    if (layer != core::ObjectId{}) callHook(showPanelHook, std::string("effectControls"));
}

void AppState::newShape(core::LayerKind kind) {
    const core::CompData* comp = project.comp(activeComp);
    if (!comp) return;
    // Centre and size are handed on as values, so the pointer is no longer needed when newShapeAt
    // changes the project.
    newShapeAt(kind, centreOf(*comp), core::defaultShapeSize(kind, sizeOf(*comp)));
}

void AppState::newShapeAt(core::LayerKind kind, core::Vec2 position, core::Vec2 size) {
    const std::string word = shapeWord(kind);
    // Checked before the transaction opens, so a refused kind or an absent composition starts no
    // undo step.
    if (!project.comp(activeComp) || word.empty()) return;
    // Adding the layer and placing it are two edits; the transaction spans both, so they form one
    // step.
    AutoTransaction transaction(*this, "New " + word);
    addOnTop(*this, [&](const core::CompData& comp) {
        const core::ObjectId layer = addShapeLayer(activeComp, kind, countedKind(comp, word, kind), size, 0);
        // Runs after the project has changed, so it addresses the layer by ids and does not touch
        // comp again.
        if (layer != core::ObjectId{}) setValue(positionOf(activeComp, layer), core::Value{position}, time());
        return layer;
    });
}

void AppState::newPathLayer(const core::Path& path) {
    addOnTop(*this, [&](const core::CompData& comp) {
        // Counts all layers of the kind Shape, whatever they are called. Rectangles, ellipses and
        // stars have kinds of their own and do not raise the number.
        return addPathLayer(activeComp, countedKind(comp, "Polyline", core::LayerKind::Shape), path, 0);
    });
}

void AppState::newPolyline3D(const core::Path& path) {
    addOnTop(*this, [&](const core::CompData& comp) {
        return addPolyline3DLayer(activeComp, countedKind(comp, "Polyline 3D", core::LayerKind::Polyline3d), path, 0);
    });
}

void AppState::newText(bool startTyping) {
    const core::CompData* comp = project.comp(activeComp);
    if (!comp) return;
    newTextAt(centreOf(*comp));
    // newTextAt returns nothing, so the new layer is picked up through focusedLayer, which
    // addOnTop has set.
    if (startTyping && textEditHook && focusedLayer != core::ObjectId{}) textEditHook(focusedLayer);
}

void AppState::newTextAt(core::Vec2 position) {
    if (!project.comp(activeComp)) return;
    core::ObjectId layer;
    {
        // The block ends the transaction before the panel hook below runs, so the hook works on a
        // finished step.
        AutoTransaction transaction(*this, "New Text Layer");
        layer = addOnTop(*this, [&](const core::CompData& comp) {
            // The text size is 9 % of the composition height, rounded to a whole number: 1080
            // gives 97.2 and so 97, 720 gives 64.8 and so 65.
            const core::ObjectId made = addTextLayer(activeComp, "Text", "Text", std::round(0.09 * comp.height), 0);
            if (made != core::ObjectId{}) setValue(positionOf(activeComp, made), core::Value{position}, time());
            return made;
        });
    }
    if (layer != core::ObjectId{}) callHook(showPanelHook, std::string("effectControls"));
}

}  // namespace oxle::app
