#include "app/commands/documents_replies.h"

#include "base/json.h"

namespace tamsel::commands {

namespace {

void append_hit(std::string& out, PageHit const& hit) {
    out += "{\"path\":";
    json::append_string(out, hit.path);
    out += ",\"page\":" + std::to_string(hit.page) + ",\"text\":";
    json::append_string(out, hit.text);
    out += hit.machine_read ? ",\"machine_read\":true}" : ",\"machine_read\":false}";
}

void append_hits(std::string& out, std::vector<PageHit> const& hits) {
    out.push_back('[');
    for (std::size_t index = 0; index < hits.size(); ++index) {
        if (index > 0)
            out.push_back(',');
        append_hit(out, hits[index]);
    }
    out.push_back(']');
}

}  // namespace

std::string page_hits_reply(std::vector<PageHit> const& hits) {
    std::string out;
    append_hits(out, hits);
    return out;
}

std::string citing_pages_reply(CitingPages const& pages) {
    std::string out = "{\"hits\":";
    append_hits(out, pages.hits);
    out += ",\"message\":";
    if (pages.message)
        json::append_string(out, *pages.message);
    else
        out += "null";
    out.push_back('}');
    return out;
}

std::string copies_reply(std::vector<CopyEntry> const& copies) {
    json::Ordered list = json::Ordered::array();
    for (auto const& copy : copies)
        list.push_back({{"name", copy.name}, {"path", copy.path}, {"folder", copy.folder}});
    return json::to_compact(list);
}

std::string copy_report_reply(CopyReport const& report) {
    json::Ordered out = json::Ordered::object();
    out["paths"] = report.paths;
    out["files"] = report.files;
    out["skipped"] = report.skipped;
    return json::to_compact(out);
}

}  // namespace tamsel::commands
