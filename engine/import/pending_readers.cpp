// The readers of the program formats that are not part of the program yet; each refuses
// its file with a sentence saying so, after the format was recognised.
#include "engine/import/esword_readings.h"

namespace tamsel::import {

Result<void> build_jubilees_bible(ModuleContent&,
                                  std::vector<std::pair<std::string, std::string>> const&) {
    return failure("Importing e-Sword topics as a Jubilees Bible is not available yet.");
}

}  // namespace tamsel::import
