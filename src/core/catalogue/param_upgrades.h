// Conversions that bring effect parameters of older projects and older edits
// into the current parameter set: the grid's single size from its former
// width and height, and the Gaussian blur's separate X / Y amounts. They run
// on the thread that reads a project or applies an edit, and never fail.
#pragma once

#include <cstdint>

namespace oxle::core {

struct Property;

namespace grid {

// Fills the grid's "grid.size" point from the former "grid.width" and
// "grid.height" (either may be null; nothing happens when both are): values
// at time 0, static sides taken as stored, one key per distinct key time.
// A missing or non-numeric side counts 100.
void sizeFromWidthHeight(Property& size, const Property* width, const Property* height);

}  // namespace grid

namespace blur {

// The former "Blur Dimensions" menu: 1 (horizontal) or 2 (vertical) switches
// "Separate X / Y" on, moves the amount onto that side and sets the other side
// to 0 without keys. Any other value changes nothing.
void fromDimensions(std::int64_t dimensions, const Property& amount, Property& separate, Property& amountX,
                    Property& amountY);

// When both sides still hold a plain 0 (no keys, no expression), gives both
// the amount's value, keys and expression and returns true; otherwise changes
// nothing and returns false.
bool startSides(const Property& amount, Property& amountX, Property& amountY);

}  // namespace blur
}  // namespace oxle::core
