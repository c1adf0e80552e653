// Moving files and folders to the trash by the freedesktop trash rules: the
// home trash for files on its device, else the trash at the top of the
// file's own device.
// Thread rule: UI thread (no shared state; any thread would do).
#pragma once

#include <string>

namespace oxle::platform {

// Moves the file, folder or link itself (links are not followed) into the
// trash with its info record. True when it was moved; false when the path
// does not exist, names no entry ("/", ".", ".."), or no trash on its
// device can take it.
bool moveToTrash(const std::string& path);

}  // namespace oxle::platform
