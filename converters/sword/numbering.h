#pragma once

// The built-in verse numberings of verse-keyed modules. Their indexes carry no keys: the
// n-th record of a testament's index belongs to the n-th position of the numbering.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::sword {

enum class Testament { Old, New };

struct NumberingBook {
    std::string name;  // the full name that record keys carry
    Testament testament;
    std::vector<std::uint32_t> verse_counts;  // of chapters 1, 2, ...
};

// The table that a "Versification" value names: "" (absent) or "kjv", "leningrad" and
// "lxx", in any ASCII letter case. Fails with "unsupported versification: {}" and the
// lower-cased value. The table lives for the whole program.
Result<std::vector<NumberingBook> const*> numbering_table(std::string_view versification);

// The keys of a testament's positions in index order: two testament headings, then per book
// its introduction "{book} 0:0", and per chapter "{book} {chapter}:0" and its verses.
// `testament` is "ot" or "nt", else "unknown testament: {}".
Result<std::vector<std::string>> slot_key(std::string_view versification,
                                          std::string_view testament);

}  // namespace tamsel::sword
