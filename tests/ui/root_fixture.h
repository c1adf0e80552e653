// A root (400 x 300 unless a test asks for another size) in a test window
// with the interface fonts loaded, for widget tests that type keys and click.
// A test adds its widgets to root.content() in its own SetUp, after calling
// RootFixture::SetUp. TearDown destroys the root's widgets while the whole
// test still exists, since a widget's callbacks (a popup's close report, for
// one) may reach members of the derived test as it goes; a test that
// overrides TearDown calls RootFixture::TearDown first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/window.h"
#include "ui/fonts.h"
#include "ui/root.h"
#include "widget_probe.h"

namespace oxle::ui::test {

// The key of an upper-case ASCII letter.
inline platform::Key letter(char c) {
    return static_cast<platform::Key>(static_cast<int>(platform::Key::A) + (c - 'A'));
}

class RootFixture : public ::testing::Test {
protected:
    explicit RootFixture(int width = 400, int height = 300) : width_(width), height_(height) {}

    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error << " (run scripts/setup.sh)";
    }
    void SetUp() override {
        window = platform::Window::create("test", width_, height_);
        root.platformWindow = window.get();
        root.setContent(std::make_unique<Widget>());
        root.setSize(static_cast<float>(width_), static_cast<float>(height_));
    }
    bool press(platform::Key k, std::uint32_t mods = 0) {
        platform::Event e = test::key(k);
        e.mods = mods;
        return root.dispatch(e);
    }
    void TearDown() override { ownedRoot_.reset(); }

    std::unique_ptr<platform::Window> window;

private:
    std::unique_ptr<Root> ownedRoot_ = std::make_unique<Root>();
    int width_;
    int height_;

protected:
    Root& root = *ownedRoot_;
};

}  // namespace oxle::ui::test
