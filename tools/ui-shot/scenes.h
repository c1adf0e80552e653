// The scenes ui-shot can paint: each fills a canvas of the given logical
// size with the painter (the canvas is already scaled by the density).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/painter.h"

namespace oxle::uishot {

struct Scene {
  std::string name;
  std::string description;
  float width = 0;   // default logical size
  float height = 0;
  std::function<void(ui::Painter&, float width, float height)> paint;
};

const std::vector<Scene>& scenes();

// The scenes of the widget tree: buttons, dialog ...
std::vector<Scene> widgetScenes();

}  // namespace oxle::uishot
