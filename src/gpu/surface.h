// The window surface of the compute device and the presenter it shows its
// pictures through. The device paints swap-chain images on the CPU; a
// presenter receives each finished picture (8-bit rows, BGRA or RGBA) and
// puts it on screen. The window layer implements Presenter for its window;
// HeadlessPresenter keeps the last picture for tests and off-screen runs.
//
// Thread rule: UI thread only (a surface and its presenter belong to the
// thread that runs the main loop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/device.h"

namespace oxle::gpu {

enum class PixelOrder { BGRA, RGBA };

// One finished picture, valid only during Presenter::present.
struct PresentedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelOrder order = PixelOrder::BGRA;
    const std::uint8_t* pixels = nullptr;  // row 0 is the top row
    std::size_t pitch = 0;                 // bytes from one row to the next
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // The drawable size in pixels right now. An image acquired for another
    // size is outdated, and the swap chain reconfigures.
    virtual Extent2D pixelSize() const = 0;
    // The pixel orders the presenter takes, preferred first (not empty).
    virtual std::vector<PixelOrder> pixelOrders() const { return {PixelOrder::BGRA}; }
    // Whether it can replace a waiting picture instead of queueing it.
    virtual bool offersMailbox() const { return false; }
    virtual void present(const PresentedPicture& picture) = 0;
};

// Keeps a copy of the last picture presented.
class HeadlessPresenter : public Presenter {
public:
    Extent2D pixelSize() const override { return size; }
    std::vector<PixelOrder> pixelOrders() const override { return orders; }
    bool offersMailbox() const override { return mailbox; }
    void present(const PresentedPicture& picture) override;

    Extent2D size{1, 1};
    std::vector<PixelOrder> orders{PixelOrder::BGRA};
    bool mailbox = false;

    // The last picture, rows packed (width x 4 bytes each).
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelOrder order = PixelOrder::BGRA;
    std::vector<std::uint8_t> pixels;
    int presentCount = 0;
};

enum class PresentMode { Fifo, Mailbox };
enum class CompositeAlphaMode { Opaque, Premultiplied };

struct SurfaceCapabilities {
    std::vector<TextureFormat> formats;
    std::vector<PresentMode> presentModes;
};

struct SurfaceConfiguration {
    Device device;
    TextureFormat format = TextureFormat::BGRA8Unorm;
    std::uint64_t usage = TextureUsage::RenderAttachment;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    CompositeAlphaMode alphaMode = CompositeAlphaMode::Opaque;
    PresentMode presentMode = PresentMode::Fifo;
};

enum class SurfaceTextureStatus { SuccessOptimal, SuccessSuboptimal, Timeout, Outdated, Lost, Error };

struct SurfaceTexture {
    Texture texture;
    SurfaceTextureStatus status = SurfaceTextureStatus::Error;
};

class Surface {
public:
    // The presenter is not owned and must outlive the surface.
    explicit Surface(Presenter& presenter) : presenter_(presenter) {}

    SurfaceCapabilities getCapabilities() const;
    // Formats other than BGRA8Unorm and RGBA8Unorm, or one the presenter does
    // not take, are reported as errors and leave the surface unconfigured.
    void configure(const SurfaceConfiguration& configuration);
    // The image to paint this turn: Outdated when the presenter's size differs
    // from the configured one, Error before any configuration.
    SurfaceTexture getCurrentTexture();
    // Hands the acquired image to the presenter; nothing when none is acquired.
    void present();

private:
    Presenter& presenter_;
    SurfaceConfiguration config_;
    bool configured_ = false;
    bool acquired_ = false;
    Texture image_;
};

}  // namespace oxle::gpu
