#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "engine/document_reader/request.h"
#include "engine/documents/draft.h"
#include "engine/documents/library_copies.h"
#include "engine/documents/library_database.h"
#include "engine/documents/page_search.h"
#include "engine/reference/verse_ref.h"

// The replies of the document library's page reads, written from the engine's typed values.
// Each is compact JSON.
namespace tamsel::commands {

// A page search: [{"path","page","text","machine_read"}...], best first as found.
std::string page_hits_reply(std::vector<PageHit> const& hits);

// The pages citing a verse: {"hits":[...],"message":...}, the message null when there is none.
std::string citing_pages_reply(CitingPages const& pages);

// The copies in the library's folder: [{"name","path","folder"}...].
std::string copies_reply(std::vector<CopyEntry> const& copies);

// A bring-in of copies: {"paths":[...],"files":N,"skipped":N}.
std::string copy_report_reply(CopyReport const& report);

// What the library pane polls: {"built_in":[...],"options":{...},"copied":[...],
// "documents":[{"path","status","pages"}...],"status":"..."}. The built-in entries are
// written as they are listed; `options` is the options record's own JSON.
struct LibraryListing {
    std::vector<json::Value> built_in;
    json::Ordered options;
    std::vector<CopyEntry> copied;
    std::vector<DocumentEntry> documents;
    std::string status;
};
std::string library_list_reply(LibraryListing const& listing);

// A document's pages: [{"number","text","machine_read"}...].
std::string pages_reply(std::vector<document_reader::Page> const& pages);

// The verses a page cites: [{"book","chapter","verse","part"}...].
std::string verse_refs_reply(std::vector<VerseRef> const& verses);

// A document's draft: [{"page","reference","html","doubtful"}...].
std::string drafts_reply(std::vector<Draft> const& entries);

}  // namespace tamsel::commands
