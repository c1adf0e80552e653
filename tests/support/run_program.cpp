#include "run_program.h"

#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oxle::testing {

std::optional<std::string> runProgram(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string out;
    if (started == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    if (started != 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

std::vector<std::map<std::string, std::string>> probeStreams(const std::string& path) {
    const auto out = runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                 "stream=index,codec_name,codec_type,width,height,pix_fmt,sample_rate,channels,"
                                 "nb_read_frames,profile,codec_tag_string,duration,r_frame_rate",
                                 "-of", "compact=p=0:nk=0", path});
    std::vector<std::map<std::string, std::string>> streams;
    if (!out) return streams;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::map<std::string, std::string>& s = streams.emplace_back();
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            const std::size_t eq = field.find('=');
            if (eq != std::string::npos) s[field.substr(0, eq)] = field.substr(eq + 1);
        }
    }
    return streams;
}

}  // namespace oxle::testing
