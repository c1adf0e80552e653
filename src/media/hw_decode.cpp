/*
 * Sets FFmpeg decoder contexts up for VideoToolbox and copies decoded frames from the device into
 * memory. attach() looks for a matching codec configuration, takes the shared device from
 * hwDevice() and installs pickGpuFormat, which FFmpeg calls later to settle the pixel format. The
 * device is the only state the contexts share, and a mutex guards its creation.
 */
#include "media/hw_decode.h"

#include <mutex>

#include "media/virtual_machine.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace oxle::media {

namespace {

// The process-wide device: decided once, kept until the process ends. Each
// decoder context holds its own reference to it.
AVBufferRef* hwDevice() {
    static std::mutex mutex;
    static bool tried = false;
    static BufferPtr device;
    std::lock_guard<std::mutex> lock(mutex);
    if (!tried) {
        // Set before the attempt, so a failure is remembered too: later calls get null at once and
        // device creation is not tried again.
        tried = true;
        AVBufferRef* made = nullptr;
        if (!insideVirtualMachine() &&
            av_hwdevice_ctx_create(&made, AV_HWDEVICE_TYPE_VIDEOTOOLBOX, nullptr, nullptr, 0) >= 0)
            device.reset(made);
    }
    return device.get();
}

AVPixelFormat pickGpuFormat(AVCodecContext*, const AVPixelFormat* offered) {
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_VIDEOTOOLBOX) return *f;
    // When VideoToolbox is not offered, the first format that needs no hardware is taken, so the
    // same context can decode in software.
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
        if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *f;
    }
    return AV_PIX_FMT_NONE;
}

class VideoToolboxDecoding final : public HwDecoding {
public:
    bool attach(AVCodecContext* context, const AVCodec* codec) const override {
        for (int i = 0;; ++i) {
            const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
            if (!config) return false;
            if (config->device_type != AV_HWDEVICE_TYPE_VIDEOTOOLBOX ||
                !(config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
                continue;
            // Asked for only after a configuration has matched, so a codec without one does not
            // cause the device to be made.
            AVBufferRef* device = hwDevice();
            if (!device) return false;
            context->hw_device_ctx = av_buffer_ref(device);
            context->get_format = pickGpuFormat;
            context->thread_count = 1;
            return true;
        }
    }
    int deviceFormat() const override { return AV_PIX_FMT_VIDEOTOOLBOX; }
    int transfer(AVFrame* dst, const AVFrame* src) const override { return av_hwframe_transfer_data(dst, src, 0); }
};

}  // namespace

const HwDecoding& videoToolboxDecoding() {
    static const VideoToolboxDecoding decoding;
    return decoding;
}

}  // namespace oxle::media
