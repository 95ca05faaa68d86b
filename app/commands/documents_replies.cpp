/*
 * Turns typed values into compact JSON by appending to one growing string. The public functions
 * write any outer object and pass their vectors to append_list, which adds brackets and commas and
 * calls a writer for each element. Free text goes through json::append_string, while keys and
 * punctuation are literals. The copy report alone is built whole as a JSON value and serialised at
 * the end.
 */
#include "app/commands/documents_replies.h"

#include <charconv>
#include <iterator>
#include <limits>

namespace tamsel::commands {

namespace {

// "[" then each element through `append`, comma separated, then "]".
template <typename Element, typename Append>
void append_list(std::string& out, std::vector<Element> const& elements, Append append) {
    out.push_back('[');
    for (std::size_t index = 0; index < elements.size(); ++index) {
        // The comma goes before each element but the first, so an empty list gives "[]" and no
        // trailing comma can appear.
        if (index > 0)
            out.push_back(',');
        append(out, elements[index]);
    }
    out.push_back(']');
}

void append_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void append_hit(std::string& out, PageHit const& hit) {
    out += "{\"path\":";
    json::append_string(out, hit.path);
    out += ",\"page\":" + std::to_string(hit.page) + ",\"text\":";
    json::append_string(out, hit.text);
    out += ",\"machine_read\":";
    append_bool(out, hit.machine_read);
    out.push_back('}');
}

// Serves both the copies reply and "copied" in the library list, so a changed key alters both.
void append_copy(std::string& out, CopyEntry const& copy) {
    out += "{\"name\":";
    json::append_string(out, copy.name);
    out += ",\"path\":";
    json::append_string(out, copy.path);
    out += ",\"folder\":";
    append_bool(out, copy.folder);
    out.push_back('}');
}

// Written without temporaries: the pane's poll writes ten thousand of these.
void append_document(std::string& out, DocumentEntry const& document) {
    out += "{\"path\":";
    json::append_string(out, document.path);
    out += ",\"status\":";
    json::append_string(out, document.status);
    out += ",\"pages\":";
    // digits10 is 9 for 32 bits, so the buffer has 10 characters, just enough for 4294967295.
    // std::to_chars writes no terminating null, hence the append up to written.ptr.
    char digits[std::numeric_limits<std::uint32_t>::digits10 + 1];
    auto const written = std::to_chars(std::begin(digits), std::end(digits), document.pages);
    out.append(digits, written.ptr);
    out.push_back('}');
}

}  // namespace

std::string page_hits_reply(std::vector<PageHit> const& hits) {
    std::string out;
    append_list(out, hits, append_hit);
    return out;
}

std::string citing_pages_reply(CitingPages const& pages) {
    std::string out = "{\"hits\":";
    append_list(out, pages.hits, append_hit);
    out += ",\"message\":";
    // Presence decides, not content: a message that is set but empty is written as "" and not as
    // null.
    if (pages.message)
        json::append_string(out, *pages.message);
    else
        out += "null";
    out.push_back('}');
    return out;
}

std::string copies_reply(std::vector<CopyEntry> const& copies) {
    std::string out;
    append_list(out, copies, append_copy);
    return out;
}

std::string copy_report_reply(CopyReport const& report) {
    json::Ordered out = json::Ordered::object();
    out["paths"] = report.paths;
    out["files"] = report.files;
    out["skipped"] = report.skipped;
    return json::to_compact(out);
}

std::string library_list_reply(LibraryListing const& listing) {
    std::string out = "{\"built_in\":";
    append_list(out, listing.built_in, [](std::string& text, json::Value const& entry) {
        text += json::to_compact(entry);
    });
    // The literals carry the comma and key of the member that follows, so a section can only be
    // moved together with its literal.
    out += ",\"options\":" + json::to_compact(listing.options) + ",\"copied\":";
    append_list(out, listing.copied, append_copy);
    out += ",\"documents\":";
    // The pane polls this every two seconds over libraries of thousands of documents, so
    // the rows are written straight into the text.
    out.reserve(out.size() + listing.documents.size() * 96);
    // A row has 32 bytes of fixed text, counting the quotes of its two strings, so the 96 reserved
    // leave 64 for path, status and page digits. Longer rows only make the string grow again.
    append_list(out, listing.documents, append_document);
    out += ",\"status\":";
    json::append_string(out, listing.status);
    out.push_back('}');
    return out;
}

std::string pages_reply(std::vector<document_reader::Page> const& pages) {
    std::string out;
    append_list(out, pages, [](std::string& text, document_reader::Page const& page) {
        text += "{\"number\":" + std::to_string(page.number) + ",\"text\":";
        json::append_string(text, page.text);
        text += ",\"machine_read\":";
        append_bool(text, page.machine_read);
        text.push_back('}');
    });
    return out;
}

std::string verse_refs_reply(std::vector<VerseRef> const& verses) {
    std::string out;
    // The keys of a verse are set by VerseRef::to_json, which appends to the text itself.
    append_list(out, verses, [](std::string& text, VerseRef const& verse) { verse.to_json(text); });
    return out;
}

std::string drafts_reply(std::vector<Draft> const& entries) {
    std::string out;
    // read_draft in library_commands.cpp reads the same four keys when an edited draft is
    // converted and refuses an object that lacks one, so a key must be renamed in both places.
    append_list(out, entries, [](std::string& text, Draft const& entry) {
        text += "{\"page\":" + std::to_string(entry.page) + ",\"reference\":";
        json::append_string(text, entry.reference);
        text += ",\"html\":";
        json::append_string(text, entry.html);
        text += ",\"doubtful\":";
        append_bool(text, entry.doubtful);
        text.push_back('}');
    });
    return out;
}

}  // namespace tamsel::commands
