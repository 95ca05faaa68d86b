#pragma once

#include <string>
#include <string_view>

namespace tamsel::book_downloads {

// An id made of a name: the name lower-cased with full Unicode lower-casing, each ASCII
// letter and digit kept, every run of other characters turned into one "-", and "-" removed
// at both ends. ASCII; may be empty. Invalid UTF-8 counts as other characters.
std::string module_slug(std::string_view name);

}  // namespace tamsel::book_downloads
