// The expression reference dialog: every command an expression can use, by
// category or by a search, with its syntax, description and an example that
// one click copies to the clipboard. It reads the expression engine's
// reference at every paint and keeps no copy of it.
// Thread rule: UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"

namespace oxle::ui {
class Button;
class SearchField;
}  // namespace oxle::ui

namespace oxle::app {

// Text cut at spaces into lines no wider than `width` as `measure` counts;
// a word that does not fit starts a new line, and a word wider than the
// whole width stands alone, uncut.
std::vector<std::string> wrapWords(std::string_view text, float width,
                                   const std::function<float(std::string_view)>& measure);

// Thread rule: UI thread only.
class ExpressionReferenceDialog : public ui::Dialog {
public:
    static constexpr std::int32_t kAll = -1;

    struct CategoryHit {
        ui::Rect rect;
        std::int32_t category = kAll;
    };
    struct ExampleHit {
        ui::Rect rect;
        std::uint64_t entry = 0;  // index into expr::reference()
    };

    ExpressionReferenceDialog();

    ui::Rect listRect() const;
    ui::Rect textRect() const;
    // The reference indexes to show, in reference order: the entries that
    // match the filter (their name, syntax or description, ASCII case
    // ignored), else those of the selected category, else all.
    std::vector<std::size_t> shown() const;

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    bool onKey(const ui::KeyEvent& event) override;

    std::int32_t selectedCategory = kAll;
    std::string filter;  // the search field's text as typed
    float listScroll = 0;
    float textScroll = 0;
    float contentHeight = 0;
    std::vector<CategoryHit> categoryHits;  // rebuilt by every paint
    std::vector<ExampleHit> exampleHits;    // rebuilt by every paint
    std::int32_t copied = -1;               // the entry whose example was copied last
    ui::Point pointer{-1e9f, -1e9f};
    ui::SearchField* search = nullptr;
    ui::Button* done = nullptr;
};

}  // namespace oxle::app
