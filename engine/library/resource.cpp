/*
 * Checks a resource's fields in turn, stopping at the first failure, and separately writes the
 * record as JSON; to_json does not call validate, so a caller wanting only valid records stored
 * must validate first.
 */
#include "engine/library/resource.h"

#include "base/json.h"
#include "engine/library/map_picture.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel {

Result<void> Resource::validate() const {
    if (key.empty())
        return failure("Missing reading entry name");
    TRY(validate_markup(markup));
    if (picture)
        TRY(validate_map_picture(*picture));
    // Parsing serves only as a check: the results are dropped, the passages stay as typed, and an
    // empty list passes.
    for (auto const& passage : passages)
        TRY(ParsedReference::parse(passage));
    return {};
}

Result<std::string> Resource::to_json() const {
    json::Ordered value = json::Ordered::object();
    value["key"] = key;
    value["title"] = title;
    value["markup"] = markup;
    // Both arms are wrapped so that the conditional has one type and a missing picture becomes a
    // JSON null.
    value["picture"] = picture ? json::Ordered(*picture) : json::Ordered(nullptr);
    value["passages"] = passages;
    return json::to_compact(value);
}

}  // namespace tamsel
