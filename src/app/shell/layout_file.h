// The window layout file's text: what MainWindow::saveLayout writes and
// MainWindow::loadLayout applies, apart from the file itself, so the tests
// can read and feed exact bytes.
// Thread rule: UI thread only.
#pragma once

#include <string>
#include <string_view>

namespace oxle::app {

class MainWindow;

// The part of a file's text that the settings are read from: all before
// the Custom layout, which the file always ends with.
std::string_view layoutSettings(std::string_view text);
// Developer mode as the file's settings give it: on exactly when they hold
// "extensionDeveloperMode":true.
bool layoutSaysDeveloperMode(std::string_view text);

// A number as the file writes it: at most six significant digits, trailing
// zeros and a trailing point dropped, exponent form for very small or large
// values ("%g" in the C locale, whatever the process's locale).
std::string layoutNumber(double value);
// The whole file: one JSON object on one line, the keys in their fixed order.
std::string layoutText(const MainWindow& window);
// Applies a file's text to the window, the application state, its preview
// and the theme, then arranges the workspace it names. Every lookup stays
// inside the settings part of the text; what is not found takes its default
// or keeps its value. A Custom layout that is not a JSON object is dropped
// (the window keeps its own) with a line in the session log.
void applyLayoutText(MainWindow& window, std::string_view text);

}  // namespace oxle::app
