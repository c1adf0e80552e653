// The Developer menu's rows (developer_menu.cpp).
// Thread rule: UI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/menu.h"

namespace oxle::app {
class MainWindow;
}  // namespace oxle::app

namespace oxle::app::menus {

// The guide of that name in the developer folder's "Guides/": the ".pdf"
// file when its status says something is there, else the ".html" path.
std::string guidePath(const std::string& developerFolder, const std::string& name);

std::vector<ui::MenuItem> developerMenu(MainWindow& window);

}  // namespace oxle::app::menus
