#pragma once

// One record of a loaded module.

#include <string>
#include <string_view>

#include "base/result.h"
#include "converters/sword/conf.h"
#include "converters/sword/markup_reading.h"

namespace tamsel::sword {

struct SwordEntry {
    std::string reference;        // a verse key, a dictionary key or a general-book path
    std::string raw_markup;       // the record's decoded text, unchanged otherwise
    MarkupReading reading;        // what the reading of the markup makes of raw_markup
    std::string kind;             // "verse", "commentary", "heading" or "entry"
    std::string source_location;  // where the record lies in the data files
};

// Whether loading reads each record's markup into its `reading`. The dump prints the
// readings; the conversion renders the raw markup and reads only what it needs of it, so
// its records are left unread.
enum class RecordReading { Read, Skipped };

// Decodes a record's bytes by the module's encoding and, unless told to skip it, reads its
// markup. Fails only as `decode_text` does.
Result<SwordEntry> decode_record(ConfigurationFields const& fields, std::string reference,
                                 std::string_view bytes, std::string kind,
                                 std::string source_location,
                                 RecordReading reading = RecordReading::Read);

}  // namespace tamsel::sword
