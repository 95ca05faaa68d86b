/*
 * Turns one Sefaria edition, a JSON document of nested arrays and objects with HTML leaves, into
 * module content. The document is first matched against the catalogue entry, then its title
 * decides whether the leaves become Bible verses, commentary on a base book or keyed topic
 * entries. A recursive walk carries the one-based array positions down to each string, where they
 * become chapter and verse or part of the entry's key. Leaf HTML is converted to markup, and the
 * references in its data-ref attributes are appended as `ref` elements, built by the same helpers
 * that the verse-link code uses.
 */
#include "app/book_downloads/convert/sefaria_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// Must stand before the include: it makes the plain pcre2 names stand for the 8-bit library, which
// reads the text as bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "app/book_downloads/catalog/crosswire_list.h"
#include "app/book_downloads/catalog/sefaria_index.h"
#include "base/text.h"
#include "engine/markup/html_to_markup.h"
#include "engine/markup/markup_to_text.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"
#include "engine/reference/parsed_reference.h"
#include "platform/files.h"

namespace tamsel::book_downloads {
namespace {

constexpr std::string_view different_edition_text = "Sefaria returned a different edition";
constexpr std::string_view changed_licence_text =
    "Sefaria changed this edition's licence. Reload its editions";
constexpr std::string_view changed_format_text = "Sefaria changed this book's text format";
constexpr std::string_view scripture_numbering_text = "Unsupported scripture numbering";
constexpr std::string_view commentary_numbering_text = "Unsupported commentary numbering";
constexpr std::string_view empty_book_text = "Sefaria returned an empty book";

// A data-ref attribute of Sefaria's HTML; group 1 is the reference it names.
constexpr std::string_view data_ref_pattern = R"(data-ref=["']([^"']+)["'])";

struct FreeCode {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct FreeMatchData {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled on first use and shared read-only by every thread; each call has its own match
// data. The pattern is fixed, so a failure to compile it is a fault of the program.
pcre2_code const& data_ref_regex() {
    // A function-local static is initialised once even when several threads arrive together, so no
    // lock is needed here.
    static std::unique_ptr<pcre2_code, FreeCode> const code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(data_ref_pattern.data()),
                                             data_ref_pattern.size(), 0, &error, &offset, nullptr);
        if (!compiled)
            must_fail("pcre2_compile", "the data-ref pattern does not compile", __FILE__, __LINE__);
        return std::unique_ptr<pcre2_code, FreeCode>(compiled);
    }();
    return *code;
}

// Appends a `ref` element for every data-ref of the raw leaf whose value reads as a
// reference; the others are passed over.
void append_data_refs(std::string_view raw, std::string& markup) {
    // Nearly no leaf has one; the search for the attribute name saves the matcher's set-up.
    constexpr std::string_view attribute = "data-ref=";
    if (!::memmem(raw.data(), raw.size(), attribute.data(), attribute.size()))
        return;
    auto const& regex = data_ref_regex();
    // Sized from the pattern, so the offset vector has room for the whole match and for group 1.
    std::unique_ptr<pcre2_match_data, FreeMatchData> match(
        pcre2_match_data_create_from_pattern(&regex, nullptr));
    auto const* subject = reinterpret_cast<PCRE2_SPTR>(raw.data());
    PCRE2_SIZE start = 0;
    // A negative result ends the loop, whether it means no further match or a matching error; the
    // references found before it are kept.
    while (start <= raw.size() &&
           pcre2_match(&regex, subject, raw.size(), start, 0, match.get(), nullptr) >= 0) {
        auto const* ovector = pcre2_get_ovector_pointer(match.get());
        // Offsets 0 and 1 bound the whole match, 2 and 3 bound group 1, the quoted value.
        auto const written = raw.substr(ovector[2], ovector[3] - ovector[2]);
        // Moves past the match before the value is judged; otherwise the `continue` below would
        // find the same unreadable reference for ever.
        start = ovector[1];
        auto const reference = ParsedReference::parse(sefaria_reference_text(written));
        if (!reference)
            continue;
        markup += sefaria_ref_element(
            sefaria_target_text(reference->book, reference->chapter, reference->verse), written);
    }
}

// "1a", "1b", "2a", ...: Talmud folios number two array positions per leaf of paper.
std::string folio(std::uint32_t position) {
    // Position 3 gives (3 + 1) / 2 = 2 and is odd, so "2a"; position 4 gives 5 / 2 = 2 and is
    // even, so "2b".
    return std::to_string((position + 1) / 2) + (position % 2 == 1 ? "a" : "b");
}

// An entry's ordinal, zero-padded to nine digits, so that entries sort in book order.
std::string sort_key(std::size_t ordinal) {
    char text[32];
    // Nine digits is a minimum width: a larger ordinal is written in full, but would no longer
    // sort correctly as text.
    std::snprintf(text, sizeof text, "%09zu", ordinal);
    return text;
}

// Joins the positions with colons, with only the first written as a folio for Talmud: {3, 5} gives
// "2a:5" there and "3:5" elsewhere.
std::string entry_positions(std::vector<std::uint32_t> const& path, bool talmud) {
    std::string out;
    for (std::size_t index = 0; index < path.size(); ++index) {
        if (index > 0)
            out += ':';
        out += talmud && index == 0 ? folio(path[index]) : std::to_string(path[index]);
    }
    return out;
}

// The search resumes after the inserted text, so a replacement is not replaced again. `from` must
// not be empty, or the loop would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != text.npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The base book of a commentary or Targum title, by its series prefix.
std::optional<std::string_view> base_book(std::string_view title, std::string_view kind_label) {
    for (auto const prefix :
         {sefaria_commentary_prefix, sefaria_torah_targum_prefix, sefaria_prophets_targum_prefix}) {
        if (!title.starts_with(prefix))
            continue;
        if (auto const book = book_label(title.substr(prefix.size())))
            return book;
        // The first prefix that fits settles the matter; if no book follows it, the remaining
        // prefixes are not tried.
        break;
    }
    if (kind_label != sefaria_targum_label)
        return std::nullopt;
    // Tries ever shorter tails of the title, the longest first: "A B C" is tried as "B C" and then
    // as "C". A book name of several words is thus tested before its last word alone.
    for (auto space = title.find(' '); space != title.npos; space = title.find(' ', space + 1)) {
        if (auto const book = book_label(title.substr(space + 1)))
            return book;
    }
    return std::nullopt;
}

// Tells whether the document's categories mark it as Talmud, which makes the first position a
// folio. Missing categories, or ones that are not an array, count as no, and items that are not
// strings are ignored.
bool holds_bavli(JsonTree const& tree) {
    auto const categories = tree.member(JsonTree::root, "categories");
    if (!categories || tree.type(*categories) != JsonTree::Type::Array)
        return false;
    return std::ranges::any_of(tree.children(*categories), [&](std::uint32_t item) {
        return tree.type(item) == JsonTree::Type::String && tree.text(item) == "Bavli";
    });
}

}  // namespace

std::string sefaria_reference_text(std::string_view text) {
    std::string out(text);
    // "II " has to go first: replacing "I " first would turn "II Kings" into "I1 Kings", and the
    // "II " would no longer be found.
    replace_all(out, "II ", "2 ");
    replace_all(out, "I ", "1 ");
    return out;
}

// The leading space parts the element from the markup before it. The written text is escaped but
// the target goes in as it is, so it must already be fit for an attribute value.
std::string sefaria_ref_element(std::string_view target, std::string_view written) {
    return " <ref target=\"" + std::string(target) + "\">" + escape_markup(written) + "</ref>";
}

std::string sefaria_target_text(std::string_view book, std::uint32_t chapter,
                                std::optional<std::uint32_t> verse) {
    // A reference to a whole chapter points at its first verse: chapter 3 without a verse gives
    // "3:1".
    return std::string(book) + ' ' + std::to_string(chapter) + ':' +
           std::to_string(verse.value_or(1));
}

// Handles one node and recurses. `path` is shared by the whole walk and holds the array positions
// above the node, while `prefix` grows by object keys. When `book` is set, leaves become verses;
// otherwise, when `base` is set, commentary; with neither, entries.
Result<void> convert_sefaria_text(JsonTree const& tree, std::uint32_t node,
                                  std::vector<std::uint32_t>& path, ModuleContent& content,
                                  std::optional<std::string_view> book,
                                  std::optional<std::string_view> base, std::string const& prefix,
                                  bool talmud) {
    switch (tree.type(node)) {
        case JsonTree::Type::Object:
            for (auto const member : tree.members_by_key(node)) {
                // Named parts drop the book, the base and the folio numbering, so everything below
                // an object becomes entries with keys such as "Title, Part 2:1". Going by key
                // order also fixes the order of their ordinals.
                TRY(convert_sefaria_text(tree, member, path, content, std::nullopt, std::nullopt,
                                         prefix + ", " + std::string(tree.key(member)), false));
            }
            return {};
        case JsonTree::Type::Array: {
            std::uint32_t position = 0;
            for (auto const element : tree.children(node)) {
                // Counts from one and counts blank elements too, so a missing verse 2 does not
                // turn verse 3 into verse 2.
                path.push_back(++position);
                auto converted =
                    convert_sefaria_text(tree, element, path, content, book, base, prefix, talmud);
                // The position is removed before the result is examined, so the path is restored
                // on failure as well.
                path.pop_back();
                TRY(std::move(converted));
            }
            return {};
        }
        case JsonTree::Type::String:
            break;
        default:
            return failure(std::string(changed_format_text));
    }
    auto const raw = tree.text(node);
    if (trim(raw).empty())
        return {};
    auto markup = html_to_markup(raw);
    // Searches the raw HTML, as that is where the attributes stand; the references end up after
    // the leaf's converted text.
    append_data_refs(raw, markup);
    if (book) {
        // Scripture has to be nested as chapter and verse exactly; a shallower or deeper leaf
        // would have no single verse to stand for.
        if (path.size() != 2)
            return failure(std::string(scripture_numbering_text));
        ChapterVerse verse;
        verse.reference = VerseRef{std::string(*book), path[0], path[1], ""};
        verse.end_verse = path[1];
        verse.markup = std::move(markup);
        content.verses.push_back(std::move(verse));
    } else if (base) {
        // Deeper levels are allowed but only the first two count: comments at 1:2:1 and 1:2:2 both
        // become entries at 1:2, in document order.
        if (path.size() < 2)
            return failure(std::string(commentary_numbering_text));
        VerseRef const place{std::string(*base), path[0], path[1], ""};
        content.commentary.push_back(CommentaryEntry{place, place, std::move(markup)});
    } else {
        ModuleEntry entry;
        entry.key = prefix + ' ' + entry_positions(path, talmud);
        // The ordinal is the number of entries before this one, so it must be read before the
        // push.
        entry.sort_key = sort_key(content.entries.size());
        entry.markup = std::move(markup);
        content.entries.push_back(std::move(entry));
    }
    return {};
}

namespace {

Result<ModuleContent> convert_sefaria_tree(CatalogEntry const& entry, JsonTree const& tree) {
    auto const root = JsonTree::root;
    auto const title = tree.string_member(root, "title");
    auto const version = tree.string_member(root, "versionTitle");
    auto language = tree.string_member(root, "actualLanguage");
    if (!language)
        language = tree.string_member(root, "language");
    // An absent title is unequal to the entry's, so once past this check `title` has a value and
    // may be dereferenced below.
    if (title != entry.source_id || version != entry.version || language != entry.language)
        return failure(std::string(different_edition_text));
    auto const licence = tree.string_member(root, "license");
    // The comparison comes first because an absent licence fails it, which keeps the dereference
    // after it valid. A licence that matches the entry must also be a free one.
    if (licence != entry.licence || !is_free_licence(*licence))
        return failure(std::string(changed_licence_text));

    auto const book = book_label(*title);
    // A base book is sought only when the title is not itself a Bible book; with neither, the
    // module is of kind "topics".
    auto const base = book ? std::nullopt : base_book(*title, entry.kind);
    auto const kind = book ? "bible" : base ? "commentary" : "topics";
    ModuleContent content;
    content.metadata = ModuleMetadata::create(entry.id, kind, entry.name);
    content.metadata.versification = "org";

    // The notes go through markup to plain text, because the licence field they are added to is
    // built as text.
    auto const notes = html_to_markup(tree.string_member(root, "versionNotes").value_or(""));
    auto const notes_text = TRY(markup_to_text(notes));
    content.metadata.licence =
        entry.licence + "\nEdition: " + entry.version + "\nOriginal source: " +
        std::string(tree.string_member(root, "versionSource").value_or("Not supplied")) + '\n' +
        notes_text;
    if (book)
        content.add_book(std::string(*book), book_name(*book));

    auto const body = tree.member(root, "text");
    if (!body)
        return failure(std::string(changed_format_text));
    std::vector<std::uint32_t> path;
    TRY(convert_sefaria_text(tree, *body, path, content, book, base, entry.source_id,
                             holds_bavli(tree)));
    // Blank leaves are skipped without an error, so a document holding nothing else is only
    // noticed here.
    if (content.verses.empty() && content.commentary.empty() && content.entries.empty())
        return failure(std::string(empty_book_text));
    return content;
}

}  // namespace

Result<ModuleContent> convert_sefaria_document(CatalogEntry const& entry, std::string_view text) {
    return convert_sefaria_tree(entry, TRY(JsonTree::parse(text)));
}

Result<ModuleContent> convert_sefaria_book(CatalogEntry const& entry,
                                           std::filesystem::path const& book_file) {
    // The file's bytes go before the conversion starts: the tree holds all that it needs.
    auto const tree = TRY([&]() -> Result<JsonTree> {
        auto const text = TRY(platform::read_file(book_file));
        return JsonTree::parse(text);
    }());
    return convert_sefaria_tree(entry, tree);
}

}  // namespace tamsel::book_downloads
