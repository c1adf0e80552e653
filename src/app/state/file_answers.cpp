// The file dialogs the application state opens itself, what the answer of
// each dialog request does, and files dropped onto property fields.
#include "app/state/app_state.h"
#include "platform/folders.h"
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// Extensions are listed without dots and separated by semicolons, here and in every other filter
// of these dialogs.
const platform::FileFilter kProjectFilter{"Oxle Zenthary project", "oxle"};
const platform::FileFilter kModelFilter{"glTF model", "glb;gltf"};

constexpr std::string_view kHdri = "light.hdri";

// The extension comes back with its dot: "Sky.EXR" gives ".exr", and a name without one gives an
// empty string.
std::string lowerExtension(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    // The cast to unsigned char matters, since std::tolower is undefined for negative values and a
    // path may hold bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Uses the overload that reports through an error code, so a path that is missing or can't be read
// counts as no folder and throws nothing.
bool isFolder(const std::string& path) {
    std::error_code failed;
    return fs::is_directory(path, failed);
}

}  // namespace

// The first argument is the request id that comes back to onFileChosen, so it must match a case in
// the switch there.
void AppState::showImportDialog() {
    if (!window) return;
    window->openFileDialog(1, true,
                           {platform::FileFilter{"Videos, sound, images, SVG and 3D models",
                                                 "mp4;mov;m4v;mkv;webm;avi;mxf;mts;m2ts;mpg;wmv;wav;mp3;aac;m4a;flac;"
                                                 "ogg;aif;aiff;png;jpg;jpeg;bmp;tga;gif;psd;svg;glb;gltf"}});
}

void AppState::showOpenDialog() {
    if (window) window->openFileDialog(2, false, {kProjectFilter});
}

// The documents folder is made first so that the suggested path can exist; a failure to make it is
// ignored. A project saved before suggests its own path instead.
void AppState::showSaveAsDialog() {
    if (!window) return;
    const std::string folder = platform::oxleDocumentsDir();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const std::string suggested = projectPath.empty() ? folder + "Untitled.oxle" : projectPath;
    window->saveFileDialog(3, suggested, {kProjectFilter});
}

// Shares the import branch of onFileChosen with request 1; only the filter is narrower.
void AppState::newModel() {
    if (window) window->openFileDialog(6, false, {kModelFilter});
}

// Receives the answer of a dialog by its request id. Requests that act on a field or an item read
// their target from a member, which must be set before the answer arrives.
void AppState::onFileChosen(std::int32_t id, const std::string& path) {
    // A field's dialog sets its property while the property is still there.
    const auto setField = [this, &path](const core::PropertyRef& ref) {
        if (core::resolve(project, ref)) setValue(ref, core::Value(path), time());
    };
    switch (id) {
    case 1:
    case 6: import({path}); break;
    case 2: openPath(path, ""); break;
    case 3: saveAs(path); break;
    case 4:
        // "/out/shot.mp4" gives the folder "/out" and the name "shot". The folder is set before
        // layoutSaveHook runs.
        renderFolder = fs::path(path).parent_path().string();
        callHook(layoutSaveHook);
        renderName = fs::path(path).stem().string();
        break;
    case 5: setField(modelFieldTarget); break;
    case 7: callHook(projectLocationHook, path); break;
    case 8: setField(presetFieldTarget); break;
    case 9: setField(hdriFieldTarget); break;
    case 10: relinkFootage(relinkTarget, path, nullptr); break;
    case 11: replaceFootage(relinkTarget, path, nullptr); break;
    case 12: callHook(runScriptHook, path); break;
    case 13: callHook(scriptFileHook, path); break;
    case 14: callHook(installPackageHook, path); break;
    case 15: relinkFromFolder(path); break;
    case 17:
        assistantMediaFolder = path;
        callHook(layoutSaveHook);
        break;
    case 19: callHook(layerSetImportHook, path); break;
    default: break;  // 16, 18 and unknown ids
    }
}

// True means a field took charge of the drop, even when it refused the file with a message; false
// leaves the drop to the caller.
bool AppState::dropOnField(float x, float y, const std::string& path) {
    const std::string extension = lowerExtension(path);
    // Fields count only when recorded in the current paint pass. Right and bottom edges are
    // excluded, so two fields that touch never both match.
    const auto field = std::find_if(dropFields.begin(), dropFields.end(), [&](const DropField& f) {
        return f.pass == paintPass && f.left <= x && x < f.right && f.top <= y && y < f.bottom;
    });
    if (field == dropFields.end() || !core::resolve(project, field->ref)) return false;
    const core::PropertyRef ref = field->ref;

    std::string prefix;
    if (ref.name == kHdri) {
        if (extension != ".exr" && extension != ".hdr") {
            say("An HDRI is an .exr or .hdr file");
            return true;
        }
        prefix = "HDRI: ";
    } else {
        // Fields other than the HDRI one are taken as material presets. The disk is asked about a
        // folder only when the extension doesn't match.
        const bool picture = extension == ".jpeg" || extension == ".zip" || extension == ".jpg" || extension == ".png";
        if (!picture && !isFolder(path)) {
            say("A material preset is a texture set: a zip, its folder or one of its images");
            return true;
        }
        prefix = "Material preset: ";
    }
    setValue(ref, core::Value(path), time());
    say(prefix + fileName(path));
    return true;
}

}  // namespace oxle::app
