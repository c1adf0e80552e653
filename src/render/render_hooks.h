// The hooks through which the layers below the renderer reach what lives
// above them: the core's text measurer and glyph layout and the effects'
// label text from the font library, the evaluators of the built-in modifier
// types, and the effect hooks that add the AI mask store's and the motion
// tracker's values to their scene effects. Every Renderer installs them when
// it is made, so every program that draws frames (the application, the
// exporter, oxle-render) measures, modifies and draws with the same fonts,
// modifiers and effect values. A program may call installRenderHooks
// earlier, before it evaluates anything; it installs once per process and
// is safe on any thread.
#pragma once

namespace oxle::render {

void installRenderHooks();

}  // namespace oxle::render
