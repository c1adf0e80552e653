// The popups of property rows over the rows that opened them: a text choice
// with its stored text no longer offered, a layer picker with numbered
// labels, the environment menu with a custom file, a colour picker, the font
// list and a typing field over a number row.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/rows/row_host.h"
#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/option_tables.h"
#include "core/model/project.h"
#include "render/bridge/engine3d.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/root.h"

namespace oxle::uishot {

namespace {

using core::PropertyRef;
using ui::Painter;

// A text parameter choosing among stored texts, as plug-ins declare them.
void registerTextChoice() {
    // The static is initialised once per process, on the first call, so painting the scene again
    // adds an effect to a new project without registering "uishot.looks" a second time.
    static const bool done = [] {
        core::EffectParamDesc look;
        look.id = "uishot.look";
        look.label = "Look";
        look.defaultValue = std::string("film");
        // Labels and stored texts pair up by position: choosing "Video" stands for the stored text
        // "video". Both lists need the same length and order, and the default has to be one of the
        // stored texts, not a label.
        look.options = {"Film", "Video", "Print"};
        look.optionValues = {"film", "video", "print"};
        core::EffectDesc effect;
        effect.id = "uishot.looks";
        effect.name = "Looks";
        effect.params.push_back(look);
        core::registerEffects({effect}, {});
        return true;
    }();
    (void)done;
}

// Two built-in environments, in a folder of their own while it lives.
class BuiltInEnvironments {
public:
    // The process id in the folder name keeps two runs at the same time from sharing a folder,
    // where the first to finish would delete the other's files.
    BuiltInEnvironments()
        : folder_(std::filesystem::temp_directory_path() / ("ui-shot-3d-" + std::to_string(::getpid()))) {
        // An ofstream creates a file but no folders, so "hdri" and its parent have to exist before
        // the loop. The files hold a single dash, not image data: they are there for their names.
        std::filesystem::create_directories(folder_ / "hdri");
        for (const char* name : {"forest.exr", "Studio 2.exr"}) std::ofstream(folder_ / "hdri" / name) << "-";
        render::Engine3D::setAssetsDir(folder_.string());
    }
    // The engine is pointed elsewhere before the folder goes, so its setting does not name a
    // deleted folder. Passing an error_code keeps remove_all from throwing filesystem errors out
    // of the destructor.
    ~BuiltInEnvironments() {
        render::Engine3D::setAssetsDir("");
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    // A copy would delete the shared folder when it ended, while the other object still relied on
    // it.
    BuiltInEnvironments(const BuiltInEnvironments&) = delete;
    BuiltInEnvironments& operator=(const BuiltInEnvironments&) = delete;

private:
    std::filesystem::path folder_;
};

// One panel: the rows, then what `open` opens over the field of row `row`.
void paintPanel(Painter& p, app::AppState& state, float x, float y, float width, float height,
                const std::vector<PropertyRef>& refs, std::size_t row,
                const std::function<void(app::PropertyUi&, const PropertyRef&, const ui::Rect&)>& open,
                const std::string& caption) {
    // The root lives for this call alone, so popups and edits opened on it end with the panel,
    // while changes to `state` carry over to the next one.
    ui::Root root;
    auto owned = std::make_unique<app::RowHost>(state);
    // The reference is taken before ownership moves to the root. It stays valid because the root
    // outlives each use of it here.
    app::RowHost& host = *owned;
    root.setContent(std::move(owned));
    root.setSize(width, height);
    // The top 36 units stay free for the caption that paintHost draws, and 8 are left at the
    // bottom.
    host.bounds = {0, 36, width, height - 8};
    for (const PropertyRef& ref : refs) host.lines.push_back({ref, std::nullopt, 14, 150, false, false});
    ui::Canvas scratch(static_cast<int>(width), static_cast<int>(height));
    // This pass fills `host.painted`, which the popup needs for its anchor. Its pixels are
    // dropped; the visible paint comes from paintHost.
    root.paint(scratch.context(), 1);  // lays out the rows' fields
    // A row that was not painted, or has no fields, leaves the panel without a popup instead of
    // indexing past the end. `refs` and `painted` are read with the same index, so their order
    // must match.
    if (row < host.painted.size() && !host.painted[row].fields.empty())
        open(host.rows, refs[row], host.painted[row].fields[0]);
    p.save();
    // Only y is shifted here, since paintHost applies x itself.
    p.translate(0, y);
    paintHost(p, root, x, width, height, caption);
    p.restore();
}

void paintPickers(Painter& p, float width, float height) {
    // Registration has to come before addEffect below looks for "uishot.looks".
    registerTextChoice();
    app::AppState state;
    state.newProject();
    const core::ObjectId comp = state.activeComp;
    const core::ObjectId c = state.addSolidLayer(comp, "Backdrop", core::Color{0.1, 0.2, 0.3, 1}, {800, 600}, 0);
    const core::ObjectId b = state.addSolidLayer(comp, "Hero", core::Color{0.2, 0.5, 0.9, 1}, {800, 600}, 0);
    state.addSolidLayer(comp, "Title Card", core::Color{0.9, 0.5, 0.2, 1}, {800, 600}, 0);
    const core::ObjectId text = state.addTextLayer(comp, "Headline", "Headline", 64, 0);
    const core::ObjectId sky = state.addLightLayer(comp, "Sky", core::LightType::Environment, 0);
    (void)c;

    const core::ObjectId looks = state.addEffect(comp, b, "uishot.looks");
    const PropertyRef look{comp, b, looks, "uishot.look"};
    // "bleach" is none of the registered stored texts (film, video, print), which gives the menu a
    // value without a matching option.
    state.setValue(look, core::Value{std::string("bleach")}, state.time());
    const core::ObjectId blur = state.addEffect(comp, b, "oxle.directionalBlur");
    const PropertyRef map{comp, b, blur, "directional.map"};
    const PropertyRef hdri{comp, sky, {}, "light.hdri"};
    // The path matches neither file that BuiltInEnvironments creates, so the menu meets a value
    // from outside that folder. The scene makes no file at this path.
    state.setValue(hdri, core::Value{std::string("/Users/x/Maps/sunset.hdr")}, state.time());
    const PropertyRef color{comp, text, {}, "text.color"};
    const PropertyRef font{comp, text, {}, "text.font"};
    const PropertyRef opacity{comp, b, {}, "transform.opacity"};
    const PropertyRef position{comp, b, {}, "transform.position"};
    state.setValue(opacity, core::Value{62.0}, state.time());

    // Three columns and two rows with gaps of 16. At 1240 by 860, w is about 402.7 and h is 422,
    // so the third column starts at about 837.3 and ends at 1240.
    const float w = (width - 32) / 3;
    const float h = (height - 16) / 2;
    using Ui = app::PropertyUi;
    paintPanel(p, state, 0, 0, w, h, {look, opacity}, 0,
               [&state](Ui& ui, const PropertyRef& ref, const ui::Rect& f) { ui.openEnumMenu(state, ref, f); },
               "A text choice with its stored text gone");
    paintPanel(p, state, w + 16, 0, w, h, {map, opacity}, 0,
               [&state](Ui& ui, const PropertyRef& ref, const ui::Rect& f) { ui.openEnumMenu(state, ref, f); },
               "A layer picker on layer 4");
    {
        // The block keeps the folder alive through both the layout pass and the visible paint,
        // then removes it before the next panel.
        const BuiltInEnvironments environments;
        paintPanel(p, state, 2 * (w + 16), 0, w, h, {hdri}, 0,
                   [&state](Ui& ui, const PropertyRef& ref, const ui::Rect& f) { ui.openHdriMenu(state, ref, f); },
                   "The environment menu with a custom file");
    }
    paintPanel(p, state, 0, h + 16, w, h, {color, font}, 0,
               [&state](Ui& ui, const PropertyRef& ref, const ui::Rect& f) { ui.openColorPicker(state, ref, f); },
               "A colour picker over its row");
    // The same two rows as the panel before, swapped, so that the font row comes first and index 0
    // opens its list.
    paintPanel(p, state, w + 16, h + 16, w, h, {font, color}, 0,
               [&state](Ui& ui, const PropertyRef& ref, const ui::Rect& f) { ui.openFontPicker(state, ref, f); },
               "The font list over its row");
    // Index 1 picks the opacity row, set to 62 above, rather than position. The 0 given to
    // startEdit goes with the rectangle of that row's first field.
    paintPanel(p, state, 2 * (w + 16), h + 16, w, h, {position, opacity}, 1,
               [&state](Ui& ui, const PropertyRef& ref, const ui::Rect& f) { ui.startEdit(state, ref, 0, f); },
               "Typing into a number row");
}

}  // namespace

std::vector<Scene> rowPickerScenes() {
    return {
        {"row-pickers", "property rows: choice and layer menus, the environment menu, colour, font and typing", 1240,
         860, paintPickers},
    };
}

}  // namespace oxle::uishot
