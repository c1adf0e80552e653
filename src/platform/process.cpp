/*
 * Starts child processes with posix_spawn and looks after them until they are reaped. A Process
 * owns two things, the child's id and the read end of its output pipe, and -1 in either means it
 * holds none; moves, waiting and closing all keep to that mark. The usual order is start, read the
 * output to its end, then wait, because a child with a full pipe stalls until someone reads.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oxle::platform {

namespace {

// Folders usually pass the X_OK test too, so the path must also be a regular file.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// posix_spawn's C interfaces, each released on every path out.
struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

void fail(std::string* error, std::string sentence) {
    if (error) *error = std::move(sentence);
}

}  // namespace

std::string findProgram(std::string_view name) {
    if (name.empty()) return {};
    std::string wanted(name);
    if (wanted.find('/') != std::string::npos) return isExecutableFile(wanted) ? wanted : std::string();
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // One PATH entry per turn, the first match winning: "/usr/bin::/bin" tries /usr/bin, the
    // working folder, then /bin.
    while (true) {
        const std::size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        if (folder.empty()) folder.push_back('.');  // an empty entry is the working folder
        const std::string candidate = folder + "/" + wanted;
        if (isExecutableFile(candidate)) return candidate;
        if (colon == std::string_view::npos) return {};
        folders.remove_prefix(colon + 1);
    }
}

std::optional<Process> Process::start(std::span<const std::string> args, Streams streams, std::string* error) {
    if (args.empty()) {
        fail(error, "No program was named.");
        return std::nullopt;
    }
    // Looked up here because posix_spawn, unlike posix_spawnp, does not search PATH. The child
    // still sees args[0] as the caller wrote it.
    const std::string program = findProgram(args[0]);
    if (program.empty()) {
        fail(error, "The program \"" + args[0] + "\" was not found.");
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // These pointers lead into `args`, which must stay unchanged until the spawn returns; the C
    // interface wants them non-const but does not write through them.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const bool captureOutput = streams == Streams::CaptureOutput;
    int pipeEnds[2] = {-1, -1};
    // With close-on-exec set from the start, a child started by another thread at the same moment
    // can't keep the write end open and delay the reader's end of file.
    if (captureOutput && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        fail(error, std::string("Could not make a pipe: ") + std::strerror(errno) + ".");
        return std::nullopt;
    }
    FileActions files;
    if (streams != Streams::Inherit) {
        posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
        if (captureOutput) {
            // The duplicate on descriptor 1 does not carry close-on-exec, so it outlives the exec
            // while both original ends close.
            posix_spawn_file_actions_adddup2(&files.actions, pipeEnds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen(&files.actions, 2, "/dev/null", O_WRONLY, 0);
    }

    pid_t pid = -1;
    // The error number is the return value, not errno, which is why the message below uses
    // `status`.
    const int status = ::posix_spawn(&pid, program.c_str(), &files.actions, nullptr, argv.data(), environ);
    // Our copy of the write end has to go, or reading would never meet the end of the output after
    // the child exits.
    if (captureOutput) ::close(pipeEnds[1]);
    if (status != 0) {
        if (captureOutput) ::close(pipeEnds[0]);
        fail(error, "Could not start \"" + args[0] + "\": " + std::strerror(status) + ".");
        return std::nullopt;
    }
    return Process(pid, captureOutput ? pipeEnds[0] : -1);
}

// The source is left with -1 in both fields, so its destructor neither signals the child nor
// closes the pipe.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::exchange(other.output_, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far is stopped and reaped before its id is overwritten; otherwise it
        // would stay a zombie. This blocks until that child has ended.
        if (pid_ > 0) {
            terminate();
            wait();
        }
        closeOutput();
        pid_ = std::exchange(other.pid_, -1);
        output_ = std::exchange(other.output_, -1);
    }
    return *this;
}

Process::~Process() {
    if (pid_ > 0) {
        terminate();
        wait();
    }
    closeOutput();
}

void Process::closeOutput() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}

std::string Process::readOutputUntil(char delimiter) {
    std::string text;
    char c = 0;
    while (output_ >= 0) {
        // One byte at a time, so nothing past the delimiter is consumed: from "42\nrest" a first
        // call with '\n' returns "42" and the next read starts at "rest".
        const ssize_t got = ::read(output_, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == delimiter) break;
        text.push_back(c);
    }
    return text;
}

std::string Process::readAllOutput() {
    std::string text;
    char buffer[4096];
    while (output_ >= 0) {
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of file and a read error both stop here, and what was read so far is returned.
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

int Process::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t done = -1;
    do { done = ::waitpid(pid_, &status, 0); } while (done < 0 && errno == EINTR);
    // The system may reuse a reaped id, so it is forgotten at once; later calls to terminate or
    // kill then do nothing, and a second wait returns -1.
    pid_ = -1;
    if (done < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void Process::terminate() {
    // The guard matters beyond tidiness: kill with -1 would signal every process this user may
    // signal.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void Process::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

std::optional<ExitStatus> Process::poll() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t done = -1;
    do { done = ::waitpid(pid_, &status, WNOHANG); } while (done < 0 && errno == EINTR);
    // waitpid gives 0 while the child runs and -1 on an error; in both cases the id is kept.
    if (done != pid_) return std::nullopt;
    pid_ = -1;
    // A child ended by SIGKILL gives code 0 and signal 9; one that exits with 3 gives code 3 and
    // signal 0.
    if (WIFSIGNALED(status)) return ExitStatus{0, WTERMSIG(status)};
    return ExitStatus{WIFEXITED(status) ? WEXITSTATUS(status) : 0, 0};
}

std::string runningProgram() {
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : link.string();
}

bool launchDetached(std::vector<std::string> args, std::string* error) {
    std::optional<Process> child = Process::start(args, false, error);
    if (!child) return false;
    // The thread takes over the Process, leaving `child` empty, so its destructor on return does
    // not stop the program just started.
    std::thread([owned = std::move(*child)]() mutable { owned.wait(); }).detach();
    return true;
}

}  // namespace oxle::platform
