// The package install questions over the main window: "install-questions"
// is a sheet of three bands, each a window over a home folder of its own
// with one question open: "Install Extension?" for an extension signed by a
// key made here, "Unsigned Extension" for an unsigned one outside developer
// mode, and "Update Plug-in?" for a plug-in over an installed older copy.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "oxp/packages.h"
#include "platform/folders.h"
#include "scene_home.h"
#include "scenes.h"
#include "script/pkg/base64.h"
#include "script/pkg/certificate.h"
#include "script/pkg/crypto.h"
#include "script/pkg/package.h"
#include "ui/canvas.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ui::Painter;

// Width and height of one band's window in points. With the gaps the sheet comes to 3 * 560 + 2 *
// 16 = 1712 high, and paintQuestions starts the bands at 0, 576 and 1152.
constexpr float kWidth = 1100;
constexpr float kHeight = 560;
constexpr float kGap = 16;

struct Key {
    script::pkg::Signer signer;
    std::vector<std::uint8_t> secret;
};

// Made on the first call and kept for the run, so the signed packages share one signer, and the
// pointers that pack takes into it stay valid. The seed is random, so the key differs from run to
// run.
const Key& key() {
    static const Key made = [] {
        Key k;
        std::array<std::uint8_t, script::pkg::kSeedSize> seed{};
        script::pkg::randomBytes(seed.data(), seed.size());
        std::array<std::uint8_t, script::pkg::kPublicKeySize> publicKey{};
        // keyPair writes through a bare pointer, so the secret must have its full size beforehand.
        k.secret.resize(script::pkg::kSecretKeySize);
        script::pkg::keyPair(seed.data(), publicKey.data(), k.secret.data());
        k.signer.name = "Mara Lindqvist";
        k.signer.organization = "Northlight Tools";
        k.signer.publicKey = script::pkg::base64(publicKey.data(), publicKey.size());
        return k;
    }();
    return made;
}

// A signed package passes pointers to both signer and secret, an unsigned one passes null for
// both.
std::string pack(const std::map<std::string, std::string>& files, bool sign) {
    return script::pkg::pack(files, sign ? &key().signer : nullptr, sign ? &key().secret : nullptr, nullptr, false);
}

// The id stays "clock" whatever the name, so Clock and Ticker differ in name, signature and
// permissions, not in id.
std::string extension(const std::string& name, bool sign, const Json& permissions) {
    const Json manifest = {{"id", "clock"}, {"name", name}, {"version", "1.4"}, {"permissions", permissions}};
    return pack({{"manifest.json", manifest.dump()}, {"main.js", "1;"}}, sign);
}

// The id is the same for any version, which makes 1.1 an update of an installed 1.0. The library
// entry is only text, so this package can't be loaded as a real plug-in.
std::string plugin(const std::string& version) {
    const Json manifest = {{"id", "com.northlight.glow"},
                           {"name", "Soft Glow"},
                           {"version", version},
                           {"type", "plugin"},
                           {"libraries", {{"linux", "linux/glow.so"}}}};
    return pack({{"manifest.json", manifest.dump()}, {"linux/glow.so", "not a real library"}}, true);
}

void paintBand(Painter& p, float y, int which) {
    // Declared before the state and the root, so it is destroyed after them and the home outlasts
    // the window.
    const SceneHome home("ui-shot-install");
    // The flag is static and shared between scenes, so it is set before the window is built.
    app::ScriptPanel::developerMode = false;
    app::AppState state;
    state.newProject();

    ui::Root root;
    auto owned = std::make_unique<app::MainWindow>(state);
    app::MainWindow* window = owned.get();
    root.setContent(std::move(owned));
    root.setSize(kWidth, kHeight);
    window->setBounds({0, 0, kWidth, kHeight});
    ui::Canvas scratch(static_cast<int>(kWidth), static_cast<int>(kHeight));
    root.paint(scratch.context(), 1);

    if (which == 0) {
        window->askInstallExtension(home.file("clock.oxlex", extension("Clock", true, Json::array({"files"}))));
    } else if (which == 1) {
        window->askInstallExtension(home.file("ticker.oxlex", extension("Ticker", false, Json::array())));
    } else {
        // The older copy has to be in the Plug-ins folder before the question is asked, or there
        // would be nothing to update. The folder name is appended directly, so prefDir must end
        // with a separator.
        oxp::installPackage(home.file("glow-1.oxp", plugin("1.0")), platform::prefDir() + "Plug-ins", false);
        window->askInstallExtension(home.file("glow-2.oxp", plugin("1.1")));
    }

    // Moving first lets the clip and the window use band coordinates that start at 0.
    p.save();
    p.translate(0, y);
    p.clipRRect({0, 0, kWidth, kHeight}, 10);
    root.paint(p, 1);
    p.restore();
    state.preview.reset();
}

void paintQuestions(Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().panel);
    for (int i = 0; i < 3; ++i) paintBand(p, static_cast<float>(i) * (kHeight + kGap), i);
}

}  // namespace

std::vector<Scene> installQuestionScenes() {
    return {{"install-questions",
             "the package install questions over the main window: Install Extension?, Unsigned Extension and Update "
             "Plug-in?",
             kWidth, 3 * kHeight + 2 * kGap, paintQuestions}};
}

}  // namespace oxle::uishot
