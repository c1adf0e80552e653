// The window on SDL2. It shows the CPU-painted pictures through the window's
// own surface.
#include "platform/keys.h"
#include "platform/sdl_video.h"
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <array>

namespace oxle::platform {

struct Window::System {
    SDL_Window* window = nullptr;
    // The last size below the minimum that was answered by asking for the
    // minimum back; 0 x 0 while the window keeps its minimum.
    int refusedWidth = 0;
    int refusedHeight = 0;
};

namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

std::uint32_t currentMods() { return modsFromSdl(static_cast<std::uint32_t>(SDL_GetModState())); }

void pointerPosition(Event& event) {
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
}

// SDL2 reports no position with a drop, so the pointer's place over the
// window at the time of polling stands in for it.
void dropPosition(SDL_Window* window, Event& event) {
    int globalX = 0;
    int globalY = 0;
    int windowX = 0;
    int windowY = 0;
    SDL_GetGlobalMouseState(&globalX, &globalY);
    SDL_GetWindowPosition(window, &windowX, &windowY);
    event.x = static_cast<float>(globalX - windowX);
    event.y = static_cast<float>(globalY - windowY);
}

// Window managers keep a window at its minimum size; without one the X
// server takes any size a client asks for. A size below the minimum is
// answered by asking for the minimum back, unless that size was refused just
// before: then something insists on it, and the program lays out at its
// minimum and shows what fits.
void keepMinimumSize(Window::System& system, int width, int height) {
    int minWidth = 0;
    int minHeight = 0;
    SDL_GetWindowMinimumSize(system.window, &minWidth, &minHeight);
    if (width >= minWidth && height >= minHeight) {
        system.refusedWidth = system.refusedHeight = 0;
        return;
    }
    if (width == system.refusedWidth && height == system.refusedHeight) return;
    system.refusedWidth = width;
    system.refusedHeight = height;
    SDL_SetWindowSize(system.window, std::max(width, minWidth), std::max(height, minHeight));
}

// Fills `event` (already reset) from one SDL event; false for kinds the
// program does not use.
bool translate(Window::System& system, SDL_Event& sdl, Event& event) {
    SDL_Window* window = system.window;
    switch (sdl.type) {
        case SDL_QUIT: event.kind = EventKind::Quit; return true;
        case SDL_WINDOWEVENT:
            if (sdl.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                keepMinimumSize(system, sdl.window.data1, sdl.window.data2);
                event.kind = EventKind::Resize;
                return true;
            }
            if (sdl.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                event.kind = EventKind::FocusGained;
                return true;
            }
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            event.kind = sdl.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp;
            event.key = keyFromSdl(sdl.key.keysym.sym);
            event.mods = modsFromSdl(sdl.key.keysym.mod);
            event.repeat = sdl.key.repeat != 0;
            return true;
        case SDL_TEXTINPUT:
            event.kind = EventKind::Text;
            event.text = sdl.text.text;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            event.kind = sdl.type == SDL_MOUSEBUTTONDOWN ? EventKind::MouseDown : EventKind::MouseUp;
            event.x = static_cast<float>(sdl.button.x);
            event.y = static_cast<float>(sdl.button.y);
            event.button = sdl.button.button;
            event.clicks = sdl.button.clicks;
            event.mods = currentMods();
            return true;
        case SDL_MOUSEMOTION:
            event.kind = EventKind::MouseMove;
            event.x = static_cast<float>(sdl.motion.x);
            event.y = static_cast<float>(sdl.motion.y);
            event.mods = currentMods();
            return true;
        case SDL_MOUSEWHEEL:
            // The amounts as delivered: the direction flag is not consulted.
            event.kind = EventKind::Wheel;
            event.wheelX = sdl.wheel.preciseX;
            event.wheelY = sdl.wheel.preciseY;
            pointerPosition(event);
            event.mods = currentMods();
            return true;
        case SDL_DROPFILE:
        case SDL_DROPTEXT: {
            const bool file = sdl.type == SDL_DROPFILE;
            if (sdl.drop.file) {
                if (file) event.path = sdl.drop.file;
                SDL_free(sdl.drop.file);
            }
            if (!file) return false;
            event.kind = EventKind::FileDrop;
            dropPosition(window, event);
            return true;
        }
        case SDL_MULTIGESTURE:
            // SDL2's two-finger gesture gives the change of finger distance; a step
            // with none is a pure rotation, which the program does not use.
            if (sdl.mgesture.dDist == 0) return false;
            event.kind = EventKind::Pinch;
            event.pinchScale = 1.0f + sdl.mgesture.dDist;
            pointerPosition(event);
            event.mods = currentMods();
            return true;
        default: return false;
    }
}

struct CursorState {
    std::array<SDL_Cursor*, 9> cache{};  // kept for the process; never freed
    int last = -1;
    Cursor current = Cursor::Arrow;
};

CursorState& cursorState() {
    static CursorState state;
    return state;
}

SDL_SystemCursor systemCursor(Cursor cursor) {
    switch (cursor) {
        case Cursor::Arrow: return SDL_SYSTEM_CURSOR_ARROW;
        case Cursor::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
        case Cursor::ResizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
        case Cursor::Hand: return SDL_SYSTEM_CURSOR_HAND;
        case Cursor::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
        case Cursor::Text: return SDL_SYSTEM_CURSOR_IBEAM;
        case Cursor::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case Cursor::ResizeDiagonalDown: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case Cursor::ResizeDiagonalUp: return SDL_SYSTEM_CURSOR_SIZENESW;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace

Window::Window(std::unique_ptr<System> system) : system_(std::move(system)) {}

Window::~Window() {
    if (system_ && system_->window) SDL_DestroyWindow(system_->window);
}

std::unique_ptr<Window> Window::create(const char* title, int width, int height, std::string* error) {
    if (!startSdlVideo(error)) return nullptr;
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // SDL makes the window's framebuffer on the first request for its
    // surface, and to do so may put a new system window in place of this one
    // (for a texture it can draw with): presses and keys sent to the window
    // that goes are lost. Asked while the window is hidden, the replacing is
    // over before anyone can point at it. A failure here shows again, and is
    // reported, when the first picture is shown.
    SDL_GetWindowSurface(window);
    SDL_ShowWindow(window);
    // SDL2 starts with text input on; the program turns it on per text field.
    SDL_StopTextInput();
    auto system = std::make_unique<System>();
    system->window = window;
    return std::unique_ptr<Window>(new Window(std::move(system)));
}

void Window::pixelSize(int* width, int* height) const { SDL_GetWindowSizeInPixels(system_->window, width, height); }

float Window::pixelDensity() const {
    int points = 0;
    int pixels = 0;
    SDL_GetWindowSize(system_->window, &points, nullptr);
    SDL_GetWindowSizeInPixels(system_->window, &pixels, nullptr);
    return points > 0 ? static_cast<float>(pixels) / static_cast<float>(points) : 1.0f;
}

float Window::refreshRate() const {
    constexpr float kFallbackHz = 60.0f;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(system_->window);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 1) return kFallbackHz;
    return static_cast<float>(mode.refresh_rate);
}

void Window::setTitle(const std::string& title) { SDL_SetWindowTitle(system_->window, title.c_str()); }

void Window::setMinimumSize(int width, int height) {
    SDL_SetWindowMinimumSize(system_->window, std::max(width, 1), std::max(height, 1));
}

void Window::minimumSize(int* width, int* height) const {
    int w = 0;
    int h = 0;
    SDL_GetWindowMinimumSize(system_->window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void Window::startTextInput() { SDL_StartTextInput(); }

void Window::stopTextInput() { SDL_StopTextInput(); }

void Window::raise() {
    if (SDL_GetWindowFlags(system_->window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(system_->window);
    SDL_RaiseWindow(system_->window);
}

bool Window::showPicture(std::span<const std::uint8_t> pixels, int width, int height, std::size_t rowBytes,
                         PictureFormat format) {
    if (!pictureFits(pixels, width, height, rowBytes)) return false;
    SDL_Surface* target = SDL_GetWindowSurface(system_->window);
    if (!target) return false;
    // SDL reads the source only; the cast is what its C signature asks for.
    SurfacePtr source(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(pixels.data()), width, height, 32, static_cast<int>(rowBytes),
        format == PictureFormat::Rgba8 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_BGRA32));
    if (!source) return false;
    SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_NONE);
    const bool sameSize = width == target->w && height == target->h;
    const int copied = sameSize ? SDL_BlitSurface(source.get(), nullptr, target, nullptr)
                                : SDL_BlitScaled(source.get(), nullptr, target, nullptr);
    return copied == 0 && SDL_UpdateWindowSurface(system_->window) == 0;
}

bool Window::pollSystem(Event& event) {
    SDL_Event sdl;
    while (SDL_PollEvent(&sdl)) {
        event = Event();
        if (translate(*system_, sdl, event)) return true;
    }
    return false;
}

std::uint64_t Window::dialogParent() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(system_->window, &info) && info.subsystem == SDL_SYSWM_X11) return info.info.x11.window;
    return 0;
}

void setCursor(Cursor cursor) {
    CursorState& state = cursorState();
    const int index = static_cast<int>(cursor);
    if (index == state.last || index < 0 || index >= static_cast<int>(state.cache.size())) return;
    if (startSdlVideo()) {
        SDL_Cursor*& cached = state.cache[static_cast<std::size_t>(index)];
        if (!cached) cached = SDL_CreateSystemCursor(systemCursor(cursor));
        if (cached) SDL_SetCursor(cached);
    }
    state.last = index;
    state.current = cursor;
}

Cursor currentCursor() { return cursorState().current; }

}  // namespace oxle::platform
