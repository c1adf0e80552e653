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

// One started child process. Its standard input and error are /dev/null; its
// standard output is a pipe to us when asked for, else /dev/null. Dropping a
// Process that was not waited for stops the child and reaps it.
class Process {
public:
    // Starts `args[0]` (a path, or a name looked up on PATH) with the whole list
    // as its arguments. Null with a sentence in `error` when it can't start.
    static std::optional<Process> start(std::span<const std::string> args, bool captureOutput,
                                        std::string* error = nullptr);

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

private:
    Process(pid_t pid, int output) : pid_(pid), output_(output) {}
    void closeOutput();

    pid_t pid_ = -1;
    int output_ = -1;
};

// Starts a program whose answer nobody waits for (the opener of a file or an
// address); a background thread reaps it. False when it could not start.
bool launchDetached(std::vector<std::string> args, std::string* error = nullptr);

}  // namespace oxle::platform
