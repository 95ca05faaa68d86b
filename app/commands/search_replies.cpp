#include "app/commands/search_replies.h"

#include "base/json.h"

namespace tamsel::commands {

std::string search_reply(SearchResults const& results) {
    // Room for the page's texts and the members' names around them, so that the text is
    // not moved as it grows.
    std::size_t size = 64 + 24 * results.books.size();
    for (auto const& hit : results.hits)
        size += 96 + hit.label.size() + hit.markup.size() + hit.text.size();
    std::string out;
    out.reserve(size);
    out += "{\"total\":" + std::to_string(results.total) + ",\"books\":{";
    bool first = true;
    for (auto const& [book, count] : results.books) {
        if (!first)
            out.push_back(',');
        first = false;
        json::append_string(out, book);
        out += ":" + std::to_string(count);
    }
    out += "},\"hits\":[";
    for (std::size_t index = 0; index < results.hits.size(); ++index) {
        if (index > 0)
            out.push_back(',');
        auto const& hit = results.hits[index];
        out += "{\"reference\":";
        hit.reference.to_json(out);
        out += ",\"label\":";
        json::append_string(out, hit.label);
        out += ",\"markup\":";
        json::append_string(out, hit.markup);
        out += ",\"text\":";
        json::append_string(out, hit.text);
        out.push_back('}');
    }
    out += "]}";
    return out;
}

}  // namespace tamsel::commands
