/*
 * Gates an item before it is saved: each check can end the work with an error, and the HTML is
 * replaced only after all have passed, so a refused item stays unchanged.
 */
#include "engine/notes/item_checks.h"

#include <algorithm>

#include "engine/markup/note_sanitiser.h"
#include "engine/notes/note_uuid.h"

namespace tamsel::notes {

Result<std::string> check_and_clean(Item& item) {
    if (!is_uuid_text(item.id))
        return failure(invalid_identity_text);
    if (std::ranges::find(item_kinds, item.kind) == std::end(item_kinds))
        return failure(unknown_kind_text);
    auto const& document = item.document;
    if (!document.is_object())
        return failure(invalid_document_text);
    auto type = document.find("type");
    // The test for a string comes before get_ref, which needs one; a type of 1 is refused here.
    if (type == document.end() || !type->is_string() ||
        type->get_ref<std::string const&>() != "doc")
        return failure(invalid_document_text);
    if (item.html.size() > max_html_bytes)
        return failure(too_large_text);
    auto document_text = json::to_compact(document);
    if (document_text.size() > max_document_bytes)
        return failure(too_large_text);
    item.html = sanitize_note_html(item.html);
    return document_text;
}

}  // namespace tamsel::notes
