// Memory figures from /proc/meminfo.
#include "platform/memory_status.h"

#include <gtest/gtest.h>

namespace oxle::platform {
namespace {

TEST(MemoryStatus, ReadsTotalAndAvailableFromMemInfo) {
    struct Case {
        const char* label;
        const char* text;
        std::uint64_t total;
        std::uint64_t available;
    };
    // Each kB counts as 1024 bytes. Names must match whole, lines may come in any order, and the
    // last one needs no line end. A missing or unreadable figure gives 0, as does the 20-digit
    // one, which is beyond 64 bits. Available memory is capped at the total: 9 kB of 4 becomes 4.
    const Case cases[] = {
        {"usual", "MemTotal:       16318480 kB\nMemFree:         1000000 kB\nMemAvailable:    8159240 kB\n",
         16'318'480ull * 1'024, 8'159'240ull * 1'024},
        {"order and tabs", "MemAvailable:\t2 kB\nSwapTotal: 9 kB\nMemTotal:\t4 kB", 4 * 1'024, 2 * 1'024},
        {"no MemAvailable", "MemTotal: 4 kB\nMemFree: 3 kB\n", 4 * 1'024, 0},
        {"similar names only", "MemTotalX: 4 kB\nMemAvailableNow: 2 kB\n", 0, 0},
        {"available above total", "MemTotal: 4 kB\nMemAvailable: 9 kB\n", 4 * 1'024, 4 * 1'024},
        {"garbage", "MemTotal: lots\nMemAvailable: -5 kB\n", 0, 0},
        {"overflowing", "MemTotal: 99999999999999999999 kB\n", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MemoryStatus status = parseMemInfo(c.text);
        EXPECT_EQ(status.totalBytes, c.total);
        EXPECT_EQ(status.availableBytes, c.available);
    }
}

TEST(MemoryStatus, ThisMachineHasMemoryAndTheProcessFiguresAreZero) {
    // Read from the running machine, so only relations that hold on any Linux system are checked.
    const MemoryStatus status = memoryStatus();
    EXPECT_GT(status.totalBytes, 0u);
    EXPECT_GT(status.availableBytes, 0u);
    EXPECT_LE(status.availableBytes, status.totalBytes);
    // The process figures are expected to be exactly zero here, unlike the machine's.
    const ProcessMemory process = processMemory();
    EXPECT_EQ(process.residentBytes, 0u);
    EXPECT_EQ(process.gpuBytes, 0u);
    EXPECT_EQ(process.gpuBudgetBytes, 0u);
    EXPECT_EQ(process.gpuSpilledBytes, 0u);
}

}  // namespace
}  // namespace oxle::platform
