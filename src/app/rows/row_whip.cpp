// The pick whip: grabbed from a row's whip icon, it follows the pointer while
// each paint pass records the property under it (row_painter.cpp), and its
// drop writes the link as the source's expression, or inserts it at the
// caret of the source's expression editor when that has, or just had, the
// focus. A target recorded by an older pass is never used.
#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "ui/text_area.h"

#include <algorithm>
#include <string>

namespace oxle::app {
namespace {

constexpr float kWhipMargin = 4;
// How long after its editor lost the focus a grab still inserts into it.
constexpr double kRecentBlur = 0.3;

}  // namespace

bool PropertyUi::grabWhip(AppState& state, const std::vector<Row>& rows, const ui::MouseEvent& e) {
    if (e.button != 1) return false;
    const auto row = std::find_if(rows.begin(), rows.end(), [&e](const Row& r) {
        return boxHolds(r.whipBox, {e.x, e.y}, kWhipMargin);
    });
    if (row == rows.end()) return false;

    AppState::ExprWhip whip;
    whip.active = true;
    whip.source = row->ref;
    whip.startX = whip.x = row->whipBox.centerX();
    whip.startY = whip.y = row->whipBox.centerY();
    const auto box = exprBoxes.find(exprKey(row->ref));
    if (box != exprBoxes.end() && box->second.widget) {
        const bool recent = box->second.blurredAt > 0 && platform::nowSeconds() - box->second.blurredAt < kRecentBlur;
        const auto* editor = dynamic_cast<const ui::TextArea*>(box->second.widget);
        if (editor && (editor->focused() || recent)) {
            whip.insertIntoEditor = true;
            whip.caret = editor->caret;
        }
    }
    state.whip = whip;
    whipping = true;
    return true;
}

void PropertyUi::dropWhip(AppState& state) {
    whipping = false;
    const AppState::ExprWhip whip = state.whip;
    state.whip = AppState::ExprWhip{};
    if (whip.passStamp != static_cast<std::uint64_t>(state.paintPass) || whip.target.layer.value == 0) return;

    if (whip.link.empty()) {
        if (!(whip.target == whip.source)) state.say(whip.message);
        return;
    }
    std::string text = whip.link;
    std::size_t linkEnd = text.size();
    const core::Property* source = core::resolve(state.project, whip.source);
    if (whip.insertIntoEditor && source && !source->expression.empty()) {
        text = source->expression;
        const std::size_t at = std::min<std::size_t>(whip.caret, text.size());
        text.insert(at, whip.link);
        linkEnd = at + whip.link.size();
    }
    {
        core::Document::AutoTransaction step(state, "Pick Whip");
        state.setExpression(whip.source, text);
        state.setExpressionEnabled(whip.source, true);
    }
    // A focused editor ignores the document's text; give it the new one so
    // that its next blur does not write the old text back.
    const auto box = exprBoxes.find(exprKey(whip.source));
    if (box == exprBoxes.end()) return;
    if (auto* editor = dynamic_cast<ui::TextArea*>(box->second.widget); editor && editor->focused()) {
        editor->text = text;
        editor->caret = editor->anchor = linkEnd;
    }
}

}  // namespace oxle::app
