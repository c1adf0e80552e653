// The native plug-in host's bookkeeping: the plug-in console, the queue of
// plug-in messages for the main loop, the persistent message of each effect
// instance, render and modifier timings, and the settings file listing the
// turned-off plug-ins.
// Thread rule: any thread. The console lock guards the console, the queue and
// the persistent messages; the timing lock guards the render statistics; the
// settings share the bundles lock of the loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::oxp {

// One message of a plug-in, for the session log and the status line.
struct PluginMessage {
    std::uint64_t key = 0;  // the effect instance it belongs to; 0 for none
    std::string plugin;
    std::string level;  // "Message", "Warning", "Error"
    std::string text;
};

// One console line.
struct ConsoleEntry {
    std::uint64_t seq = 0;  // the console's counter when added or last repeated
    double time = 0;        // seconds since 1970 when added or last repeated
    std::string plugin;
    std::string entry;
    std::uint64_t key = 0;
    std::string level;  // "Message", "Warning", "Error" or "Log"
    std::string text;
    std::int32_t count = 1;
};

// One row of the timing list; key 0 is a modifier row counted in calls.
struct Timing {
    std::string plugin;
    std::string effect;
    std::uint64_t key = 0;
    bool gpu = false;
    std::uint64_t count = 0;
    double avgMs = 0;
    double maxMs = 0;
    double lastMs = 0;
    std::uint64_t gpuCount = 0;
    double avgGpuMs = 0;
    double maxGpuMs = 0;
};

std::vector<ConsoleEntry> console();
std::uint64_t consoleSeq();
void clearConsole();
std::vector<PluginMessage> takeMessages();
// An empty message (key 0) when the instance has none.
PluginMessage persistentMessage(std::uint64_t key);

std::vector<Timing> timings();
void resetTimings();
void setMeasureGpuTime(bool on);
bool measureGpuTime();

// Remembers the settings file and reads its turned-off ids; a missing or
// malformed file turns nothing off.
void loadSettings(const std::string& path);
bool pluginEnabled(const std::string& packageId);
// Changes the set and writes the file; turning on loads the plug-in's waiting
// candidates at once.
void setPluginEnabled(const std::string& packageId, bool on);

}  // namespace oxle::oxp
