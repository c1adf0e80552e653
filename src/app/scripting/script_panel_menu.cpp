// The context menu of an extension panel: the entries the script's menu
// function gives, then, in developer mode or after a failure, "Reload
// Extension" and "Show Extension Folder". A picked script entry runs as one
// undo step named after the extension. The menu's actions hold the panel's
// `alive` token and do nothing once the panel is gone.
#include "app/scripting/script_panel.h"

#include "app/state/app_state.h"
#include "script/run/context.h"
#include "ui/menu.h"
#include "ui/root.h"

#include <memory>
#include <utility>

namespace oxle::app {

using nlohmann::json;

void ScriptPanel::openMenu(ui::Point p) {
    std::vector<ui::MenuItem> items;
    const std::weak_ptr<int> token = alive;
    if (running()) {
        std::string answer;
        callScript("__oxle_ui_menu", {}, std::string(), &answer);
        const json list = json::parse(answer.empty() ? "[]" : answer, nullptr, false);
        if (list.is_array()) {
            for (const json& entry : list) {
                ui::MenuItem item;
                try {
                    if (entry.value("separator", false)) {
                        items.push_back(ui::menuSeparator());
                        continue;
                    }
                    item.label = entry.value("label", std::string());
                    item.checked = entry.value("checked", false);
                    item.enabled = entry.value("enabled", true);
                    const std::int64_t id = entry.value("id", std::int64_t{0});
                    item.action = [this, token, id] {
                        if (token.expired() || !running()) return;
                        callScript("__oxle_ui_menuPick", {std::to_string(id)}, manifest.name);
                        dirty = true;
                    };
                } catch (const json::exception&) {
                    break;  // an entry that can't be read ends the list
                }
                items.push_back(std::move(item));
            }
        }
    }
    if (developerMode || !failure.empty()) {
        if (!items.empty()) items.push_back(ui::menuSeparator());
        ui::MenuItem reloadItem;
        reloadItem.label = "Reload Extension";
        reloadItem.action = [this, token] {
            if (!token.expired()) reload();
        };
        items.push_back(std::move(reloadItem));
        if (!manifest.dir.empty()) {
            ui::MenuItem folderItem;
            folderItem.label = "Show Extension Folder";
            folderItem.action = [this, token] {
                if (token.expired()) return;
                if (folderOpener) folderOpener(manifest.dir);
                else state.showFolder(manifest.dir);
            };
            items.push_back(std::move(folderItem));
        }
    }
    ui::Root* r = Widget::root();  // `root` is the element tree
    if (items.empty() || !r) return;
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeAt(p, r->content() ? r->content()->bounds : ui::Rect{0, 0, r->width(), r->height()});
    r->openPopup(std::move(menu), false);
}

}  // namespace oxle::app
