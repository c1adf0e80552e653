// Memory figures for the housekeeping and the statistics line.
// Thread rule: any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace oxle::platform {

struct MemoryStatus {
    std::uint64_t totalBytes = 0;      // physical memory
    std::uint64_t availableBytes = 0;  // what programs can still get without swapping
};

struct ProcessMemory {
    std::uint64_t residentBytes = 0;
    std::uint64_t gpuBytes = 0;
    std::uint64_t gpuBudgetBytes = 0;
    std::uint64_t gpuSpilledBytes = 0;
};

// From /proc/meminfo: MemTotal and MemAvailable; 0 for what can't be read.
MemoryStatus memoryStatus();

// The figures of a /proc/meminfo text, as `memoryStatus` reads them.
MemoryStatus parseMemInfo(std::string_view text);

// Every count is 0: the program does not measure them, so the GPU pressure
// rule (use above 85 % of a non-zero budget) never fires.
ProcessMemory processMemory();

}  // namespace oxle::platform
