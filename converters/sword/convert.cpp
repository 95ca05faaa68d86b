/*
 * Turns a loaded module into the content of a module file. convert_module describes the module,
 * then hands its records one by one to an EntryConversion, which renders each and files it as
 * pictures, an entry, an introduction, a verse or a stretch of commentary. The conversion
 * remembers earlier keys and the previous commentary record, so it needs the records in module
 * order, one object per module, and finish after the last of them. The first failure ends the
 * whole conversion.
 */
#include "converters/sword/convert.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/base64.h"
#include "base/text.h"
#include "converters/sword/book_names.h"
#include "converters/sword/data_files.h"
#include "converters/sword/description.h"
#include "converters/sword/markup_reading.h"
#include "converters/sword/markup_scanner.h"
#include "converters/sword/reference_list.h"
#include "converters/sword/render.h"
#include "engine/library/resource.h"
#include "engine/markup/markup_to_text.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;

// Pictures are shown whole, so their files are bounded.
constexpr std::size_t map_picture_limit = 20'000'000;

// The debug form of a verse address, as conversion failures name it.
std::string debug_reference(VerseRef const& reference) {
    return "VerseRef { book: " + debug_quoted(reference.book) +
           ", chapter: " + std::to_string(reference.chapter) +
           ", verse: " + std::to_string(reference.verse) +
           ", part: " + debug_quoted(reference.part) + " }";
}

// Takes the description by value and empties it field by field, so whatever else is needed from it
// has to be copied before the call.
ModuleMetadata describe_metadata(ModuleDescription description) {
    auto metadata = ModuleMetadata::create(std::move(description.id), std::move(description.kind),
                                           std::move(description.title));
    metadata.short_name = std::move(description.short_name);
    metadata.language = std::move(description.language);
    metadata.direction = std::move(description.direction);
    metadata.versification = std::move(description.versification);
    metadata.licence = std::move(description.licence);
    metadata.source = std::move(description.source);
    metadata.content_version = std::move(description.content_version);
    metadata.machine_read = false;
    return metadata;
}

// The picture sources of the img and figure tags of a record, in order.
std::vector<std::string> picture_sources(std::string_view text) {
    std::vector<std::string> sources;
    std::size_t open = text.find('<');
    while (open != std::string_view::npos) {
        // A piece ends at the next "<", so a tag that is never closed cannot swallow the one after
        // it: in "<img <figure src='a'>" the first piece has no ">" and is skipped, and the second
        // is read.
        std::size_t next = text.find('<', open + 1);
        std::string_view piece = text.substr(
            open + 1, next == std::string_view::npos ? std::string_view::npos : next - open - 1);
        // Moves on before the tests below, as each `continue` would otherwise meet the same tag
        // again without end.
        open = next;
        std::size_t close = piece.find('>');
        if (close == std::string_view::npos)
            continue;
        std::string_view tag = piece.substr(0, close);
        auto words = split_words(tag);
        if (words.empty())
            continue;
        // A closing tag has the name "/figure" here and so does not match.
        std::string name = ascii_lowercase(words.front());
        if (name != "img" && name != "figure")
            continue;
        // The pointer difference holds only because the words are views into `tag`. For "img
        // src='a'" it is 0, and adding the 3 letters of the name leaves " src='a'".
        std::string_view attributes = tag.substr(
            static_cast<std::size_t>(words.front().data() - tag.data()) + words.front().size());
        for (auto const& [attribute, value] : parse_attributes(attributes)) {
            // The first src of a tag counts; a tag without one adds nothing.
            if (attribute == "src") {
                sources.push_back(value);
                break;
            }
        }
    }
    return sources;
}

std::string zero_padded(std::size_t number) {
    char buffer[32];
    // Padding makes the order of the texts the order of the numbers: "000000007" comes before
    // "000000010", whereas a plain "10" would come before "7".
    std::snprintf(buffer, sizeof buffer, "%09zu", number);
    return buffer;
}

bool only_digits(std::string_view text) {
    // An empty text also gives true.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One conversion's walk over the records, filling the content in record order.
class EntryConversion {
  public:
    // The module and the content are held by reference and must outlive this object; the kind and
    // the prefix are its own.
    EntryConversion(SwordModule const& module, ModuleContent& content, std::string kind,
                    std::string strongs_prefix)
        : m_module(module),
          m_content(content),
          m_kind(std::move(kind)),
          m_prefix(std::move(strongs_prefix)) {}

    // Sorts a record by the first test that fits: a map module takes all its records for pictures,
    // then come records of the kind "entry", then headings and introductions, and the rest must be
    // verses. A key that is no verse address is therefore an error only in add_verse, and a
    // dictionary key passes unharmed.
    Result<void> convert(SwordEntry const& entry) {
        std::string_view text = entry.raw_markup;
        // Declared outside the branch because `text` views it until the rendering is done.
        std::string expanded;
        // Parsed once: the context of bare references here, the verse's address later.
        auto verse = parse_source_verse(entry.reference);
        if (verse) {
            expanded = expand_bare_scriprefs(entry.raw_markup,
                                             ReferenceContext{verse->book, verse->chapter});
            text = expanded;
        }
        RenderedMarkup rendered = render_rich(text);
        if (m_kind == "map")
            return add_pictures(entry, rendered);
        if (entry.kind == "entry") {
            add_entry(entry, rendered);
            return {};
        }
        // Has to come before add_verse, as "Genesis 0:0" also reads as a verse address. A chapter
        // introduction such as "Genesis 1:0" does not end in " 0:0" and goes on to add_verse.
        if (entry.reference.starts_with("__heading__") || entry.reference.ends_with(" 0:0")) {
            m_content.entries.push_back({.key = "__intro__:" + entry.reference,
                                         .sort_key = entry.reference,
                                         .strong = {},
                                         .markup = flatten_rendered(rendered)});
            return {};
        }
        return add_verse(entry, std::move(verse), rendered);
    }

    Result<void> finish() {
        // Only the verse records are checked here, and the message names the address of the first
        // one that fails.
        for (auto const& verse : m_content.verses) {
            auto valid = validate_markup(verse.markup);
            if (!valid)
                return failure(debug_reference(verse.reference) + ": " + valid.error().message());
        }
        // add_pictures accepts a record without pictures silently, so a map module that has none
        // at all shows up only here.
        if (m_kind == "map" && m_content.resources.empty())
            return failure("No supported map pictures in this module");
        return {};
    }

  private:
    // Makes one resource and one entry for each picture, all with the markup of the whole record.
    // A record without pictures adds nothing.
    Result<void> add_pictures(SwordEntry const& entry, RenderedMarkup const& rendered) {
        std::string const markup = flatten_rendered(rendered);
        for (auto const& source : picture_sources(entry.raw_markup)) {
            // is_absolute follows the rules of the platform, so leading slashes and backslashes
            // are tested as text too, and the colon covers drive letters and address schemes.
            if (fs::path(source).is_absolute() || source.starts_with('/') ||
                source.starts_with('\\') || source.find(':') != std::string::npos)
                return failure("Map picture must be a local module file");
            auto data_path = TRY(resolve_data_path(m_module.fields, m_module.library));
            // Sources are read relative to the folder that holds the module's data path.
            fs::path folder = data_path.parent_path();
            if (folder.empty())
                return failure("Missing map folder");
            auto bytes = TRY(read_module_file(m_module.library, folder / source));
            auto picture = TRY(map_picture_data_uri(bytes));
            // The number runs through the whole module, so two pictures of one record get
            // different keys. The first picture of a record "Map" is "1 · Map".
            std::string key =
                std::to_string(m_content.resources.size() + 1) + " \u00B7 " + entry.reference;
            Resource resource{.key = key,
                              .title = entry.reference,
                              .markup = markup,
                              .picture = std::move(picture),
                              .passages = {}};
            // Checked before either list grows, so the entry and its resource are added together
            // or not at all.
            TRY(resource.validate());
            // In a map module entries come only from here, so their count follows the picture
            // number one behind: "1 · Map" sorts under "000000000".
            m_content.entries.push_back({.key = key,
                                         .sort_key = zero_padded(m_content.entries.size()),
                                         .strong = {},
                                         .markup = markup});
            m_content.resources.push_back(std::move(resource));
        }
        return {};
    }

    void add_entry(SwordEntry const& entry, RenderedMarkup const& rendered) {
        std::string const& source_key = entry.reference;
        // A new key starts from 0, so its first record counts as 1.
        std::size_t const occurrence = ++m_occurrences[source_key];
        std::string key = source_key;
        if (occurrence >= 2) {
            m_content.warnings.push_back("Duplicate source key " + debug_quoted(source_key) +
                                         ", record " + std::to_string(occurrence) +
                                         " retained with a suffix");
            // The second record "A" is stored as "A [source record 2]". Its sort key stays "A",
            // which keeps it beside the first.
            key = source_key + " [source record " + std::to_string(occurrence) + "]";
        } else if (m_kind == "devotional") {
            // Only the stored key changes: "01.15" becomes "01-15", while its sort key stays
            // "01.15".
            std::replace(key.begin(), key.end(), '.', '-');
        }
        std::string strong;
        // With a prefix, each key is tried as a Strong's number. A key that gives none is still
        // stored, with `strong` empty and a warning.
        if (!m_prefix.empty()) {
            if (auto number = normalize_strong(m_prefix + source_key)) {
                strong = std::move(*number);
                if (!only_digits(source_key))
                    m_content.warnings.push_back("Lexicon subdivision " + debug_quoted(source_key) +
                                                 " retains its full key and uses base Strong's "
                                                 "number " +
                                                 strong);
            } else {
                m_content.warnings.push_back("Lexicon front matter " + debug_quoted(source_key) +
                                             " retained without a Strong's number");
            }
        }
        m_content.entries.push_back({.key = std::move(key),
                                     .sort_key = source_key,
                                     .strong = std::move(strong),
                                     .markup = flatten_rendered(rendered)});
    }

    Result<void> add_verse(SwordEntry const& entry, Result<VerseRef> parsed,
                           RenderedMarkup& rendered) {
        // A key that could not be read as a verse fails the conversion here, with the message of
        // parse_source_verse.
        VerseRef verse = TRY(std::move(parsed));
        // Done before the test below, so a book is listed even when the record at hand is then
        // dropped.
        m_content.add_book(verse.book, book_name(verse.book));
        // An empty chapter introduction leaves nothing behind.
        if (verse.verse == 0 && rendered.notes.empty() && rendered.headings.empty() &&
            rendered.markup.find("<w") == std::string::npos &&
            TRY(markup_to_text(rendered.markup)).empty())
            return {};

        // Read from the raw markup: the loader leaves the records' readings out.
        auto const variants = read_variants(entry.raw_markup);
        for (std::size_t position = 0; position < variants.size(); ++position) {
            // Skipped readings still count in the position. With "x-1" and "x-2" at "Genesis 1:1",
            // the one entry made is "__variant__:Genesis 1:1:1:x-2".
            if (variants[position].subtype == "x-1")
                continue;
            m_content.entries.push_back(
                {.key = "__variant__:" + entry.reference + ":" + std::to_string(position) + ":" +
                        variants[position].subtype,
                 .sort_key = entry.reference,
                 .strong = {},
                 .markup = flatten_rendered(render_rich(variants[position].raw_markup))});
        }

        // The variants above have been stored by now, so commentaries keep theirs as well.
        if (m_kind == "commentary") {
            add_commentary(entry, verse, flatten_rendered(rendered));
            return {};
        }
        ChapterVerse record;
        record.reference = verse;
        record.end_verse = verse.verse;
        // Takes the text out of `rendered`, so nothing after this line may read its markup.
        record.markup = std::move(rendered.markup);
        record.paragraph = rendered.paragraph;
        for (auto& note : rendered.notes)
            record.notes.push_back({.marker = std::move(note.marker),
                                    .kind = std::move(note.kind),
                                    .markup = std::move(note.markup)});
        record.headings = std::move(rendered.headings);
        m_content.verses.push_back(std::move(record));
        return {};
    }

    // Consecutive verses that share one stored text become one record over the range.
    void add_commentary(SwordEntry const& entry, VerseRef const& verse, std::string markup) {
        auto& records = m_content.commentary;
        // Every condition is needed: the same stored place, the same book and chapter, the next
        // verse number and equal markup. If 1:1, 1:2 and 1:3 meet them, one record runs from 1:1
        // to 1:3; a gap or a new chapter starts another.
        bool extends = !records.empty() && m_previous_location == entry.source_location &&
                       records.back().end.book == verse.book &&
                       records.back().end.chapter == verse.chapter &&
                       static_cast<std::uint64_t>(records.back().end.verse) + 1 == verse.verse &&
                       records.back().markup == markup;
        if (extends)
            records.back().end = verse;
        else
            records.push_back({.start = verse, .end = verse, .markup = std::move(markup)});
        // Set in both cases, so the next commentary verse is compared with the one just before it.
        m_previous_location = entry.source_location;
    }

    SwordModule const& m_module;
    ModuleContent& m_content;
    std::string const m_kind;
    std::string const m_prefix;
    // How many records have had each source key so far, counted under the key as the module writes
    // it.
    std::map<std::string, std::size_t, std::less<>> m_occurrences;
    // The stored place of the last commentary verse; it is first compared once a commentary record
    // exists.
    std::string m_previous_location;
};

}  // namespace

Result<std::string> map_picture_data_uri(std::string_view bytes) {
    // A file of exactly 20,000,000 bytes still passes; in base64 it grows to 26,666,668
    // characters.
    if (bytes.size() > map_picture_limit)
        return failure("Map picture is too large");
    std::string_view type;
    // The leading bytes alone decide the type; the file's name plays no part.
    if (bytes.size() >= 8 && bytes.starts_with("\x89PNG\r\n\x1A\n"))
        type = "image/png";
    else if (bytes.size() >= 3 && bytes.starts_with("\xFF\xD8\xFF"))
        type = "image/jpeg";
    else if (bytes.size() >= 6 && (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")))
        type = "image/gif";
    else
        return failure("Unsupported map picture format");
    return "data:" + std::string(type) + ";base64," + encode_base64(bytes);
}

Result<ModuleContent> convert_module(SwordModule const& module,
                                     std::optional<std::string> const& id) {
    auto description = TRY(describe_module(module, id));
    // Copied before the description is moved from in describe_metadata; read afterwards, these
    // strings could be empty.
    std::string kind = description.kind;
    std::string prefix = description.strongs_prefix;
    ModuleContent content;
    content.metadata = describe_metadata(std::move(description));

    EntryConversion conversion(module, content, std::move(kind), std::move(prefix));
    for (auto const& entry : module.entries)
        TRY(conversion.convert(entry));
    // Comes after the last record, since it judges the content as a whole.
    TRY(conversion.finish());
    return content;
}

}  // namespace tamsel::sword
