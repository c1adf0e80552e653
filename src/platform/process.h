// Starting helper programs (desktop dialogs, the opener, a test's X server)
// from an argument list. No shell ever sees the arguments, so a name that
// begins with "-" or holds shell characters reaches the program as it is.
// Thread rule: a Process is used by one thread at a time; starting one is safe
// on any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace oxle::platform {

// The full path of a program found on PATH, or empty when there is none.
// A name holding "/" is taken as a path and returned when it is executable.
std::string findProgram(std::string_view name);

// How a child ended: the code it exited with, or the number of the signal
// that ended it (the code is then 0).
struct ExitStatus {
    int code = 0;
    int signal = 0;
};

// One started child process. Dropping a Process that was not waited for
// stops the child and reaps it.
class Process {
public:
    // What the child's standard streams are.
    enum class Streams {
        Quiet,          // input, output and error all /dev/null
        CaptureOutput,  // output a pipe to us (readOutputUntil, readAllOutput); input and error /dev/null
        Inherit,        // ours, as they are (a copy of the program that reports to our error stream)
    };

    // Starts `args[0]` (a path, or a name looked up on PATH) with the whole list
    // as its arguments. Null with a sentence in `error` when it can't start.
    static std::optional<Process> start(std::span<const std::string> args, Streams streams,
                                        std::string* error = nullptr);
    static std::optional<Process> start(std::span<const std::string> args, bool captureOutput,
                                        std::string* error = nullptr) {
        return start(args, captureOutput ? Streams::CaptureOutput : Streams::Quiet, error);
    }

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }

    // Reads the child's output up to the first occurrence of `delimiter` (kept
    // out of the result) or to its end; empty when no output was captured.
    std::string readOutputUntil(char delimiter);
    // Reads the rest of the child's output until it closes it.
    std::string readAllOutput();

    // Waits for the child to end: its exit code, or -1 when a signal ended it.
    int wait();
    // Asks the child to stop (SIGTERM); `wait` still reaps it.
    void terminate();
    // Stops the child at once (SIGKILL); `wait` still reaps it.
    void kill();
    // Looks without blocking whether the child has ended: how it ended (it is
    // then reaped and the Process holds no child), or nothing while it runs.
    // A child the system cannot report on (SIGCHLD ignored, so it was reaped
    // already) reads as still running.
    std::optional<ExitStatus> poll();

private:
    Process(pid_t pid, int output) : pid_(pid), output_(output) {}
    void closeOutput();

    pid_t pid_ = -1;
    int output_ = -1;
};

// The full path of the running program ("/proc/self/exe" resolved), for
// starting copies of itself; empty when unknown.
std::string runningProgram();

// Starts a program whose answer nobody waits for (the opener of a file or an
// address); a background thread reaps it. False when it could not start.
bool launchDetached(std::vector<std::string> args, std::string* error = nullptr);

}  // namespace oxle::platform
