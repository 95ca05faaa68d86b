#pragma once

#include <optional>
#include <string_view>

#include "engine/notes/item.h"

namespace tamsel::notes {

// Reads the item texts that the store itself writes (bodies, and the summaries the database
// makes of them) without building a JSON value for each member: listing ten thousand notes
// is dominated by this. It accepts only a subset of what the general reader accepts (every
// member known and given once, `passage` in the store's member order, integers without sign,
// fraction or exponent) and gives nothing for anything else; the caller then reads the text
// with the general reader, which also words every error. Whatever it accepts, the general
// reader accepts too, with the same result.
std::optional<Item> read_stored_item(std::string_view text);
// The same into an item that may hold one read before, whose texts keep their room. On
// failure the item holds a mixture and must be read again.
bool read_stored_item(std::string_view text, Item& item);

}  // namespace tamsel::notes
