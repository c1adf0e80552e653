// The plug-in effect adapter: instances, padding and the GPU and CPU render
// paths with their callbacks, pass-through on failure, and the timings.
#include "oxp/effect_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/check.h"
#include "core/eval/stop_motion.h"

namespace oxle::oxp::detail {
namespace {

constexpr std::int32_t kMaxPadding = 2048;
constexpr std::uint64_t kInstanceKeyFactor = 0x9E3779B97F4A7C15ull;
constexpr double kInstanceGraceSeconds = 25;

effects::PixelRect whole(const gpu::Texture& texture) {
    return {0, 0, static_cast<std::int32_t>(texture.width()), static_cast<std::int32_t>(texture.height())};
}

// The compute device's objects stand behind the plug-in's opaque handles.
WGPUTexture handle(const gpu::Texture& texture) {
    return reinterpret_cast<WGPUTexture>(const_cast<gpu::Texture*>(&texture));
}
WGPUDevice handle(const gpu::Device& device) { return reinterpret_cast<WGPUDevice>(const_cast<gpu::Device*>(&device)); }
WGPUQueue handle(const gpu::Queue& queue) { return reinterpret_cast<WGPUQueue>(const_cast<gpu::Queue*>(&queue)); }
WGPUCommandEncoder handle(gpu::CommandEncoder& encoder) { return reinterpret_cast<WGPUCommandEncoder>(&encoder); }

double milliseconds(double fromSeconds) { return (effects::nowSeconds() - fromSeconds) * 1000; }

std::uint64_t keyOf(const OxleRenderInfo& info) { return reinterpret_cast<const ParamsView*>(info.params)->key; }

std::int32_t roundAway(double v) { return static_cast<std::int32_t>(std::lround(v)); }

// The render records with what the callbacks need behind them.
struct GpuCall {
    OxleGpuRender record;
    const effects::InputMap* inputs = nullptr;
    const Entry* entry = nullptr;
    bool frameMissing = false;
};

struct CpuCall {
    OxleCpuRender record;
    OxpEffect* adapter = nullptr;
    const effects::InputMap* inputs = nullptr;
    const Entry* entry = nullptr;
    bool frameMissing = false;
};

const gpu::Texture* findInput(const effects::InputMap& inputs, const std::string& name) {
    const auto found = inputs.find(name);
    return found == inputs.end() ? nullptr : &found->second;
}

WGPUTexture layerTexture(const OxleGpuRender* record, const char* name) {
    const auto* call = reinterpret_cast<const GpuCall*>(record);
    const gpu::Texture* texture = findInput(*call->inputs, call->entry->param(name));
    return texture ? handle(*texture) : nullptr;
}

WGPUTexture frameTexture(const OxleGpuRender* record, double offset) {
    auto* call = reinterpret_cast<GpuCall*>(const_cast<OxleGpuRender*>(record));
    const gpu::Texture* texture = findInput(*call->inputs, core::temporalInputName(offset));
    if (!texture) call->frameMissing = true;
    return texture ? handle(*texture) : nullptr;
}

std::int32_t layerPicture(const OxleCpuRender* record, const char* name, OxleCpuPicture* out) {
    auto* call = reinterpret_cast<CpuCall*>(const_cast<OxleCpuRender*>(record));
    const std::string key = call->entry->param(name);
    const gpu::Texture* texture = findInput(*call->inputs, key);
    return texture ? call->adapter->picture(key, *texture, out) : 0;
}

std::int32_t framePicture(const OxleCpuRender* record, double offset, OxleCpuPicture* out) {
    auto* call = reinterpret_cast<CpuCall*>(const_cast<OxleCpuRender*>(record));
    const std::string key = core::temporalInputName(offset);
    const gpu::Texture* texture = findInput(*call->inputs, key);
    if (texture && call->adapter->picture(key, *texture, out) == 1) return 1;
    call->frameMissing = true;
    return 0;
}

// Calls the plug-in's render function guarded and timed.
template <class Record, class Call>
void callRender(std::int32_t (*render)(void*, const Record*), void* pointer, Call& call, const CallSite& site,
                RenderOutcome& outcome) {
    std::int32_t status = OXLE_RENDER_FAILED;
    const double start = effects::nowSeconds();
    outcome.code = guarded([&] { status = render(pointer, &call.record); }, &site);
    outcome.cpuMs = milliseconds(start);
    outcome.ran = true;
    outcome.frameMissing = call.frameMissing;
    outcome.status = status;
}

}  // namespace

const std::string& GpuErrors::take() {
    taken = true;
    return text;
}

void waitForGpu(gpu::Context& context) {
    bool done = false;
    context.queue().onSubmittedWorkDone([&done] { done = true; });
    OXLE_CHECK(done, "the queue finishes submitted work when a submit returns");
}

std::unique_ptr<effects::Effect> makeEffect(gpu::Context& context, const Entry& entry) {
    return std::make_unique<OxpEffect>(context, entry);
}

OxpEffect::OxpEffect(gpu::Context& context, const Entry& entry)
    : ctx_(context), entry_(entry), bridge_(context), pictureBridge_(context), pool_(context), convert_(context) {}

OxpEffect::~OxpEffect() {
    for (auto& [id, instance] : instances_) destroy(instance);
}

bool OxpEffect::off() const { return !entry_.bundle || entry_.bundle->crashed.load(); }

ParamsView OxpEffect::params(const core::SceneEffect& effect, const double transform[6]) const {
    ParamsView view;
    view.entry = &entry_;
    view.values = &effect.params;
    std::copy(transform, transform + 6, view.transform);
    view.key = effect.id.value;
    view.display = display();
    return view;
}

OxpEffect::Instance& OxpEffect::instanceFor(std::uint64_t id) const {
    Instance& instance = instances_[id];
    if (!instance.tried) {
        instance.tried = true;
        const auto create = entry_.effect.createInstance;
        if (create && !off()) {
            GpuErrors errors(ctx_);
            const CallSite site{entry_.bundle, &entry_, "createInstance", id};
            void* made = nullptr;
            const gpu::Device& device = ctx_.device();
            const std::uint32_t code = guarded([&] { made = create(hostSuite(), handle(device)); }, &site);
            if (code != 0) crashed(*entry_.bundle, "createInstance", code, id, entry_.displayName());
            else instance.pointer = made;
            if (const std::string& text = errors.take(); !text.empty())
                instance.error = "WebGPU (createInstance): " + text;
        }
    }
    instance.lastUse = effects::nowSeconds();
    return instance;
}

void OxpEffect::destroy(Instance& instance) const {
    const auto destroyInstance = entry_.effect.destroyInstance;
    if (instance.tried && destroyInstance && !off()) {
        const CallSite site{entry_.bundle, &entry_, "destroyInstance", 0};
        void* pointer = instance.pointer;
        const std::uint32_t code = guarded([&] { destroyInstance(pointer); }, &site);
        if (code != 0) crashed(*entry_.bundle, "destroyInstance", code, 0, entry_.displayName());
    }
    instance = Instance{};
}

int OxpEffect::padding(const core::SceneEffect& effect, double scale) const {
    const auto pad = entry_.effect.padding;
    if (!pad || off()) return 0;
    const double byScale[6] = {scale, 0, 0, scale, 0, 0};
    const ParamsView view = params(effect, byScale);
    const std::uint64_t id = effect.id.value;
    Instance& instance = instanceFor(id);
    if (off()) return 0;
    const CallSite site{entry_.bundle, &entry_, "padding", id};
    std::int32_t result = 0;
    void* pointer = instance.pointer;
    const std::uint32_t code = guarded([&] { result = pad(pointer, hostSuite(), view.handle(), scale); }, &site);
    if (code != 0) {
        crashed(*entry_.bundle, "padding", code, id, entry_.displayName());
        return 0;
    }
    if (off()) return 0;
    return std::clamp(result, 0, kMaxPadding);
}

void OxpEffect::passThrough(gpu::CommandEncoder& encoder, const gpu::Texture& input, const gpu::Texture& output) const {
    encoder.copyTextureToTexture({input}, {output}, {input.width(), input.height()});
}

void OxpEffect::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& input, const gpu::Texture& output, const effects::InputMap& inputs) {
    const auto width = static_cast<std::int32_t>(input.width());
    const auto height = static_cast<std::int32_t>(input.height());
    if (off()) return passThrough(encoder, input, output);
    const std::uint64_t id = effect.id.value;
    clearSaid(id);
    Instance& instance = instanceFor(id);
    if (off()) return passThrough(encoder, input, output);
    const std::string& plugin = entry_.bundle->name;
    if (!instance.error.empty()) say(plugin, entry_.displayName(), id, OXLE_REPORT_ERROR, instance.error, false);

    const core::Affine2& m = effect.placement;
    const double transform[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    const ParamsView view = params(effect, transform);
    OxleRenderInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.host = hostSuite();
    info.params = view.handle();
    info.width = width;
    info.height = height;
    const auto& rect = effect.renderRect;  // x, y, width, height in layer units
    const core::Vec2 p0 = m.map({rect[0], rect[1]});
    const core::Vec2 p1 = m.map({rect[0] + rect[2], rect[1] + rect[3]});
    info.contentX = roundAway(std::min(p0.x, p1.x));
    info.contentY = roundAway(std::min(p0.y, p1.y));
    info.contentWidth = roundAway(std::abs(p1.x - p0.x));
    info.contentHeight = roundAway(std::abs(p1.y - p0.y));
    info.margin = std::max(0, std::min(info.contentX, info.contentY));
    info.scale = scale;
    info.time = effect.layerTime;
    info.frameRate = effect.frameRate;
    info.instanceKey = id * kInstanceKeyFactor;
    info.sinceIn = effect.inTime;
    info.length = effect.duration;

    const RenderOutcome outcome = (entry_.effect.flags & OXLE_EFFECT_GPU)
                                      ? renderGpu(instance, info, input, output, inputs)
                                      : renderCpu(encoder, instance, info, input, output, inputs);
    if (!outcome.ran) return passThrough(encoder, input, output);
    if (outcome.code != 0) {
        crashed(*entry_.bundle, "render", outcome.code, id, entry_.displayName());
        return passThrough(encoder, input, output);
    }
    // A fault in a worker of the plug-in's parallelFor was reported there and
    // turned the bundle off; its result is not used.
    if (off()) return passThrough(encoder, input, output);
    timed(entry_, id, outcome.cpuMs, outcome.gpuMs);
    if (outcome.status == OXLE_RENDER_INCOMPLETE || outcome.frameMissing) effects::markFrameIncomplete();
    if (outcome.status == OXLE_RENDER_FAILED) passThrough(encoder, input, output);
}

RenderOutcome OxpEffect::renderGpu(Instance& instance, const OxleRenderInfo& info, const gpu::Texture& input,
                                   const gpu::Texture& output, const effects::InputMap& inputs) {
    RenderOutcome outcome;
    const auto render = entry_.effect.renderGpu;
    if (!render) return outcome;
    gpu::CommandEncoder own = ctx_.device().createCommandEncoder();
    gpu::Texture in = input;
    gpu::Texture out = output;
    effects::InputMap converted;
    const bool displayEncoded = display();
    if (displayEncoded) {
        constexpr auto kToDisplay = effects::Display::LinearToDisplayPremultiplied;
        in = pool_.get(0, info.width, info.height);
        convert_.encode(own, input, in, kToDisplay, false, {});
        out = pool_.get(1, info.width, info.height);
        int slot = 2;
        for (const auto& [name, texture] : inputs) {
            gpu::Texture copy =
                pool_.get(slot++, static_cast<int>(texture.width()), static_cast<int>(texture.height()));
            convert_.encode(own, texture, copy, kToDisplay, false, {});
            converted.emplace(name, copy);
        }
    }
    GpuCall call;
    std::memset(&call.record, 0, sizeof call.record);
    call.record.size = sizeof call.record;
    call.record.info = &info;
    call.record.device = handle(ctx_.device());
    call.record.queue = handle(ctx_.queue());
    call.record.encoder = handle(own);
    call.record.input = handle(in);
    call.record.output = handle(out);
    call.record.layerTexture = layerTexture;
    call.record.frameTexture = frameTexture;
    call.inputs = displayEncoded ? &converted : &inputs;
    call.entry = &entry_;

    GpuErrors errors(ctx_);
    const CallSite site{entry_.bundle, &entry_, "render", keyOf(info)};
    callRender(render, instance.pointer, call, site, outcome);
    const std::int32_t status = outcome.status;
    const std::string& plugin = entry_.bundle->name;
    if (outcome.code != 0 || status == OXLE_RENDER_FAILED) {
        if (const std::string& text = errors.take(); !text.empty())
            say(plugin, entry_.displayName(), site.key, OXLE_REPORT_ERROR, "WebGPU: " + text, false);
        return outcome;  // the own encoder is dropped unsubmitted
    }
    if (displayEncoded) convert_.encode(own, out, output, effects::Display::DisplayPremultipliedToLinear, false, {});
    gpu::CommandBuffer commands = own.finish();
    if (const std::string& text = errors.take(); !text.empty()) {
        say(plugin, entry_.displayName(), site.key, OXLE_REPORT_ERROR, "WebGPU: " + text, false);
        outcome.status = OXLE_RENDER_FAILED;
        return outcome;
    }
    const bool measure = measureGpuTime();
    if (measure) waitForGpu(ctx_);
    const double submitted = effects::nowSeconds();
    ctx_.queue().submit(std::move(commands));
    if (measure) {
        waitForGpu(ctx_);
        outcome.gpuMs = milliseconds(submitted);
    }
    return outcome;
}

RenderOutcome OxpEffect::renderCpu(gpu::CommandEncoder& encoder, Instance& instance, const OxleRenderInfo& info,
                                   const gpu::Texture& input, const gpu::Texture& output,
                                   const effects::InputMap& inputs) {
    RenderOutcome outcome;
    const auto render = entry_.effect.renderCpu;
    if (!render) return outcome;
    const bool displayEncoded = display();
    const effects::Display readMode =
        displayEncoded ? effects::Display::LinearToDisplayPremultiplied : effects::Display::Unchanged;
    const effects::MappedPixels pixels = bridge_.read(input, whole(input), readMode, false);
    if (!pixels.data) return outcome;
    const auto width = static_cast<std::size_t>(info.width);
    const auto height = static_cast<std::size_t>(info.height);
    cpuOutput_.resize(width * height * 4);

    CpuCall call;
    std::memset(&call.record, 0, sizeof call.record);
    call.record.size = sizeof call.record;
    call.record.info = &info;
    call.record.input = pixels.data;
    call.record.inputStride = static_cast<std::uint64_t>(pixels.stride);
    call.record.width = info.width;
    call.record.height = info.height;
    call.record.output = cpuOutput_.data();
    call.record.layerPicture = layerPicture;
    call.record.framePicture = framePicture;
    call.adapter = this;
    call.inputs = &inputs;
    call.entry = &entry_;

    const CallSite site{entry_.bundle, &entry_, "render", keyOf(info)};
    callRender(render, instance.pointer, call, site, outcome);
    const std::int32_t status = outcome.status;
    bridge_.release();
    for (auto& [name, picture] : pictures_) picture.read = false;
    if (outcome.code == 0 && status != OXLE_RENDER_FAILED && !off()) {
        const effects::Display writeMode =
            displayEncoded ? effects::Display::DisplayPremultipliedToLinear : effects::Display::Unchanged;
        bridge_.write(encoder, cpuOutput_.data(), info.width * 4, {0, 0, info.width, info.height}, writeMode, false,
                      output);
    }
    return outcome;
}

std::int32_t OxpEffect::picture(const std::string& name, const gpu::Texture& texture, OxleCpuPicture* out) {
    Picture& p = pictures_[name];
    if (!p.read) {
        p.read = true;
        const effects::Display mode =
            display() ? effects::Display::LinearToDisplayPremultiplied : effects::Display::Unchanged;
        p.result = pictureBridge_.readCopy(texture, whole(texture), mode, false, p.pixels) ? 1 : 0;
        p.width = static_cast<std::int32_t>(texture.width());
        p.height = static_cast<std::int32_t>(texture.height());
    }
    if (p.result != 1) return p.result;
    if (out) {
        out->pixels = p.pixels.data();
        out->stride = static_cast<std::uint64_t>(p.width) * 4;
        out->width = p.width;
        out->height = p.height;
    }
    return 1;
}

void OxpEffect::releaseUnusedSince(double since) {
    for (auto it = instances_.begin(); it != instances_.end();) {
        if (it->second.lastUse < since - kInstanceGraceSeconds) {
            destroy(it->second);
            it = instances_.erase(it);
        } else {
            ++it;
        }
    }
    const bool used = std::any_of(instances_.begin(), instances_.end(),
                                  [&](const auto& item) { return item.second.lastUse >= since; });
    if (used) return;
    bridge_.freeStaging();
    pictureBridge_.freeStaging();
    std::vector<float>().swap(cpuOutput_);
    pictures_.clear();
}

}  // namespace oxle::oxp::detail
