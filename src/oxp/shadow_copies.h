// Shadow copies of plug-in libraries under development: each is loaded from
// a private copy, so the developer can rebuild it while the program runs, and
// a rebuilt library is noticed by its modification time.
// Thread rule: both functions may be called from any thread; the shadow lock
// serialises them.
#pragma once

#include <string>
#include <vector>

namespace oxle::oxp {

// The folder of this user's shadow copies in the system's temporary folder;
// its name carries the user id, so users of one machine never share it.
std::string shadowFolder();

// Copies each library into folder and returns, in the same order, the path of
// its copy, or the library's own path when it could not be copied. The folder
// is made private to the user; one that is a link, belongs to someone else or
// can't be made takes no copies.
std::vector<std::string> shadowCopies(const std::vector<std::string>& libraries, const std::string& folder);

// The copied libraries whose modification time changed since they were
// copied, in copying order (once per copy). Missing files are left out.
std::vector<std::string> changedLibraries();

}  // namespace oxle::oxp
