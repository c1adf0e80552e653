/*
 * Lists the effect catalogue as collapsible category groups and turns presses on its rows into
 * applying or dragging an effect. Each paint filters the copied entries by the search text and by
 * what the plug-in hosts hide, lays out the rows and records them in hits, which the press handler
 * searches. Both hits and pressed point into entries, so entries may change only where both are
 * reset. A drag is carried in AppState: the move handler fills it in, the release handler drops
 * the effect and clears it.
 */
#include "app/panels/effects_panel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "app/state/app_state.h"
#include "base/ascii.h"
#include "core/catalogue/effect_catalogue.h"
#include "ofx/ofx_install.h"
#include "oxp/loader.h"
#include "ui/icons.h"
#include "ui/painter.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {

namespace {

constexpr float kEffectRow = 28;
constexpr float kListTop = 50;           // below the search field
constexpr float kHintBar = 36;           // the bottom bar with the hint
constexpr float kEffectDragStart = 5;    // pixels the pointer travels before a press becomes a drag
constexpr float kEffectsWheelStep = 40;  // pixels per wheel unit
constexpr float kShortHintWidth = 290;

// "Blur/Soft" gives "Blur"; without a slash find returns npos and the whole string comes back. The
// result is a view, so the category string must outlive it.
std::string_view topOf(std::string_view category) { return category.substr(0, category.find('/')); }

// Asked again on every paint, so a change shows without copying the catalogue again.
bool hidden(const std::string& id) { return ofx::effectHidden(id) || oxp::effectHidden(id); }

}  // namespace

EffectsPanel::EffectsPanel(AppState& state) : app(state) {
    id = "effects";
    title = "Effects";
    auto field = std::make_unique<ui::SearchField>();
    field->placeholder = "Search effects";
    field->searchStyle = true;
    field->onChange = [](const std::string&) {};  // the text is read on every paint
    // The plain pointer has to be taken before the move, which leaves field null.
    search = field.get();
    adopt(std::move(field));
    copyCatalogue();
}

// Replaces every Entry, which leaves older Entry pointers dangling; paint therefore resets pressed
// and hits when it calls this.
void EffectsPanel::copyCatalogue() {
    const core::EffectList catalogue = core::builtinEffects();
    entries.clear();
    entries.reserve(catalogue.size());
    for (const core::EffectDesc& desc : catalogue) entries.push_back({desc.name, desc.id, desc.category});
    catalogueSize = catalogue.size();
}

void EffectsPanel::layout() {
    search->setBounds({bounds.left + 10, bounds.top + 10, bounds.right - 10, bounds.top + 40});
}

ui::Rect EffectsPanel::listRect() const {
    return {bounds.left, bounds.top + kListTop, bounds.right, bounds.bottom - kHintBar};
}

const char* EffectsPanel::hintFor(float width) {
    return width > kShortHintWidth ? "Double-click or drag onto a layer" : "Double-click or drag";
}

void EffectsPanel::paint(ui::Painter& painter) {
    const ui::theme::Colors& c = ui::theme::colors();
    const float l = bounds.left, r = bounds.right, b = bounds.bottom;
    const ui::Rect list = listRect();
    const std::string query = base::lowerAscii(search->edit.text);

    // A different count is the sign that the catalogue has changed. The copy comes before any view
    // or pointer into entries is taken below.
    if (core::builtinEffects().size() != catalogueSize) {
        copyCatalogue();
        pressed = nullptr;
    }

    // Keeps the order in which the categories first occur in the catalogue.
    std::vector<std::string_view> tops;
    for (const Entry& e : entries) {
        const std::string_view top = topOf(e.category);
        if (std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
    }

    hits.clear();
    painter.save();
    painter.clipRect(list);
    // Rows scrolled out of view are still laid out and recorded, only clipped, so a press must be
    // tested against listRect before the hits.
    float y = list.top - scroll;

    auto effectRow = [&](const Entry& e, float indent) {
        const ui::Rect row{l + 6, y, r - 6, y + kEffectRow};
        hits.push_back({row, {}, &e});
        // The highlight goes by name, not by Entry pointer, so it outlives a new copy of the
        // catalogue.
        if (e.name == selectedName) painter.fillRRect(row, 6, c.selection);
        painter.text(e.name, {row.left + indent, y, row.right - 8, y + kEffectRow}, ui::Font::Body, c.text,
                     ui::Align::Left);
        y += kEffectRow;
    };
    auto header = [&](const std::string& key, std::string_view label, float x, bool open) {
        hits.push_back({{l + 6, y, r - 6, y + kEffectRow}, key, nullptr});
        painter.icon(open ? ui::Icon::DisclosureOpen : ui::Icon::DisclosureClosed, {x, y, x + 14, y + kEffectRow},
                     c.text3, 11);
        painter.text(label, {x + 18, y, r - 6, y + kEffectRow}, ui::Font::BodyMedium, c.text2, ui::Align::Left);
        y += kEffectRow;
    };

    for (const std::string_view top : tops) {
        std::vector<const Entry*> visible;
        for (const Entry& e : entries) {
            if (topOf(e.category) != top || hidden(e.id)) continue;
            // A match in the category is enough: a query that fits a category's name lists all its
            // effects that aren't hidden.
            if (!query.empty() && base::lowerAscii(e.name).find(query) == std::string::npos &&
                base::lowerAscii(e.category).find(query) == std::string::npos) {
                continue;
            }
            visible.push_back(&e);
        }
        if (visible.empty()) continue;

        const std::string key(top);
        // A search opens every group that has a match but leaves collapsed alone, so the earlier
        // state returns when the field is emptied.
        const bool open = !query.empty() || !collapsed.contains(key);
        header(key, top, l + 10, open);
        if (!open) continue;

        std::vector<std::string_view> subs;
        for (const Entry* e : visible) {
            // Effects directly in the top category are painted at once, those of subcategories
            // only after this loop, so the direct ones come first.
            if (e->category == top) {
                effectRow(*e, 26);
            } else if (std::find(subs.begin(), subs.end(), e->category) == subs.end()) {
                subs.push_back(e->category);
            }
        }
        for (const std::string_view sub : subs) {
            const std::string subKey(sub);
            const bool subOpen = !query.empty() || !collapsed.contains(subKey);
            // Drops the top category and its slash: "Blur/Soft" under "Blur" is cut at 5 and reads
            // "Soft". The full path stays the key.
            header(subKey, sub.substr(std::min(sub.size(), top.size() + 1)), l + 28, subOpen);
            if (!subOpen) continue;
            for (const Entry* e : visible) {
                if (e->category == sub) effectRow(*e, 44);
            }
        }
    }

    // Adding scroll undoes the starting offset, leaving the summed row heights: ten rows make 280
    // at any scroll position.
    contentHeight = y + scroll - list.top;
    scroll = std::clamp(scroll, 0.0f, std::max(contentHeight - list.height(), 0.0f));
    painter.restore();

    painter.fillRect({l, b - kHintBar, r, b - kHintBar + 1}, c.hairline);
    const std::string hint = painter.elide(hintFor(bounds.width()), ui::Font::Small, bounds.width() - 24);
    painter.text(hint, {l + 12, b - kHintBar, r - 12, b}, ui::Font::Small, c.text3, ui::Align::Left);
    paintChildren(painter);
}

bool EffectsPanel::onMouseDown(const ui::MouseEvent& e) {
    const ui::Point p{e.x, e.y};
    if (!ui::rectContains(listRect(), p)) return false;
    const auto hit = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return ui::rectContains(h.row, p); });
    if (hit == hits.end()) return false;
    if (!hit->key.empty()) {
        // erase returns 0 when the key wasn't there, meaning the group was open, so it is now
        // closed.
        if (!collapsed.erase(hit->key)) collapsed.insert(hit->key);
        return true;
    }
    selectedName = hit->entry->name;
    pressed = hit->entry;
    pressPoint = p;
    if (e.clicks >= 2) app.addEffectToSelection(hit->entry->id);
    return true;
}

void EffectsPanel::onMouseMove(const ui::MouseEvent& e) {
    if (!pressed) return;
    // The distance must exceed 5: a move by 3 and 4 pixels is exactly 5 and remains a press.
    if (!app.draggingEffect && std::hypot(e.x - pressPoint.x, e.y - pressPoint.y) > kEffectDragStart) {
        app.dragEffectId = pressed->id;
        app.dragEffectLabel = pressed->name;
        app.draggingEffect = true;
    }
    app.dragEffectPos = {e.x, e.y};
}

void EffectsPanel::onMouseUp(const ui::MouseEvent& e) {
    if (app.draggingEffect) {
        const core::ObjectId layer = AppState::callHook(app.layerAtPointHook, core::Vec2{e.x, e.y});
        // The zero id stands for no layer under the pointer.
        if (layer != core::ObjectId{}) {
            app.addEffectToLayer(layer, app.dragEffectId);
        } else {
            app.say("Drop the effect on a layer (Timeline or Viewer)");
        }
    }
    // Runs after a plain click too, so no release leaves drag state or a pressed entry behind.
    app.dragEffectId.clear();
    app.dragEffectLabel.clear();
    app.dragEffectPos = {};
    app.draggingEffect = false;
    pressed = nullptr;
}

bool EffectsPanel::onWheel(const ui::MouseEvent& e) {
    scroll -= e.wheel * kEffectsWheelStep;
    // The same height as listRect(); contentHeight is the one measured by the last paint.
    const float listHeight = bounds.height() - (kListTop + kHintBar);
    scroll = std::clamp(scroll, 0.0f, std::max(contentHeight - listHeight, 0.0f));
    return true;
}

}  // namespace oxle::app
