// The window without a display, for tests: it has the size it was made with,
// accepts pictures and delivers only injected events and dialog results.
#include "platform/window.h"

#include <algorithm>

namespace oxle::platform {

// Keeps the window's state as plain numbers: creation stores a positive size, a larger minimum can
// only make it grow, and the size queries read both back. Showing a picture draws nothing and
// answers whether the buffer fits, and polling the system finds no events. The cursor shape lives
// outside the windows, in one value shared by the whole process.
struct Window::System {
    int width = 0;
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
};

namespace {

Cursor& cursorShape() {
    static Cursor shape = Cursor::Arrow;
    return shape;
}

}  // namespace

Window::Window(std::unique_ptr<System> system) : system_(std::move(system)) {}

Window::~Window() = default;

// A width or height of zero or less gives null; the message is written only when the caller passed
// a place for it.
std::unique_ptr<Window> Window::create(const char* /*title*/, int width, int height, std::string* error) {
    if (width <= 0 || height <= 0) {
        if (error) *error = "The window size must be positive.";
        return nullptr;
    }
    auto system = std::make_unique<System>();
    system->width = width;
    system->height = height;
    return std::unique_ptr<Window>(new Window(std::move(system)));
}

void Window::pixelSize(int* width, int* height) const {
    if (width) *width = system_->width;
    if (height) *height = system_->height;
}

float Window::pixelDensity() const { return 1.0f; }

float Window::refreshRate() const { return 60.0f; }

void Window::setTitle(const std::string& /*title*/) {}

// A negative minimum counts as 0. The window grows at once to meet it: 800 x 600 with a minimum of
// 1000 x 400 becomes 1000 x 600. Lowering the minimum later does not shrink it back.
void Window::setMinimumSize(int width, int height) {
    system_->minWidth = std::max(width, 0);
    system_->minHeight = std::max(height, 0);
    system_->width = std::max(system_->width, system_->minWidth);
    system_->height = std::max(system_->height, system_->minHeight);
}

void Window::minimumSize(int* width, int* height) const {
    if (width) *width = system_->minWidth;
    if (height) *height = system_->minHeight;
}

void Window::startTextInput() {}

void Window::stopTextInput() {}

void Window::raise() {}

bool Window::showPicture(std::span<const std::uint8_t> pixels, int width, int height, std::size_t rowBytes,
                         PictureFormat /*format*/) {
    return pictureFits(pixels, width, height, rowBytes);
}

bool Window::pollSystem(Event& /*event*/) { return false; }

std::uint64_t Window::dialogParent() const { return 0; }

void setCursor(Cursor cursor) { cursorShape() = cursor; }

Cursor currentCursor() { return cursorShape(); }

}  // namespace oxle::platform
