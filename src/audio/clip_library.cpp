/*
 * Decodes sound files and isolates voices in stretches of them on detached threads, handing out
 * shared clips that fill in later. A request enters an empty clip in a map under the mutex, starts
 * a thread once the lock is released, and returns the clip at once. A voice job first waits for
 * the decoded source clip, then takes its stretch from the disk cache or from the installed hook.
 * Both kinds of job end by setting the clip's ready flag, on failure too, because waiting jobs and
 * the cleanup of unused clips depend on it.
 */
#include "audio/clip_library.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "media/sound_reader.h"

namespace oxle::audio {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kRate = 48000;
constexpr std::size_t kPeakFrames = 256;
// Seconds beyond a few thousand years are no sound file's; holding times
// inside keeps the conversions to whole seconds defined.
constexpr double kTimeLimit = 1e11;

void markFailed(Clip& clip) {
    clip.failed = true;
    clip.progress.store(1.0f);
    // Stored last: a thread that sees ready may read failed without a lock.
    clip.ready.store(true);
}

void publish(Clip& clip, std::vector<float> samples) {
    // Peaks are taken before the samples are moved away, and ready follows once both are in place.
    clip.peaks = clipPeaks(samples);
    clip.samples = std::move(samples);
    clip.progress.store(1.0f);
    clip.ready.store(true);
}

void decodeInto(Clip& clip, const std::string& path) {
    std::vector<float> samples;
    if (!media::decodeAudio(path, samples)) {
        // A failed decode leaves an empty clip that still becomes ready, so a voice job waiting
        // for it goes on and fails in turn.
        samples.clear();
        clip.failed = true;
    }
    clip.peaks = clipPeaks(samples);
    clip.samples = std::move(samples);
    clip.ready.store(true);
}

// The system's 64-bit FNV-1a, fed field by field.
class Fnv {
public:
    void bytes(const void* data, std::size_t size) {
        constexpr std::uint64_t kPrime = 0x100000001b3ull;
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h_ = (h_ ^ p[i]) * kPrime;
    }
    // Little-endian, whatever the machine.
    void little(std::uint64_t v, int byteCount) {
        for (int i = 0; i < byteCount; ++i) {
            const auto b = static_cast<unsigned char>(v >> (8 * i));
            bytes(&b, 1);
        }
    }
    std::uint64_t value() const { return h_; }

private:
    // Every cache file name depends on this starting value and on the prime; with either changed,
    // files already in the cache are no longer found.
    std::uint64_t h_ = 0x14650fb0739d0383ull;
};

// Everything a voice thread needs, held by value or shared reference, so the thread never touches
// the Library or its mutex.
struct VoiceJob {
    std::shared_ptr<Clip> voice;
    std::shared_ptr<Clip> source;
    std::string path;
    std::int32_t model = 0;
    VoiceStretch stretch;
    VoiceIsolator isolator;
    std::string cacheDir;
};

// The caller sizes out beforehand; a file holding fewer bytes than that counts as a miss.
bool readCache(const std::string& file, std::vector<float>& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const auto bytes = static_cast<std::streamsize>(out.size() * sizeof(float));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), bytes)) && in.gcount() == bytes;
}

// Written beside the cache file and renamed onto it, so a reader never sees
// half a file.
void writeCache(const std::string& dir, const std::string& file, const std::vector<float>& samples) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string tmp = file + ".tmp";
    bool written = false;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(reinterpret_cast<const char*>(samples.data()),
                      static_cast<std::streamsize>(samples.size() * sizeof(float)));
            // Closing flushes the buffered bytes, so an error in that last write is seen by fail()
            // before the rename.
            out.close();
            written = !out.fail();
        }
    }
    if (written) fs::rename(tmp, file, ec);
    // A temporary file left by a failed write or rename is removed. The job itself goes on, since
    // the cache is optional.
    if (!written || ec) fs::remove(tmp, ec);
}

void runVoiceJob(const VoiceJob& job) {
    Clip& voice = *job.voice;
    std::string cacheFile;
    if (!job.cacheDir.empty()) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(job.path, ec);
        // On error file_size returns the largest value, so 0 goes into the name instead.
        const std::uint64_t fileSize = ec ? 0 : size;
        const auto modified = fs::last_write_time(job.path, ec);
        std::int64_t modifiedNs = 0;
        if (!ec) {
            const auto sys = std::chrono::file_clock::to_sys(modified);
            modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
        }
        const std::string name =
            voiceCacheName(job.path, fileSize, modifiedNs, job.model, job.stretch.first, job.stretch.end);
        cacheFile = (fs::path(job.cacheDir) / name).string();
    }

    constexpr auto kPoll = std::chrono::milliseconds(20);
    while (!job.source->ready.load()) std::this_thread::sleep_for(kPoll);

    const auto& source = job.source->samples;
    const auto frames = static_cast<std::int64_t>(source.size() / 2);
    const std::int64_t from = std::min(job.stretch.first * kRate, frames);
    // Both ends are held to the source's length: for a 3-second file and the stretch 2 to 6, from
    // is 96000 and to is 144000, which leaves one second. A stretch wholly past the end comes out
    // empty and fails below.
    const std::int64_t to = std::min(job.stretch.end * kRate, frames);
    const std::vector<float> stretch(source.begin() + 2 * from, source.begin() + 2 * to);

    std::vector<float> output;
    if (!cacheFile.empty() && !stretch.empty()) {
        std::error_code ec;
        // The size must match the stretch exactly, so a truncated file is not used. A missing file
        // sets ec and is a miss as well.
        if (fs::file_size(cacheFile, ec) == stretch.size() * sizeof(float) && !ec) {
            output.resize(stretch.size());
            if (readCache(cacheFile, output)) {
                // A hit renews the file's modification time; an error here is ignored.
                fs::last_write_time(cacheFile, fs::file_time_type::clock::now(), ec);
                publish(voice, std::move(output));
                return;
            }
            output.clear();
        }
    }
    if (job.source->failed || stretch.empty()) return markFailed(voice);

    const std::function<bool(double)> progress = [&voice](double fraction) {
        // Clamping would let NaN through, hence the test for finite values. The callback returns
        // true in every case, so a job is never asked to stop.
        if (std::isfinite(fraction)) voice.progress.store(static_cast<float>(std::clamp(fraction, 0.0, 1.0)));
        return true;
    };
    bool made = false;
    try {
        made = job.isolator(stretch, job.model, output, progress);
    } catch (...) {
        // An engine that throws has failed; the detached thread must not end the program.
        made = false;
    }
    if (!made) return markFailed(voice);
    // The cache is written first because publish moves the output away.
    if (!cacheFile.empty()) writeCache(job.cacheDir, cacheFile, output);
    publish(voice, std::move(output));
}

// Starts fn on a detached thread; when no thread can be started the clip
// ends failed at once.
template <class Fn>
void startDetached(Clip& clip, Fn&& fn) {
    try {
        std::thread(std::forward<Fn>(fn)).detach();
    } catch (const std::system_error&) { markFailed(clip); }
}

bool parseSeconds(std::string_view text, std::int64_t& first, std::int64_t& end) {
    // Numbers must fill both sides of the bar completely. This rejects keys of other files whose
    // path merely begins with the wanted path and a bar: for path "a", the key "1|a|5|0|4" leaves
    // "5|0|4", where the second number stops at a bar.
    const auto bar = text.find('|');
    if (bar == std::string_view::npos) return false;
    const char* a = text.data();
    const auto r1 = std::from_chars(a, a + bar, first);
    const auto r2 = std::from_chars(a + bar + 1, a + text.size(), end);
    return r1.ec == std::errc() && r1.ptr == a + bar && r2.ec == std::errc() && r2.ptr == a + text.size();
}

// The file path inside a voice key: between the first "|" and the last two.
std::string pathOfKey(const std::string& key) {
    // Searching from both ends allows bars within the path: "3|a|b.wav|2|6" gives "a|b.wav". Keys
    // with fewer than three bars give an empty path.
    const auto start = key.find('|');
    const auto last = key.rfind('|');
    if (start == std::string::npos || last == std::string::npos || last == 0) return {};
    const auto second = key.rfind('|', last - 1);
    if (second == std::string::npos || second <= start) return {};
    return key.substr(start + 1, second - start - 1);
}

}  // namespace

std::vector<float> clipPeaks(std::span<const float> samples) {
    std::vector<float> peaks;
    if (samples.size() < 2) return peaks;
    const std::size_t step = 2 * kPeakFrames;
    // Rounded up for the remainder: 1000 floats make two peaks, the second over 488 floats.
    peaks.reserve((samples.size() + step - 1) / step);
    for (std::size_t at = 0; at < samples.size(); at += step) {
        const std::size_t stop = std::min(samples.size(), at + step);
        float peak = 0;
        for (std::size_t i = at; i < stop; ++i) peak = std::max(peak, std::abs(samples[i]));
        peaks.push_back(peak);
    }
    return peaks;
}

VoiceStretch voiceStretch(double from, double to) {
    // NaN and infinities count as second 0.
    const auto clean = [](double t) { return std::isfinite(t) ? std::clamp(t, -kTimeLimit, kTimeLimit) : 0.0; };
    const double lo = std::min(clean(from), clean(to));
    const double hi = std::max(clean(from), clean(to));
    VoiceStretch s;
    // Seconds 3 to 5 give 2 to 6. A start before the file is raised to 0, and the end then stays
    // at least two seconds after it.
    s.first = std::max<std::int64_t>(0, 2 * static_cast<std::int64_t>(std::floor((lo - 1) / 2)));
    s.end = std::max<std::int64_t>(s.first + 2, 2 * static_cast<std::int64_t>(std::ceil((hi + 1) / 2)));
    return s;
}

std::string voiceKey(std::int32_t model, const std::string& path, std::int64_t first, std::int64_t end) {
    return std::to_string(model) + "|" + path + "|" + std::to_string(first) + "|" + std::to_string(end);
}

std::string voiceCacheName(const std::string& path, std::uint64_t fileSize, std::int64_t modifiedNs, std::int32_t model,
                           std::int64_t first, std::int64_t end) {
    Fnv h;
    h.bytes(path.data(), path.size());
    h.little(fileSize, 8);
    // The time as a signed 128-bit count: the low half, then its sign.
    h.little(static_cast<std::uint64_t>(modifiedNs), 8);
    // The high half repeats the sign: all ones for times before 1970, zero otherwise.
    h.little(modifiedNs < 0 ? ~std::uint64_t{0} : 0, 8);
    h.little(static_cast<std::uint32_t>(model), 4);
    // Part of the hash, so a new number makes the job pass over all files cached under the old
    // one.
    constexpr std::uint32_t kCacheVersion = 2;
    h.little(kCacheVersion, 4);
    h.little(static_cast<std::uint64_t>(first), 8);
    h.little(static_cast<std::uint64_t>(end), 8);
    char name[40];
    std::snprintf(name, sizeof name, "voice-%016llx.f32", static_cast<unsigned long long>(h.value()));
    return name;
}

std::shared_ptr<Clip> Library::clip(const std::string& path) {
    std::shared_ptr<Clip> made;
    {
        std::lock_guard lock(mutex_);
        // A new key yields a null slot, filled before the lock is released, so simultaneous
        // requests for one path share a single decode.
        auto& slot = clips_[path];
        if (slot) return slot;
        slot = made = std::make_shared<Clip>();
    }
    startDetached(*made, [made, path] { decodeInto(*made, path); });
    return made;
}

void Library::setVoiceIsolator(VoiceIsolator isolator) {
    std::lock_guard lock(mutex_);
    isolator_ = std::move(isolator);
}

void Library::setCacheDir(std::string folder) {
    std::lock_guard lock(mutex_);
    cacheDir_ = std::move(folder);
}

std::shared_ptr<Clip> Library::isolated(const std::string& path, std::int32_t model, double from, double to,
                                        bool start) {
    const VoiceStretch stretch = voiceStretch(from, to);
    std::shared_ptr<Clip> source;
    // Fetched before locking, because clip() takes the same mutex, which is not recursive.
    if (start) source = clip(path);

    VoiceJob job;
    {
        std::lock_guard lock(mutex_);
        // The closing bar keeps model 1 from matching keys of model 12. Keys sharing the prefix
        // lie together in the sorted map, so the scan ends at the first that differs.
        const std::string prefix = std::to_string(model) + "|" + path + "|";
        for (auto it = voices_.lower_bound(prefix); it != voices_.end() && it->first.starts_with(prefix); ++it) {
            std::int64_t first = 0, end = 0;
            if (!parseSeconds(std::string_view(it->first).substr(prefix.size()), first, end)) continue;
            // A wider stretch serves too: 0 to 10 covers 2 to 6. The clip's firstFrame tells the
            // caller where its samples begin.
            if (first > stretch.first || end < stretch.end) continue;
            const Clip& found = *it->second;
            // The failed flag is read only after ready. Passing over a failed clip leads to a new
            // attempt, but without a hook the failed clip is returned again.
            if (start && isolator_ && found.ready.load() && found.failed) continue;
            return it->second;
        }
        if (!start) return nullptr;
        auto voice = std::make_shared<Clip>();
        voice->firstFrame = stretch.first * kRate;
        // Replaces a failed clip under the same key; whoever holds the old one keeps it.
        voices_[voiceKey(model, path, stretch.first, stretch.end)] = voice;
        if (!isolator_) {
            markFailed(*voice);
            return voice;
        }
        job = VoiceJob{voice, source, path, model, stretch, isolator_, cacheDir_};
    }
    // Copied before job is moved into the thread's closure, so the clip outlives a failed thread
    // start and can be marked failed and returned.
    auto voice = job.voice;
    startDetached(*voice, [job = std::move(job)] { runVoiceJob(job); });
    return voice;
}

void Library::forgetUnused() {
    std::lock_guard lock(mutex_);
    // A count of one means only the map holds the clip. With the mutex held, no new reference can
    // be handed out between the test and the erasure. A source that a voice job is still using has
    // a second holder and stays.
    for (auto* map : {&clips_, &voices_})
        std::erase_if(*map,
                      [](const auto& entry) { return entry.second->ready.load() && entry.second.use_count() == 1; });
}

std::vector<std::pair<std::string, double>> Library::isolating() const {
    std::vector<std::pair<std::string, double>> out;
    std::lock_guard lock(mutex_);
    for (const auto& [key, voice] : voices_) {
        if (voice->ready.load()) continue;
        const std::string path = pathOfKey(key);
        const auto slash = path.find_last_of("/\\");
        out.emplace_back(slash == std::string::npos ? path : path.substr(slash + 1), voice->progress.load());
    }
    return out;
}

}  // namespace oxle::audio
