// The SDL window on a private X server: pictures reach the screen, sizes are
// reported, and SDL's events come out of poll translated and in order.
#include <gtest/gtest.h>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "xdrive.h"
#include "xvfb.h"

// Xlib's macros (None, Bool, Status) come after every C++ header they could
// break.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

// SDL's D-Bus connection keeps a buffer that the D-Bus library never frees.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace oxle::platform {
namespace {

// One server for the whole program. SDL stays connected to the end: it makes
// no X call once the tests are over.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override { server = std::make_unique<testing::Xvfb>(); }
    void TearDown() override { server.reset(); }
    static inline std::unique_ptr<testing::Xvfb> server;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The one SDL window of the test (SDL numbers windows from 1 upwards).
SDL_Window* sdlWindow() {
    SDL_Window* found = nullptr;
    for (Uint32 id = 1; id < 1000; ++id) {
        if (SDL_Window* window = SDL_GetWindowFromID(id)) found = window;
    }
    return found;
}

// Polls until an event of `kind` arrives (other events are dropped) or about
// two seconds pass; the server answers asynchronously.
bool waitFor(Window& window, EventKind kind, Event* out = nullptr) {
    for (int turn = 0; turn < 200; ++turn) {
        Event event;
        while (window.poll(event)) {
            if (event.kind == kind) {
                if (out) *out = event;
                return true;
            }
        }
        SDL_Delay(10);
    }
    return false;
}

void drain(Window& window) {
    Event event;
    for (int turn = 0; turn < 5; ++turn) {
        while (window.poll(event)) {}
        SDL_Delay(10);
    }
}

class SdlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbEnvironment::server || !XvfbEnvironment::server->running()) GTEST_SKIP() << "Xvfb is not available";
        std::string error;
        window = Window::create("Oxle test", 320, 200, &error);
        ASSERT_NE(window, nullptr) << error;
        drain(*window);
    }

    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    std::unique_ptr<Window> window;
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Reads the screen through a connection of our own, as any X client sees it.
std::vector<Rgb> screenshot(int* width, int* height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    const ::Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    std::vector<Rgb> pixels;
    if (image) {
        *width = attributes.width;
        *height = attributes.height;
        for (int y = 0; y < attributes.height; ++y) {
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels.push_back(
                    {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)});
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}

// Quadrants red, green, blue and a grey ramp, in the asked byte order.
std::vector<std::uint8_t> testPicture(int width, int height, PictureFormat format) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const int ramp = 255 * x / width;
            const std::array<int, 3> rgb = !bottom ? (right ? std::array{0, 255, 0} : std::array{255, 0, 0})
                                                   : (right ? std::array{ramp, ramp, ramp} : std::array{0, 0, 255});
            std::uint8_t* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>(format == PictureFormat::Rgba8 ? rgb[0] : rgb[2]);
            p[1] = static_cast<std::uint8_t>(rgb[1]);
            p[2] = static_cast<std::uint8_t>(format == PictureFormat::Rgba8 ? rgb[2] : rgb[0]);
            p[3] = 255;
        }
    }
    return bytes;
}

TEST_F(SdlWindow, ShowsPicturesInEitherByteOrderAndScalesOtherSizes) {
    int width = 0;
    int height = 0;
    window->pixelSize(&width, &height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 200);
    EXPECT_FLOAT_EQ(window->pixelDensity(), 1.0f);
    EXPECT_GT(window->refreshRate(), 1.0f);
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(sdlWindow(), &left, &top);

    struct Case {
        const char* label;
        PictureFormat format;
        int width, height;
    };
    const Case cases[] = {{"rgba", PictureFormat::Rgba8, 320, 200},
                          {"bgra", PictureFormat::Bgra8, 320, 200},
                          {"half size, scaled", PictureFormat::Rgba8, 160, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<std::uint8_t> picture = testPicture(c.width, c.height, c.format);
        ASSERT_TRUE(window->showPicture(picture, c.width, c.height, static_cast<std::size_t>(c.width) * 4, c.format));
        int screenWidth = 0;
        int screenHeight = 0;
        const std::vector<Rgb> screen = screenshot(&screenWidth, &screenHeight);
        ASSERT_FALSE(screen.empty());
        auto at = [&](int x, int y) { return screen[static_cast<std::size_t>((top + y) * screenWidth + left + x)]; };
        EXPECT_EQ(at(80, 50), (Rgb{255, 0, 0}));
        EXPECT_EQ(at(240, 50), (Rgb{0, 255, 0}));
        EXPECT_EQ(at(80, 150), (Rgb{0, 0, 255}));
        EXPECT_NEAR(at(300, 150).r, 255 * 300 / 320, 3);
        if (c.format == PictureFormat::Bgra8) {
            // Kept in the temporary folder for a person to look at.
            oxle::testing::WindowPicture kept{screenWidth, screenHeight, {}};
            for (const Rgb& p : screen)
                kept.rgb.insert(kept.rgb.end(), {static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g),
                                                 static_cast<std::uint8_t>(p.b)});
            oxle::testing::XDrive::writePng(kept, ::testing::TempDir() + "oxle_window_screenshot.png");
        }
    }
}

// The system window under the SDL window, as other X clients see it.
unsigned long systemWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(sdlWindow(), &info) ? info.info.x11.window : 0;
}

TEST_F(SdlWindow, ATapBeforeTheFirstPictureReachesTheWindow) {
    // A window that has shown nothing yet, as the program's is when it
    // appears, and a tap where the pointer rests, with no move of its own.
    const unsigned long shown = systemWindow();
    ASSERT_NE(shown, 0u);
    oxle::testing::XDrive drive;
    ASSERT_TRUE(drive.connected());
    drive.moveTo(shown, 40, 30);
    ASSERT_TRUE(waitFor(*window, EventKind::MouseMove));
    drain(*window);
    drive.tap();
    // The first picture goes out before the window reads the tap.
    const std::vector<std::uint8_t> picture = testPicture(320, 200, PictureFormat::Rgba8);
    ASSERT_TRUE(window->showPicture(picture, 320, 200, 320 * 4, PictureFormat::Rgba8));
    EXPECT_EQ(systemWindow(), shown) << "the window the tap went to is still the window";
    Event down;
    ASSERT_TRUE(waitFor(*window, EventKind::MouseDown, &down));
    EXPECT_EQ(down.button, 1);
    EXPECT_EQ(down.x, 40.0f);
    EXPECT_EQ(down.y, 30.0f);
    EXPECT_TRUE(waitFor(*window, EventKind::MouseUp));
}

TEST_F(SdlWindow, ATapAsANewWindowAppearsReachesIt) {
    // The pointer rests where the next window opens: in the middle of the
    // screen, over this one.
    oxle::testing::XDrive drive;
    ASSERT_TRUE(drive.connected());
    drive.moveTo(systemWindow(), 160, 100);
    drain(*window);
    std::string error;
    const std::unique_ptr<Window> next = Window::create("Oxle next", 320, 200, &error);
    ASSERT_NE(next, nullptr) << error;
    ASSERT_NE(drive.waitForWindow("Oxle next", 2), 0u);
    // Tapped the moment it is there, and read with whatever its appearing
    // brought (the focus among it), after its first picture.
    drive.tap();
    const std::vector<std::uint8_t> picture = testPicture(320, 200, PictureFormat::Rgba8);
    ASSERT_TRUE(next->showPicture(picture, 320, 200, 320 * 4, PictureFormat::Rgba8));
    Event down;
    ASSERT_TRUE(waitFor(*next, EventKind::MouseDown, &down));
    EXPECT_EQ(down.x, 160.0f);
    EXPECT_EQ(down.y, 100.0f);
}

// Polls until the window reports the size, about two seconds at most.
bool waitForSize(Window& window, int width, int height) {
    for (int turn = 0; turn < 200; ++turn) {
        drain(window);
        int w = 0;
        int h = 0;
        window.pixelSize(&w, &h);
        if (w == width && h == height) return true;
    }
    return false;
}

TEST_F(SdlWindow, KeepsItsMinimumSizeWithoutAWindowManager) {
    window->setMinimumSize(400, 260);
    int least = 0;
    int lowest = 0;
    window->minimumSize(&least, &lowest);
    EXPECT_EQ(least, 400);
    EXPECT_EQ(lowest, 260);
    EXPECT_TRUE(waitForSize(*window, 400, 260)) << "a smaller window grows to its minimum";

    // Nothing stands between the X server and a request for a smaller
    // window: the window asks for its minimum back.
    oxle::testing::XDrive drive;
    ASSERT_TRUE(drive.connected());
    drive.resize(systemWindow(), 200, 150);
    EXPECT_TRUE(waitForSize(*window, 400, 260));
    drive.resize(systemWindow(), 350, 600);
    EXPECT_TRUE(waitForSize(*window, 400, 600)) << "only the side below its minimum grows";
    drive.resize(systemWindow(), 520, 300);
    EXPECT_TRUE(waitForSize(*window, 520, 300));
}

TEST_F(SdlWindow, RefusesPicturesThatDoNotFitTheirBytes) {
    const std::vector<std::uint8_t> bytes(320 * 200 * 4);
    EXPECT_FALSE(window->showPicture(bytes, 320, 201, 320 * 4, PictureFormat::Rgba8));
    EXPECT_FALSE(window->showPicture(bytes, 320, 200, 319 * 4, PictureFormat::Rgba8));
    EXPECT_FALSE(window->showPicture(bytes, 0, 200, 0, PictureFormat::Rgba8));
    // Rows further apart than a row's pixels: the last row needs no padding.
    const std::vector<std::uint8_t> padded(321 * 4 * 199 + 320 * 4);
    EXPECT_TRUE(window->showPicture(padded, 320, 200, 321 * 4, PictureFormat::Bgra8));
}

TEST_F(SdlWindow, ReportsAResizeFromOutsideWithItsNewPixelSize) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(sdlWindow(), &info));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XResizeWindow(display, info.info.x11.window, 500, 260);
    XSync(display, False);
    XCloseDisplay(display);

    ASSERT_TRUE(waitFor(*window, EventKind::Resize));
    int width = 0;
    int height = 0;
    window->pixelSize(&width, &height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 260);
    const std::vector<std::uint8_t> picture = testPicture(width, height, PictureFormat::Rgba8);
    EXPECT_TRUE(window->showPicture(picture, width, height, static_cast<std::size_t>(width) * 4, PictureFormat::Rgba8));
}

TEST_F(SdlWindow, KeyEventsCarryTheirCodesModifiersAndRepeat) {
    struct Case {
        SDL_Keycode sdl;
        Uint16 mod;
        Uint8 repeat;
        Uint32 type;
        Key key;
        std::uint32_t mods;
    };
    const Case cases[] = {
        {SDLK_F9, KMOD_NONE, 1, SDL_KEYDOWN, Key::F9, 0},
        {SDLK_F1, KMOD_LCTRL, 0, SDL_KEYDOWN, Key::F1, kModCommand},
        {SDLK_KP_5, KMOD_NUM, 0, SDL_KEYUP, Key::NoKey, 0},
        {SDLK_s, KMOD_LCTRL | KMOD_LSHIFT, 0, SDL_KEYDOWN, static_cast<Key>(24 + 18), 9},
    };
    for (const Case& c : cases) {
        SDL_Event sdl{};
        sdl.type = c.type;
        sdl.key.keysym.sym = c.sdl;
        sdl.key.keysym.mod = c.mod;
        sdl.key.repeat = c.repeat;
        SCOPED_TRACE(SDL_GetKeyName(c.sdl));
        push(sdl);
        Event event;
        ASSERT_TRUE(window->poll(event));
        EXPECT_EQ(event.kind, c.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp);
        EXPECT_EQ(event.key, c.key);
        EXPECT_EQ(event.mods, c.mods);
        EXPECT_EQ(event.repeat, c.repeat != 0);
        EXPECT_EQ(event.clicks, 1);
        // SDL ends each round of polling with a marker of its own; finish the
        // round so the next pushed event is not behind it.
        EXPECT_FALSE(window->poll(event));
    }
}

TEST_F(SdlWindow, MouseEventsTakeTheKeyboardsModifiersAtPollTime) {
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_RCTRL));
    SDL_Event sdl{};
    sdl.type = SDL_MOUSEBUTTONDOWN;
    sdl.button.button = SDL_BUTTON_RIGHT;
    sdl.button.clicks = 2;
    sdl.button.x = 10;
    sdl.button.y = 20;
    push(sdl);
    Event event;
    ASSERT_TRUE(window->poll(event));
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(event.kind, EventKind::MouseDown);
    EXPECT_EQ(event.mods, 9u);  // shift and command
    EXPECT_EQ(event.button, 3);
    EXPECT_EQ(event.clicks, 2);
    EXPECT_EQ(event.x, 10.0f);
    EXPECT_EQ(event.y, 20.0f);
}

TEST_F(SdlWindow, WheelAndDropsCarryThePointerPositionAtPollTime) {
    SDL_WarpMouseInWindow(sdlWindow(), 30, 40);
    Event moved;
    ASSERT_TRUE(waitFor(*window, EventKind::MouseMove, &moved));
    drain(*window);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.x = 1;
    wheel.wheel.y = 2;
    wheel.wheel.preciseX = 0.5f;
    wheel.wheel.preciseY = -1.5f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    push(wheel);
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup("/tmp/a clip \"1\".mov");
    push(drop);

    Event event;
    ASSERT_TRUE(window->poll(event));
    EXPECT_EQ(event.kind, EventKind::Wheel);
    EXPECT_EQ(event.wheelX, 0.5f);
    EXPECT_EQ(event.wheelY, -1.5f);  // as delivered, never flipped
    EXPECT_EQ(event.x, 30.0f);
    EXPECT_EQ(event.y, 40.0f);
    ASSERT_TRUE(window->poll(event));
    EXPECT_EQ(event.kind, EventKind::FileDrop);
    EXPECT_EQ(event.path, "/tmp/a clip \"1\".mov");
    EXPECT_EQ(event.x, 30.0f);
    EXPECT_EQ(event.y, 40.0f);
}

TEST_F(SdlWindow, PollTakesInjectedThenDialogChoicesThenWindowInputSkippingUnusedKinds) {
    SDL_Event moved{};
    moved.type = SDL_WINDOWEVENT;
    moved.window.event = SDL_WINDOWEVENT_MOVED;
    push(moved);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    queueDialogChoices(7, {"/a.oxle", "/b.oxle"});
    Event typed;
    typed.kind = EventKind::Text;
    typed.text = "x";
    window->inject(typed);

    Event event;
    ASSERT_TRUE(window->poll(event));
    EXPECT_EQ(event.kind, EventKind::Text);
    EXPECT_EQ(event.text, "x");
    ASSERT_TRUE(window->poll(event));
    EXPECT_EQ(event.kind, EventKind::DialogResult);
    EXPECT_EQ(event.dialogId, 7);
    EXPECT_EQ(event.path, "/a.oxle");
    ASSERT_TRUE(window->poll(event));
    EXPECT_EQ(event.path, "/b.oxle");
    ASSERT_TRUE(window->poll(event));  // the window move is skipped inside this call
    EXPECT_EQ(event.kind, EventKind::Quit);
    EXPECT_TRUE(event.path.empty());
    EXPECT_EQ(event.dialogId, 0);
    EXPECT_FALSE(window->poll(event));
}

TEST_F(SdlWindow, TextInputIsOffUntilAskedFor) {
    EXPECT_FALSE(SDL_IsTextInputActive());
    window->startTextInput();
    EXPECT_TRUE(SDL_IsTextInputActive());
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "é✓", sizeof text.text.text);
    push(text);
    Event event;
    ASSERT_TRUE(window->poll(event));
    EXPECT_EQ(event.kind, EventKind::Text);
    EXPECT_EQ(event.text, "é✓");
    window->stopTextInput();
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(SdlWindow, EachCursorShapeIsASystemCursorAndRepeatsChangeNothing) {
    std::set<SDL_Cursor*> seen;
    for (int shape = 0; shape < 9; ++shape) {
        setCursor(static_cast<Cursor>(shape));
        EXPECT_EQ(currentCursor(), static_cast<Cursor>(shape));
        seen.insert(SDL_GetCursor());
    }
    EXPECT_EQ(seen.size(), 9u);

    setCursor(Cursor::Hand);
    SDL_Cursor* hand = SDL_GetCursor();
    SDL_SetCursor(SDL_GetDefaultCursor());
    setCursor(Cursor::Hand);  // the same shape again: left alone
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
    setCursor(Cursor::Text);
    setCursor(Cursor::Hand);
    EXPECT_EQ(SDL_GetCursor(), hand);  // made once, kept
}

TEST_F(SdlWindow, ClipboardHoldsUnicodeText) {
    setClipboardText("Clip \xE2\x9C\x93 \"quoted\"\nline");
    EXPECT_EQ(clipboardText(), "Clip \xE2\x9C\x93 \"quoted\"\nline");
}

}  // namespace
}  // namespace oxle::platform
