// The module import command: reads a file or folder of another Bible program or a scripture
// text format and writes it as a new module into the data folder.
#include <filesystem>
#include <system_error>

#include "app/commands/handlers.h"
#include "base/uuid.h"
#include "engine/import/import_source.h"
#include "engine/library/module_writer.h"
#include "platform/folders.h"

namespace tamsel::commands {

// Runs on the blocking pool: the import may read a whole Bible.
Answer import_source(Call& call) {
    auto const path = TRY(call.arguments().text("path"));
    auto const data = platform::data_folder();
    if (!data)
        return failure("unknown path");

    std::error_code error;
    auto const status = std::filesystem::status(path, error);
    if (path.empty() || error || !std::filesystem::exists(status))
        return failure("Source file or folder was not found. Check the path and try again.");

    auto content = import::read_import_source(path, std::nullopt, false);
    if (!content)
        return failure(content.error().render());
    content->metadata.id += "-" + random_uuid();
    auto const written = write_module(*data / "modules", *content);
    if (!written)
        return failure("Could not save the imported book: " + written.error().render());

    json::Ordered reply;
    reply["path"] = written->string();
    reply["title"] = content->metadata.title;
    reply["warnings"] = json::Ordered::array();
    for (auto const& warning : content->warnings)
        reply["warnings"].push_back(warning);
    return json::to_compact(reply);
}

}  // namespace tamsel::commands
