/*
 * Checks how SDL key codes and modifier masks are translated into the program's own numbers. Both
 * tests walk a table of input and expected output, and a trace names the entry that failed. Key
 * codes are compared as plain integers, so renumbering a key fails here even if its name stays the
 * same. Inputs without a counterpart must give 0.
 */
#include "platform/keys.h"

#include <SDL2/SDL_keyboard.h>
#include <gtest/gtest.h>

#include <string>

namespace oxle::platform {
namespace {

struct KeyCase {
    SDL_Keycode sdl;
    std::uint32_t code;
};

TEST(Keys, TranslatesTheNamedKeysAndNothingElse) {
    // Digits and letters are numbered in unbroken runs, so a few points of each are enough: 'a' is
    // 24 and 'm' comes 12 later at 36. The function keys are not one run: F9 is 50, while F1 to F8
    // take 52 to 59. Keypad divide, minus and plus share the code of a main key.
    const KeyCase cases[] = {
        {SDLK_ESCAPE, 1},
        {SDLK_SPACE, 2},
        {SDLK_RETURN, 3},
        {SDLK_DELETE, 4},
        {SDLK_BACKSPACE, 5},
        {SDLK_LEFT, 6},
        {SDLK_RIGHT, 7},
        {SDLK_UP, 8},
        {SDLK_DOWN, 9},
        {SDLK_HOME, 10},
        {SDLK_END, 11},
        {SDLK_PAGEUP, 12},
        {SDLK_PAGEDOWN, 13},
        {SDLK_0, 14},
        {SDLK_9, 23},
        {SDLK_a, 24},
        {SDLK_m, 36},
        {SDLK_z, 49},
        {SDLK_F9, 50},
        {SDLK_SLASH, 51},
        {SDLK_KP_DIVIDE, 51},
        {SDLK_F1, 52},
        {SDLK_F8, 59},
        {SDLK_F10, 60},
        {SDLK_F11, 61},
        {SDLK_F12, 62},
        {SDLK_TAB, 63},
        {SDLK_MINUS, 64},
        {SDLK_KP_MINUS, 64},
        {SDLK_EQUALS, 65},
        {SDLK_KP_PLUS, 65},
        {SDLK_COMMA, 66},
        {SDLK_PERIOD, 67},
        {SDLK_SEMICOLON, 68},
        {SDLK_QUOTE, 69},
        {SDLK_LEFTBRACKET, 70},
        {SDLK_RIGHTBRACKET, 71},
        {SDLK_BACKSLASH, 72},
        {SDLK_BACKQUOTE, 73},
        {SDLK_INSERT, 74},
        // Unnamed keys: keypad enter and digits, F13, modifiers, letters by
        // scan code only.
        {SDLK_KP_ENTER, 0},
        {SDLK_KP_5, 0},
        {SDLK_KP_0, 0},
        {SDLK_F13, 0},
        {SDLK_LSHIFT, 0},
        {SDLK_CAPSLOCK, 0},
        {SDLK_UNKNOWN, 0},
        {'A', 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.sdl));
        EXPECT_EQ(static_cast<std::uint32_t>(keyFromSdl(c.sdl)), c.code);
    }
}

TEST(Keys, CtrlIsCommandAndTheLogoKeyIsControl) {
    struct ModCase {
        std::uint32_t sdl;
        std::uint32_t mods;
    };
    // Each modifier is a bit of its own, and left and right keys give the same one. Shift with
    // Ctrl makes 9 and all four together make 15.
    const ModCase cases[] = {
        {KMOD_NONE, 0},
        {KMOD_LSHIFT, kModShift},
        {KMOD_RSHIFT, kModShift},
        {KMOD_LCTRL, kModCommand},
        {KMOD_RCTRL, kModCommand},
        {KMOD_LALT, kModOption},
        {KMOD_RALT, kModOption},
        {KMOD_LGUI, kModControl},
        {KMOD_RGUI, kModControl},
        {KMOD_LSHIFT | KMOD_RCTRL, 9},
        {KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI, 15},
        // Lock states are no modifiers.
        {KMOD_CAPS | KMOD_NUM | KMOD_SCROLL, 0},
    };
    for (const ModCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.sdl));
        EXPECT_EQ(modsFromSdl(c.sdl), c.mods);
    }
}

}  // namespace
}  // namespace oxle::platform
