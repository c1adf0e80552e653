// The dock panel of one extension: it runs the extension's main script in a
// script context of its own, tells the script what changes in the
// application (app events), runs its timers and offers its commands to the
// menus and the shortcut table. The script reaches the panel through the one
// native `__oxle_panel` (script_panel_bridge.cpp); the app events are in
// script_panel_events.cpp.
// Every call into the script is limited to `callSeconds` and runs as one
// undo step (named after the extension, a command after the command) or
// joins the transaction already open.
// Thread rule: UI thread only; the script context belongs to the UI
// thread's JavaScript engine.
#pragma once

#include "app/scripting/extensions.h"
#include "core/model/value.h"
#include "ui/dock.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::script {
class Context;
class Host;
struct Api;
}  // namespace oxle::script
namespace oxle::ui {
class Image;
class SearchField;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

class ScriptPanel : public ui::Panel {
public:
    // One element of the rendered tree.
    struct Node {
        std::string type;
        std::string key;  // the path key, "r" for the root
        nlohmann::json props = nlohmann::json::object();
        std::vector<Node> children;
        ui::Rect rect;  // in panel coordinates; all zero until placed
    };

    // A command the script added: its id and the name menus, the shortcut
    // table and its undo step show.
    struct Command {
        std::string id;
        std::string name;
    };

    // Builds the panel ("ext:" + id, titled with the name) and starts the extension.
    ScriptPanel(AppState& state, ExtensionManifest manifest);
    ~ScriptPanel() override;

    // A fresh script context running the main file; all script state goes.
    void start();
    // Starts again and says so; storage is read again, picked files stay.
    void reload();
    // Keeps the message for display and logs it; nothing is stopped.
    void failed(const std::string& message);
    // Once per turn of the main loop: app events, then due timers.
    void tick();
    // Runs one of the script's commands as one step named after it.
    void runCommand(const std::string& id);
    // "ext." + extension id + "." + command id.
    std::string commandShortcutId(const std::string& id) const;
    // Calls a script callback ({"$cb": id}) with the arguments (a JSON
    // array), as one step named after the extension unless noTransaction;
    // *answer (when given) receives the script's answer.
    void fire(const nlohmann::json& callback, const nlohmann::json& args, bool noTransaction,
              std::string* answer = nullptr);
    // The preferences folder + "extensions/" + id + ".json".
    std::string storageFile() const;
    // The storage document, read from the file on first use.
    nlohmann::json& storage();
    // The bytes of a file of the extension; throws std::runtime_error with
    // the message the script sees.
    std::string readOwn(const std::string& path) const;

    bool acceptsMouse() const override { return true; }

    // Whether a context exists and its prelude ran.
    bool running() const;

    // ---- The element tree and its layout (script_panel_tree.cpp) ----
    // Asks the script for its elements and builds the tree; a failure keeps
    // the old tree. Called by paint when dirty.
    void render();
    // One text field per "text" node, kept by key; a focused one keeps its text.
    void syncTextFields();
    // Measures and places the tree inside the panel, scrolled, and places the text fields.
    void layout() override;
    // The node's height at the width (reads pictures, so not const).
    float measure(const Node& node, float width);
    void place(Node& node, const ui::Rect& rect);
    // The first node with the key, depth first, the node itself included.
    static Node* find(Node& node, const std::string& key);
    // The interactive node under the point, or null.
    Node* nodeAt(ui::Point p);

    // ---- Painting (script_panel_paint.cpp) ----
    void paint(ui::Painter& painter) override;
    void paintNode(ui::Painter& painter, const Node& node);
    void paintImage(ui::Painter& painter, const Node& node);
    void paintCurve(ui::Painter& painter, const Node& node);
    // The picture for a source, decoded once per script start; null with
    // the reason in *error on failure.
    std::shared_ptr<const ui::Image> image(const std::string& src, std::string* error = nullptr);
    // Pictures decoded since the panel was made (each source once per start).
    std::int64_t imagesDecoded = 0;

    // ---- Canvases (script_panel_canvas.cpp) ----
    // The node's draw list, asked of the script once per key and integer
    // size, replayed inside the node's rectangle.
    void paintCanvas(ui::Painter& painter, const Node& node);
    // Drops the draw lists of the node key at every size.
    void dropCanvas(const std::string& key);

    // ---- Input and the panel menu (script_panel_input.cpp, script_panel_menu.cpp) ----
    platform::Cursor cursorAt(ui::Point p) const override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    void onHover(bool entered) override;
    bool onKey(const ui::KeyEvent& event) override;
    bool onKeyUp(const ui::KeyEvent& event) override;
    // Hands the key to the canvas that has key focus under the callback
    // name; whether its handler answered true (used the key).
    bool canvasKey(const ui::KeyEvent& event, const std::string& name);
    // The context menu at the point: the script's entries, then "Reload
    // Extension" and "Show Extension Folder" in developer mode or after a
    // failure. Nothing opens when it would be empty.
    void openMenu(ui::Point p);
    // Opens a folder in the system's file viewer; empty calls
    // platform::openFolder. Tests install a fake.
    static inline std::function<void(const std::string&)> folderOpener;

    // Extension developer mode, for the whole program: development folders
    // reload when their main file is saved, and packages need no signature.
    static inline bool developerMode = false;
    // The limit of every call into a panel's script in seconds; tests lower it.
    static inline double callSeconds = 10;
    // Milliseconds since the Unix epoch that timers are due against; empty
    // reads the system clock. Tests install their own.
    static inline std::function<double()> wallClock;

    // ---- Members, in declaration order ----

    AppState& state;
    ExtensionManifest manifest;
    std::unique_ptr<script::Host> host;
    std::unique_ptr<script::Api> api;
    std::unique_ptr<script::Context> context;
    Node root;
    bool hasTree = false;
    bool dirty = true;
    std::string failure;
    float scroll = 0;
    float contentHeight = 0;
    std::string hoverKey, pressedKey, dragKey, keyCanvas;
    ui::Point mouse{-1, -1};
    ui::Point dragStart;
    double dragValue = 0;
    std::int32_t pressClicks = 0;
    std::int32_t curveHandle = 0;
    bool ownUndo = false;  // the panel opened the transaction of the current gesture
    bool picking = false;  // a colour picker of the panel is open; its closing ends the gesture
    std::map<std::string, bool> groupOpen;
    std::map<std::string, float> listScroll;
    std::map<std::string, nlohmann::json> drawLists;
    std::map<std::string, ui::SearchField*> textFields;  // children of the panel
    ui::Widget* editField = nullptr;
    std::string editKey;
    std::vector<ui::Widget*> dropWidgets;  // children to detach and delete at the next paint
    std::uint64_t seenChanges = 0;
    std::int64_t seenFrame = -1;
    core::ObjectId seenComp;
    std::vector<core::ObjectId> seenSelection;
    std::filesystem::file_time_type mainTime{};
    double lastDevCheck = 0;
    std::unique_ptr<nlohmann::json> storageJson;
    std::map<std::string, std::string> packageFiles;
    std::map<std::string, std::shared_ptr<const ui::Image>> images;
    std::map<std::string, std::string> imageErrors;
    double nextTimer = 0;
    std::vector<Command> commands;
    bool seenPlaying = false, seenRendering = false, seenLight = false;
    std::string seenProjectPath;
    std::string seenKeySignature;
    std::uint64_t seenSaved = 0;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

private:
    // Calls a global function of the script under the call limit, as one
    // step named `step` (none when empty); a failure goes to `failed`.
    bool callScript(std::string_view function, const std::vector<std::string>& args, const std::string& step,
                    std::string* output = nullptr);
    // The source of the main file, or empty after calling `failed`.
    bool mainSource(std::string& source);
    void watchApp();
    void dispatch(const std::string& event, const nlohmann::json& args);
    void watchMainFile();
    // The native `__oxle_panel` (script_panel_bridge.cpp).
    std::string bridge(const std::vector<std::string>& args);
    std::string addCommand(const nlohmann::json& args);
    void chooseFile(const nlohmann::json& args);
    void ask(const std::string& kind, const nlohmann::json& args);
    void setStored(const nlohmann::json& args);
    // The transaction of a gesture that sends several events: opened at the
    // press unless one is open (then the events join that one).
    void beginGesture(const std::string& name);
    void endGesture();
    void pressNode(Node& node, const ui::MouseEvent& event);
    void editNumber(const Node& node, const ui::Rect& control);
    void openDropdown(const Node& node, const ui::Rect& control);
    void openColor(const Node& node, const ui::Rect& control);
};

// The callback reference ({"$cb": id}) held by the prop, else one shared null.
const nlohmann::json& cbOf(const nlohmann::json& props, std::string_view key);

// The "#rrggbbaa" text of an ARGB colour, in lower-case hexadecimal.
std::string hex(std::uint32_t argb);

}  // namespace oxle::app
