// The dock area: five coloured test panels in a vertical split whose top is
// a horizontal split: one group of three tabs, one panel that paints its
// own header and one whose content lies under the header; the pointer rests
// on a header so its grip shows.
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

void paintDock(Painter& p, float width, float height) {
  const ui::theme::Colors& c = ui::theme::colors();
  ui::Root root;
  auto area = std::make_unique<DockArea>();
  DockArea* dock = area.get();
  root.setContent(std::move(area));
  root.setSize(width, height);
  dock->addPanel(std::make_unique<UnderHeader>("viewer", "Viewer", c.labels[4]));
  dock->addPanel(std::make_unique<OwnHeader>("project", "Project", c.labels[1]));
  dock->addPanel(std::make_unique<Swatch>("effects", "Effect Controls", c.labels[2]));
  dock->addPanel(std::make_unique<Swatch>("library", "Library", c.labels[6]));
  dock->addPanel(std::make_unique<Swatch>("timeline", "Timeline", c.labels[9]));

  std::vector<std::pair<std::unique_ptr<DockArea::Node>, float>> top;
  top.emplace_back(dock->tabs({"project"}, 0), 0.3f);
  top.emplace_back(dock->tabs({"viewer"}, 0), 0.7f);
  std::vector<std::pair<std::unique_ptr<DockArea::Node>, float>> column;
  column.emplace_back(DockArea::split(true, std::move(top)), 0.64f);
  column.emplace_back(dock->tabs({"timeline", "effects", "library"}, 0), 0.36f);
  dock->setLayout(DockArea::split(false, std::move(column)));

  const Rect frame{8, 8, width - 8, height - 8};
  dock->setBounds(frame);
  p.fillRect({0, 0, width, height}, c.window);
  const DockArea::Node* project = dock->groupOf(dock->panel("project"));
  root.dispatch(pointer(platform::EventKind::MouseMove, project->rect.centerX(), project->rect.top + 20));
  root.paint(p.canvas, 1);
}

}  // namespace

std::vector<Scene> dockScenes() {
  return {{"dock", "the dock area: splits, tab groups, own headers and a grip", 1100, 700, paintDock}};
}

}  // namespace oxle::uishot
