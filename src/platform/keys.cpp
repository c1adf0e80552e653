/*
 * Turns SDL key codes and modifier masks into the program's own numbers. Letters and digits are
 * computed by offset because both sides number them in sequence; other keys go through a table,
 * and what is in neither becomes NoKey. Nothing here keeps state or calls into SDL.
 */
#include "platform/keys.h"

#include <SDL2/SDL_keyboard.h>

#include <array>
#include <utility>

namespace oxle::platform {

Key keyFromSdl(std::int32_t sdlKeycode) {
    // SDL's letter codes are the lowercase ASCII values, so SDLK_c is 2 past SDLK_a and gives 24 +
    // 2 = 26.
    if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z) {
        return static_cast<Key>(static_cast<std::int32_t>(Key::A) + (sdlKeycode - SDLK_a));
    }
    // SDLK_7 gives 14 + 7 = 21. Keypad digits have codes outside this range and end as NoKey.
    if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9) {
        return static_cast<Key>(static_cast<std::int32_t>(Key::Num0) + (sdlKeycode - SDLK_0));
    }
    // Several codes may share one Key, as the keypad's operators do. F2 to F7 have no enumerator
    // of their own, hence the casts; F9 stands apart at 50, so the F keys can't be computed as one
    // run.
    static constexpr auto kTable = std::to_array<std::pair<SDL_Keycode, Key>>({
        {SDLK_ESCAPE, Key::Escape},
        {SDLK_SPACE, Key::Space},
        {SDLK_RETURN, Key::Enter},
        {SDLK_DELETE, Key::Delete},
        {SDLK_BACKSPACE, Key::Backspace},
        {SDLK_LEFT, Key::Left},
        {SDLK_RIGHT, Key::Right},
        {SDLK_UP, Key::Up},
        {SDLK_DOWN, Key::Down},
        {SDLK_HOME, Key::Home},
        {SDLK_END, Key::End},
        {SDLK_PAGEUP, Key::PageUp},
        {SDLK_PAGEDOWN, Key::PageDown},
        {SDLK_F9, Key::F9},
        {SDLK_SLASH, Key::Slash},
        {SDLK_KP_DIVIDE, Key::Slash},
        {SDLK_F1, static_cast<Key>(52)},
        {SDLK_F2, static_cast<Key>(53)},
        {SDLK_F3, static_cast<Key>(54)},
        {SDLK_F4, static_cast<Key>(55)},
        {SDLK_F5, static_cast<Key>(56)},
        {SDLK_F6, static_cast<Key>(57)},
        {SDLK_F7, static_cast<Key>(58)},
        {SDLK_F8, static_cast<Key>(59)},
        {SDLK_F10, Key::F10},
        {SDLK_F11, Key::F11},
        {SDLK_F12, Key::F12},
        {SDLK_TAB, Key::Tab},
        {SDLK_MINUS, Key::Minus},
        {SDLK_KP_MINUS, Key::Minus},
        {SDLK_EQUALS, Key::Equals},
        {SDLK_KP_PLUS, Key::Equals},
        {SDLK_COMMA, Key::Comma},
        {SDLK_PERIOD, Key::Period},
        {SDLK_SEMICOLON, Key::Semicolon},
        {SDLK_QUOTE, Key::Apostrophe},
        {SDLK_LEFTBRACKET, Key::LeftBracket},
        {SDLK_RIGHTBRACKET, Key::RightBracket},
        {SDLK_BACKSLASH, Key::Backslash},
        {SDLK_BACKQUOTE, Key::Grave},
        {SDLK_INSERT, Key::Insert},
    });
    for (const auto& [code, key] : kTable) {
        if (code == sdlKeycode) return key;
    }
    return Key::NoKey;
}

// Each SDL mask covers the left and right key together, so either one sets the bit. Ctrl with
// Shift gives 8 + 1 = 9; lock keys add nothing.
std::uint32_t modsFromSdl(std::uint32_t sdlMods) {
    std::uint32_t mods = 0;
    if (sdlMods & KMOD_SHIFT) mods |= kModShift;
    if (sdlMods & KMOD_GUI) mods |= kModControl;
    if (sdlMods & KMOD_ALT) mods |= kModOption;
    if (sdlMods & KMOD_CTRL) mods |= kModCommand;
    return mods;
}

}  // namespace oxle::platform
