#pragma once

#include <string>
#include <vector>

#include "engine/documents/library_copies.h"
#include "engine/documents/page_search.h"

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

}  // namespace tamsel::commands
