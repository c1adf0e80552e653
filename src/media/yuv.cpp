/*
 * Moves video frames between a decoder's memory layout and the program's own YUV planes, and
 * between those planes and RGBA pictures through swscale. Everything turns on the kPlanar table:
 * planarFormat finds a row from a pixel format, planarLayout finds one from subsampling, depth and
 * alpha, and a frame in neither the table nor NV12 or P010 is refused. Decoded frames come in as
 * FrameData and are copied, borrowed or point-sampled into YuvPlanes, where samples above 8 bits
 * live in planes16 and the others in planes8. In the other direction planeView turns planes back
 * into pointers and line sizes, which yuvToRgba passes to convertPlanes. The one state kept
 * between calls is the scaler that a caller of convertPlanes holds.
 */
#include "media/yuv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/parallel.h"
#include "media/av_handles.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace oxle::media {

namespace {

// Rows per parallelFor chunk for plane copies and fills.
constexpr std::int64_t kRowGrain = 32;

// Builds one table row. sw and sh are the chroma shifts (1 halves that direction, 0 keeps it), and
// alias marks a format that repeats another row's layout but means full range.
constexpr PlanarFormat row(AVPixelFormat f, int sw, int sh, int bits, bool alpha, bool alias) {
    return PlanarFormat{static_cast<int>(f), sw, sh, bits, alpha, alias};
}

// Rounds up, so an odd size keeps a chroma sample for its last column or row: size 5 with shift 1
// gives (5 + 1) >> 1 = 3, while size 4 gives 2. Shift 0 returns the size itself.
int chromaSize(int size, int shift) { return (size + (1 << shift) - 1) >> shift; }

// The index counts 16-bit samples, not bytes. Going through memcpy keeps the read valid for a row
// pointer that is not aligned to two bytes.
std::uint16_t load16(const std::uint8_t* row, std::int64_t index) {
    std::uint16_t v;
    std::memcpy(&v, row + index * 2, 2);
    return v;
}

// Plane p's size in samples for a layout.
void planeSize(int p, int width, int height, int shiftW, int shiftH, int& w, int& h) {
    // Planes 1 and 2 are U and V; luma (0) and alpha (3) have the full frame size.
    const bool chroma = p == 1 || p == 2;
    w = chroma ? chromaSize(width, shiftW) : width;
    h = chroma ? chromaSize(height, shiftH) : height;
}

// A frame counts as full range when its table row is an alias, whatever its range tag says, or
// when the tag itself says so. Semi-planar frames pass a null row and depend on the tag alone.
bool isFullRange(const FrameData& f, const PlanarFormat* row) {
    return (row && row->alias) || f.colorRange == AVCOL_RANGE_JPEG;
}

// The facts of the planes' layout, their stores untouched.
void setLayout(YuvPlanes& planes, const FrameData& f, int width, int height, int shiftW, int shiftH, int bits,
               bool alpha, const PlanarFormat* row) {
    planes.width = width;
    planes.height = height;
    planes.shiftW = shiftW;
    planes.shiftH = shiftH;
    planes.bitDepth = bits;
    planes.alpha = alpha;
    // The matrix is judged by the source frame's height, not by the height of the planes: an
    // untagged 1080-line frame sampled down to 270 lines stays 709 rather than turning into 601.
    planes.matrix = planeMatrix(f.colorSpace, f.height);
    planes.fullRange = isFullRange(f, row);
}

// Gives the planes their layout and plane sizes. A plane that already has its
// size keeps its bytes (no zero-fill of samples about to be overwritten);
// stores the layout does not use are released.
void shapePlanes(YuvPlanes& planes, const FrameData& f, int width, int height, int shiftW, int shiftH, int bits,
                 bool alpha, const PlanarFormat* row) {
    setLayout(planes, f, width, height, shiftW, shiftH, bits, alpha, row);
    // The alpha plane is the fourth and last, so the planes in use are always the first three or
    // all four.
    const int count = alpha ? 4 : 3;
    for (int p = 0; p < 4; ++p) {
        auto& wide = planes.planes16[static_cast<std::size_t>(p)];
        auto& narrow = planes.planes8[static_cast<std::size_t>(p)];
        if (wide.borrowed()) wide = {};  // a borrowed frame is let go, never copied
        if (narrow.borrowed()) narrow = {};
        if (p >= count) {
            wide = {};
            narrow = {};
            continue;
        }
        int w = 0, h = 0;
        planeSize(p, width, height, shiftW, shiftH, w, h);
        const auto samples = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        // Just one of the two stores holds a plane's samples, picked by depth. The other is
        // emptied so that a reused object does not keep samples of its former depth.
        if (bits > 8) {
            narrow = {};
            wide.resize(samples);
        } else {
            wide = {};
            narrow.resize(samples);
        }
    }
}

// Fresh planes with sizes set for the caller to fill.
std::shared_ptr<YuvPlanes> emptyPlanesFor(const FrameData& f, int width, int height, int shiftW, int shiftH, int bits,
                                          bool alpha, const PlanarFormat* row) {
    auto planes = std::make_shared<YuvPlanes>();
    shapePlanes(*planes, f, width, height, shiftW, shiftH, bits, alpha, row);
    return planes;
}

// Copies `rows` rows of `rowBytes` bytes from a strided source into a packed
// one. On the calling thread: a frame's planes are a few megabytes, which one
// core copies faster than waking others takes; a source without padding is a
// single copy.
void copyRows(const std::uint8_t* src, int lineSize, std::uint8_t* dst, std::size_t rowBytes, int rows) {
    if (rows < 1 || rowBytes == 0) return;
    // A negative line size (rows stored bottom up) turns into a huge unsigned number here, never
    // equals rowBytes, and so takes the row by row path, where the signed product y * lineSize
    // steps backwards.
    if (static_cast<std::size_t>(lineSize) == rowBytes) {
        std::memcpy(dst, src, rowBytes * static_cast<std::size_t>(rows));
        return;
    }
    for (std::int64_t y = 0; y < rows; ++y)
        std::memcpy(dst + static_cast<std::size_t>(y) * rowBytes, src + y * lineSize, rowBytes);
}

// NV12 and P010: interleaved chroma split into U and V; P010 samples keep
// their 10 significant bits, which sit at the top of each word.
void splitSemiPlanar(const FrameData& f, YuvPlanes& out, bool wide) {
    // Both formats halve chroma in both directions, hence the fixed shift of 1. For a width of 5,
    // cw is 3 and a chroma row is read as 6 interleaved samples.
    const int cw = chromaSize(f.width, 1);
    const int ch = chromaSize(f.height, 1);
    if (!wide) {
        copyRows(f.data[0], f.lineSize[0], out.planes8[0].data(), static_cast<std::size_t>(f.width), f.height);
        // Each chunk writes only its own rows of U and V, so the chunks need no lock.
        base::parallelFor({0, ch}, kRowGrain, [&](base::IndexRange r) {
            for (std::int64_t y = r.begin; y < r.end; ++y) {
                const std::uint8_t* src = f.data[1] + y * f.lineSize[1];
                std::uint8_t* u = out.planes8[1].data() + y * cw;
                std::uint8_t* v = out.planes8[2].data() + y * cw;
                for (int x = 0; x < cw; ++x) {
                    u[x] = src[2 * x];
                    v[x] = src[2 * x + 1];
                }
            }
        });
        return;
    }
    base::parallelFor({0, f.height}, kRowGrain, [&](base::IndexRange r) {
        for (std::int64_t y = r.begin; y < r.end; ++y) {
            const std::uint8_t* src = f.data[0] + y * f.lineSize[0];
            std::uint16_t* dst = out.planes16[0].data() + y * f.width;
            // The shift brings the 10 bits down to the bottom of the word, as in the planar 10-bit
            // formats: a luma of 940 is stored as 940 << 6 = 60160 and comes out as 940 again.
            for (int x = 0; x < f.width; ++x) dst[x] = static_cast<std::uint16_t>(load16(src, x) >> 6);
        }
    });
    base::parallelFor({0, ch}, kRowGrain, [&](base::IndexRange r) {
        for (std::int64_t y = r.begin; y < r.end; ++y) {
            const std::uint8_t* src = f.data[1] + y * f.lineSize[1];
            std::uint16_t* u = out.planes16[1].data() + y * cw;
            std::uint16_t* v = out.planes16[2].data() + y * cw;
            for (int x = 0; x < cw; ++x) {
                u[x] = static_cast<std::uint16_t>(load16(src, 2 * x) >> 6);
                v[x] = static_cast<std::uint16_t>(load16(src, 2 * x + 1) >> 6);
            }
        }
    });
}

// The scaler for these sizes, formats and flags: `old` when it was made for
// them, else a new one (`old` freed). Made with swscale's own threads, which
// split the output rows between them and give the same rows as one thread.
SwsContext* threadedScaler(SwsContext* old, int width, int height, AVPixelFormat from, AVPixelFormat to, int flags) {
    // Source and destination sizes are equal on purpose: this scaler changes the format, and
    // resizes nothing but the chroma planes.
    const std::pair<const char*, std::int64_t> wanted[] = {
        {"srcw", width},  {"srch", height},   {"src_format", from}, {"dstw", width},
        {"dsth", height}, {"dst_format", to}, {"sws_flags", flags},
    };
    // Reads the options back from the old context; an option that cannot be read counts as
    // different. Colour matrix and range are not compared, so the caller has to set them after
    // each call.
    if (old) {
        bool same = true;
        for (const auto& [name, value] : wanted) {
            std::int64_t have = 0;
            same = same && av_opt_get_int(old, name, 0, &have) >= 0 && have == value;
        }
        if (same) return old;
        // From here the old pointer is dead, even when making the new scaler fails, so the caller
        // must replace its pointer with the result.
        sws_freeContext(old);
    }
    ScalerPtr made(sws_alloc_context());
    if (!made) return nullptr;
    // The options have to be in place before sws_init_context, which builds the scaler from them.
    for (const auto& [name, value] : wanted) av_opt_set_int(made.get(), name, value, 0);
    av_opt_set_int(made.get(), "threads", 0, 0);  // as many as the machine has
    if (sws_init_context(made.get(), nullptr, nullptr) < 0) return nullptr;
    // Ownership passes to the caller, who frees the context with sws_freeContext or hands it back
    // as `old`.
    return made.release();
}

// The free callback of lent buffers. It does nothing because the caller owns the bytes; passing no
// callback would make FFmpeg free them with its own allocator.
void keepLentBytes(void*, std::uint8_t*) {}

// Lends bytes the caller owns to a frame's buffer slot for one call.
bool lend(AVFrame& frame, int slot, const std::uint8_t* bytes, std::size_t size) {
    // Only the buffer reference is allocated, not the samples, and it goes away with the frame.
    // The line size is left for the caller to set. False means that the reference could not be
    // allocated.
    frame.buf[slot] =
        av_buffer_create(const_cast<std::uint8_t*>(bytes), size, keepLentBytes, nullptr, AV_BUFFER_FLAG_READONLY);
    frame.data[slot] = const_cast<std::uint8_t*>(bytes);
    return frame.buf[slot] != nullptr;
}

}  // namespace

// The planar formats that can be held as planes without conversion. The J formats share the layout
// of the row beside them and differ only in the alias mark. A new row also needs kPlanarCount
// raised, and its depth decides which store is used: 8 bits or less in planes8, more in planes16.
const std::array<PlanarFormat, kPlanarCount> kPlanar = {
    row(AV_PIX_FMT_YUV420P, 1, 1, 8, false, false),      row(AV_PIX_FMT_YUVJ420P, 1, 1, 8, false, true),
    row(AV_PIX_FMT_YUV422P, 1, 0, 8, false, false),      row(AV_PIX_FMT_YUVJ422P, 1, 0, 8, false, true),
    row(AV_PIX_FMT_YUV444P, 0, 0, 8, false, false),      row(AV_PIX_FMT_YUVJ444P, 0, 0, 8, false, true),
    row(AV_PIX_FMT_YUVA420P, 1, 1, 8, true, false),      row(AV_PIX_FMT_YUV420P10LE, 1, 1, 10, false, false),
    row(AV_PIX_FMT_YUV422P10LE, 1, 0, 10, false, false), row(AV_PIX_FMT_YUV444P10LE, 0, 0, 10, false, false),
    row(AV_PIX_FMT_YUV420P12LE, 1, 1, 12, false, false), row(AV_PIX_FMT_YUV422P12LE, 1, 0, 12, false, false),
    row(AV_PIX_FMT_YUV444P12LE, 0, 0, 12, false, false), row(AV_PIX_FMT_YUVA444P10LE, 0, 0, 10, true, false),
    row(AV_PIX_FMT_YUVA444P12LE, 0, 0, 12, true, false), row(AV_PIX_FMT_YUVA422P10LE, 1, 0, 10, true, false),
};

// Finds alias rows too, so a J format is recognised and its full range is kept. Null for formats
// outside the table, NV12 and P010 among them.
const PlanarFormat* planarFormat(int format) {
    for (const PlanarFormat& r : kPlanar)
        if (r.format == format) return &r;
    return nullptr;
}

// The reverse lookup passes over alias rows, so a layout leads to one format: 1, 1, 8 without
// alpha gives YUV420P, not YUVJ420P. Range then has to travel separately, as YuvPlanes::fullRange
// does. Null when no row matches, for example 4:2:0 at 10 bits with alpha.
const PlanarFormat* planarLayout(int shiftW, int shiftH, int bits, bool alpha) {
    for (const PlanarFormat& r : kPlanar)
        if (!r.alias && r.shiftW == shiftW && r.shiftH == shiftH && r.bits == bits && r.alpha == alpha) return &r;
    return nullptr;
}

// Any matrix other than 601 and 2020 is treated as 709.
int swsColorSpace(int matrix) {
    if (matrix == 601) return kSws601;
    if (matrix == 2020) return kSws2020;
    return kSws709;
}

// Reduces FFmpeg's colour space tags to 601, 709 or 2020. An untagged frame is judged by its
// lines: 576 gives 601, 720 and above give 709. Tags not listed here fall to 709.
int planeMatrix(int colorSpace, int frameHeight) {
    constexpr int kHdLines = 720;
    switch (colorSpace) {
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return 601;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return 2020;
        case AVCOL_SPC_UNSPECIFIED: return frameHeight < kHdLines ? 601 : 709;
        default: return 709;
    }
}

// Copies pointers and facts, not samples: the result is valid only as long as the frame's buffers
// are.
FrameData frameDataOf(const AVFrame& f) {
    FrameData d;
    for (std::size_t p = 0; p < d.data.size(); ++p) {
        d.data[p] = f.data[p];
        d.lineSize[p] = f.linesize[p];
    }
    d.width = f.width;
    d.height = f.height;
    d.format = f.format;
    d.colorSpace = f.colorspace;
    d.colorRange = f.color_range;
    return d;
}

// The formats that fillFramePlanes and sampledPlanes accept; the three have to be kept in step.
bool canStayPlanar(int format) {
    return planarFormat(format) || format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_P010LE;
}

// Copies a whole frame into `out`, reusing its stores when the sizes agree. False, with `out`
// untouched, for an empty frame or a format that cannot stay planar.
bool fillFramePlanes(const FrameData& f, YuvPlanes& out) {
    if (f.width < 1 || f.height < 1) return false;
    if (f.format == AV_PIX_FMT_NV12 || f.format == AV_PIX_FMT_P010LE) {
        const bool wide = f.format == AV_PIX_FMT_P010LE;
        // A semi-planar frame ends up as ordinary 4:2:0 planes, at 10 bits for P010 and 8 for
        // NV12, so later code needs no case for it.
        shapePlanes(out, f, f.width, f.height, 1, 1, wide ? 10 : 8, false, nullptr);
        splitSemiPlanar(f, out, wide);
        return true;
    }
    const PlanarFormat* r = planarFormat(f.format);
    if (!r) return false;
    shapePlanes(out, f, f.width, f.height, r->shiftW, r->shiftH, r->bits, r->alpha, r);
    const int count = r->alpha ? 4 : 3;
    const std::size_t sampleBytes = r->bits > 8 ? 2 : 1;
    for (int p = 0; p < count; ++p) {
        int w = 0, h = 0;
        planeSize(p, f.width, f.height, r->shiftW, r->shiftH, w, h);
        // The copy works in bytes for both depths, which is why the row width below is multiplied
        // by sampleBytes.
        auto* dst = r->bits > 8 ? reinterpret_cast<std::uint8_t*>(out.planes16[p].data()) : out.planes8[p].data();
        copyRows(f.data[p], f.lineSize[p], dst, static_cast<std::size_t>(w) * sampleBytes, h);
    }
    return true;
}

// Takes the frame's own memory as the planes, without a copy, while `owner` keeps that memory
// alive. Semi-planar frames are refused because their chroma has to be split first. On false the
// caller can fall back on fillFramePlanes.
bool borrowFramePlanes(const FrameData& f, const std::shared_ptr<const void>& owner, YuvPlanes& out) {
    const PlanarFormat* r = planarFormat(f.format);
    if (!r || !owner || f.width < 1 || f.height < 1) return false;
    const int count = r->alpha ? 4 : 3;
    const std::size_t sampleBytes = r->bits > 8 ? 2 : 1;
    // All planes are checked before `out` is changed, so a refusal leaves it as it was. Rows must
    // be packed, since YuvPlanes has no line size: a 1920 wide 4:2:0 frame at 10 bits needs lines
    // of 3840, 1920 and 1920 bytes, and any padding refuses it.
    for (int p = 0; p < count; ++p) {
        int w = 0, h = 0;
        planeSize(p, f.width, f.height, r->shiftW, r->shiftH, w, h);
        if (!f.data[p] || static_cast<std::size_t>(f.lineSize[p]) != static_cast<std::size_t>(w) * sampleBytes)
            return false;
    }
    setLayout(out, f, f.width, f.height, r->shiftW, r->shiftH, r->bits, r->alpha, r);
    for (int p = 0; p < 4; ++p) {
        auto& wide = out.planes16[static_cast<std::size_t>(p)];
        auto& narrow = out.planes8[static_cast<std::size_t>(p)];
        // Both stores are cleared first, which also lets go of a frame borrowed earlier and of an
        // alpha plane that the new layout lacks.
        wide = {};
        narrow = {};
        if (p >= count) continue;
        int w = 0, h = 0;
        planeSize(p, f.width, f.height, r->shiftW, r->shiftH, w, h);
        const auto samples = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        if (r->bits > 8) wide.borrow(reinterpret_cast<const std::uint16_t*>(f.data[p]), samples, owner);
        else narrow.borrow(f.data[p], samples, owner);
    }
    return true;
}

std::shared_ptr<YuvPlanes> framePlanes(const FrameData& f) {
    if (!canStayPlanar(f.format) || f.width < 1 || f.height < 1) return nullptr;
    auto planes = std::make_shared<YuvPlanes>();
    // The result needs no check: the test above already covers the cases in which fillFramePlanes
    // returns false.
    fillFramePlanes(f, *planes);
    return planes;
}

// A quick reduced (or enlarged) copy that takes the nearest earlier sample for each output pixel,
// with no averaging. The result is 4:4:4 at the source's depth, and an alpha plane is dropped.
// Null for empty sizes and formats that cannot stay planar.
std::shared_ptr<YuvPlanes> sampledPlanes(const FrameData& f, int width, int height) {
    if (width < 1 || height < 1 || f.width < 1 || f.height < 1) return nullptr;
    const PlanarFormat* r = planarFormat(f.format);
    const bool nv12 = f.format == AV_PIX_FMT_NV12;
    const bool p010 = f.format == AV_PIX_FMT_P010LE;
    if (!r && !nv12 && !p010) return nullptr;
    // r is null only for NV12 and P010, and the two tests before it catch both.
    const int bits = p010 ? 10 : nv12 ? 8 : r->bits;
    const int srcShiftW = r ? r->shiftW : 1;
    const int srcShiftH = r ? r->shiftH : 1;
    auto planes = emptyPlanesFor(f, width, height, 0, 0, bits, false, r);
    const bool semiPlanar = nv12 || p010;
    base::parallelFor({0, height}, kRowGrain, [&](base::IndexRange range) {
        for (std::int64_t i = range.begin; i < range.end; ++i) {
            // Multiplying before dividing, in 64 bits, spreads the rows evenly and stays below
            // f.height, as i is below height. From 1080 rows to 270, output row 100 reads luma row
            // 400 and, with a vertical shift of 1, chroma row 200.
            const std::int64_t sr = static_cast<std::int64_t>(f.height) * i / height;
            const std::int64_t cr = sr >> srcShiftH;
            const std::uint8_t* y = f.data[0] + sr * f.lineSize[0];
            const std::uint8_t* u = f.data[1] + cr * f.lineSize[1];
            // In a semi-planar frame U and V share a row, so both pointers are the same and the
            // odd and even indexes below tell them apart: chroma column 7 is read at 14 for U and
            // 15 for V.
            const std::uint8_t* v = semiPlanar ? u : f.data[2] + cr * f.lineSize[2];
            for (std::int64_t j = 0; j < width; ++j) {
                const std::int64_t sc = static_cast<std::int64_t>(f.width) * j / width;
                const std::int64_t cc = sc >> srcShiftW;
                const std::int64_t uAt = semiPlanar ? cc * 2 : cc;
                const std::int64_t vAt = semiPlanar ? cc * 2 + 1 : cc;
                const std::size_t out = static_cast<std::size_t>(i * width + j);
                if (bits == 8) {
                    planes->planes8[0][out] = y[sc];
                    planes->planes8[1][out] = u[uAt];
                    planes->planes8[2][out] = v[vAt];
                } else {
                    // Only P010 keeps its bits at the top of the word; the planar formats are
                    // already at the bottom.
                    const int shift = p010 ? 6 : 0;
                    planes->planes16[0][out] = static_cast<std::uint16_t>(load16(y, sc) >> shift);
                    planes->planes16[1][out] = static_cast<std::uint16_t>(load16(u, uAt) >> shift);
                    planes->planes16[2][out] = static_cast<std::uint16_t>(load16(v, vAt) >> shift);
                }
            }
        }
    });
    return planes;
}

// Converts planes of one size to RGBA of the same size, at 8 or 16 bits a channel. `scaler` must
// point to null or to a context from an earlier call; it is reused when it fits and stays the
// caller's to free, also after a failure.
bool convertPlanes(const std::uint8_t* const planes[4], const int lineSizes[4], int format, int width, int height,
                   int colorSpace, bool fullRange, bool out16, bool sourceAlpha, Image& dst, SwsContext** scaler) {
    if (width < 1 || height < 1) return false;
    // Chroma is interpolated to full width before the step to RGB, so 4:2:0 and 4:2:2 sources do
    // not share one colour between two neighbouring pixels.
    constexpr int kFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;
    // swscale takes contrast and saturation as 16.16 fixed point, so 1 << 16 is 1.0 and changes
    // nothing.
    constexpr int kUnity = 1 << 16;
    const AVPixelFormat out = out16 ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA;
    *scaler = threadedScaler(*scaler, width, height, static_cast<AVPixelFormat>(format), out, kFlags);
    if (!*scaler) return false;
    // Set on every call, as a reused scaler may still carry the matrix and range of an earlier
    // frame. The RGB side is always full range.
    sws_setColorspaceDetails(*scaler, sws_getCoefficients(colorSpace), fullRange ? 1 : 0,
                             sws_getCoefficients(kSwsDefault), 1, 0, kUnity, kUnity);
    dst.width = width;
    dst.height = height;
    // Planes held from before would no longer match the new pixels.
    dst.planes.reset();
    const std::size_t samples = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    FramePtr to(av_frame_alloc());
    FramePtr from(av_frame_alloc());
    if (!to || !from) return false;
    bool lent = true;
    if (out16) {
        // Only one of the two pixel stores may be filled: rgbaToYuv, for one, tells the depth by
        // whether pixels16 is empty.
        dst.pixels.clear();
        dst.pixels16.resize(samples);
        lent = lend(*to, 0, reinterpret_cast<std::uint8_t*>(dst.pixels16.data()), samples * 2);
        to->linesize[0] = width * 8;
    } else {
        dst.pixels16.clear();
        dst.pixels.resize(samples);
        lent = lend(*to, 0, dst.pixels.data(), samples);
        to->linesize[0] = width * 4;
    }
    to->format = out;
    to->width = width;
    to->height = height;
    from->format = format;
    from->width = width;
    from->height = height;
    // Stops at the first null plane, so a format with three planes must pass null as its fourth.
    // The size lent is line size times the full height, with abs because a line size may be
    // negative.
    for (int p = 0; p < 4 && planes[p]; ++p) {
        lent = lent && lend(*from, p, planes[p],
                            static_cast<std::size_t>(std::abs(lineSizes[p])) * static_cast<std::size_t>(height));
        from->linesize[p] = lineSizes[p];
    }
    if (!lent || sws_scale_frame(*scaler, to.get(), from.get()) < 0) return false;
    // Without a real alpha plane the picture is made opaque by writing every fourth sample,
    // starting at index 3.
    if (!sourceAlpha) {
        const std::int64_t rowSamples = static_cast<std::int64_t>(width) * 4;
        base::parallelFor({0, height}, kRowGrain, [&](base::IndexRange r) {
            for (std::int64_t y = r.begin; y < r.end; ++y) {
                if (out16) {
                    std::uint16_t* p = dst.pixels16.data() + y * rowSamples;
                    for (std::int64_t x = 3; x < rowSamples; x += 4) p[x] = 65535;
                } else {
                    std::uint8_t* p = dst.pixels.data() + y * rowSamples;
                    for (std::int64_t x = 3; x < rowSamples; x += 4) p[x] = 255;
                }
            }
        });
    }
    return true;
}

// Points data and lineSizes at the planes' own memory, which must outlive their use, and returns
// the matching table row. Null when the layout is not in the table, the size is empty or a plane
// is too short; the arrays may then be partly filled and must not be used.
const PlanarFormat* planeView(const YuvPlanes& planes, const std::uint8_t* data[4], int lineSizes[4]) {
    const PlanarFormat* r = planarLayout(planes.shiftW, planes.shiftH, planes.bitDepth, planes.alpha);
    bool fits = r && planes.width >= 1 && planes.height >= 1;
    const int count = planes.alpha ? 4 : 3;
    const bool wide = planes.bitDepth > 8;
    for (int p = 0; p < 4; ++p) {
        data[p] = nullptr;
        lineSizes[p] = 0;
    }
    for (int p = 0; fits && p < count; ++p) {
        int w = 0, h = 0;
        planeSize(p, planes.width, planes.height, planes.shiftW, planes.shiftH, w, h);
        const std::size_t need = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        const std::size_t have = wide ? planes.planes16[p].size() : planes.planes8[p].size();
        fits = have >= need;  // planes shorter than their layout cannot be read
        data[p] = wide ? reinterpret_cast<const std::uint8_t*>(planes.planes16[p].data()) : planes.planes8[p].data();
        // Line sizes are in bytes and the rows are packed, so 16-bit planes count two bytes a
        // sample.
        lineSizes[p] = wide ? w * 2 : w;
    }
    return fits ? r : nullptr;
}

// Planes deeper than 8 bits become a 16-bit picture, so their extra precision is kept. Alpha is
// taken from the planes when they have it, else set opaque.
bool yuvToRgba(const YuvPlanes& planes, Image& dst, std::string* error) {
    const std::uint8_t* data[4] = {};
    int lines[4] = {};
    const PlanarFormat* r = planeView(planes, data, lines);
    if (!r) {
        if (error) *error = "not a planar YUV format";
        return false;
    }
    const bool wide = planes.bitDepth > 8;
    // Made for this one call and freed below on success and failure alike; sws_freeContext accepts
    // null.
    SwsContext* scaler = nullptr;
    const bool ok = convertPlanes(data, lines, r->format, planes.width, planes.height, swsColorSpace(planes.matrix),
                                  planes.fullRange, wide, planes.alpha, dst, &scaler);
    sws_freeContext(scaler);
    if (!ok && error) *error = "swscale";
    return ok;
}

// Turns an opaque picture into full range Rec.709 planes: 12 bits from 16-bit pixels, 8 bits from
// 8-bit ones. Any subsample value above 0 means half size in that direction. `dst` is replaced
// only on success.
bool rgbaToYuv(const Image& src, int subsampleW, int subsampleH, YuvPlanes& dst, std::string* error) {
    const bool wide = !src.pixels16.empty();
    const std::size_t samples = src.width > 0 && src.height > 0
                                    ? static_cast<std::size_t>(src.width) * static_cast<std::size_t>(src.height) * 4
                                    : 0;
    const std::size_t have = wide ? src.pixels16.size() : src.pixels.size();
    // The store must hold exactly width x height x 4 samples, as the loops and swscale below count
    // on packed rows.
    if (samples == 0 || have != samples) {
        if (error) *error = "no picture";
        return false;
    }
    // The planes have no alpha, so a single pixel that is not fully opaque refuses the picture.
    // This returns false without setting *error, unlike the other refusals.
    for (std::size_t i = 3; i < samples; i += 4) {
        const bool opaque = wide ? src.pixels16[i] == 65535 : src.pixels[i] == 255;
        if (!opaque) return false;
    }
    YuvPlanes out;
    out.width = src.width;
    out.height = src.height;
    out.shiftW = subsampleW > 0 ? 1 : 0;
    out.shiftH = subsampleH > 0 ? 1 : 0;
    out.bitDepth = wide ? 12 : 8;
    out.alpha = false;
    out.matrix = 709;
    out.fullRange = true;
    // Halving only the height finds no row, as the table has no such layout, and is refused here.
    const PlanarFormat* r = planarLayout(out.shiftW, out.shiftH, out.bitDepth, false);
    if (!r) {
        if (error) *error = "no planar format for that";
        return false;
    }
    // The chroma flag here is the one for input: chroma is worked out from every RGB pixel across
    // rather than from every second one.
    constexpr int kFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;
    constexpr int kUnity = 1 << 16;
    ScalerPtr scaler(sws_getContext(src.width, src.height, wide ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA, src.width,
                                    src.height, static_cast<AVPixelFormat>(r->format), kFlags, nullptr, nullptr,
                                    nullptr));
    if (!scaler) {
        if (error) *error = "swscale";
        return false;
    }
    // The RGB side comes first this time, as it is the source, and both sides are full range to
    // agree with out.fullRange.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(kSwsDefault), 1,
                             sws_getCoefficients(swsColorSpace(out.matrix)), 1, 0, kUnity, kUnity);
    std::uint8_t* data[4] = {};
    int lines[4] = {};
    for (int p = 0; p < 3; ++p) {
        int w = 0, h = 0;
        planeSize(p, out.width, out.height, out.shiftW, out.shiftH, w, h);
        const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        if (wide) {
            out.planes16[p].resize(n);
            data[p] = reinterpret_cast<std::uint8_t*>(out.planes16[p].data());
            lines[p] = w * 2;
        } else {
            out.planes8[p].resize(n);
            data[p] = out.planes8[p].data();
            lines[p] = w;
        }
    }
    const std::uint8_t* in[4] = {wide ? reinterpret_cast<const std::uint8_t*>(src.pixels16.data()) : src.pixels.data()};
    // RGBA is a single plane of packed rows: 8 bytes a pixel at 16 bits a channel, 4 at 8 bits.
    const int inLines[4] = {src.width * (wide ? 8 : 4)};
    sws_scale(scaler.get(), in, inLines, 0, src.height, data, lines);
    dst = std::move(out);
    return true;
}

}  // namespace oxle::media
