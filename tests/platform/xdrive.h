// Drives a program's window on an X server the way a person would, for
// tests of the whole program: finds a window by its title, moves the
// pointer, clicks and presses keys through XTest, asks the window to close
// and writes what the window shows as a PNG.
// Thread rule: one thread per XDrive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::testing {

// One window's picture: packed RGB rows, top row first.
struct WindowPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // The pixel at (x, y) as 0xRRGGBB; 0 outside the picture.
    std::uint32_t at(int x, int y) const;
};

class XDrive {
public:
    // Connects to `display`, or to $DISPLAY when empty.
    explicit XDrive(const std::string& display = {});
    ~XDrive();
    XDrive(const XDrive&) = delete;
    XDrive& operator=(const XDrive&) = delete;

    // False when the server could not be reached or has no XTest.
    bool connected() const { return display_ != nullptr && xtest_; }

    // The id of the first mapped window whose title is `title`, waiting up to
    // `seconds`; 0 when none appeared.
    unsigned long waitForWindow(const std::string& title, double seconds);
    // Whether a window with the title is still there (mapped or not).
    bool windowExists(const std::string& title);

    // Pointer and keys, in the window's own coordinates; window 0 stands for
    // the whole screen.
    void moveTo(unsigned long window, int x, int y);
    void click(unsigned long window, int x, int y, int button = 1);
    // Presses and releases where the pointer already is, with no move of its
    // own first, as a pen's or a touch screen's tap or a script's click may
    // arrive.
    void tap(int button = 1);
    // Presses at (x0, y0), moves to (x1, y1) in `steps` even moves a few
    // milliseconds apart, and releases there.
    void drag(unsigned long window, int x0, int y0, int x1, int y1, int steps = 12, int button = 1);
    // A key by its X keysym name ("Escape", "a", "F5"), with modifier key
    // names held around it ("Control_L", "Shift_L").
    bool pressKey(unsigned long window, const std::string& keysym, const std::vector<std::string>& modifiers = {});
    // Types printable ASCII text key by key, with Shift where the character
    // needs it; false when a character has no key on this keyboard.
    bool typeText(unsigned long window, const std::string& text);

    // Asks for a new size of the window, as a person dragging its corner
    // does; no window manager stands between, so the program itself decides
    // what size it keeps.
    void resize(unsigned long window, int width, int height);
    // Moves the window's top left corner to (x, y) of the screen.
    void place(unsigned long window, int x, int y);
    // The window's size now; false when it cannot be read.
    bool size(unsigned long window, int* width, int* height);
    // The smallest size the window asks a window manager to keep; false when
    // it asks for none.
    bool minimumSize(unsigned long window, int* width, int* height);

    // Sends the window manager's close request (WM_DELETE_WINDOW).
    bool requestClose(unsigned long window);

    // What the window shows now; empty when it cannot be read.
    WindowPicture capture(unsigned long window);
    // The picture as a PNG file; false when it cannot be read or written.
    static bool writePng(const WindowPicture& picture, const std::string& path);

private:
    void sync();

    void* display_ = nullptr;  // Display*, kept out of this header with Xlib's macros
    bool xtest_ = false;
};

}  // namespace oxle::testing
