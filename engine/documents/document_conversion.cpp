/*
 * Builds a module in memory from a draft's entries and writes it out in one step. convert_draft
 * checks the choices, reads the document's pages, then hands each entry in turn to EntryChecks,
 * which validates it and appends it to the shared ModuleContent. The pages only show that the
 * document is indexed and whether it was machine read; the module's text comes from the entries.
 * Writing waits until the last entry has passed, and the catalogue refresh follows the write.
 */
#include "engine/documents/document_conversion.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "base/text.h"
#include "base/uuid.h"
#include "engine/documents/page_search.h"
#include "engine/library/module_content.h"
#include "engine/library/module_operations.h"
#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "engine/markup/html_to_markup.h"
#include "engine/markup/markup_to_text.h"
#include "engine/reference/books.h"
#include "engine/reference/parsed_reference.h"
#include "engine/versification/versification.h"

namespace tamsel {

namespace {

// Genesis to Revelation: the books whose verses every numbering scheme lists.
constexpr std::size_t bible_book_count = 66;

// Kind and scheme are compared exactly, so "Bible" with a capital fails. The limits themselves are
// allowed: 40000 entries pass, 40001 do not.
Result<void> check_choices(DraftModule const& module, std::span<Draft const> entries) {
    if (module.kind != "bible" && module.kind != "commentary")
        return failure(choose_module_kind_text);
    if (module.scheme != "eng" && module.scheme != "org")
        return failure(choose_numbering_text);
    if (entries.empty())
        return failure(no_entries_text);
    if (entries.size() > draft_entry_limit)
        return failure(draft_too_many_entries_text);
    std::uint64_t total = 0;
    for (auto const& entry : entries) {
        total += entry.reference.size() + entry.html.size();
        // Tested after each addition, so the loop ends at the first entry that crosses the limit.
        if (total > draft_byte_limit)
            return failure(draft_too_much_text);
    }
    return {};
}

// Builds the verses or commentary ranges of the entries into `content`.
class EntryChecks {
  public:
    EntryChecks(DraftModule const& module, SharedVersification numbering, ModuleContent& content)
        : m_bible(module.kind == "bible"), m_numbering(std::move(numbering)), m_content(content) {}

    // Appends to the content only after every check has passed, so a refused entry adds nothing to
    // it.
    Result<void> add(Draft const& entry) {
        if (entry.doubtful)
            return failure(review_doubtful_entries_text);
        auto const reference = TRY(ParsedReference::parse(entry.reference));
        if (!reference.verse)
            return failure(entry_needs_verse_text);
        std::uint32_t const verse = *reference.verse;
        if (verse == 0)
            return failure(verse_must_be_positive_text);
        // A single verse is treated as a range ending on itself: "GEN 1:1" gives 1 and 1, "JHN
        // 3:16-18" gives 16 and 18.
        std::uint32_t const end_verse = reference.end_verse.value_or(verse);
        // A book without a position, or at position 66 or later, skips the numbering check. For a
        // range the two ends are looked up, not the verses between them.
        auto const position = book_position(reference.book);
        if (position && *position < bible_book_count &&
            (!m_numbering->contains(VerseRef(reference.book, reference.chapter, verse)) ||
             !m_numbering->contains(VerseRef(reference.book, reference.chapter, end_verse))))
            return failure(reference_not_in_numbering_text + entry.reference);
        if (m_bible && end_verse != verse)
            return failure(bible_entry_range_text);
        // The key holds the first verse only. In a commentary, 16-18 and 17 can stand together,
        // while 16 and 16-18 clash.
        if (!m_used.emplace(reference.book, reference.chapter, verse).second)
            return failure("Duplicate verse reference " + entry.reference +
                           "; merge or correct the entries");
        // Emptiness is judged on the plain text, so an entry made of tags and white space alone is
        // refused although its HTML is not empty.
        auto markup = html_to_markup(entry.html);
        if (trim(TRY(markup_to_text(markup))).empty())
            return failure(entry_needs_text);

        m_content.add_book(reference.book, book_name(reference.book));
        VerseRef start(reference.book, reference.chapter, verse);
        if (m_bible) {
            ChapterVerse row;
            row.reference = std::move(start);
            row.end_verse = verse;
            row.markup = std::move(markup);
            row.paragraph = true;
            m_content.verses.push_back(std::move(row));
        } else {
            VerseRef end(reference.book, reference.chapter, end_verse);
            m_content.commentary.push_back({std::move(start), std::move(end), std::move(markup)});
        }
        return {};
    }

  private:
    bool const m_bible;
    SharedVersification const m_numbering;
    // Held by reference, so the content must outlive this object.
    ModuleContent& m_content;
    std::set<std::tuple<std::string, std::uint32_t, std::uint32_t>> m_used;
};

}  // namespace

Result<std::string> convert_draft(Library& library, std::string_view path,
                                  DraftModule const& module, std::span<Draft const> entries,
                                  Guarded<Modules>& modules) {
    TRY(check_choices(module, entries));
    // A built-in document that has been hidden since its draft was made also yields no pages and
    // stops here.
    auto const pages = TRY(read_page_texts(library, path));
    if (pages.empty())
        return failure(document_no_longer_indexed_text);

    ModuleContent content;
    // Each conversion gets a fresh identifier, even for a document converted before.
    content.metadata = ModuleMetadata::create("library-" + random_uuid(), std::string(module.kind),
                                              std::string(module.title));
    content.metadata.versification = std::string(module.scheme);
    content.metadata.source = std::string(path);
    // One machine-read page marks the whole module, whether or not an entry comes from that page.
    content.metadata.machine_read =
        std::ranges::any_of(pages, [](auto const& page) { return page.machine_read; });

    // The numbering is resolved once and shared by all entries; if that fails, no entry is
    // checked.
    EntryChecks checks(module, TRY(Versification::resolve(module.scheme)), content);
    for (auto const& entry : entries)
        TRY(checks.add(entry));

    auto const written = TRY(write_module(library.folder / "modules", content));
    if (!refresh_catalogue(modules))
        return failure(module_catalog_unavailable_text);
    return written.string();
}

}  // namespace tamsel
