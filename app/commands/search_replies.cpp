/*
 * Writes the search results in two parts: a JSON frame, and a pool with the hits' markup and text
 * back to back. Slots tie the two together, each giving a position in the frame and a length. They
 * hold no pool position, so slots and pooled texts must be added in the same order.
 */
#include "app/commands/search_replies.h"

#include "base/json.h"

namespace tamsel::commands {

shell::PooledJson search_reply(SearchResults const& results) {
    shell::PooledJson reply;
    reply.list = "hits";
    // Same order as the two `add` calls for each hit below.
    reply.fields = {"markup", "text"};
    // Sized once: the frame's texts and the members' names around them, and the pooled texts.
    std::size_t size = 64 + 24 * results.books.size();
    std::size_t pooled = 0;
    for (auto const& hit : results.hits) {
        size += 96 + hit.label.size();
        pooled += hit.markup.size() + hit.text.size();
    }
    auto& out = reply.json;
    // The frame's size is an estimate, and the string grows if it falls short. The pool's size and
    // the two slots per hit are exact.
    out.reserve(size);
    reply.pool.reserve(pooled);
    reply.slots.reserve(2 * results.hits.size());
    // Call it right after the member's name is written, as the slot takes the frame's current end.
    // A first hit with 10 bytes of markup and 8 of text fills pool bytes 0 to 9 and 10 to 17.
    auto const add = [&](std::string const& text) {
        reply.slots.push_back({out.size(), text.size()});
        reply.pool += text;
    };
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
        // Nothing follows the colon in the frame, so with hits `json` isn't valid JSON by itself.
        out += ",\"markup\":";
        add(hit.markup);
        out += ",\"text\":";
        add(hit.text);
        out.push_back('}');
    }
    out += "]}";
    return reply;
}

}  // namespace tamsel::commands
