// The ffmpeg program as a peer of the movie writers: raw frames written to
// its standard input, timed from its start to its exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "media/video_writer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oxle::bench {

// ffmpeg reading RGBA frames of the size and rate from its standard input
// (or from the file `input` names) and converting them to limited-range
// BT.709 as the movie writer does; the codec's arguments and the output
// follow.
inline std::vector<std::string> ffmpegRawInput(int width, int height, int rate, const std::string& input = "pipe:0") {
    return {"ffmpeg",
            "-v",
            "error",
            "-y",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "rgba",
            "-s",
            std::to_string(width) + "x" + std::to_string(height),
            "-r",
            std::to_string(rate),
            "-i",
            input,
            "-vf",
            "scale=in_range=full:out_range=tv:out_color_matrix=bt709:flags=bicubic+full_chroma_int+accurate_rnd",
            "-color_primaries",
            "bt709",
            "-color_trc",
            "bt709",
            "-colorspace",
            "bt709",
            "-color_range",
            "tv",
            "-threads",
            "0"};
}

// libx264 as the movie writer sets it up: High profile, NV12, its rate control.
inline std::vector<std::string> ffmpegX264Args(const media::RateControl& rc) {
    return {"-c:v",       "libx264",
            "-pix_fmt",   "nv12",
            "-profile:v", "high",
            "-b:v",       std::to_string(rc.bitRate),
            "-maxrate",   std::to_string(rc.maxRate),
            "-bufsize",   std::to_string(rc.bufferSize),
            "-g",         std::to_string(rc.gop),
            "-flags",     "+cgop"};
}

// Runs ffmpeg with the arguments (args[0] is "ffmpeg", reading "pipe:0"
// unless it reads a file and no frames are given), writes the frames to it
// in order and waits for it; the seconds that took, or a negative number
// when ffmpeg could not be started, the pipe broke or it failed.
inline double pipeToFfmpeg(std::vector<std::string> args, const std::vector<const std::vector<std::uint8_t>*>& frames) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int ends[2];
    if (pipe(ends) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    if (spawned != 0) {
        close(ends[1]);
        return -1;
    }
    bool written = true;
    for (const std::vector<std::uint8_t>* f : frames)
        for (std::size_t done = 0; written && done < f->size();) {
            const ssize_t n = write(ends[1], f->data() + done, f->size() - done);
            if (n <= 0) written = false;
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    close(ends[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

}  // namespace oxle::bench
