// The running or last export as the application state sees it: whether it
// still runs. The application state owns it and reports `rendering` from it;
// the export draws with the scripts' renderer, so it is deleted first.
// Thread rule: UI thread only.
#pragma once

namespace oxle::app {

class Exporter {
public:
    Exporter() = default;
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;
    virtual ~Exporter() = default;

    virtual bool running() const = 0;
};

}  // namespace oxle::app
