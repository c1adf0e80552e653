// Finding the installed OpenFX binaries, describing each in a child process
// of the program (a plug-in that crashes or hangs takes down only that
// child), and the description cache that spares binaries described before.
// Thread rule: installedBinaries, binaryOf and stamp are safe on any thread;
// a describer made by childProcessDescriber may be called from several
// threads at once; discover blocks its caller until its workers are done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ofx/describe.h"

namespace oxle::ofx {

// Where plug-ins are installed on this system, searched after the folders of
// OFX_PLUGIN_PATH.
inline constexpr const char* kDefaultPluginRoot = "/usr/OFX/Plugins";

// The binaries of every bundle under the roots (the folders of
// OFX_PLUGIN_PATH, then lastRoot), sorted byte-wise and without duplicates.
std::vector<std::string> installedBinaries(const std::string& lastRoot = kDefaultPluginRoot);
// The binary of a bundle folder ("Contents/Linux-x86-64/*.ofx"), the path
// itself for a ".ofx" file, or empty.
std::string binaryOf(const std::string& path);

// Describes one binary: its plug-ins, or an empty list and a short sentence
// in error.
using Describer = std::function<std::vector<PluginInfo>(const std::string& binary, std::string* error)>;

// The child's side of `program --ofx-describe BINARY OUTPUT`: writes the
// binary's records as JSON to output. 0 when written (a binary that cannot
// be described travels as an error record), 2 when the output could not be
// written.
int describeMain(const std::string& binary, const std::string& output);
// The check the program's entry point makes before anything else: for
// "--ofx-describe" followed by a binary and an output path, the exit code of
// describeMain; nothing for any other command line.
std::optional<int> describeCommand(int argc, const char* const* argv);

// A describer that runs `executable --ofx-describe` for each binary and
// kills a child still running after timeout seconds.
Describer childProcessDescriber(const std::string& executable, double timeout);

// Size in bytes and modification time in nanoseconds since 1970 of a file;
// both -1 when it cannot be examined.
struct Stamp {
    std::int64_t size = -1;
    std::int64_t time = -1;
};
Stamp stamp(const std::string& path);

// How many describing threads run for todo binaries on a machine with the
// given number of hardware threads (0 when unknown).
int workerCount(unsigned hardwareThreads, std::size_t todo);

// The records of every binary: cached ones whose binary is unchanged, then
// fresh ones from the describer, error records included. Rewrites the cache
// file when anything was described.
std::vector<PluginInfo> discover(const std::vector<std::string>& binaries, const std::string& cachePath,
                                 const Describer& describer);

}  // namespace oxle::ofx
