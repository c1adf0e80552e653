// What the main window's hooks compute without a window, for the tests.
// Thread rule: any thread.
#pragma once

#include <string>

namespace oxle::app {

// The time an autosave file names, for the restore question: its stem's
// last 19 characters, read as "%Y-%m-%d %H-%M-%S" and shown as
// "14:07 on 2026-05-03"; a stem shorter than 19 characters whole.
std::string autosaveTimeText(const std::string& path);

}  // namespace oxle::app
