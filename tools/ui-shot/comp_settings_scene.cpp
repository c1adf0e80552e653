// The composition settings dialog three times: digits being typed into the
// seconds part of the duration, the automatic duration, and a refused size
// with its error line. Under them the timecode field alone: focused,
// hovered and disabled. The dialogs edit a small project of the scene's own.
#include <memory>
#include <string>

#include "app/dialogs/comp_settings_dialog.h"
#include "app/dialogs/timecode_field.h"
#include "app/state/app_state.h"
#include "scenes.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

using ui::Painter;
using ui::Rect;

// Size of one column; the whole scene is three of them wide (1680) and a dialog plus the field row
// high (550).
constexpr float kColumn = 560;
constexpr float kDialogHeight = 460;
constexpr float kFieldRow = 90;

void click(ui::Root& root, float x, float y) {
    root.dispatch(pointer(platform::EventKind::MouseDown, x, y));
    root.dispatch(pointer(platform::EventKind::MouseUp, x, y));
}

void type(ui::Root& root, const std::string& text) {
    platform::Event e;
    e.kind = platform::EventKind::Text;
    e.text = text;
    root.dispatch(e);
}

// layoutPass draws on a scratch canvas: its paints only bring the widgets into place, and p
// receives the finished look.
void paintDialogs(Painter& p, Painter& layoutPass) {
    app::AppState state;
    const core::ObjectId comp = state.createComp("Title Sequence", 1920, 1080, {30000, 1001},
                                                 core::Time{10 * core::kTicksPerSecond}, {0.12, 0.16, 0.3, 1}, 2,
                                                 false);
    state.addSolidLayer(comp, "Backdrop", core::Color{0.2, 0.4, 0.8, 1}, core::Vec2{1920, 1080}, 0);
    state.activeComp = comp;
    // The three dialogs share one project. That works because the first two never call apply, and
    // the one that does comes last.
    for (int side = 0; side < 3; ++side) {
        ui::Root root;
        root.setContent(dialogBackdrop());
        root.setSize(kColumn, kDialogHeight);
        auto dialog = std::make_unique<app::CompSettingsDialog>(state);
        // The popup call below takes over the dialog, so this pointer is kept for changing it
        // afterwards.
        app::CompSettingsDialog* d = dialog.get();
        dialog->centerIn({0, 0, kColumn, kDialogHeight});
        root.openPopup(std::move(dialog), true);
        // Has to run before the part rectangles are read and clicked.
        root.paint(layoutPass, 1);
        if (side == 0) {
            // Parts count from the left: 1 is the minutes, as used in paintFields, and 2 the
            // seconds. The click picks the part that the typed digits go to.
            const Rect seconds = d->durationField->partRect(2);
            click(root, seconds.centerX(), seconds.centerY());
            type(root, "42");
        } else if (side == 1) {
            // Setting selected is a plain assignment and runs no handler, so the automatic mode is
            // switched on separately.
            d->durationMode->selected = 1;
            d->setAuto(true);
        } else {
            ui::SearchField& width = *d->widthField;
            width.edit.text = "20000";
            // Caret and anchor both move to the end, 5 for "20000", so nothing is selected and
            // neither keeps a place from the old text.
            width.edit.caret = width.edit.anchor = width.edit.text.size();
            d->apply();
        }
        paintColumn(p, root, kColumn * static_cast<float>(side), kColumn, kDialogHeight);
    }
}

// A panel holding one timecode field, shown focused, hovered or disabled.
void paintFields(Painter& p, Painter& layoutPass) {
    for (int look = 0; look < 3; ++look) {
        ui::Root root;
        root.setContent(std::make_unique<ui::Widget>());
        // The root is as high as the whole scene, so the field sits at its final height (490 to
        // 522) and only the columns need shifting.
        root.setSize(kColumn, kDialogHeight + kFieldRow);
        root.content()->setBounds({0, 0, kColumn, kDialogHeight + kFieldRow});
        // 25 * 75 + 12 is 1887 frames, which at 25 frames a second is 1 minute, 15 seconds and 12
        // frames.
        auto* field = root.content()->add<app::TimecodeField>(core::FrameRate{25, 1}, 25 * 75 + 12, nullptr);
        field->setBounds({40, kDialogHeight + 30, 270, kDialogHeight + 62});
        root.paint(layoutPass, 1);
        const Rect minutes = field->partRect(1);
        if (look == 0) {
            click(root, minutes.centerX(), minutes.centerY());
        } else if (look == 1) {
            root.dispatch(pointer(platform::EventKind::MouseMove, minutes.centerX(), minutes.centerY()));
        } else {
            field->setEnabled(false);
        }
        p.save();
        p.translate(kColumn * static_cast<float>(look), 0);
        // Keeps this root's paint inside the bottom row; without the clip it could cover the
        // dialogs that paintDialogs has already drawn above.
        p.clipRect({0, kDialogHeight, kColumn, kDialogHeight + kFieldRow});
        p.fillRect({0, kDialogHeight, kColumn, kDialogHeight + kFieldRow}, ui::theme::colors().window);
        root.paint(p, 1);
        p.restore();
        static constexpr const char* kCaptions[] = {"focused", "hovered", "disabled"};
        // restore has undone the shift, so the caption adds the column's offset itself.
        p.text(kCaptions[look], {kColumn * static_cast<float>(look) + 290, kDialogHeight + 30,
                                 kColumn * static_cast<float>(look) + 520, kDialogHeight + 62},
               ui::Font::Small, ui::theme::colors().text3, ui::Align::Left);
    }
}

void paintCompSettings(Painter& p, float, float) {
    // Large enough for the taller of the two roots, the one in paintFields, and declared before
    // the painter that draws on it.
    ui::Canvas scratch(static_cast<int>(kColumn), static_cast<int>(kDialogHeight + kFieldRow));
    Painter layoutPass(scratch.context());
    paintDialogs(p, layoutPass);
    paintFields(p, layoutPass);
}

}  // namespace

std::vector<Scene> compSettingsScenes() {
    return {{"comp-settings",
             "the composition settings dialog: digits typed into the seconds, the automatic duration and a refused "
             "size; the timecode field focused, hovered and disabled",
             kColumn * 3, kDialogHeight + kFieldRow, paintCompSettings}};
}

}  // namespace oxle::uishot
