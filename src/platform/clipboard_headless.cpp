/*
 * Keeps the clipboard as one function-local string, empty at first, that the getter copies out and
 * the setter overwrites without a lock.
 */
#include "platform/clipboard.h"

#include <cstdio>

namespace oxle::platform {

namespace {

std::string& clipboard() {
    static std::string text;
    return text;
}

}  // namespace

std::string clipboardText() { return clipboard(); }

void setClipboardText(const std::string& text) { clipboard() = text; }

void showError(const char* title, const char* message) { std::fprintf(stderr, "%s: %s\n", title, message); }

}  // namespace oxle::platform
