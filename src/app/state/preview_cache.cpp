// The preview's disk cache and its salt, and the intake of render results.
#include "app/state/app_state.h"
#include "app/state/preview.h"

#include "core/eval/scene_hash.h"
#include "gpu/textures.h"
#include "media/proxy_files.h"
#include "ofx/discovery.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/session_log.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace oxle::app {

namespace {

namespace fs = std::filesystem;

// The 64-bit FNV prime; mix multiplies by it after each byte.
constexpr std::uint64_t kCacheFnvPrime = 0x100000001b3ULL;
constexpr std::uint64_t kSaltSeed = 0x44bd2ad473ccf5e6ULL;
// Seconds for which diskSalt trusts its last reading of the referenced files while the project's
// change serial stands still.
constexpr double kSaltRefresh = 5.0;
constexpr std::uint64_t kCacheGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kDiskFreeFloor = 21'474'836'480;  // 20 GiB
// A render faster than this is kept in RAM only, not written to disk.
constexpr double kDiskStoreMs = 5.0;
constexpr std::size_t kFailedKeysCap = 4096;

// FNV-1a over the bytes, continuing from `value`, so calls can be chained. The cast to unsigned
// char matters: a signed char of 0xff would be widened to 64 one bits and flip the whole word.
std::uint64_t mix(std::uint64_t value, std::string_view bytes) {
    for (const char c : bytes) {
        value ^= static_cast<unsigned char>(c);
        value *= kCacheFnvPrime;
    }
    return value;
}

// The path, a 0xff byte, the file's size and time, and a 0xff byte again.
std::uint64_t mixFile(std::uint64_t value, const std::string& path) {
    // Keeps neighbouring fields apart: without it "ab" then "c" would hash like "a" then "bc". The
    // byte 0xff does not occur in UTF-8 text.
    static constexpr std::string_view kSeparator{"\xff", 1};
    value = mix(value, path);
    value = mix(value, kSeparator);
    value = mix(value, media::sourceStamp(path));
    return mix(value, kSeparator);
}

// Every regular file under the folder; a failing walk ends with what it found.
void walkFiles(const fs::path& folder, std::vector<std::string>& paths) {
    // The error_code overloads keep the walk from throwing; a folder that can't be opened sets
    // `ec` and the loop doesn't start.
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Kept apart from `ec`, so an entry whose type can't be read is skipped without ending the
        // walk.
        std::error_code typeError;
        if (it->is_regular_file(typeError)) paths.push_back(it->path().string());
    }
}

}  // namespace

// Hashes path and stamp of the files a rendered picture may depend on besides the project:
// program, assets, plug-in binaries and plug-in settings. A change to one of them gives a
// different salt.
std::uint64_t Preview::installationSalt() const {
    // The program itself and its assets beside it: the program's folder may
    // be a shared system folder, so it is not walked whole.
    std::vector<std::string> paths;
    if (!app.executableFolder.empty()) {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) paths.push_back(self.string());
        walkFiles(fs::path(app.executableFolder) / "assets", paths);
    }
    for (std::string& binary : ofx::installedBinaries()) paths.push_back(std::move(binary));
    paths.push_back(platform::prefDir() + "ofx_settings.json");
    // Directory order is unspecified and the hash depends on order, so unsorted paths could change
    // the salt between runs.
    std::sort(paths.begin(), paths.end());

    std::uint64_t value = kSaltSeed;
    for (const std::string& path : paths) value = mixFile(value, path);
    value *= kCacheFnvPrime;
    value *= kCacheFnvPrime;
    // Never 0, because diskSalt reads a `saltBase` of 0 as not computed yet.
    return value | 1;
}

// Mixes the stamps of the project's referenced files into the installation's salt. With the serial
// unchanged, a call 3 s after the last refresh returns the stored value; one after 5.1 s stamps
// the files again and so notices a file replaced on disk.
std::uint64_t Preview::diskSalt() {
    if (saltBase == 0) saltBase = installationSalt();
    const double now = hooks_.clock ? hooks_.clock() : platform::nowSeconds();
    const auto serial = static_cast<std::int64_t>(app.changeSerial());
    if (serial == saltSerial && now - saltTime <= kSaltRefresh) return salt;
    saltSerial = serial;
    saltTime = now;
    std::uint64_t value = saltBase;
    for (const std::string& path : core::referencedFiles(app.project)) value = mixFile(value, path);
    salt = value;
    return salt;
}

std::string Preview::diskFolder() const {
    const char* named = std::getenv("OXLE_DISK_CACHE_DIR");
    if (named && *named) return named;
    return platform::prefDir() + "DiskCache";
}

// Brings `disk` in line with the two switches and can be called every turn: an open cache is left
// as it is, so a new budget has to go through setDiskCache.
void Preview::ensureDisk() {
    if (!diskCache || !enabled) {
        disk.reset();
        return;
    }
    if (disk) return;
    const std::string folder = diskFolder();
    // The closure holds its own copies of hook and folder and doesn't reach back into the Preview.
    auto probe = hooks_.freeSpace;
    render::DiskCache::FreeSpace freeSpace = [probe, folder] {
        return probe ? probe(folder) : render::volumeFreeBytes(folder);
    };
    // Widened before multiplying: 50 GiB is 53,687,091,200 bytes, too many for 32 bits.
    const auto budget = static_cast<std::uint64_t>(std::max(diskCacheGB, 1)) * kCacheGiB;
    disk = std::make_unique<render::DiskCache>(folder, budget, kDiskFreeFloor, std::move(freeSpace));
    platform::diag::log("disk cache: " + std::to_string(disk->count()) + " frames, " +
                        std::to_string(disk->bytes() >> 20) + " MB in " + folder);
}

void Preview::setDiskCache(bool on, std::int32_t gigabytes) {
    diskCache = on;
    diskCacheGB = std::max(1, gigabytes);
    if (disk && on) disk->setBudget(static_cast<std::uint64_t>(diskCacheGB) * kCacheGiB);
    ensureDisk();
}

void Preview::purgeDisk() {
    ensureDisk();
    if (disk) disk->purge();
    diskRuns.clear();
}

// True when a load is pending or was accepted now; the frame itself reaches RAM later through
// collectDisk.
bool Preview::fromDisk(const render::FrameKey& wanted) {
    if (!disk || frames.contains(wanted)) return false;
    const std::uint64_t s = diskSalt();
    if (disk->requested(wanted, s)) return true;
    return disk->request(wanted, s);
}

void Preview::collectDisk() {
    if (!disk) return;
    for (render::DiskCache::Loaded& loaded : disk->takeLoaded()) {
        // A load without a frame counts as a miss, and the key is left to be rendered.
        if (!loaded.frame) {
            ++diskMisses;
            continue;
        }
        ++diskLoads;
        frames.put(loaded.id.key, std::move(loaded.frame));
    }
}

void Preview::keepRenderThreadGoing() {
    if (renderThread && renderThread->replaceStuckWorker())
        platform::diag::log("render thread: a worker is stuck in plug-in code; a new one draws in its place");
}

// Sorts finished jobs by purpose: copies go to the caches, shown pictures to the viewer, live ones
// to the live slot. The times measured here steer the waits and the adaptive level.
void Preview::collect(double now) {
    collectDisk();
    if (!renderThread) return;
    for (render::RenderThread::Result& result : renderThread->results()) {
        if (result.dropped) continue;
        if (result.copy) {
            // Must come before the put below, which moves the copy out of the result.
            if (disk && result.ms >= kDiskStoreMs) {
                disk->store(result.key, diskSalt(), result.copy);
                ++diskStores;
            }
            frames.put(result.key, std::move(result.copy));
        } else if (result.keepCopy && !result.complete) {
            // Remembers when the render came back incomplete, so cacheAhead leaves the key alone
            // for a second.
            if (failedKeys.size() > kFailedKeysCap) failedKeys.clear();
            failedKeys[result.key] = Failure{now, 0};
        }

        const double ms = result.ms;
        if (!result.show) {
            // Moving average: from 50 ms, a render of 100 ms gives 65.
            cacheMs = 0.7 * cacheMs + 0.3 * ms;
            if (!app.playing) lastIdleResult = now;
            if (result.texture) renderThread->recycle(std::move(result.texture));
            continue;
        }
        showMs = 0.7 * showMs + 0.3 * ms;
        const double megapixels = double(result.view.width) * double(result.view.height) / 1'000'000.0;
        // Tiny views would distort the figure. 20.7 ms for 1920x1080, about 2.07 megapixels, gives
        // 10 ms per megapixel.
        if (megapixels > 0.01) {
            msPerMegapixel = msPerMegapixel <= 0 ? ms / megapixels : 0.3 * ms / megapixels + 0.7 * msPerMegapixel;
        }
        if (!result.live) {
            showTexture(std::move(result.texture), result.view.resolution);
            shownKey = result.key;
            shownComplete = result.complete;
            continue;
        }
        // Retired rather than recycled, since the picture being drawn may still read it until
        // afterPresent.
        if (liveTexture) retiredTextures.push_back(std::move(liveTexture));
        liveTexture = std::move(result.texture);
        liveShown = app.gpu ? gpu::wrapAsImage(*app.gpu, liveTexture) : gpu::Image{};
        liveInfo.zoom = result.placement[0];
        liveInfo.panX = result.placement[1];
        liveInfo.panY = result.placement[2];
        liveInfo.renderScale = result.placement[3];
        liveInfo.frame = result.frameNumber;
        liveInfo.complete = result.complete;
        liveInfo.camera = result.camera;
        // liveImage puts its request hash in the key's frame field; the real frame number travels
        // separately.
        liveHash = static_cast<std::uint64_t>(result.key.frame);
        ++liveResults;
    }
}

}  // namespace oxle::app
