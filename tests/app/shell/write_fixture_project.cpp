// write_fixture_project OUT.oxle: saves the panel kit's fixture project
// (320 x 180 at 30 fps, 4 seconds, a solid moving and a title fading in)
// with its work area cut to the first two seconds, for the tests that open a
// project in the running program. Exit code 0 when the file was written.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "app/kit/fixture_project.h"
#include "app/state/app_state.h"
#include "core/file/project_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_fixture_project OUT.oxle\n");
        return 2;
    }
    oxle::app::AppState state;
    state.newProject();
    const oxle::app::kit::FixtureProject fixture = oxle::app::kit::buildFixtureProject(state);
    // The new project's own empty composition goes, so the fixture's is the
    // one a program opening the file shows.
    std::erase_if(state.project.items, [&](const oxle::core::Item& item) {
        return std::holds_alternative<oxle::core::CompData>(item.data) && item.id != fixture.comp;
    });
    if (oxle::core::CompData* comp = state.project.comp(fixture.comp)) {
        comp->workArea = {oxle::core::Time{}, oxle::app::kit::fixtureSeconds(2)};
    }
    std::string error;
    if (!oxle::core::saveProject(state.project, argv[1], &error)) {
        std::fprintf(stderr, "write_fixture_project: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
