// The Zefania XML reader: the document as a stream of events, its books, chapters, verses,
// captions and information fields, and the markup of verse and caption content.
#include "engine/import/zefania_import.h"

#include <cstdio>
#include <map>
#include <tuple>

#include "base/integer.h"
#include "base/text.h"
#include "engine/import/readers.h"
#include "engine/import/source_refs.h"
#include "engine/import/source_text.h"
#include "engine/import/zefania_markup.h"
#include "engine/import/zefania_xml.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"
#include "platform/files.h"

namespace tamsel::import {

namespace {

using Kind = ZefaniaXml::Kind;
using zefania::is_blank;
using zefania::is_one_of;
using zefania::MarkupTarget;
using zefania::Style;

// A repeated verse number is lettered a to z; the 27th occurrence has no letter left.
constexpr std::uint32_t max_repeats = 26;

// A verse between its start and end tags. It carries its own copy of book and chapter, so
// finish_verse builds the record from these values and not from the reader's current ones. Its
// headings are handed over from the pending captions when it opens.
struct OpenVerse {
    std::string book;
    std::string part;
    std::uint32_t chapter = 0;
    std::uint32_t verse = 0;
    std::uint32_t end_verse = 0;
    MarkupTarget target;
    std::vector<std::string> headings;
};

// A caption whose end tag has not come yet. A vref of 0 means it names no verse and goes to the
// next one that opens.
struct OpenCaption {
    std::uint32_t vref = 0;
    MarkupTarget target;
};

// A closed caption waiting for its verse. It holds markup alone, which open_verse moves into the
// headings of the verse that claims it.
struct PendingCaption {
    std::uint32_t vref = 0;
    std::string markup;
};

// Turns the event stream of one document into records in the content. Where an event goes depends
// on three things: whether a skipped element is open, whether a verse or caption is open, and
// otherwise the element's name. An instance serves one document, since the root and declaration
// flags are never reset.
class ZefaniaReader {
  public:
    ZefaniaReader(ModuleContent& content, Encoding decoding)
        : m_content(content), m_decoding(decoding), m_verses_before(content.verses.size()) {
        // Verses already in the content are indexed too, so lettering a repeated number counts
        // them in their order along with the new ones.
        for (std::size_t index = 0; index < content.verses.size(); ++index) {
            auto const& reference = content.verses[index].reference;
            m_by_number[{reference.book, reference.chapter, reference.verse}].push_back(index);
        }
    }

    // Runs until the document ends or a step fails. Verses are appended as they close, so after a
    // failure the content keeps those read so far.
    Result<void> read(std::string_view text) {
        ZefaniaXml xml(text);
        while (true) {
            auto const event = TRY(xml.next());
            switch (event.kind) {
                case Kind::Start:
                    TRY(start_element(event.name, event.attributes));
                    break;
                case Kind::End:
                    TRY(end_element(event.name));
                    break;
                case Kind::Text:
                    // Outside the root only white space may stand, such as the line breaks before
                    // and after it.
                    if (m_stack.empty() && !is_blank(event.text))
                        return failure("text outside XMLBIBLE");
                    route_text(event.text);
                    break;
                case Kind::CData:
                    route_text(event.text);
                    break;
                case Kind::Reference: {
                    // The reference is resolved before the blank test, so one that yields a space
                    // is accepted outside the root just as a literal space is.
                    auto const character = TRY(resolve_zefania_reference(event.name));
                    if (m_stack.empty() && !is_blank(character))
                        return failure("text outside XMLBIBLE");
                    route_text(character);
                    break;
                }
                // Dropped without closing anything, so the text of a verse simply goes on after a
                // comment in its middle.
                case Kind::Comment:
                case Kind::Instruction:
                    break;
                case Kind::Declaration:
                    TRY(check_declaration(event.text));
                    break;
                case Kind::DocumentType:
                    return failure("document type declarations are not accepted");
                case Kind::EndOfDocument:
                    return finish();
            }
        }
    }

  private:
    // Where markup and text go at the moment, or null between verses and captions. The two are
    // never open together: elements met while either is open go to markup_start, which opens
    // neither.
    MarkupTarget* target() {
        if (m_verse)
            return &m_verse->target;
        if (m_caption)
            return &m_caption->target;
        return nullptr;
    }

    Result<std::optional<std::string>> attribute(std::string_view name, std::string_view attributes,
                                                 std::string_view wanted) {
        return element_attribute(attributes, name, wanted);
    }

    // Checks an element against its parent, so it must run before the element is pushed. It also
    // runs inside verses and skipped elements, where an element named b or c still counts as a
    // book or chapter and fails if its parent does not fit.
    Result<void> structure_check(std::string_view local) {
        if (m_stack.empty()) {
            // The stack is empty again once the root has closed, and m_root_seen is what then
            // refuses a second root.
            if (m_root_seen || local != "xmlbible")
                return failure("expected one XMLBIBLE root");
            m_root_seen = true;
            return {};
        }
        auto const& top = m_stack.back();
        if (is_one_of(local, {"v", "vers"}) && !is_one_of(top, {"c", "chapter"}))
            return failure("verse outside chapter");
        if (is_one_of(local, {"c", "chapter"}) && !is_one_of(top, {"b", "biblebook"}))
            return failure("chapter outside book");
        if (is_one_of(local, {"b", "biblebook"}) && top != "xmlbible")
            return failure("book outside XMLBIBLE");
        return {};
    }

    // Picks one of three routes, which end_element has to mirror. The name is pushed last, because
    // structure_check needs the parent on top and the handlers still read local before it is moved
    // away.
    Result<void> start_element(std::string_view name, std::string_view attributes) {
        auto local = zefania_local_name(name);
        TRY(structure_check(local));
        if (m_skip_depth > 0) {
            // Counts the depth inside a skipped element. That element itself set the count to 1,
            // so a child makes it 2, and the two end tags bring it back to 1 and then 0.
            ++m_skip_depth;
        } else if (auto* markup = target()) {
            // Counts the elements open inside the verse or caption. An end tag met at 0 therefore
            // belongs to the verse or caption itself and goes to top_level_end.
            ++m_inner_depth;
            TRY(markup_start(*markup, local, name, attributes));
        } else {
            TRY(top_level_start(local, name, attributes));
        }
        m_stack.push_back(std::move(local));
        return {};
    }

    Result<void> end_element(std::string_view name) {
        if (m_stack.empty())
            return failure("unexpected closing element");
        auto const local = zefania_local_name(name);
        // The end tag of the skipped element itself is used up here and never reaches
        // top_level_end, so whatever starts a skip must leave the reader's state ready for the
        // next element.
        if (m_skip_depth > 0) {
            --m_skip_depth;
        } else if (target() && m_inner_depth > 0) {
            --m_inner_depth;
            markup_end(*target(), local);
        } else {
            TRY(top_level_end(local));
        }
        m_stack.pop_back();
        return {};
    }

    // Opens an element inside a verse or caption. Elements without markup of their own push
    // Style::none, because markup_end calls close_style for them all the same and would otherwise
    // close the style around them.
    Result<void> markup_start(MarkupTarget& markup, std::string_view local, std::string_view name,
                              std::string_view attributes) {
        bool const is_note = is_one_of(local, {"n", "note"});
        bool const is_xref = is_one_of(local, {"xr", "xref"});
        if (is_note) {
            auto const type = TRY(attribute(name, attributes, "type"));
            // Only the exact value crossReference gives a cross-reference; a missing type or any
            // other value gives a footnote.
            markup.note_start(type == std::optional<std::string>("crossReference")
                                  ? "cross-reference"
                                  : "footnote");
        } else if (is_xref) {
            markup.note_start("cross-reference");
        } else if (local == "br") {
            // Tested before the note depth, so a break inside a note is handled like one in the
            // verse text. It leaves nothing open, and markup_end passes over it.
            markup.append_line_break();
        } else if (markup.note_depth > 0) {
            // Inside a note, word and style elements are opened as Style::none and their
            // attributes are not read.
            markup.styles.push_back(Style::none);
        } else if (is_one_of(local, {"g", "gr", "gram"})) {
            auto const str = TRY(attribute(name, attributes, "str"));
            auto const rmac = TRY(attribute(name, attributes, "rmac"));
            // The str value stays optional, so a missing number can be told from an empty one,
            // while a missing rmac becomes empty text.
            markup.strong_word(str, rmac.value_or(""), m_book_number);
        } else if (is_one_of(local, {"s", "st", "style"})) {
            auto const fs = TRY(attribute(name, attributes, "fs"));
            auto const css = TRY(attribute(name, attributes, "css"));
            markup.open_style(fs.value_or(""), css.value_or(""));
        } else {
            markup.styles.push_back(Style::none);
        }
        return {};
    }

    // Undoes what markup_start opened: notes through note_end, the rest but br through
    // close_style. The names must match the branches there, or the notes and styles fall out of
    // step.
    void markup_end(MarkupTarget& markup, std::string_view local) {
        if (is_one_of(local, {"n", "note", "xr", "xref"}))
            markup.note_end();
        else if (local != "br")
            markup.close_style();
    }

    // Handles elements outside verses and captions. An element with none of the names below
    // changes nothing itself, but its children are still read.
    Result<void> top_level_start(std::string_view local, std::string_view name,
                                 std::string_view attributes) {
        if (is_one_of(local, {"xmlbible", "x"})) {
            m_bible_name = TRY(attribute(name, attributes, "biblename")).value_or("");
        } else if (is_one_of(local, {"information", "i"})) {
            m_in_information = true;
        } else if (is_one_of(local, {"title", "rights", "language"})) {
            // Outside the information element these names are ignored, so a stray title cannot
            // replace the module's title.
            if (m_in_information) {
                m_field = std::string(local);
                m_field_text.clear();
            }
        } else if (is_one_of(local, {"biblebook", "b"})) {
            // What belongs to the previous book is settled before open_book runs, because the
            // caption warnings name m_book and m_chapter as they stand.
            close_caption();
            TRY(finish_verse());
            flush_unplaced_captions();
            TRY(open_book(name, attributes));
        } else if (is_one_of(local, {"chapter", "c"})) {
            // A caption between the start of a book and its first chapter is reported here with
            // chapter 0, as no verse has come to claim it.
            close_caption();
            TRY(finish_verse());
            flush_unplaced_captions();
            auto const number = TRY(attribute(name, attributes, "cnumber"));
            if (!number)
                return failure("a chapter has no number");
            auto const chapter = parse_u32(*number);
            if (!chapter)
                return failure(chapter.error().with_context("invalid chapter number " + *number));
            // Set only after the flush, which puts the chapter back to 0. A chapter numbered 0 is
            // accepted here, and its verses are dropped in finish_verse.
            m_chapter = *chapter;
        } else if (is_one_of(local, {"vers", "v"})) {
            close_caption();
            TRY(finish_verse());
            TRY(open_verse(name, attributes));
        } else if (is_one_of(local, {"caption", "ca", "prolog", "p", "remark", "r"})) {
            auto const vref = TRY(attribute(name, attributes, "vref"));
            OpenCaption caption;
            // A vref that is missing or does not parse leaves 0, so the caption still reaches the
            // next verse instead of failing the import.
            if (vref) {
                if (auto number = parse_u32(trim(*vref)))
                    caption.vref = *number;
            }
            // Only the markup of a caption is kept when it closes, so there would be nowhere to
            // put its notes.
            caption.target.notes_allowed = false;
            m_caption = std::move(caption);
        } else if (is_one_of(local, {"appinfo", "ai"})) {
            // The 1 stands for this element itself; its content is passed over until its own end
            // tag brings the count to 0.
            m_skip_depth = 1;
        }
        return {};
    }

    // Reached by end tags outside verses and captions and by the end tag of the verse or caption
    // itself, since the elements inside them are taken off by m_inner_depth first.
    Result<void> top_level_end(std::string_view local) {
        if (is_one_of(local, {"information", "i"})) {
            m_in_information = false;
            finish_field();
        } else if (is_one_of(local, {"title", "rights", "language"})) {
            if (m_in_information && m_field == local)
                finish_field();
        } else if (is_one_of(local, {"biblebook", "b"})) {
            // The flush comes before the book is reset because its warnings name the book. With
            // m_book empty, open_verse refuses a verse until another book opens.
            TRY(finish_verse());
            flush_unplaced_captions();
            m_book.reset();
            m_chapter = 0;
        } else if (is_one_of(local, {"chapter", "c"})) {
            // Captions after the last verse, or naming a verse the chapter lacks, are reported
            // here and cannot slip into the next chapter.
            TRY(finish_verse());
            flush_unplaced_captions();
        } else if (is_one_of(local, {"vers", "v"})) {
            TRY(finish_verse());
        } else if (is_one_of(local, {"caption", "ca", "prolog", "p", "remark", "r"})) {
            close_caption();
        }
        return {};
    }

    // An open information field takes the text before any verse or caption would, and text with no
    // taker, such as the indentation between verses, is dropped. One stretch of text can arrive in
    // several pieces around references and CDATA, so the pieces are appended and not assigned.
    void route_text(std::string_view text) {
        if (m_skip_depth > 0)
            return;
        if (m_field) {
            m_field_text += text;
            return;
        }
        if (auto* markup = target())
            markup->text(text);
    }

    void finish_field() {
        if (!m_field)
            return;
        auto const value = trim(m_field_text);
        // m_field is only ever set to title, rights or language, so the last branch can mean
        // nothing but language.
        std::string* slot = *m_field == "title"    ? &m_title
                            : *m_field == "rights" ? &m_rights
                                                   : &m_language;
        // The first value that is not blank wins: an empty title followed by a filled one gives
        // the second, and a third is ignored.
        if (!value.empty() && slot->empty())
            *slot = std::string(value);
        m_field_text.clear();
        m_field.reset();
    }

    // Accepts one declaration, before the root, and compares its encoding with the one the bytes
    // were decoded with. By then the text is already decoded, so the label can only confirm the
    // choice or fail the import.
    Result<void> check_declaration(std::string_view body) {
        if (m_root_seen || m_declaration_seen)
            return failure("misplaced XML declaration");
        auto const start = trim(body);
        if (!start.starts_with("version"))
            return failure(Error("invalid XML declaration",
                                 {"the declaration does not begin with its version"}));
        // The body may end in the question mark that closes the declaration, which is no part of
        // the attributes.
        std::string_view attributes = body;
        if (attributes.ends_with('?'))
            attributes.remove_suffix(1);
        auto const label = TRY(element_attribute(attributes, "xml", "encoding"));
        if (label) {
            auto const encoding = encoding_for_label(*label);
            if (!encoding)
                return failure("unsupported declared encoding");
            // A plain utf-16 label does not say which byte order is meant, so it is accepted for
            // both. Any other label must give exactly the encoding used. A declaration without a
            // label passes.
            bool const utf16 = m_decoding == utf16le_encoding || m_decoding == utf16be_encoding;
            if (*encoding != m_decoding && !(utf16 && equals_ignoring_ascii_case(*label, "utf-16")))
                return failure("declared encoding disagrees with source bytes");
        }
        m_declaration_seen = true;
        return {};
    }

    // Settles the library's code for a book from its number and name, then makes it the current
    // book. The number is required and may not be 0; the name may be missing.
    Result<void> open_book(std::string_view name, std::string_view attributes) {
        auto const number_text = TRY(attribute(name, attributes, "bnumber"));
        if (!number_text)
            return failure("a Bible book has no number");
        auto const number = parse_u64(*number_text);
        if (!number)
            return failure(
                number.error().with_context("invalid Bible book number " + *number_text));
        if (*number == 0)
            return failure("invalid Bible book number 0");
        auto const bname = TRY(attribute(name, attributes, "bname")).value_or("");
        auto const by_number = zefania_book_code(*number);
        auto const by_name = resolve_book(bname);
        std::string code;
        // With a number that has no code, such as 86, the name alone decides. If it resolves to
        // nothing either, the book is skipped with a warning and the import goes on.
        if (!by_number) {
            if (!by_name) {
                warn(m_content, "Source book number " + std::to_string(*number) + " (" + bname +
                                    ") has no place in this library; book skipped");
                // Skips the whole book with its chapters and verses. The state is cleared here
                // because the book's end tag will only lower the skip count.
                m_skip_depth = 1;
                m_book.reset();
                m_chapter = 0;
                m_pending.clear();
                return {};
            }
            code = std::string(*by_name);
        } else {
            code = std::string(*by_number);
            // The number normally wins over a name that disagrees. The name is preferred only
            // where both books stand at position 66 or later: number 67 gives JDT, but a name that
            // resolves to TOB makes it TOB if both lie in that range.
            if (by_name && *by_name != *by_number && book_position(*by_name).value_or(0) >= 66 &&
                book_position(*by_number).value_or(0) >= 66)
                code = std::string(*by_name);
        }
        m_content.add_book(code, is_blank(bname) ? book_name(code) : bname);
        m_book = code;
        // The source's own number is kept even where the code came from the name, and strong_word
        // receives it with each marked word.
        m_book_number = *number;
        m_chapter = 0;
        m_pending.clear();
        return {};
    }

    // Starts a verse in the current book and chapter and gives it the captions that were waiting
    // for it. Nothing reaches the content until finish_verse.
    Result<void> open_verse(std::string_view name, std::string_view attributes) {
        if (!m_book)
            return failure("a verse appears outside a book");
        auto const number = TRY(attribute(name, attributes, "vnumber"));
        if (!number)
            return failure("a verse has no number");
        auto spec = parse_verse_spec(trim(*number));
        if (!spec)
            return failure(spec.error().with_context("invalid verse number " + *number));
        OpenVerse verse;
        verse.book = *m_book;
        verse.part = std::move(spec->part);
        verse.chapter = m_chapter;
        verse.verse = spec->verse;
        verse.end_verse = spec->end_verse;
        std::vector<PendingCaption> still_pending;
        // With captions of vref 0 and 5 waiting, verse 3 takes the first and leaves the second for
        // verse 5. The order of the captions is kept on both sides. Only the verse's first number
        // is compared, so a row from 3 to 5 does not claim a caption for 4.
        for (auto& caption : m_pending) {
            if (caption.vref == 0 || caption.vref == verse.verse)
                verse.headings.push_back(std::move(caption.markup));
            else
                still_pending.push_back(std::move(caption));
        }
        m_pending = std::move(still_pending);
        m_verse = std::move(verse);
        m_inner_depth = 0;
        return {};
    }

    // Moves the open caption to the pending ones, and does nothing when none is open. Styles left
    // open are closed first so that the heading's markup is complete, and a blank caption is
    // dropped.
    void close_caption() {
        if (!m_caption)
            return;
        auto caption = std::move(*m_caption);
        m_caption.reset();
        m_inner_depth = 0;
        caption.target.close_all_styles();
        if (!is_blank(caption.target.markup))
            m_pending.push_back({caption.vref, std::move(caption.target.markup)});
    }

    // Turns the open verse into a record at the end of the content, lettering it if its number is
    // repeated. It does nothing when no verse is open, so callers need not ask first.
    Result<void> finish_verse() {
        if (!m_verse)
            return {};
        auto verse = std::move(*m_verse);
        m_verse.reset();
        m_inner_depth = 0;
        // Headings the verse had claimed are dropped with it. The import goes on, with one warning
        // for each such verse.
        if (verse.chapter == 0) {
            warn(m_content,
                 "Source chapter 0 in " + verse.book + " is not scripture; chapter 0 skipped");
            return {};
        }
        verse.target.close_all_styles();
        // The key holds the part as the source wrote it, so 5a and 5b are different verses and not
        // repeats of each other.
        auto& count = m_counter[{verse.book, verse.chapter, verse.verse, verse.part}];
        auto const earlier = count++;
        auto& same_number = m_by_number[{verse.book, verse.chapter, verse.verse}];
        // If verse 5 comes three times, the first is stored without a letter. The second makes the
        // stored one 5a and becomes 5b; the third finds a and b in place and becomes 5c.
        if (earlier > 0) {
            if (earlier + 1 > max_repeats)
                return failure("too many duplicate verse rows for " + verse.book + " " +
                               std::to_string(verse.chapter) + ":" + std::to_string(verse.verse));
            char letter = 'a';
            // The stored verses of this number must be lettered a, b, c in order, or be without a
            // letter and take the next one. A source that wrote 5b first and then 5 twice fails
            // here, because b stands where a is due.
            for (auto index : same_number) {
                auto& part = m_content.verses[index].reference.part;
                if (part.empty())
                    part = std::string(1, letter);
                else if (part != std::string(1, letter))
                    return failure("verse " + verse.book + " " + std::to_string(verse.chapter) +
                                   ":" + std::to_string(verse.verse) + part +
                                   " appears more than once");
                ++letter;
            }
            verse.part = std::string(1, letter);
        }
        ChapterVerse record;
        record.reference = VerseRef(verse.book, verse.chapter, verse.verse, std::move(verse.part));
        record.end_verse = verse.end_verse;
        record.markup = std::move(verse.target.markup);
        record.notes = std::move(verse.target.notes);
        record.headings = std::move(verse.headings);
        // The size before the append is the index the new record gets, so this line has to come
        // first.
        same_number.push_back(m_content.verses.size());
        m_content.verses.push_back(std::move(record));
        return {};
    }

    // Reports captions no verse has claimed. It runs where books and chapters begin or end, not
    // after each verse, so a caption may wait for a later verse of its chapter. It also sets the
    // chapter to 0, so a caller opening a chapter sets the number afterwards.
    void flush_unplaced_captions() {
        for (auto const& caption : m_pending)
            warn(m_content, "Source caption in " + m_book.value_or("") + " " +
                                std::to_string(m_chapter) +
                                " names no verse of that chapter (vref " +
                                std::to_string(caption.vref) + "); caption kept out of the text");
        m_pending.clear();
        m_chapter = 0;
    }

    Result<void> finish() {
        if (!m_root_seen || !m_stack.empty())
            return failure("unfinished XMLBIBLE document");
        // Counts only what this document added, so verses already in the content do not hide an
        // empty source.
        if (m_content.verses.size() <= m_verses_before)
            return failure("no scripture verses in the Zefania XML document");
        // The title from the information element comes before the root's biblename; with neither,
        // the title already in the metadata stays.
        if (!m_title.empty())
            m_content.metadata.title = m_title;
        else if (!m_bible_name.empty())
            m_content.metadata.title = m_bible_name;
        if (!m_language.empty()) {
            // Checks that the pieces between hyphens are 1 to 8 ASCII letters or digits. The
            // pieces of zh-Hant have 2 and 4 characters and pass; a trailing hyphen, as in en-,
            // leaves an empty last piece and fails. A refused value costs only the language, not
            // the import.
            bool tag = true;
            std::size_t from = 0;
            while (tag) {
                auto const dash = m_language.find('-', from);
                auto const piece =
                    std::string_view(m_language)
                        .substr(from, dash == std::string::npos ? dash : dash - from);
                tag = !piece.empty() && piece.size() <= 8;
                for (char c : piece)
                    tag = tag && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9'));
                if (dash == std::string::npos)
                    break;
                from = dash + 1;
            }
            if (tag)
                m_content.metadata.language = m_language;
            else
                warn(m_content,
                     "Source language " + m_language + " is not a language tag; language unset");
        }
        if (!m_rights.empty())
            m_content.metadata.licence = m_rights;
        m_content.metadata.source += " (Zefania XML)";
        return {};
    }

    ModuleContent& m_content;
    // The encoding the text was decoded with, kept for check_declaration.
    Encoding const m_decoding;
    std::size_t const m_verses_before;

    std::string m_bible_name;
    bool m_in_information = false;
    // The name of the information field being read; while it is set, all text outside skipped
    // elements goes to m_field_text.
    std::optional<std::string> m_field;
    std::string m_field_text;
    std::string m_title, m_rights, m_language;
    // Local names of the open elements, the skipped ones included, with the innermost last.
    std::vector<std::string> m_stack;
    bool m_root_seen = false;
    bool m_declaration_seen = false;
    std::optional<std::string> m_book;
    std::uint64_t m_book_number = 0;
    // 0 outside a chapter.
    std::uint32_t m_chapter = 0;
    std::optional<OpenVerse> m_verse;
    std::optional<OpenCaption> m_caption;
    std::vector<PendingCaption> m_pending;
    std::map<std::tuple<std::string, std::uint32_t, std::uint32_t, std::string>, std::uint32_t>
        m_counter;
    // The content's verses by book, chapter and number, for lettering repeats.
    std::map<std::tuple<std::string, std::uint32_t, std::uint32_t>, std::vector<std::size_t>>
        m_by_number;
    // 0 when nothing is being skipped, otherwise the number of open elements from the skipped one
    // inwards.
    std::size_t m_skip_depth = 0;
    // Elements open inside the current verse or caption, and 0 when neither is open.
    std::size_t m_inner_depth = 0;
};

// Settles the encoding from the first bytes, decodes the whole file and runs the reader over it.
Result<void> read_zefania(std::filesystem::path const& path, ModuleContent& content) {
    auto bytes = TRY(platform::read_file(path));
    std::string_view view = bytes;
    auto const declared = declared_xml_encoding(view.substr(0, head_size));
    Encoding encoding = declared.value_or(utf8_encoding);
    // A UTF-16 byte order mark overrides the declared encoding, and it is removed so that it does
    // not become text before the root.
    if (view.starts_with("\xFF\xFE")) {
        encoding = utf16le_encoding;
        view.remove_prefix(2);
    } else if (view.starts_with("\xFE\xFF")) {
        encoding = utf16be_encoding;
        view.remove_prefix(2);
    } else if (view.starts_with(std::string_view("<\0?\0", 4))) {
        // Without a mark, the zero bytes around the opening characters show the byte order.
        // Nothing is removed, as these bytes belong to the declaration. The explicit length of 4
        // is needed because the literal contains zero bytes.
        encoding = utf16le_encoding;
    } else if (view.starts_with(std::string_view("\0<\0?", 4))) {
        encoding = utf16be_encoding;
    } else if (view.starts_with("\xEF\xBB\xBF")) {
        view.remove_prefix(3);
    }
    std::string const text =
        encoding == utf8_encoding ? to_valid_utf8(view) : decode_text(view, encoding);
    // The view points into these bytes and must not be used after this line.
    bytes = std::string();  // the decoded text is all that is needed from here on
    ZefaniaReader reader(content, encoding);
    return reader.read(text);
}

}  // namespace

// Prints the warning and records it in the content. Printing comes first because the message is
// then moved away.
void warn(ModuleContent& content, std::string message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    content.warnings.push_back(std::move(message));
}

// Numbers 1 to 66 follow the order of the book table, so number 1 is its entry 0. Later numbers
// are looked up one by one, and two may share a code, as 74 and 903 do with DAG. For 0 and for
// gaps such as 84 the result is empty, and open_book then turns to the name.
std::optional<std::string_view> zefania_book_code(std::uint64_t number) {
    if (number >= 1 && number <= 66)
        return book_table()[number - 1].code;
    static constexpr std::pair<std::uint64_t, std::string_view> others[] = {
        {67, "JDT"}, {68, "WIS"},  {69, "TOB"},  {70, "SIR"},  {71, "BAR"},
        {72, "1MA"}, {73, "2MA"},  {74, "DAG"},  {75, "ESG"},  {76, "MAN"},
        {77, "3MA"}, {78, "4MA"},  {79, "LJE"},  {80, "1ES"},  {81, "2ES"},
        {82, "ODA"}, {83, "PSS"},  {85, "ENO"},  {87, "SUS"},  {88, "BEL"},
        {89, "PS2"}, {901, "S3Y"}, {902, "ESG"}, {903, "DAG"}, {904, "JUB"},
    };
    for (auto const& [value, code] : others) {
        if (value == number)
            return code;
    }
    return std::nullopt;
}

// Puts the path in front of whatever error the reading gives. The content is not rolled back on
// failure.
Result<void> import_zefania(std::filesystem::path const& path, ModuleContent& content) {
    auto result = read_zefania(path, content);
    if (!result)
        return failure(
            std::move(result).error().with_context("could not import: " + path.string()));
    return {};
}

}  // namespace tamsel::import
