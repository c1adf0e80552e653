// Hardware decoding as the video reader uses it: how a decoder context is
// set up for a device, which pixel format marks frames still on the device,
// and how such a frame reaches memory. The reader holds one of these; the
// platform's own is videoToolboxDecoding(), tests hand in their own.
// Thread rule: implementations are immutable and safe on any thread.
#pragma once

#include <memory>
#include <string>

#include "media/av_handles.h"
#include "media/video_reader.h"

namespace oxle::media {

class HwDecoding {
public:
    virtual ~HwDecoding() = default;
    // Sets the context up for hardware decoding with `codec`; false (context
    // untouched) when the codec has no matching configuration or there is
    // no device.
    virtual bool attach(AVCodecContext* context, const AVCodec* codec) const = 0;
    // The pixel format of frames that live on the device.
    virtual int deviceFormat() const = 0;
    // Copies a device frame into memory; FFmpeg's result code.
    virtual int transfer(AVFrame* dst, const AVFrame* src) const = 0;
};

// VideoToolbox through FFmpeg's hardware device context. Its device is made
// once per process and never inside a virtual machine; where FFmpeg has no
// VideoToolbox there is no device and every reader decodes in software.
const HwDecoding& videoToolboxDecoding();

// Opens a reader that tries hardware through `hw` when allowHardware is set;
// `threadCap` bounds its software decoding threads (0: the default).
std::unique_ptr<VideoReader> openVideoReader(const std::string& path, bool allowHardware, const HwDecoding& hw,
                                             std::string* error, int threadCap = 0);

}  // namespace oxle::media
