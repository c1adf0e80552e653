// Loading native plug-in libraries: opening each library, checking its
// record, running its describe pass, the identity checks, and registering
// what it declared in the catalogues.
#include "oxp/loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/catalogue/effect_help.h"
#include "core/eval/scene_eval.h"
#include "effects/effect.h"
#include "oxp/detail.h"

namespace oxle::oxp {
namespace {

// Turns plug-in libraries on disk into catalogue entries. Candidates that are turned off become
// placeholders without being opened; for the others the library is opened, its record checked and
// its describe pass run under the guard. A bundle's error text carries the verdict through these
// steps: while it is empty, the bundle is accepted. Accepted entries go into the shared state's
// maps under its lock, and their descriptors are collected and registered once the lock is
// released. The hooks then route ids with the prefix here, and the queries at the end read the
// same state under the same lock.
constexpr std::string_view kPrefix = "oxp.";
constexpr std::string_view kLibraryExtension = ".so";
// The full size of OxlePlugin. Its describe pointer takes bytes 40 to 47, so a shorter record
// wouldn't contain it.
constexpr std::uint32_t kMinRecordSize = 48;
constexpr std::uint32_t kApi = 1;

bool isBundleIdChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Checks characters only, not the reverse-domain form: "com.vendor.name" and "x" both pass, "my
// plugin" fails on the space. The slash that paramMatchName uses as its separator is refused too.
bool validBundleId(const char* id) {
    if (!id || !*id) return false;
    for (const char* c = id; *c; ++c)
        if (!isBundleIdChar(static_cast<unsigned char>(*c))) return false;
    return true;
}

// The format must hold a %s exactly when a symbol is given, followed by a long hexadecimal field
// for the code. Code 11 prints as 0x0000000B.
std::string crashText(const char* format, const char* symbol, std::uint32_t code) {
    char text[96];
    if (symbol) std::snprintf(text, sizeof text, format, symbol, static_cast<unsigned long>(code));
    else std::snprintf(text, sizeof text, format, static_cast<unsigned long>(code));
    return text;
}

// The error of a loading call that was stopped at the time limit of plug-in calls.
std::string stoppedText(const char* call) {
    char text[96];
    std::snprintf(text, sizeof text, "did not return from %s within %.0f s", call, platform::foreignCallLimit());
    return text;
}

// Descriptors gathered for one load call, registered after the lock is released.
struct Registrations {
    std::vector<core::EffectDesc> effects;
    std::vector<core::ExternalParamRange> ranges;
    std::vector<core::ModifierDesc> modifiers;
};

void describe(detail::Bundle& bundle) {
    detail::Describer describer;
    describer.bundle = &bundle;
    const OxleDescribeSuite* suite = detail::makeDescribeSuite();
    std::int32_t result = 1;
    const OxlePlugin* record = bundle.record;
    const detail::CallSite site{&bundle, nullptr, "describe", 0};
    const std::uint32_t code =
        detail::guarded([&] { result = record->describe(suite, reinterpret_cast<OxleDescriber*>(&describer)); }, &site);
    if (code == detail::kStoppedCode) {
        bundle.error = stoppedText("describe()");
        // A pass that was cut off may already have declared some entries; they are dropped so that
        // a failed bundle holds none.
        bundle.entries.clear();
    } else if (code != 0) {
        bundle.error = crashText("crashed in describe() (code 0x%08lX)", nullptr, code);
        bundle.entries.clear();
    } else if (result != 0) {
        bundle.error = "describe() failed";
        bundle.entries.clear();
    } else if (bundle.entries.empty()) {
        // Errors from single declarations matter here only when no entry came through, and then
        // just the first is shown. With at least one entry the bundle is accepted.
        bundle.error = describer.errors.empty() ? "registers nothing" : describer.errors.front();
    }
}

// Opens one library and runs its record's checks and describe pass. Leaves
// the bundle's error empty when everything passed.
void open(detail::Bundle& bundle) {
    // RTLD_NOW makes a missing function fail here instead of at its first call during a render.
    // RTLD_LOCAL keeps the library's symbols out of later lookups by others, since every plug-in
    // exports the same entry name.
    bundle.handle = ::dlopen(bundle.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!bundle.handle) {
        // Read once into a variable, because dlerror clears its message when called. It may be
        // null, which std::string can't take.
        const char* why = ::dlerror();
        bundle.error = "can't be loaded: " + std::string(why ? why : "");
        return;
    }
    bundle.code = platform::codeRangeOf(bundle.handle);
    void* symbol = ::dlsym(bundle.handle, OXLE_PLUGIN_ENTRY);
    if (symbol) {
        const auto entry = reinterpret_cast<OxlePluginEntry>(symbol);
        const OxlePlugin* record = nullptr;
        const detail::CallSite site{&bundle, nullptr, OXLE_PLUGIN_ENTRY, 0};
        const std::uint32_t code = detail::guarded([&] { record = entry(); }, &site);
        if (code == detail::kStoppedCode) {
            bundle.error = stoppedText(OXLE_PLUGIN_ENTRY);
            return;
        }
        if (code != 0) {
            bundle.error = crashText("crashed in %s (code 0x%08lX)", OXLE_PLUGIN_ENTRY, code);
            return;
        }
        bundle.record = record;
    }
    const OxlePlugin* record = bundle.record;
    // The order matters: the size is tested before describe is read, because that field exists
    // only in a record of at least 48 bytes.
    if (!record || record->size < kMinRecordSize || !record->describe) {
        bundle.error = "not a Oxle plug-in (no " + std::string(OXLE_PLUGIN_ENTRY) + ")";
        return;
    }
    if (record->api != kApi) {
        bundle.error = "made for a newer Oxle Zenthary (API " + std::to_string(record->api) + ")";
        return;
    }
    if (!validBundleId(record->id)) {
        bundle.error = "its id isn't valid (reverse domain: com.vendor.name)";
        return;
    }
    // From here on the bundle has an id, even if describe fails, so installWith runs its identity
    // checks on it. Earlier failures leave the id empty and skip them.
    bundle.id = record->id;
    bundle.name = record->name ? record->name : bundle.id;
    bundle.vendor = record->vendor ? record->vendor : "";
    bundle.version = record->version ? record->version : "";
    describe(bundle);
}

void registerEntries(detail::State& s, detail::Bundle& bundle, Registrations& out) {
    for (const auto& entry : bundle.entries) {
        if (entry->isModifier) {
            // The first owner of an id keeps it; a later entry is skipped without an error. The
            // map is checked as well because descriptors collected in this load call reach the
            // catalogue only afterwards.
            if (core::findModifier(entry->id) || s.modifiers.contains(entry->id)) continue;
            out.modifiers.push_back(detail::modifierDescriptor(*entry));
            // The map keeps a plain pointer to an entry the bundle owns. It stays valid when the
            // bundle moves into the loaded list, since moving a unique_ptr doesn't move its
            // object.
            s.modifiers.emplace(entry->id, entry.get());
            bundle.modifiers.push_back(entry->id);
        } else {
            if (core::findEffect(entry->id) || s.effects.contains(entry->id)) continue;
            out.effects.push_back(detail::effectDescriptor(*entry, &out.ranges));
            if (entry->effect.description && *entry->effect.description)
                core::setEffectDescription(entry->id, entry->effect.description);
            s.effects.emplace(entry->id, entry.get());
            bundle.effects.push_back(entry->id);
        }
    }
}

// Loads each candidate's library, holding the bundles lock for the whole list.
std::vector<BundleInfo> installWith(const std::vector<Candidate>& candidates, Registrations& out) {
    detail::State& s = detail::state();
    std::vector<BundleInfo> result;
    std::lock_guard lock(s.lock);
    for (const Candidate& candidate : candidates) {
        auto bundle = std::make_unique<detail::Bundle>();
        bundle->library = candidate.library;
        open(*bundle);
        bundle->packageId = candidate.id;
        bundle->signer = candidate.signer;
        bundle->development = candidate.development;
        bundle->fromPackage = !candidate.development;
        // Must follow open, which fills the version from the library's record; a package's own
        // version replaces that one.
        if (!candidate.development && !candidate.version.empty()) bundle->version = candidate.version;
        if (!bundle->id.empty()) {
            // A package may only carry the library of its own id: package "com.vendor.a" with a
            // library that says "com.vendor.b" is refused. Development libraries are exempt.
            if (!candidate.development && candidate.id != bundle->id) {
                bundle->error = "its library is " + bundle->id + ", its package " + candidate.id;
                bundle->entries.clear();
            }
            // Compares with working bundles only, so an id whose earlier load failed can be tried
            // again.
            const bool duplicate = std::any_of(s.loaded.begin(), s.loaded.end(),
                                               [&](const auto& other) { return other->id == bundle->id; });
            if (duplicate) {
                bundle->error = "a bundle with the id " + bundle->id + " is already loaded";
                bundle->entries.clear();
            }
        }
        if (bundle->error.empty()) registerEntries(s, *bundle, out);
        bundle->loaded = bundle->error.empty();
        // The info is taken after the loaded flag is set, and before the bundle may be moved away
        // below, which leaves this pointer null.
        result.push_back(bundle->info());
        // Removes the placeholder a turned-off package got from installCandidates, so the package
        // isn't listed twice. Having neither the loaded flag nor an error marks a placeholder;
        // failed loads carry an error and stay listed.
        std::erase_if(s.all, [&](const BundleInfo& info) {
            return !info.loaded && info.error.empty() && info.packageId == bundle->packageId;
        });
        s.all.push_back(bundle->info());
        // A library that opened stays loaded for the process even when its
        // bundle was refused; only a working bundle is kept.
        if (bundle->loaded) s.loaded.push_back(std::move(bundle));
    }
    return result;
}

std::unique_ptr<effects::Effect> makeEffect(gpu::Context& context, const std::string& id) {
    const detail::Entry* entry = nullptr;
    {
        detail::State& s = detail::state();
        // Held for the lookup only; the adapter is built after it is released, so other threads
        // don't wait for that. An unknown id gives null.
        std::lock_guard lock(s.lock);
        const auto found = s.effects.find(id);
        if (found == s.effects.end()) return nullptr;
        entry = found->second;
    }
    // Entries never move or disappear once made, so the adapter keeps it.
    return detail::makeEffect(context, *entry);
}

void installHooks() {
    core::setExternalModifier(std::string(kPrefix), detail::modifyValue);
    effects::setExternalEffectFactory(std::string(kPrefix), makeEffect);
    // Scene evaluation reads its temporal hooks without a lock, so this one
    // is set once, by the first load call at start-up; it looks entries up
    // under the bundles lock, so plug-ins turned on later need no new hook.
    static std::once_flag temporal;
    std::call_once(temporal, [] { core::setTemporalHook(std::string(kPrefix), detail::temporalOffsets); });
}

void appendLibraries(const std::filesystem::path& folder, std::vector<std::string>& out) {
    std::error_code error;
    // With an error code passed in, a folder that can't be opened gives an empty range instead of
    // an exception.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        std::error_code e;
        // Only the last extension counts and case matters: "blur.so" is taken, "blur.so.1" and
        // "blur.SO" are not. A link to a regular file counts as one.
        if (item.is_regular_file(e) && item.path().extension() == kLibraryExtension)
            out.push_back(item.path().string());
    }
}

}  // namespace

namespace detail {

State& state() {
    // Created on first use, which the language makes safe between threads, and shared by
    // everything in this namespace.
    static State s;
    return s;
}

}  // namespace detail

std::vector<BundleInfo> installCandidates(const std::vector<Candidate>& candidates) {
    detail::State& s = detail::state();
    std::vector<Candidate> load;
    {
        std::lock_guard lock(s.lock);
        for (const Candidate& candidate : candidates) {
            // A turned-off package's library isn't opened at all, so none of its code runs. The
            // candidate is kept in the waiting list besides its placeholder.
            if (!s.disabled.contains(candidate.id)) {
                load.push_back(candidate);
                continue;
            }
            BundleInfo placeholder;
            placeholder.library = candidate.library;
            // The real id comes from the library's record, which hasn't been read. For a package
            // it must equal the package id, so that can be shown already; a development library
            // may differ and stays blank.
            placeholder.id = candidate.development ? "" : candidate.id;
            placeholder.name = candidate.name.empty() ? candidate.id : candidate.name;
            placeholder.version = candidate.version;
            placeholder.packageId = candidate.id;
            placeholder.signer = candidate.signer;
            placeholder.development = candidate.development;
            placeholder.fromPackage = !candidate.development;
            s.all.push_back(std::move(placeholder));
            s.waiting.push_back(candidate);
        }
    }
    Registrations registrations;
    // installWith takes the state's lock itself, so the block above has to release it first.
    std::vector<BundleInfo> result = installWith(load, registrations);
    core::registerEffects(std::move(registrations.effects), registrations.ranges);
    core::registerModifiers(std::move(registrations.modifiers));
    installHooks();
    return result;
}

std::vector<std::string> installedLibraries(const std::vector<std::string>& folders) {
    std::vector<std::string> result;
    for (const std::string& folder : folders) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) continue;
        appendLibraries(folder, result);
        // Goes exactly one level down: folder/a.so and folder/x/a.so are found, folder/x/y/a.so is
        // not.
        for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
            std::error_code e;
            if (item.is_directory(e)) appendLibraries(item.path(), result);
        }
    }
    // Directory iteration has no fixed order; sorting by full path gives the same list for the
    // same files.
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<BundleInfo> bundles() {
    detail::State& s = detail::state();
    std::lock_guard lock(s.lock);
    // Returns a copy, which the caller can read without the lock while later loads change the
    // original.
    return s.all;
}

// Bundle "com.vendor.name" with entry "blur" gives "oxp.com.vendor.name.blur".
std::string effectMatchName(std::string_view bundleId, std::string_view entryId) {
    std::string id(kPrefix);
    id.append(bundleId).append(".").append(entryId);
    return id;
}

// Gives the key form ParamsView::find compares with, such as "oxp.com.vendor.name.blur/size".
std::string paramMatchName(std::string_view id, std::string_view paramName) {
    std::string match(id);
    match.append("/").append(paramName);
    return match;
}

bool isOxp(std::string_view id) { return id.starts_with(kPrefix); }

namespace {

// The caller must hold the state's lock. Ids without the prefix or missing from the map count as
// not hidden. An entry stays in the map when its package is turned off or uninstalled, so the
// answer comes from the two package sets.
bool hiddenIn(const std::map<std::string, detail::Entry*, std::less<>>& map, const detail::State& s,
              std::string_view id) {
    if (!isOxp(id)) return false;
    const auto found = map.find(id);
    if (found == map.end() || !found->second->bundle) return false;
    const std::string& packageId = found->second->bundle->packageId;
    return s.disabled.contains(packageId) || s.uninstalled.contains(packageId);
}

}  // namespace

bool effectHidden(std::string_view id) {
    detail::State& s = detail::state();
    std::lock_guard lock(s.lock);
    return hiddenIn(s.effects, s, id);
}

bool modifierHidden(std::string_view id) {
    detail::State& s = detail::state();
    std::lock_guard lock(s.lock);
    return hiddenIn(s.modifiers, s, id);
}

void markUninstalled(const std::string& packageId) {
    detail::State& s = detail::state();
    std::lock_guard lock(s.lock);
    // Only marks the package: its library stays open and its entries stay in the maps, so adapters
    // already made keep valid references.
    s.uninstalled.insert(packageId);
}

bool uninstalled(const std::string& packageId) {
    detail::State& s = detail::state();
    std::lock_guard lock(s.lock);
    return s.uninstalled.contains(packageId);
}

}  // namespace oxle::oxp
