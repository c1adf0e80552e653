/*
 * Supplies the fallback behaviour of a host with no application behind it. View state goes into
 * the stored members through plain setters that check nothing against the document, and getters
 * return it by value. Operations that need an application end in refuse, which fills in the reason
 * the calling command throws. Queries give an empty or neutral answer instead, so commands that
 * only ask still work.
 */
#include "script/api/host.h"

namespace oxle::script {
namespace {

// Returns false so that a bool operation can refuse in a single return statement; operations with
// another result type ignore it and return their own failure value. A null error is allowed and
// simply gets no sentence.
bool refuse(std::string* error, const char* sentence) {
    if (error) *error = sentence;
    return false;
}

}  // namespace

Host::~Host() = default;

core::ObjectId Host::activeComp() const { return storedComp; }
void Host::setActiveComp(core::ObjectId comp) { storedComp = comp; }
core::Time Host::time() const { return storedTime; }
void Host::setTime(core::Time t) { storedTime = t; }
std::vector<core::ObjectId> Host::selection() const { return storedSelection; }
// Replaces the whole selection rather than adding to it.
void Host::setSelection(const std::vector<core::ObjectId>& layers) { storedSelection = layers; }

// The text is dropped here.
void Host::log(const std::string&) {}
// Goes through the virtual log, so a host that overrides only log receives alerts as well.
void Host::alert(const std::string& text) { log(text); }

std::string Host::projectPath() const { return {}; }
bool Host::save(std::string* error) { return refuse(error, "Saving isn't available here"); }
bool Host::openProject(const std::string&, std::string* error) {
    return refuse(error, "Opening projects isn't available here");
}
core::ObjectId Host::importFile(const std::string&, std::string* error) {
    refuse(error, "Importing isn't available here");
    // The empty id is this operation's sign of failure.
    return {};
}
bool Host::renderFrame(core::ObjectId, core::Time, const std::string&, std::string* error) {
    return refuse(error, "Rendering isn't available here");
}
bool Host::startExport(core::ObjectId, const std::string&, std::string* error) {
    return refuse(error, "Exporting isn't available here");
}

std::vector<KeySelection> Host::selectedKeys() const { return storedKeys; }
void Host::setSelectedKeys(const std::vector<KeySelection>& keys) { storedKeys = keys; }

bool Host::replaceFootage(core::ObjectId, const std::string&, std::string* error) {
    return refuse(error, "Replacing footage isn't available here");
}
int Host::relinkFootage(core::ObjectId, const std::string&, std::string* error) {
    refuse(error, "Relinking footage isn't available here");
    // Below the 1 that "footage.relink" requires, so the command throws the sentence set above.
    return 0;
}
// With this answer "footage.missing" returns an empty list.
bool Host::footageMissing(core::ObjectId) const { return false; }
bool Host::createProxy(core::ObjectId, std::string* error) { return refuse(error, "Proxies are made in the app"); }
std::string Host::proxyState(core::ObjectId) const { return "none"; }

std::string Host::looksFolder() const { return {}; }
std::string Host::layerSetsFolder() const { return {}; }

bool Host::startCaptions(core::ObjectId, core::ObjectId, std::string* error) {
    return refuse(error, "AI Captions run in the app");
}
bool Host::startAutoCut(core::ObjectId, core::ObjectId, std::string* error) {
    return refuse(error, "Auto Cut runs in the app");
}
bool Host::aiMaskPoints(core::ObjectId, core::ObjectId, core::ObjectId, core::Time, const std::vector<MaskPoint>&,
                        std::string* error) {
    return refuse(error, "AI Mask runs in the app");
}
bool Host::aiMaskTrack(core::ObjectId, core::ObjectId, core::ObjectId, bool, std::string* error) {
    return refuse(error, "AI Mask runs in the app");
}
// "ai.status" passes this text to the script as it stands.
std::string Host::backgroundWork() const { return "nothing running"; }

}  // namespace oxle::script
