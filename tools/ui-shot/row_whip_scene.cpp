// The pick whip and the row context menu: a whip held over a row it can
// link to (accent), one held over a row whose value does not go with it
// (error colour), with the line, dot and label the main window draws over
// them, and the property menu of a number row with "Modify with" open.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/rows/row_host.h"
#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "core/model/project.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {

namespace {

using core::PropertyRef;
using ui::Painter;

ui::MouseEvent at(float x, float y, std::int32_t button) {
    ui::MouseEvent e;
    e.x = x;
    e.y = y;
    e.button = button;
    return e;
}

// The whip overlay of the main window: a line from the icon to the pointer,
// a dot there and the link or the reason beside it, kept inside the panel.
void paintWhipOverlay(Painter& p, const app::AppState& state, float panelWidth) {
    const app::AppState::ExprWhip& whip = state.whip;
    const ui::theme::Colors& colors = ui::theme::colors();
    const ui::theme::Color color = whip.link.empty() ? colors.danger : colors.accent;
    p.line({whip.startX, whip.startY}, {whip.x, whip.y}, color, 1.5f);
    p.circle({whip.x, whip.y}, 3, color);
    const std::string label = whip.link.empty() ? whip.message : whip.link;
    const float width = p.measure(label, ui::Font::Small) + 16;
    const float left = std::max(8.0f, std::min(whip.x + 10, panelWidth - 8 - width));
    const ui::Rect box{left, whip.y + 8, left + width, whip.y + 30};
    p.fillRRect(box, 6, colors.raised);
    p.text(label, box, ui::Font::Small, whip.link.empty() ? colors.danger : colors.text, ui::Align::Center);
}

// One panel of rows; `gesture` runs on the rows of a first pass before the
// panel is painted with what it left.
void paintPanel(Painter& p, app::AppState& state, float x, float width, float height,
                const std::vector<PropertyRef>& refs,
                const std::function<void(app::PropertyUi&, const std::vector<app::PropertyUi::Row>&)>& gesture,
                const std::string& caption, bool overlay) {
    ui::Root root;
    auto owned = std::make_unique<app::RowHost>(state);
    app::RowHost& host = *owned;
    root.setContent(std::move(owned));
    root.setSize(width, height);
    host.bounds = {0, 36, width, height - 8};
    for (const PropertyRef& ref : refs) host.lines.push_back({ref, std::nullopt, 14, 150, false, false});
    ui::Canvas scratch(static_cast<int>(width), static_cast<int>(height));
    root.paint(scratch.context(), 1);  // lays out the rows
    gesture(host.rows, host.painted);
    paintHost(p, root, x, width, height, caption);
    if (overlay) {
        p.save();
        p.translate(x, 0);
        paintWhipOverlay(p, state, width);
        p.restore();
    }
    host.rows.mouseUp(state);
    state.whip = {};
}

void paintWhip(Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const core::ObjectId comp = state.activeComp;
    const core::ObjectId hero = state.addSolidLayer(comp, "Hero", core::Color{0.2, 0.5, 0.9, 1}, {800, 600}, 0);
    const core::ObjectId title = state.addTextLayer(comp, "Title", "Title", 64, 0);
    const PropertyRef opacity{comp, hero, {}, "transform.opacity"};
    const PropertyRef rotation{comp, hero, {}, "transform.rotation"};
    const PropertyRef scale{comp, hero, {}, "transform.scale"};
    const PropertyRef titleOpacity{comp, title, {}, "transform.opacity"};
    const PropertyRef titleColor{comp, title, {}, "text.color"};
    state.setExpression(opacity, "50");
    state.setValue(rotation, core::Value{15.0}, state.time());

    // Two narrow whip panels and a wide one, so that the submenu opens beside its menu.
    const float w = (width - 32) / 4;
    // Grabs the whip of the first row and holds it over the middle of row `target`.
    const auto holdOver = [&state](std::size_t target) {
        return [&state, target](app::PropertyUi& rows, const std::vector<app::PropertyUi::Row>& painted) {
            const ui::Rect& icon = painted[0].whipBox;
            rows.grabWhip(state, painted, at(icon.centerX(), icon.centerY(), 1));
            const ui::Rect& over = painted[target].rect;
            rows.mouseMove(state, at(over.left + 90, over.centerY(), 0));
        };
    };
    paintPanel(p, state, 0, w, height, {opacity, rotation, scale, titleOpacity}, holdOver(3),
               "The pick whip over a row it can link to", true);
    paintPanel(p, state, w + 16, w, height, {opacity, rotation, titleColor, titleOpacity}, holdOver(2),
               "Over a value that does not go with it", true);
    paintPanel(
        p, state, 2 * (w + 16), width - 2 * (w + 16), height, {rotation, scale, titleOpacity},
        [&state](app::PropertyUi& rows, const std::vector<app::PropertyUi::Row>& painted) {
            const ui::Rect& row = painted[0].rect;
            if (!rows.contextMenu(state, painted, at(row.left + 40, row.centerY(), 3))) return;
            ui::Root* root = rows.host->root();
            auto* menu = dynamic_cast<ui::Menu*>(root->popups().back().widget.get());
            for (std::size_t i = 0; menu && i < menu->items.size(); ++i)
                if (menu->items[i].label == "Modify with") menu->openSubmenu(static_cast<int>(i));
        },
        "The property menu with Modify with open", false);
}

}  // namespace

std::vector<Scene> rowWhipScenes() {
    return {
        {"row-whip", "property rows: pick whip targets that link and that cannot, the property menu", 1240, 420,
         paintWhip},
    };
}

}  // namespace oxle::uishot
