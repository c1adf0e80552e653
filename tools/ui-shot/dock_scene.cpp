// The dock area: five coloured test panels in a vertical split whose top is
// a horizontal split: one group of three tabs, one panel that paints its
// own header and one whose content lies under the header; the pointer rests
// on a header so its grip shows. Then a drag and a placement in progress,
// and the grip menu.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scenes.h"
#include "ui/dock.h"
#include "ui/root.h"

namespace oxle::uishot {
namespace {

using ui::DockArea;
using ui::Font;
using ui::Painter;
using ui::Rect;

// Fills its bounds with a soft swatch of its colour and names itself.
class Swatch : public ui::Panel {
public:
    Swatch(std::string panelId, std::string panelTitle, ui::theme::Color color) : color_(color) {
        id = std::move(panelId);
        title = std::move(panelTitle);
    }
    void paint(Painter& p) override {
        p.fillRRect(bounds.inset(12, 12), 10, ui::theme::withAlpha(color_, 0x50));
        p.text(id, bounds.inset(12, 12), Font::Small, ui::theme::colors().text2, ui::Align::Center);
    }

protected:
    ui::theme::Color color_;
};

// Draws the header itself: a coloured dot before the title and a counter at the right.
class OwnHeader : public Swatch {
public:
    using Swatch::Swatch;
    bool paintHeader(Painter& p, const Rect& r) override {
        const ui::theme::Colors& c = ui::theme::colors();
        p.circle({r.left + 22, r.centerY()}, 5, color_);
        p.text(title, {r.left + 34, r.top, r.right - 12, r.bottom}, Font::BodyMedium, c.text, ui::Align::Left);
        p.text("12 items", {r.left, r.top, r.right - 48 - headerRightInset(), r.bottom}, Font::Small, c.text3,
               ui::Align::Right);
        return true;
    }
};

// A viewer-like panel that fills its whole card, header band included.
class UnderHeader : public Swatch {
public:
    using Swatch::Swatch;
    bool contentUnderHeader() const override { return true; }
    ui::theme::Color background() const override { return ui::theme::colors().viewerBackground; }
    void paint(Painter& p) override {
        p.fillRect(bounds, ui::theme::colors().viewerBackground);
        p.fillRRect(bounds.inset(60, 56), 4, ui::theme::withAlpha(color_, 0xC0));
        p.text(id, bounds.inset(60, 56), Font::Heading, ui::theme::colors().onAccent, ui::Align::Center);
    }
};

using Children = std::vector<std::pair<std::unique_ptr<DockArea::Node>, float>>;

// The five panels in a vertical split whose top is a horizontal split.
// With extensions, three extension panels follow, as the main window has
// them: two stacked before the tabs at the bottom and one left unplaced.
DockArea* buildDock(ui::Root& root, float width, float height, const Rect& frame, bool extensions) {
    const ui::theme::Colors& c = ui::theme::colors();
    auto area = std::make_unique<DockArea>();
    DockArea* dock = area.get();
    root.setContent(std::move(area));
    root.setSize(width, height);
    dock->addPanel(std::make_unique<UnderHeader>("viewer", "Viewer", c.labels[4]));
    dock->addPanel(std::make_unique<OwnHeader>("project", "Project", c.labels[1]));
    dock->addPanel(std::make_unique<Swatch>("effects", "Effect Controls", c.labels[2]));
    dock->addPanel(std::make_unique<Swatch>("library", "Library", c.labels[6]));
    dock->addPanel(std::make_unique<Swatch>("timeline", "Timeline", c.labels[9]));
    dock->canClose = [](const ui::Panel* p) { return p->id != "timeline" && p->id != "viewer"; };
    dock->canStack = [](const ui::Panel* p) { return p->id.rfind("ext:", 0) == 0; };

    Children top;
    top.emplace_back(dock->tabs({"project"}, 0), 0.3f);
    top.emplace_back(dock->tabs({"viewer"}, 0), 0.7f);
    Children column;
    column.emplace_back(DockArea::split(true, std::move(top)), 0.64f);
    if (extensions) {
        dock->addPanel(std::make_unique<Swatch>("ext:scopes", "Scopes", c.labels[0]));
        dock->addPanel(std::make_unique<Swatch>("ext:guides", "Guides", c.labels[11]));
        dock->addPanel(std::make_unique<Swatch>("ext:notes", "Notes", c.labels[3]));
        Children bottom;
        bottom.emplace_back(dock->tabs({"ext:scopes", "ext:guides"}, 1), 0.38f);
        bottom.emplace_back(dock->tabs({"timeline", "effects", "library"}, 0), 0.62f);
        column.emplace_back(DockArea::split(true, std::move(bottom)), 0.36f);
    } else {
        column.emplace_back(dock->tabs({"timeline", "effects", "library"}, 0), 0.36f);
    }
    dock->setLayout(DockArea::split(false, std::move(column)));
    dock->setBounds(frame);
    root.overlay = [dock](Painter& painter) { dock->paintDragOverlay(painter); };
    return dock;
}

void paintDock(Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    ui::Root root;
    DockArea* dock = buildDock(root, width, height, {8, 8, width - 8, height - 8}, false);
    const DockArea::Node* project = dock->groupOf(dock->panel("project"));
    root.dispatch(pointer(platform::EventKind::MouseMove, project->rect.centerX(), project->rect.top + 20));
    root.paint(p, 1);
}

// Left: the project group dragged by its grip over the right half of the
// tab group below. Right: the unplaced Notes panel being placed on the left
// half of the viewer.
void paintDockDrag(Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float half = width / 2;
    ui::Root dragRoot;
    DockArea* dragDock = buildDock(dragRoot, width, height, {8, 8, half - 4, height - 8}, true);
    const Rect grip = dragDock->gripRect(*dragDock->groupOf(dragDock->panel("project")));
    const Rect tabs = dragDock->groupOf(dragDock->panel("timeline"))->rect;
    const ui::Point over{tabs.right - tabs.width() * 0.2f, tabs.centerY()};
    dragRoot.dispatch(pointer(platform::EventKind::MouseMove, grip.centerX(), grip.centerY()));
    dragRoot.dispatch(pointer(platform::EventKind::MouseDown, grip.centerX(), grip.centerY()));
    dragRoot.dispatch(pointer(platform::EventKind::MouseMove, (grip.centerX() + over.x) / 2, over.y - 40));
    dragRoot.dispatch(pointer(platform::EventKind::MouseMove, over.x, over.y));
    dragRoot.paint(p, 1);

    ui::Root placeRoot;
    DockArea* placeDock = buildDock(placeRoot, width, height, {half + 4, 8, width - 8, height - 8}, true);
    const Rect viewer = placeDock->groupOf(placeDock->panel("viewer"))->rect;
    const ui::Point at{viewer.left + viewer.width() * 0.18f, viewer.centerY() - 30};
    placeDock->beginPlacing(placeDock->panel("ext:notes"), at);
    placeRoot.dispatch(pointer(platform::EventKind::MouseMove, at.x, at.y));
    placeRoot.paint(p, 1);
}

// The grip menu of the stack of two extension panels, opened by a right
// click on its grip.
void paintDockMenu(Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    ui::Root root;
    DockArea* dock = buildDock(root, width, height, {8, 8, width - 8, height - 8}, true);
    const Rect grip = dock->gripRect(*dock->groupOf(dock->panel("ext:scopes")));
    platform::Event right = pointer(platform::EventKind::MouseDown, grip.centerX(), grip.centerY());
    right.button = 3;
    root.dispatch(pointer(platform::EventKind::MouseMove, grip.centerX(), grip.centerY()));
    root.dispatch(right);
    platform::Event up = right;
    up.kind = platform::EventKind::MouseUp;
    root.dispatch(up);
    root.paint(p, 1);
}

}  // namespace

std::vector<Scene> dockScenes() {
    return {{"dock", "the dock area: splits, tab groups, own headers and a grip", 1100, 700, paintDock},
            {"dock-drag", "a group dragged over a side, and a panel being placed", 1600, 640, paintDockDrag},
            {"dock-menu", "the grip menu of a stack of extension panels", 1100, 700, paintDockMenu}};
}

}  // namespace oxle::uishot
