// The program's one window: its events, text input, cursors, the pictures
// the UI paints on the CPU, and the file dialogs whose answers arrive through
// the same event stream. Two variants stand behind this header: the SDL
// window (library oxle_platform) and a headless one for tests
// (oxle_platform_headless), which has no display and delivers only injected
// events and dialog results.
// Thread rule: UI thread only (dialog answers may arrive from other threads;
// they are queued, see dialogs.h).
#pragma once

#include "platform/dialogs.h"
#include "platform/event.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace oxle::platform {

enum class Cursor : std::int32_t {
    Arrow = 0,
    ResizeHorizontal = 1,
    ResizeVertical = 2,
    Hand = 3,
    Move = 4,
    Text = 5,
    Crosshair = 6,
    ResizeDiagonalDown = 7,  // north-west to south-east
    ResizeDiagonalUp = 8,    // north-east to south-west
};

// The handles from which the compute device makes the window's surface. On
// this platform there is no native layer: the first two are null and the
// third is the Window itself, which shows the device's pictures through
// Window::showPicture.
struct NativeHandles {
    void* display = nullptr;
    void* view = nullptr;
    void* layer = nullptr;
};

// Byte order of a 32-bit picture handed to showPicture.
enum class PictureFormat : std::uint32_t { Rgba8, Bgra8 };

class Window {
public:
    // A resizable high-density window of `width` x `height` logical points.
    // Null with the system's error text in `error` when the display can't be
    // reached or the window can't be made.
    static std::unique_ptr<Window> create(const char* title, int width, int height, std::string* error = nullptr);

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    NativeHandles nativeHandles() const;
    void pixelSize(int* width, int* height) const;  // in device pixels
    float pixelDensity() const;                     // device pixels per logical point
    float refreshRate() const;                      // Hz; 60 when the display does not say
    int subpixelOrder() const { return 0; }
    void setTitle(const std::string& title);
    // The smallest size the window may take, in logical points: a smaller
    // window grows to it at once and the window manager is asked to keep
    // it. Where none keeps it (a bare X server), a resize below it is
    // answered by asking for the minimum back, once for each refused size
    // in a row, so a manager that insists wins without a tug of war.
    void setMinimumSize(int width, int height);
    void minimumSize(int* width, int* height) const;
    void startTextInput();
    void stopTextInput();
    void raise();

    // Shows a picture of `width` x `height` pixels, 4 bytes each in `format`,
    // rows `rowBytes` apart, top row first; the picture is opaque (alpha is
    // not blended). A picture whose size differs from pixelSize is scaled to
    // fill the window. False when the picture does not fit the span or the
    // window can't take it.
    bool showPicture(std::span<const std::uint8_t> pixels, int width, int height, std::size_t rowBytes,
                     PictureFormat format);

    // Queues an event that the next poll returns before anything else.
    void inject(Event event);
    // Fills `event` with the next event: injected ones first, then dialog
    // choices, then window input. False when none of them has one left; input
    // that arrives while the caller is polling may wait for its next round.
    bool poll(Event& event);

    // Dialogs, shown without blocking. Each chosen path later comes out of poll
    // as one DialogResult with `requestId`; a cancelled dialog gives none.
    void openFileDialog(int requestId, bool allowMany, std::vector<FileFilter> filters);
    void openFolderDialog(int requestId);
    void saveFileDialog(int requestId, const std::string& defaultName, std::vector<FileFilter> filters);

    // The variant's own state, defined and used by the variant's source
    // alone.
    struct System;

private:
    explicit Window(std::unique_ptr<System> system);
    bool pollSystem(Event& event);
    static bool pictureFits(std::span<const std::uint8_t> pixels, int width, int height, std::size_t rowBytes);
    std::uint64_t dialogParent() const;

    std::unique_ptr<System> system_;
    std::deque<Event> injected_;
};

// The mouse cursor of the window. Setting the shape already set does nothing.
void setCursor(Cursor cursor);
Cursor currentCursor();    // the last shape set; Arrow at start
void beginEndlessDrag();   // does nothing here
bool endlessDragActive();  // always false here

}  // namespace oxle::platform
