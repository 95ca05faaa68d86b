// The import of e-Sword topic notes (".topx" files) as personal topic notes.
#include "engine/notes/topic_import.h"

#include <system_error>
#include <vector>

#include "base/text.h"
#include "engine/markup/note_sanitiser.h"
#include "engine/markup/rich_text.h"
#include "engine/markup/xml_content.h"
#include "engine/notes/note_uuid.h"
#include "engine/notes/notes_store.h"
#include "engine/notes/outside_database.h"
#include "engine/notes/write_transaction.h"

namespace tamsel::notes {

namespace fs = std::filesystem;

namespace {

class TopicNodes final : public XmlContentHandler {
  public:
    TopicNodes() { m_marks.push_back(json::Value::array()); }

    void start_element(std::string_view name, bool, std::span<XmlAttribute const>) override {
        flush_text();
        if (m_inside_break > 0) {
            ++m_inside_break;
            return;
        }
        // A line break has nothing inside it that shows.
        if (name == "br") {
            m_nodes.push_back({{"type", "hardBreak"}});
            m_inside_break = 1;
            return;
        }
        auto marks = m_marks.back();
        if (name == "b")
            marks.push_back({{"type", "bold"}});
        else if (name == "i")
            marks.push_back({{"type", "italic"}});
        else if ((name == "p" || name == "h" || name == "l") && !m_nodes.empty())
            m_nodes.push_back({{"type", "hardBreak"}});
        m_marks.push_back(std::move(marks));
    }

    void end_element(std::string_view) override {
        flush_text();
        if (m_inside_break > 0) {
            --m_inside_break;
            return;
        }
        m_marks.pop_back();
    }

    void text(std::string_view text) override {
        if (m_inside_break == 0)
            m_text.append(text);
    }
    void comment() override { flush_text(); }
    void processing_instruction() override { flush_text(); }

    json::Value take() && { return std::move(m_nodes); }

  private:
    // The reader may hand one text node over in pieces; it becomes one run.
    void flush_text() {
        if (m_text.empty())
            return;
        m_nodes.push_back(
            {{"type", "text"}, {"text", std::move(m_text)}, {"marks", m_marks.back()}});
        m_text.clear();
    }

    json::Value m_nodes = json::Value::array();
    // The marks in force inside each open element, the outermost first.
    std::vector<json::Value> m_marks;
    int m_inside_break = 0;  // depth inside a `br` element
    std::string m_text;
};

bool has_topic_extension(fs::path const& path) {
    auto extension = path.filename().extension().string();
    return extension.size() > 1 && equals_ignoring_ascii_case(extension.substr(1), "topx");
}

// The answer of a query of the form "SELECT EXISTS(...)".
Result<bool> exists(sqlite::Database& db, std::string_view query_text) {
    auto query = TRY(db.prepare(query_text));
    if (!TRY(query.step()))
        return failure(sqlite::no_rows_text);
    return TRY(query.int64(0)) != 0;
}

Result<bool> is_locked(sqlite::Database& db) {
    return exists(
        db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE lower(name)='sqliteplus_license')");
}

// Whether the file holds the table of topics; a file of another kind (a Bible or a
// dictionary renamed .topx) has none, and SQLite's "no such table" would not say so.
Result<bool> has_topics_table(sqlite::Database& db) {
    return exists(
        db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='Topics')");
}

Result<Item> topic_item(std::string const& canonical, std::int64_t rowid, std::string title,
                        std::string_view notes, std::uint64_t now) {
    auto const markup = rich_text_to_markup(notes);
    auto nodes = TRY(topic_xml_to_document(markup));
    auto item = Item::new_item("topic");
    item.id = url_name_uuid("esword-topic:" + canonical + ":" + std::to_string(rowid));
    item.title = title.empty() ? "Imported topic " + std::to_string(rowid) : std::move(title);
    item.folder = imported_topics_folder;
    json::Value paragraph = {{"type", "paragraph"}, {"content", std::move(nodes)}};
    item.document = {{"type", "doc"}, {"content", json::Value::array({std::move(paragraph)})}};
    item.html = sanitize_note_html(markup);
    item.changed = now;
    item.revision = 1;
    return item;
}

}  // namespace

Result<json::Value> topic_xml_to_document(std::string_view markup) {
    TopicNodes nodes;
    TRY(read_xml_content(markup, "root", nodes));
    return std::move(nodes).take();
}

Result<std::uint64_t> NotesStore::import_esword_topics(std::string_view path_text) {
    fs::path const path{std::string(path_text)};
    if (!has_topic_extension(path))
        return failure(topic_files_only_text);

    // Read-only and never created; nothing of a locked file is read past the lock test.
    auto source = TRY(sqlite::Database::open(path, sqlite::Database::Access::ReadOnly));
    TRY(guard_outside_database(source));
    if (TRY(is_locked(source)))
        return failure(locked_topics_text);
    if (!TRY(has_topics_table(source)))
        return failure("This file holds no e-Sword topic notes: it has no Topics table");

    std::error_code error;
    auto const canonical = fs::canonical(path, error);
    if (error)
        return failure(os_error(error.value()));

    // Every topic is converted before the notes database is touched, so a bad row writes
    // nothing.
    std::vector<Item> items;
    auto const now = now_milliseconds();
    {
        auto topics = TRY(source.prepare(
            "SELECT rowid,COALESCE(Title,''),COALESCE(Notes,'') FROM Topics ORDER BY rowid"));
        while (TRY(topics.step())) {
            auto const rowid = TRY(topics.int64(0));
            auto title = TRY(topics.text(1));
            auto const notes = TRY(topics.text(2));
            items.push_back(
                TRY(topic_item(canonical.string(), rowid, std::move(title), notes, now)));
        }
    }

    auto transaction = TRY(m_db.write_transaction());
    std::uint64_t added = 0;
    for (auto const& item : items) {
        added += static_cast<std::uint64_t>(
            TRY(write_item_row(m_db,
                               "INSERT OR IGNORE INTO items(id,revision,body,summary) "
                               "VALUES(?1,?2,?3,json_remove(?3,'$.html','$.document'))",
                               item.id, item.revision, item.to_body())));
    }
    TRY(transaction.commit());
    return added;
}

}  // namespace tamsel::notes
