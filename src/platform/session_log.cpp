#include "platform/session_log.h"

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/check.h"
#include "platform/immortal.h"

namespace fs = std::filesystem;

namespace oxle::platform::diag {

namespace {

constexpr int kKeptLogs = 20;
constexpr int kMaxStackFrames = 64;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

using Clock = std::chrono::steady_clock;

// The process-wide state of the log. The log descriptor is an atomic copy of
// the open file's descriptor, so the crash handler can read it without a lock.
struct State {
    std::mutex mutex;
    std::string folder;                          // guarded by mutex
    std::string path;                            // guarded by mutex
    std::FILE* file = nullptr;                   // guarded by mutex
    std::uint64_t bytesWritten = 0;              // guarded by mutex
    std::uint64_t maxBytes = Limits{}.maxBytes;  // guarded by mutex
    std::atomic<int> fd{-1};
    const Clock::time_point startTime = Clock::now();
    std::atomic<std::int64_t> lastBeatMs{0};
    std::atomic<bool> running{false};
    // Each watchdog ends when this moves on, so a quick stop and start never
    // leaves two of them watching.
    std::atomic<std::uint64_t> watchdogGeneration{0};
};

static_assert(std::atomic<int>::is_always_lock_free, "the crash handler reads the descriptor");

State& state() {
    static Immortal<State> holder;  // detached threads may still log during exit
    return holder.value;
}

// Taken when the program's statics are initialised, as the heartbeat's origin.
[[maybe_unused]] const bool kStartTimeTaken = (state(), true);

std::int64_t millisSinceStart() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - state().startTime).count();
}

std::string localTime(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    std::array<char, 64> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), format, &parts);
    return std::string(text.data(), length);
}

// "[HH:MM:SS] " + text + a line feed.
std::string stampedLine(std::string_view text) {
    const std::string time = localTime("%H:%M:%S");
    std::string line;
    line.reserve(time.size() + text.size() + 4);
    line.push_back('[');
    line.append(time);
    line.append("] ");
    line.append(text);
    line.push_back('\n');
    return line;
}

// By count only: the action journal's rotation also bounds the folder by
// size, counting the journals beside the logs.
void removeOldLogs(const std::string& folder) {
    std::vector<fs::path> logs;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.filename().string().starts_with("session-") && path.extension() == ".log") { logs.push_back(path); }
    }
    std::sort(logs.begin(), logs.end());
    if (logs.size() < kKeptLogs) return;
    const std::size_t excess = logs.size() - (kKeptLogs - 1);
    for (std::size_t i = 0; i < excess; ++i) fs::remove(logs[i], error);
}

// Writes all of `length` bytes to `fd`; only async-signal-safe calls.
void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// The crash report. It runs inside a fatal signal, so it takes no lock,
// allocates nothing and formats the number by hand.
extern "C" void crashHandler(int signal) {
    const int fd = state().fd.load();
    if (fd >= 0) {
        char line[64];
        std::size_t length = 0;
        for (const char c : std::string_view("CRASH: signal ")) line[length++] = c;
        char digits[12];
        int count = 0;
        for (int value = signal; value > 0 || count == 0; value /= 10)
            digits[count++] = static_cast<char>('0' + value % 10);
        while (count > 0) line[length++] = digits[--count];
        for (const char c : std::string_view(". Its stack:\n")) line[length++] = c;
        writeAll(fd, line, length);
        void* frames[kMaxStackFrames];
        const int depth = ::backtrace(frames, kMaxStackFrames);
        ::backtrace_symbols_fd(frames, depth, fd);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void installCrashHandler() {
    // backtrace loads its unwinder on first use, which may allocate: do that
    // now rather than inside a crash.
    void* frames[1];
    ::backtrace(frames, 1);
    for (const int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_handler = crashHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

void watch(std::uint64_t generation, Limits limits) {
    State& s = state();
    WatchdogState watchdog;
    while (s.running.load() && s.watchdogGeneration.load() == generation) {
        std::this_thread::sleep_for(std::chrono::milliseconds(limits.pollMs));
        if (!s.running.load() || s.watchdogGeneration.load() != generation) return;
        const std::string line = watchdogCheck(watchdog, millisSinceStart(), s.lastBeatMs.load(), limits.hangMs);
        if (!line.empty()) log(line);
    }
}

void closeFile(State& s) {
    s.fd.store(-1);  // first, so a crash report never writes to a closed descriptor
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.path.clear();
}

}  // namespace

void start(std::string_view folder, const Limits& limits) {
    State& s = state();
    std::string stored(folder);
    if (stored.empty() || (stored.back() != '/' && stored.back() != '\\')) stored.push_back('/');
    std::error_code error;
    fs::create_directories(stored, error);
    removeOldLogs(stored);
    {
        std::lock_guard lock(s.mutex);
        closeFile(s);  // a second start replaces the first session's file
        s.folder = stored;
        s.bytesWritten = 0;
        s.maxBytes = limits.maxBytes;
        const std::string name = stored + "session-" + localTime("%Y%m%d-%H%M%S") + ".log";
        s.file = std::fopen(name.c_str(), "w");
        s.path = s.file ? name : std::string();
    }
    log("Oxle Zenthary started (build " __DATE__ " " __TIME__ ")");
    heartbeat();
    {
        std::lock_guard lock(s.mutex);
        s.fd.store(s.file ? ::fileno(s.file) : -1);
    }
    installCrashHandler();
    // A failed check writes its line here too, before the abort's stack report.
    base::setCheckLog([](std::string_view line) { log(line); });
    s.running.store(true);
    const std::uint64_t generation = s.watchdogGeneration.fetch_add(1) + 1;
    std::thread(watch, generation, limits).detach();
}

void log(std::string_view text) {
    State& s = state();
    const std::string line = stampedLine(text);
    std::lock_guard lock(s.mutex);
    if (!s.file || s.bytesWritten > s.maxBytes) return;
    std::fwrite(line.data(), 1, line.size(), s.file);
    s.bytesWritten += line.size();
    if (s.bytesWritten > s.maxBytes) {
        const std::string full = stampedLine("log full (64 MB): nothing more is written this session");
        std::fwrite(full.data(), 1, full.size(), s.file);
    }
    std::fflush(s.file);
}

void heartbeat() { state().lastBeatMs.store(millisSinceStart()); }

void stop() {
    State& s = state();
    s.running.store(false);
    log("Oxle Zenthary closed normally");
    std::lock_guard lock(s.mutex);
    closeFile(s);
}

std::string logDir() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.folder;
}

std::string logPath() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.path;
}

std::string watchdogCheck(WatchdogState& state, std::int64_t nowMs, std::int64_t lastBeatMs, int hangMs) {
    const std::int64_t silent = nowMs - lastBeatMs;
    std::string line;
    if (silent >= hangMs && !state.hanging) {
        line = "HANG: the UI thread hasn't responded for 5 s";
        state.hangStartMs = lastBeatMs;
    } else if (silent < hangMs && state.hanging) {
        char text[96];
        std::snprintf(text, sizeof text, "HANG over: the UI responded again after %.1f s",
                      static_cast<double>(nowMs - state.hangStartMs) / 1000.0);
        line = text;
    }
    state.hanging = silent > hangMs - 1;
    return line;
}

}  // namespace oxle::platform::diag
