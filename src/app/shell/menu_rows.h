// The row kinds every menu of the menu bar is made of: separators, submenu
// rows, information rows, plain rows with the shortcut text of a command,
// switches and radio rows. Each returns a fresh row.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menu.h"

namespace oxle::app {
class MainWindow;
}  // namespace oxle::app

namespace oxle::app::menus {

inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

ui::MenuItem separator();
// Enabled, no action; opens its rows.
ui::MenuItem submenu(std::string label, std::vector<ui::MenuItem> rows);
// Disabled, no action.
ui::MenuItem information(std::string label);
// The shortcut text is the first chord bound to the command id; an empty id
// or an unbound command shows none.
ui::MenuItem plain(std::string label, std::string_view shortcutId, std::function<void()> action, bool enabled = true);
// Flips in place and leaves the menu open.
ui::MenuItem switchRow(std::string label, bool checked, std::function<void()> action, bool enabled = true);
// Moves the check mark among the menu's radio rows and leaves the menu open.
ui::MenuItem radio(std::string label, bool checked, std::function<void()> action);
// A byte count in GiB with one decimal and " GB" ("1.5 GB").
std::string gigabytes(std::uint64_t bytes);

// The label of a restore-autosave row from the autosave's display name: a
// trailing stamp "2025-03-04 09-05-07" reads "2025-03-04  09:05:07"; other
// names stay as they are.
std::string autosaveLabel(const std::string& displayName);
// The first row of the Proxies submenu: megabytes below one GiB, else GiB
// with one decimal, and the storage limit.
std::string proxyUsageText(std::uint64_t bytes, std::int32_t limitGB);

// The menus of the menu bar after File, Edit and Composition, built anew on
// every call.
std::vector<ui::MenuItem> viewMenu(MainWindow& window);
std::vector<ui::MenuItem> layerMenu(MainWindow& window);
std::vector<ui::MenuItem> toolsMenu(MainWindow& window);
std::vector<ui::MenuItem> windowMenu(MainWindow& window);

}  // namespace oxle::app::menus
