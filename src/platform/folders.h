// The program's folders. Each returns a UTF-8 path ending in "/", so callers
// append file names directly.
// Thread rule: any thread.
#pragma once

#include <string>

namespace oxle::platform {

std::string homeFolder();        // the user's home folder; empty when unknown
std::string executableDir();     // where the program's files lie; empty when unknown
std::string programDir();        // folder of the running executable, links resolved
std::string prefDir();           // per-user preferences (created); executableDir() when unknown
std::string documentsDir();      // the user's documents folder (not created)
std::string oxleDocumentsDir();  // documentsDir() + "Oxle Zenthary/" (not created)
void migrateRenamedFolders();    // nothing to migrate here

}  // namespace oxle::platform
