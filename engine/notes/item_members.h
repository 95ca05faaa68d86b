#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The members of an item's body, shared by the general reader and writer (item.cpp) and the
// quick reader of stored items (item_reader.cpp).
namespace tamsel::notes::item_members {

// The members in the order of the body, which is also the order in which a missing one is
// reported.
enum Member : std::size_t {
    Id,
    Kind,
    Title,
    Folder,
    Scheme,
    Passage,
    Document,
    Html,
    Color,
    Label,
    Changed,
    Revision,
    Deleted,
    MemberCount
};
constexpr std::array<std::string_view, MemberCount> member_names = {
    "id",   "kind",  "title", "folder",  "scheme",   "passage", "document",
    "html", "color", "label", "changed", "revision", "deleted"};
constexpr bool is_optional(Member member) {
    return member == Passage || member == Document || member == Html;
}

}  // namespace tamsel::notes::item_members
