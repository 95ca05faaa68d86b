#pragma once

// The drivers of dictionaries: records that carry their own keys and may point to another
// record with "@LINK" and its key.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "converters/sword/conf.h"
#include "converters/sword/module_loading.h"
#include "converters/sword/sword_entry.h"

namespace tamsel::sword {

// A dictionary key as lookups compare it: Unicode white space trimmed, trailing backslashes
// and the white space before them dropped, and upper-cased with the full Unicode mapping
// («straße» gives «STRASSE») unless "CaseSensitiveKeys" is "true" in any ASCII case.
std::string dictionary_key(ConfigurationFields const& fields, std::string_view key);

// The position of every entry by its normalised key; of two entries with one key the later
// wins (both stay in the list).
std::map<std::string, std::size_t, std::less<>> index_dictionary_keys(
    std::vector<SwordEntry> const& entries, ConfigurationFields const& fields);

// Every record with text in index order, links resolved: a linking entry keeps its key and
// kind and takes the text, reading and location of the entry at the end of its chain. Fails
// with "Truncated dictionary index", "Truncated dictionary block index", "Dictionary record
// has no key separator", "Dictionary entry exceeds block count", "Cyclic dictionary link",
// "Broken dictionary link" and the messages of the data files.
Result<std::vector<SwordEntry>> read_dictionary(DriverInput const& input);

}  // namespace tamsel::sword
