// Reads the envelope of project and layer-set files straight from its text
// through the JSON library's SAX interface, so no tree of the whole file is
// built: each item object is built and read on its own, and inside a
// composition each layer object. A long text's layer objects are found in it
// first and read on the worker threads, each from its own stretch of the
// text, and the parser then reads the rest; a short one's are read one by
// one as the parser meets them. What is read is what reading the parsed
// file would give (where a key repeats, its last value holds), either way;
// the items' errors are kept, not thrown, so the caller raises them in the
// order that reading the parsed file would.
// Pure function; the item and layer readers consult the effect catalogue.
#pragma once

#include "core/model/project.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <string_view>
#include <vector>

namespace oxle::core {

// One element of the envelope's "items" read as an item, or the error that
// reading it threw. Once one fails, the elements after it are not read.
struct ReadItem {
    Item item;
    std::exception_ptr failure;
};

struct ReadEnvelope {
    // The root as the parsed file holds it, except that each item object in
    // the root object's "items" array lacks its "comp" member.
    nlohmann::json root;
    // Whether the root object's "items" is an array, read into `items`.
    bool itemsRead = false;
    std::vector<ReadItem> items;
    // Whether the layer objects were read beforehand on the worker threads;
    // false where the text did not allow it, or none was asked for.
    bool layersSpread = false;
};

// How the layer objects are read: `Auto` spreads them over the worker
// threads for texts of at least kSpreadLayersFrom bytes when there is more
// than one; the others force one way (tests compare them).
enum class LayerReading { Auto, InTurn, Spread };
inline constexpr std::size_t kSpreadLayersFrom = 256 * 1024;

// The envelope of the text. Text that is not strict JSON (comments included)
// throws the JSON library's parse error, whatever its other members hold.
ReadEnvelope readEnvelope(std::string_view text, LayerReading how = LayerReading::Auto);

}  // namespace oxle::core
