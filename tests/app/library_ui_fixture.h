// What the project dialog and start page tests share: the application-state
// fixture with its library in the test's temporary home, the build's fonts,
// and a headless root painted onto a canvas of its own.
#pragma once

#include <string>

#include "app/app_state_fixture.h"
#include "app/state/project_library.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/root.h"

namespace oxle::app::test {

class LibraryUiTest : public AppStateTest {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    void SetUp() override {
        AppStateTest::SetUp();
        lib = library::libraryDir();
    }

    void paint() { root.paint(canvas.context(), 1); }

    std::string lib;  // the library folder, ending in "/"
    ui::Root root;
    ui::Canvas canvas{900, 2000};
};

}  // namespace oxle::app::test
