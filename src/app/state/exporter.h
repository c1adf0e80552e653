// The running or last export as the application state sees it: whether it
// still runs, and the sequence exporter that does the work (`SequenceExport`
// in the program; the tests put in stand-ins without one). The application
// state owns it and reports `rendering` from it; the exporter draws with
// Renderers of its own.
// Thread rule: UI thread only.
#pragma once

#include <memory>

namespace oxle::gpu {
class Context;
}
namespace oxle::render {
class SequenceExporter;
}  // namespace oxle::render

namespace oxle::app {

class Exporter {
public:
    Exporter() = default;
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;
    virtual ~Exporter() = default;

    virtual bool running() const = 0;
    // The exporter doing the work; null for a stand-in.
    virtual render::SequenceExporter* job() const { return nullptr; }
};

// An export job run by a sequence exporter.
class SequenceExport final : public Exporter {
public:
    explicit SequenceExport(gpu::Context& context);
    ~SequenceExport() override;

    bool running() const override;
    render::SequenceExporter* job() const override { return exporter_.get(); }

private:
    std::unique_ptr<render::SequenceExporter> exporter_;
};

}  // namespace oxle::app
