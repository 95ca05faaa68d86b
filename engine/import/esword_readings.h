#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "engine/import/source_database.h"
#include "engine/library/module_content.h"

namespace tamsel::import {

// Devotionals (a Devotional table), maps (Graphics) and harmonies (Sections with Parts) of
// e-Sword, as entries and study resources. Returns false, with the content unchanged, for a
// file that holds none of them.
Result<bool> import_esword_readings(SourceDatabase& database, ModuleContent& content,
                                    std::vector<std::string> const& tables);

// A picture as a data URI: PNG, JPEG or GIF by their signatures, at most 20,000,000 bytes.
Result<std::string> map_picture_data_uri(std::string_view bytes);

// Turns an e-Sword topics file that holds the book of Jubilees (topic title and rich text
// pairs, in row order) into a Bible of that book.
Result<void> build_jubilees_bible(ModuleContent& content,
                                  std::vector<std::pair<std::string, std::string>> const& topics);

}  // namespace tamsel::import
