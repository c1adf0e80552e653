// The fixed option names of menu properties (the menus whose names never
// depend on the catalogue, a plug-in host or a project), and the marker that
// the effect catalogue is being built on this thread.
//
// Threads: every function is safe on any thread. The fixed lists are built
// once on first use and never change; references to them stay valid for the
// life of the process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

// The fixed option names of the menu property with that match name
// (compared byte for byte), or null when its menu is not a fixed one.
const std::vector<std::string>* fixedOptionNames(std::string_view match);

// "Cube", "Sphere", "Cylinder", "Cone", "Torus", "Capsule", "Pyramid".
const std::vector<std::string>& primitiveNames();

// While one of these lives on a thread, enumOptions on that thread answers
// from its fixed tables and patterns only and never consults the plug-in
// host, the rig pins or the effect catalogue. The catalogue's one-time build
// holds one, so that descriptor builders may ask for option names without
// re-entering the build; enumOptions holds one itself while it scans the
// catalogue. Scopes nest.
class CatalogueBuildScope {
public:
    CatalogueBuildScope();
    ~CatalogueBuildScope();
    CatalogueBuildScope(const CatalogueBuildScope&) = delete;
    CatalogueBuildScope& operator=(const CatalogueBuildScope&) = delete;
};

// Whether a CatalogueBuildScope lives on this thread.
bool insideCatalogueBuild();

}  // namespace oxle::core
