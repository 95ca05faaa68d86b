#include "app/book_downloads/catalog/module_slug.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"

namespace tamsel::book_downloads {

std::string module_slug(std::string_view name) {
    // Full lower-casing can turn a non-ASCII letter into ASCII ones (the Kelvin sign into
    // "k", a dotted capital I into "i" and a combining dot), so it runs before the walk.
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    std::string slug;
    for (unsigned char c : lowered) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug += static_cast<char>(c);
        } else if (c >= 0x80 && (c & 0xC0) == 0x80) {
            continue;  // the rest of a character that already gave its "-"
        } else if (slug.empty() || slug.back() != '-') {
            slug += '-';
        }
    }
    auto first = slug.find_first_not_of('-');
    if (first == std::string::npos)
        return {};
    auto last = slug.find_last_not_of('-');
    return slug.substr(first, last - first + 1);
}

}  // namespace tamsel::book_downloads
