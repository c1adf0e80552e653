/*
 * Finds windows on an X server by their title, feeds them pointer and key input through XTest, and
 * reads back their size, hints and pixels. The constructor opens a connection of its own and notes
 * whether XTest is there; callers then take a window id, for instance from waitForWindow, and hand
 * it to the other methods. Methods that inject input need XTest as well, while resizing, placing,
 * closing and capturing need only the connection. Requests are followed by sync, so the server has
 * handled them when a method returns, but the driven program may not have reacted yet.
 */
#include "xdrive.h"

#include <algorithm>
#include <chrono>
#include <thread>

// Xlib's macros (None, Bool, Status) come after every C++ header they could
// break.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace oxle::testing {
namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// Windows come and go while the tree is walked (a program making its window
// makes and drops helper windows too): a request on one already gone fails
// and is answered as "nothing there", instead of Xlib's default of ending
// the process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME.
std::string titleOf(Display* d, Window w) {
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length limit counts 32-bit units, so up to 4096 bytes of title are read. The type check
    // matters because the call also succeeds when the property is absent or has another type.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data && type == utf8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    // Freed outside the check above, since a property of another type can still hand back a
    // buffer.
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Depth first below `w`: the first window with the title, mapped when asked.
Window findTitled(Display* d, Window w, const std::string& title, bool mappedOnly) {
    // The window itself is tested before its children. A match that is not viewable does not end
    // the search: the walk goes on into its children and then to its siblings.
    if (titleOf(d, w) == title) {
        XWindowAttributes attributes{};
        if (!mappedOnly || (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable)) return w;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        // The loop stops at the first match instead of returning, so the child list is still
        // freed.
        for (unsigned int i = 0; i < count && !found; ++i) found = findTitled(d, children[i], title, mappedOnly);
        if (children) XFree(children);
    }
    return found;
}

// The window's point in root coordinates; window 0 is the root itself.
void toRoot(Display* d, Window w, int x, int y, int* rx, int* ry) {
    if (w == 0) {
        *rx = x;
        *ry = y;
        return;
    }
    Window child = 0;
    XTranslateCoordinates(d, w, XDefaultRootWindow(d), x, y, rx, ry, &child);
}

// How far a colour mask lies above bit 0.
int shiftOf(unsigned long mask) {
    // For example, 0xFF0000 gives 16 and 0xFF gives 0. An empty mask also gives 0, because the
    // loop tests it first and would otherwise never end.
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

std::uint32_t WindowPicture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    // Three bytes per pixel, row after row: in a picture 320 wide, (2, 1) starts at byte (320 + 2)
    // * 3 = 966. The operands are widened first so the product is not computed in int.
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

XDrive::XDrive(const std::string& display) {
    // Xlib keeps one error handler for the whole process, so this also covers other Xlib
    // connections in the program and stays in place after this object is gone.
    XSetErrorHandler(ignoreErrors);
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    display_ = d;
    if (!d) return;
    int event = 0, error = 0, major = 0, minor = 0;
    // The event, error and version numbers are required outputs of the query; only its result is
    // kept, for connected().
    xtest_ = XTestQueryExtension(d, &event, &error, &major, &minor);
}

XDrive::~XDrive() {
    if (display_) XCloseDisplay(dpy(display_));
}

// Flushes Xlib's output buffer and waits until the server has processed the requests; queued
// events are kept, not discarded.
void XDrive::sync() { XSync(dpy(display_), False); }

unsigned long XDrive::waitForWindow(const std::string& title, double seconds) {
    if (!display_) return 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The search comes before the clock is checked, so even a wait of 0 seconds looks once.
        if (const Window w = findTitled(dpy(display_), XDefaultRootWindow(dpy(display_)), title, true)) return w;
        if (std::chrono::steady_clock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool XDrive::windowExists(const std::string& title) {
    return display_ && findTitled(dpy(display_), XDefaultRootWindow(dpy(display_)), title, false) != 0;
}

void XDrive::moveTo(unsigned long window, int x, int y) {
    if (!connected()) return;
    int rx = 0, ry = 0;
    toRoot(dpy(display_), window, x, y, &rx, &ry);
    // Screen -1 means the screen the pointer is on now. The position is absolute, which is why it
    // was translated to root coordinates first.
    XTestFakeMotionEvent(dpy(display_), -1, rx, ry, CurrentTime);
    sync();
}

void XDrive::click(unsigned long window, int x, int y, int button) {
    if (!connected()) return;
    moveTo(window, x, y);
    XTestFakeButtonEvent(dpy(display_), static_cast<unsigned int>(button), True, CurrentTime);
    // Without this the press could sit in the output buffer during the pause and reach the server
    // together with the release.
    sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(dpy(display_), static_cast<unsigned int>(button), False, CurrentTime);
    sync();
}

void XDrive::tap(int button) {
    if (!connected()) return;
    XTestFakeButtonEvent(dpy(display_), static_cast<unsigned int>(button), True, CurrentTime);
    sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(dpy(display_), static_cast<unsigned int>(button), False, CurrentTime);
    sync();
}

void XDrive::drag(unsigned long window, int x0, int y0, int x1, int y1, int steps, int button) {
    if (!connected()) return;
    // With zero steps or fewer the loop below would not run, and the button would be released at
    // the start point.
    steps = std::max(steps, 1);
    moveTo(window, x0, y0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(dpy(display_), static_cast<unsigned int>(button), True, CurrentTime);
    sync();
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Multiplying before dividing makes the last move land exactly on the end point. From 0 to
        // 100 in 12 steps, the first move goes to 8, the sixth to 50 and the twelfth to 100.
        moveTo(window, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(dpy(display_), static_cast<unsigned int>(button), False, CurrentTime);
    sync();
}

bool XDrive::pressKey(unsigned long window, const std::string& keysym, const std::vector<std::string>& modifiers) {
    if (!connected()) return false;
    Display* d = dpy(display_);
    // Gives 0 both for a name X does not know and for a keysym that no key on this keyboard
    // carries.
    const auto code = [d](const std::string& name) -> KeyCode {
        const KeySym sym = XStringToKeysym(name.c_str());
        return sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    };
    const KeyCode key = code(keysym);
    if (!key) return false;
    // All modifier codes are looked up before anything is pressed, so an unknown name returns
    // false without leaving a key held down. Shift is not added here: the caller has to list it.
    std::vector<KeyCode> held;
    for (const std::string& m : modifiers) {
        const KeyCode c = code(m);
        if (!c) return false;
        held.push_back(c);
    }
    // Without a window manager nothing gives the window the keyboard.
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    for (const KeyCode c : held) XTestFakeKeyEvent(d, c, True, CurrentTime);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    // Modifiers are released in the reverse order of their pressing, after the key itself, so they
    // are held around the whole keystroke.
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    sync();
    return true;
}

bool XDrive::typeText(unsigned long window, const std::string& text) {
    if (!connected()) return false;
    Display* d = dpy(display_);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    // Characters are checked one at a time as they are typed, so when this returns false the ones
    // before the failing character have already been sent.
    for (const char ch : text) {
        // Printable ASCII characters are their own keysyms.
        if (ch < 0x20 || ch > 0x7E) return false;
        const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(ch));
        const KeyCode key = XKeysymToKeycode(d, sym);
        if (!key) return false;
        // Compares the character with what the key gives unshifted. For "A" the key gives "a", so
        // Shift is held; for "a" the two agree and it is not.
        const bool shifted = XkbKeycodeToKeysym(d, key, 0, 0) != sym;
        if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        XTestFakeKeyEvent(d, key, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        sync();
        // The program reads its events once a turn: a pause per key keeps
        // presses and releases of one key from landing in one poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return true;
}

void XDrive::resize(unsigned long window, int width, int height) {
    // X does not accept a width or height of zero, and a negative one would turn into a huge
    // number in the unsigned casts.
    if (!display_ || width <= 0 || height <= 0) return;
    XResizeWindow(dpy(display_), window, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    sync();
}

void XDrive::place(unsigned long window, int x, int y) {
    if (!display_) return;
    XMoveWindow(dpy(display_), window, x, y);
    sync();
}

bool XDrive::size(unsigned long window, int* width, int* height) {
    XWindowAttributes attributes{};
    if (!display_ || !XGetWindowAttributes(dpy(display_), window, &attributes)) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

bool XDrive::minimumSize(unsigned long window, int* width, int* height) {
    if (!display_) return false;
    XSizeHints hints{};
    long supplied = 0;
    // The hints can exist without a minimum size, so the flag is tested too. On failure the
    // outputs are left untouched.
    if (!XGetWMNormalHints(dpy(display_), window, &hints, &supplied) || !(hints.flags & PMinSize)) return false;
    *width = hints.min_width;
    *height = hints.min_height;
    return true;
}

bool XDrive::requestClose(unsigned long window) {
    if (!display_) return false;
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. True means
    // the request was sent, not that the window closed; windowExists can tell that later.
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    sync();
    return sent;
}

WindowPicture XDrive::capture(unsigned long window) {
    WindowPicture picture;
    if (!display_) return picture;
    Display* d = dpy(display_);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) {
        return picture;
    }
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned int>(attributes.width),
                              static_cast<unsigned int>(attributes.height), XAllPlanes(), ZPixmap);
    // XGetImage fails for a window that is not viewable, for example; ignoreErrors lets the
    // process go on, and the caller gets an empty picture.
    if (!image) return picture;
    picture.width = image->width;
    picture.height = image->height;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
    // The channel positions come from the image's own masks instead of a fixed layout. With a red
    // mask of 0xFF0000 the shift is 16, and pixel 0x12AB34 yields red 0x12.
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    std::size_t i = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.rgb[i++] = static_cast<std::uint8_t>((pixel & image->red_mask) >> rs);
            picture.rgb[i++] = static_cast<std::uint8_t>((pixel & image->green_mask) >> gs);
            picture.rgb[i++] = static_cast<std::uint8_t>((pixel & image->blue_mask) >> bs);
        }
    }
    // Frees the pixel data along with the image structure.
    XDestroyImage(image);
    return picture;
}

bool XDrive::writePng(const WindowPicture& picture, const std::string& path) {
    // Also turns away the empty picture that capture returns on failure.
    if (picture.width <= 0 || picture.height <= 0) return false;
    return stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3) != 0;
}

}  // namespace oxle::testing
