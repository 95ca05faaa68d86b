// The module import command: reads a file or folder of another Bible program or a scripture
// text format and writes it as a new module into the data folder.
#include <array>
#include <filesystem>
#include <random>
#include <system_error>

#include "app/commands/handlers.h"
#include "engine/import/import_source.h"
#include "engine/library/module_writer.h"
#include "platform/folders.h"

namespace tamsel::commands {

namespace {

// A random (version 4) UUID in its lower-case hyphenated form.
std::string random_uuid() {
    std::random_device random;
    std::array<unsigned char, 16> bytes;
    for (std::size_t index = 0; index < bytes.size(); index += 4) {
        auto const word = random();
        for (std::size_t offset = 0; offset < 4; ++offset)
            bytes[index + offset] = static_cast<unsigned char>(word >> (8 * offset));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text.push_back('-');
        text.push_back(digits[bytes[index] >> 4]);
        text.push_back(digits[bytes[index] & 0x0F]);
    }
    return text;
}

}  // namespace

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
