#pragma once

// Turning a loaded module into the content of one module file: its metadata from the
// configuration and the manifest, then every record as a verse, an entry, a commentary
// record or a map picture, with the book list and the warnings met on the way.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "converters/sword/module_loading.h"
#include "engine/library/module_content.h"

namespace tamsel::sword {

// The picture file's bytes as a data URI of a PNG, JPEG or GIF picture. Fails with "Map
// picture is too large" above 20,000,000 bytes and "Unsupported map picture format" for
// anything else.
Result<std::string> map_picture_data_uri(std::string_view bytes);

// The content of the module file, with `id` in place of the lower-cased section name when
// given. The first failure ends the conversion: the description's and the manifest's
// messages, a verse key that does not parse, a picture that cannot be used, or a verse whose
// markup the validator refuses ("{reference}: {message}").
Result<ModuleContent> convert_module(SwordModule const& module,
                                     std::optional<std::string> const& id);

}  // namespace tamsel::sword
