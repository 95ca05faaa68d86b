/*
 * Turns one record's bytes into an entry. Decoding comes first because the markup is tokenized
 * from the decoded text, and a decoding failure returns before an entry is built.
 */
#include "converters/sword/sword_entry.h"

#include "converters/sword/text_decoding.h"

namespace tamsel::sword {

Result<SwordEntry> decode_record(ConfigurationFields const& fields, std::string reference,
                                 std::string_view bytes, std::string kind,
                                 std::string source_location, RecordReading reading) {
    std::string text = TRY(decode_text(fields, bytes));
    // Stays default-constructed when the reading is skipped, so raw_markup alone carries the
    // content.
    MarkupReading read;
    if (reading == RecordReading::Read)
        read = tokenize_markup(text);
    return SwordEntry{.reference = std::move(reference),
                      .raw_markup = std::move(text),
                      .reading = std::move(read),
                      .kind = std::move(kind),
                      .source_location = std::move(source_location)};
}

}  // namespace tamsel::sword
