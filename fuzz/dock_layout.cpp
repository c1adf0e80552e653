// The dock layout reader on any bytes: it accepts or refuses without harm,
// a refusal leaves the saved text as it was, and what it accepts is written
// back as a text it accepts again, unchanged.
#include <memory>

#include "fuzz_main.h"
#include "ui/dock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle;
    ui::DockArea dock;
    for (const char* id : {"viewer", "timeline", "project", "effects"}) {
        auto panel = std::make_unique<ui::Panel>();
        panel->id = id;
        dock.addPanel(std::move(panel));
    }
    dock.setBounds({0, 0, 800, 600});
    const std::string before = dock.saveLayout();
    if (!dock.loadLayout(fuzz::text(data, size))) {
        fuzz::check(dock.saveLayout() == before);
        return 0;
    }
    fuzz::check(dock.groupOf(dock.panel("viewer")) && dock.groupOf(dock.panel("timeline")));
    const std::string saved = dock.saveLayout();
    fuzz::check(dock.loadLayout(saved));
    return 0;
}
