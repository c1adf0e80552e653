// Handing files, folders and web addresses to the desktop: the default
// application, the file manager and the browser. Each is given to a helper
// program (xdg-open, or gio) as one argument, never through a shell, and as a
// URL, so no name can be read as an option. Each says whether the path was
// handed on: false, with why in `error`, when no helper is installed, it
// would not start or it failed within two seconds (the wait for its answer);
// what the desktop then does with the path is the desktop's.
// Thread rule: UI thread.
#pragma once

#include <string>

namespace oxle::platform {

bool openFolder(const std::string& path, std::string* error = nullptr);
bool openWithDefaultApp(const std::string& path, std::string* error = nullptr);
// Shows the file selected in the file manager; opens its folder when the
// file manager can't select it.
bool revealFile(const std::string& path, std::string* error = nullptr);
// Opens an http or https address in the default browser; any other text,
// another scheme among them, is refused.
bool openUrl(const std::string& address, std::string* error = nullptr);

}  // namespace oxle::platform
