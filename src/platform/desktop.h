// Handing files, folders and web addresses to the desktop: the default
// application, the file manager and the browser. Each is given to a helper
// program (xdg-open, or gio) as one argument, never through a shell, and as a
// URL, so no name can be read as an option. Failures are silent.
// Thread rule: UI thread.
#pragma once

#include <string>

namespace oxle::platform {

void openFolder(const std::string& path);
void openWithDefaultApp(const std::string& path);
// Shows the file selected in the file manager; opens its folder when the
// file manager can't select it.
void revealFile(const std::string& path);
// Opens an http or https address in the default browser; any other text,
// another scheme among them, does nothing.
void openUrl(const std::string& address);

}  // namespace oxle::platform
