// The request to end that the system sends (SIGTERM: a logout, a shutdown, a
// service manager). The handler only notes it; the main loop takes the note
// on its next turn and ends the program in its own order. A second request
// before that ends the process at once, as the default would.
// Thread rule: `catchTermination` once, early, on the first thread;
// `takeTermination` on the UI thread; the note is an atomic flag.
#pragma once

namespace oxle::platform {

// Installs the handler in place of the default (which ends the process
// without saving anything).
void catchTermination();

// True once for each request received since the last call.
bool takeTermination();

}  // namespace oxle::platform
