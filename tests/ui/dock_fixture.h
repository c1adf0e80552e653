// A dock area of plain test panels in a root, without a display.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/dock.h"
#include "ui/fonts.h"
#include "ui/root.h"

namespace oxle::ui::test {

// Base for the dock tests. The dock starts with five registered panels and no layout, so a test
// has to place panels itself.
class DockFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error << " (run scripts/setup.sh)";
        auto area = std::make_unique<DockArea>();
        // Taken before the move below, which empties area; from then on the root owns the dock.
        dock = area.get();
        root.setContent(std::move(area));
        for (const char* id : {"viewer", "timeline", "project", "effects", "library"}) {
            auto p = std::make_unique<Panel>();
            p->id = id;
            // Upper-cases the first letter by offset, "viewer" to "Viewer", so ids must start with
            // a lowercase ASCII letter.
            p->title = std::string(1, static_cast<char>(id[0] - 'a' + 'A')) + (id + 1);
            dock->addPanel(std::move(p));
        }
        root.setSize(1000, 700);
        dock->setBounds({0, 0, 1000, 700});
    }

    Panel* p(const char* id) const { return dock->panel(id); }

    Root root;
    DockArea* dock = nullptr;
};

}  // namespace oxle::ui::test
