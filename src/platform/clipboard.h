// The display's shared services: the clipboard and the error message box.
// The SDL variant uses the system's; the headless one keeps the clipboard in
// the process and writes error boxes to standard error.
// Thread rule: UI thread.
#pragma once

#include <string>

namespace oxle::platform {

std::string clipboardText();  // UTF-8; empty when the clipboard holds no text
void setClipboardText(const std::string& text);

// A modal error box without a parent window; returns when it is dismissed.
// The message also goes to standard error. With OXLE_NO_ERROR_BOX set (to
// any value) no box opens.
void showError(const char* title, const char* message);

}  // namespace oxle::platform
