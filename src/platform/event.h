// The program's own window event record, its kinds, key codes and modifier
// bits. Every window variant fills these; nothing above the platform layer
// sees an SDL type.
// Thread rule: plain values, usable on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace oxle::platform {

enum class EventKind : std::uint32_t {
    Quit = 0,
    Resize = 1,  // the window's pixel size changed; ask the window for its sizes
    KeyDown = 2,
    KeyUp = 3,
    Text = 4,
    MouseDown = 5,
    MouseUp = 6,
    MouseMove = 7,
    Wheel = 8,
    FileDrop = 9,
    DialogResult = 10,
    FocusGained = 11,
    Pinch = 12,
};

// Key codes, named as the keyboard-shortcut settings name the keys. They come
// from the layout-dependent key codes, not from scan codes.
//
// Modifiers on this platform: the Command modifier that shortcuts are written
// with is the Ctrl key here, so either Ctrl key sets kModCommand. The
// Super (logo) key takes the Control role and sets kModControl. Shift sets
// kModShift and Alt sets kModOption.
enum class Key : std::uint32_t {
    NoKey = 0,  // every key not listed, keypad enter and keypad digits among them
    Escape = 1,
    Space = 2,
    Enter = 3,
    Delete = 4,  // forward delete
    Backspace = 5,
    Left = 6,
    Right = 7,
    Up = 8,
    Down = 9,
    Home = 10,
    End = 11,
    PageUp = 12,
    PageDown = 13,
    Num0 = 14,  // Num0 + digit
    A = 24,     // A + letter index, up to Z = 49
    Z = 49,
    F9 = 50,
    Slash = 51,  // slash and keypad divide
    F1 = 52,     // F1 to F8 are 51 + n
    F8 = 59,
    F10 = 60,
    F11 = 61,
    F12 = 62,
    Tab = 63,
    Minus = 64,   // minus and keypad minus
    Equals = 65,  // equals and keypad plus
    Comma = 66,
    Period = 67,
    Semicolon = 68,
    Apostrophe = 69,
    LeftBracket = 70,
    RightBracket = 71,
    Backslash = 72,
    Grave = 73,
    Insert = 74,
};

// Bits of Event::mods.
constexpr std::uint32_t kModShift = 1;
constexpr std::uint32_t kModControl = 2;
constexpr std::uint32_t kModOption = 4;
constexpr std::uint32_t kModCommand = 8;

// One window event. A fresh record has every number 0, strings empty and
// `repeat` false, except `clicks`, which is 1; a kind fills only its fields.
struct Event {
    EventKind kind = EventKind::Quit;
    Key key = Key::NoKey;
    std::uint32_t mods = 0;
    bool repeat = false;
    float x = 0;  // pointer position in logical window points
    float y = 0;
    std::int32_t button = 0;  // 1 left, 2 middle, 3 right, 4 and 5 extra buttons
    std::int32_t clicks = 1;
    float wheelX = 0;
    float wheelY = 0;
    float pinchScale = 0;
    std::string path;  // dropped file or chosen dialog path
    std::string text;  // typed text
    std::int32_t dialogId = 0;
};

}  // namespace oxle::platform
