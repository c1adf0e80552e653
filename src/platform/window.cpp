// What both window variants share: the injected events, the order of event
// sources and the dialog requests.
#include "platform/window.h"

#include <cstdint>

namespace oxle::platform {

// Checks the sizes before any pixel is read, in an order that keeps each later calculation from
// overflowing or dividing by zero.
bool Window::pictureFits(std::span<const std::uint8_t> pixels, int width, int height, std::size_t rowBytes) {
    constexpr std::size_t kBytesPerPixel = 4;
    if (width <= 0 || height <= 0) return false;
    const std::size_t rowUsed = static_cast<std::size_t>(width) * kBytesPerPixel;
    if (rowBytes < rowUsed || rowBytes > static_cast<std::size_t>(INT32_MAX)) return false;
    const std::size_t rows = static_cast<std::size_t>(height);
    // The same test as rowBytes * rows + rowUsed > SIZE_MAX, rearranged so that it cannot wrap
    // itself.
    if (rowBytes > (SIZE_MAX - rowUsed) / rows) return false;
    // The last row needs no padding: 10 x 3 pixels with rows 64 bytes apart need 64 * 2 + 40 = 168
    // bytes, not 192.
    return pixels.size() >= rowBytes * (rows - 1) + rowUsed;
}

// layer is a borrowed pointer to this window, valid only while the window lives. The cast is
// needed because the field is a plain void pointer.
NativeHandles Window::nativeHandles() const {
    NativeHandles handles;
    handles.layer = const_cast<Window*>(this);
    return handles;
}

void Window::inject(Event event) { injected_.push_back(std::move(event)); }

// Each call delivers at most one event, so window input waits until the injected events and dialog
// choices have run out.
bool Window::poll(Event& event) {
    if (!injected_.empty()) {
        event = std::move(injected_.front());
        injected_.pop_front();
        return true;
    }
    int requestId = 0;
    std::string path;
    if (takeDialogChoice(&requestId, &path)) {
        // The caller may reuse its event, so it is reset first and no field of the previous one
        // remains.
        event = Event();
        event.kind = EventKind::DialogResult;
        event.dialogId = requestId;
        event.path = std::move(path);
        return true;
    }
    return pollSystem(event);
}

namespace {

DialogRequest makeRequest(int requestId, DialogKind kind, std::uint64_t parent) {
    DialogRequest request;
    request.id = requestId;
    request.kind = kind;
    request.parentWindow = parent;
    return request;
}

}  // namespace

// The requestId given here comes back as dialogId in the event from poll, which is how the caller
// matches an answer to its question.
void Window::openFileDialog(int requestId, bool allowMany, std::vector<FileFilter> filters) {
    DialogRequest request = makeRequest(requestId, DialogKind::Open, dialogParent());
    request.allowMany = allowMany;
    request.filters = std::move(filters);
    showDialog(std::move(request));
}

void Window::openFolderDialog(int requestId) { showDialog(makeRequest(requestId, DialogKind::Folder, dialogParent())); }

void Window::saveFileDialog(int requestId, const std::string& defaultName, std::vector<FileFilter> filters) {
    DialogRequest request = makeRequest(requestId, DialogKind::Save, dialogParent());
    request.defaultName = defaultName;
    request.filters = std::move(filters);
    showDialog(std::move(request));
}

void beginEndlessDrag() {}

bool endlessDragActive() { return false; }

}  // namespace oxle::platform
