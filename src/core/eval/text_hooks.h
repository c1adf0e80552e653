// The text style of a text layer at a time, and the two process-wide hooks
// through which the font library measures text and lays out its glyphs.
// Without a measurer, measureText gives a rough estimate; without a layout,
// layoutGlyphs gives no glyphs. Each hook has its own mutex, held only while
// the callable is replaced or copied, never while it runs: an installed hook
// must be callable from several threads at once. Install at start-up.
#pragma once

#include "core/model/project.h"
#include "core/model/text_records.h"

#include <functional>
#include <vector>

namespace oxle::core {

using TextMeasurer = std::function<TextMetrics(const TextStyle&)>;
using GlyphLayout = std::function<std::vector<GlyphBox>(const TextStyle&)>;

// Replace the installed hook; an empty callable uninstalls it.
void setTextMeasurer(TextMeasurer measurer);
void setGlyphLayout(GlyphLayout layout);

// The measurer's answer, or the estimate without fonts: each byte 0.55 of the
// size wide plus tracking, ascent 0.8, descent 0.2 and line height 1.2 of the
// size times the line spacing.
TextMetrics measureText(const TextStyle& style);
// The layout's answer, or no glyphs.
std::vector<GlyphBox> layoutGlyphs(const TextStyle& style);

// The style of a text layer at a time: its "text.*" contents properties
// through scopedValue (so expressions and modifiers apply inside an
// expression scope) and its character style runs tidied to the text.
TextStyle textStyleAt(const Layer& layer, Time t);

// The larger of the style's size and every size a run sets.
double largestTextSize(const TextStyle& style);
// The largest magnitude of the baseline shifts that runs set; 0 when none does.
double largestBaselineShift(const TextStyle& style);

}  // namespace oxle::core
