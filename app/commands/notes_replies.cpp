/*
 * Writes notes and backup paths as JSON text by appending to one string. An item supplies its own
 * body, while a mapped note is spelled out member by member. The list of paths is built from the
 * single-path function, so both share one UTF-8 check and one error.
 */
#include "app/commands/notes_replies.h"

#include "base/json.h"
#include "base/text.h"

namespace tamsel::commands {

std::string item_reply(notes::Item const& item) {
    return item.to_body();
}

std::string items_reply(std::vector<notes::Item> const& items) {
    std::string out = "[";
    for (auto const& item : items) {
        // Size 1 is the bracket alone, so the first item gets no comma.
        if (out.size() > 1)
            out.push_back(',');
        item.append_body(out);
    }
    out.push_back(']');
    return out;
}

std::string mapped_notes_reply(std::vector<notes::MappedNote> const& notes) {
    std::string out = "[";
    for (auto const& note : notes) {
        if (out.size() > 1)
            out.push_back(',');
        out.append("{\"id\":");
        notes::append_json_text(out, note.id);
        out.append(",\"kind\":");
        notes::append_json_text(out, note.kind);
        out.append(",\"label\":");
        notes::append_json_text(out, note.label);
        out.append(",\"color\":");
        notes::append_json_text(out, note.color);
        out.append(",\"passage\":");
        notes::append_verse(out, note.passage);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

Result<std::string> path_reply(std::filesystem::path const& path) {
    auto const& text = path.native();
    // A file name is raw bytes and need not be UTF-8, but JSON text must be. The check therefore
    // comes before anything is written.
    if (!is_valid_utf8(text))
        return failure("path contains invalid UTF-8 characters");
    std::string out;
    json::append_string(out, text);
    return out;
}

Result<std::string> paths_reply(std::vector<std::filesystem::path> const& paths) {
    std::string out = "[";
    for (auto const& path : paths) {
        if (out.size() > 1)
            out.push_back(',');
        // The first path that fails ends the loop: the text built so far is dropped and the whole
        // list is refused.
        out.append(TRY(path_reply(path)));
    }
    out.push_back(']');
    return out;
}

}  // namespace tamsel::commands
