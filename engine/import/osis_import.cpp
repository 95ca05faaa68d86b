/*
 * Fills a ModuleContent from OSIS XML by parsing it into a flat node tree and walking that tree
 * once in document order. Versification, title, licence and language are taken first, then
 * OsisWalk gathers the verses. The walk keeps at most one verse open: text goes into it, and the
 * start of another verse or an end marker stores it. Titles met while no verse is open wait, with
 * their notes, for the next verse. A verse can still be open when the walk ends, so import_osis
 * closes it before checking that any verses were found.
 */
#include "engine/import/osis_import.h"

#include <optional>
#include <utility>

#include "base/text.h"
#include "engine/import/source_refs.h"
#include "engine/reference/books.h"

namespace tamsel::import {

namespace {

using Tree = OsisTree;

// Returns the first node of that name after `from`, never `from` itself. With `from` at 0, the
// document node, the whole tree is searched and the subtree test is skipped.
std::optional<std::uint32_t> first_element(Tree const& tree, Tree::Name name,
                                           std::uint32_t from = 0) {
    // Nodes below `from` are the ones after it up to the first node outside its subtree.
    auto const& nodes = tree.nodes();
    for (std::uint32_t index = from + 1; index < nodes.size(); ++index) {
        if (from != 0) {
            auto ancestor = nodes[index].parent;
            // Parents have lower indexes than their children, so the climb can stop once it
            // reaches or passes `from`.
            while (ancestor != Tree::none && ancestor != from && ancestor > from)
                ancestor = nodes[ancestor].parent;
            if (ancestor != from)
                return std::nullopt;
        }
        if (tree.is(index, name))
            return index;
    }
    return std::nullopt;
}

// Every text node below a node, in document order, as written.
std::string text_below(Tree const& tree, std::uint32_t node) {
    std::string text;
    auto const& nodes = tree.nodes();
    for (std::uint32_t index = node + 1; index < nodes.size(); ++index) {
        auto ancestor = nodes[index].parent;
        while (ancestor != Tree::none && ancestor > node)
            ancestor = nodes[ancestor].parent;
        // A subtree is one unbroken run of indexes, so the first node outside it ends the text.
        if (ancestor != node)
            break;
        if (nodes[index].kind == Tree::Kind::Text)
            text += tree.text(nodes[index]);
    }
    return text;
}

// Looks for the scheme in three places: the element's own refSystem, the refSystem of the work it
// names, and finally the bare osisRefWork value. With only osisRefWork "Bible.KJV" present, that
// value is returned and versification_of maps it to "eng".
std::optional<std::string> scheme_text(Tree const& tree, std::uint32_t osis_text) {
    if (auto system = tree.attribute(osis_text, "refSystem"))
        return std::string(*system);
    auto work_name = tree.attribute(osis_text, "osisRefWork");
    if (!work_name)
        work_name = tree.attribute(osis_text, "osisIDWork");
    if (work_name) {
        auto const& nodes = tree.nodes();
        for (std::uint32_t index = 0; index < nodes.size(); ++index) {
            if (!tree.is(index, Tree::work) || tree.attribute(index, "osisWork") != work_name)
                continue;
            for (auto child = nodes[index].first_child; child != Tree::none;
                 child = nodes[child].next_sibling) {
                if (!tree.is(child, Tree::ref_system))
                    continue;
                // Only the first child of the first refSystem counts. If it is not text, the
                // search goes on with later work elements.
                auto const first = nodes[child].first_child;
                if (first != Tree::none && nodes[first].kind == Tree::Kind::Text)
                    return std::string(tree.text(nodes[first]));
                break;
            }
        }
    }
    if (auto ref_work = tree.attribute(osis_text, "osisRefWork"))
        return std::string(*ref_work);
    return std::nullopt;
}

// Case, outer spaces and a leading "bible." are ignored. An unknown scheme gives nothing, and the
// caller then keeps the versification already set.
std::optional<std::string_view> versification_of(std::string scheme) {
    std::string text = ascii_lowercase(trim(scheme));
    if (text.starts_with("bible."))
        text.erase(0, 6);
    if (text == "kjv")
        return "eng";
    if (text == "lxx")
        return "lxx";
    if (text == "vulg")
        return "vul";
    if (text == "leningrad")
        return "org";
    return std::nullopt;
}

// Holds references to the tree and the content, so both must outlive the walk.
struct OsisWalk {
    Tree const& tree;
    ModuleContent& content;
    std::vector<std::string> pending_headings;
    std::vector<VerseNote> pending_notes;
    std::optional<ChapterVerse> open_verse;

    void close_open_verse() {
        if (open_verse) {
            content.verses.push_back(std::move(*open_verse));
            // Moving out of an optional leaves it engaged, so without the reset the emptied verse
            // would be stored again on the next call.
            open_verse.reset();
        }
    }

    bool inside_paragraph(std::uint32_t index) const {
        for (auto at = index; at != Tree::none && at != 0; at = tree.node(at).parent) {
            if (tree.is(at, Tree::p))
                return true;
        }
        return false;
    }

    // `result` must hold success on entry. The first failing child stops the loop and its error
    // stays in `result`.
    void visit_children(std::uint32_t index, Result<void>& result) {
        for (auto child = tree.node(index).first_child; child != Tree::none && result;
             child = tree.node(child).next_sibling)
            result = walk(child);
    }

    Result<void> open(std::uint32_t index) {
        auto identity = tree.attribute(index, "osisID");
        if (!identity)
            identity = tree.attribute(index, "sID");
        if (!identity)
            return failure("Verse has no identity");
        // A verse without an end marker is thus closed by the start of the next one.
        close_open_verse();
        // The identity can list several references. "Gen.1.1 Gen.1.2" becomes one verse that
        // starts at 1 and ends at 2; only the first and last words are parsed.
        auto const words = split_words(*identity);
        if (words.empty())
            return failure("Verse has no identity");
        auto first = TRY(parse_osis_ref(words.front()));
        auto const last = TRY(parse_osis_ref(words.back()));
        if (first.book != last.book || first.chapter != last.chapter)
            return failure("Cross-chapter joined source verse unsupported");
        content.add_book(first.book, book_name(first.book));
        ChapterVerse verse;
        verse.reference = VerseRef(first.book, first.chapter, first.verse, std::move(first.part));
        verse.end_verse = last.end_verse;
        verse.notes = std::move(pending_notes);
        verse.headings = std::move(pending_headings);
        // A moved-from vector has no guaranteed content, so both lists are cleared to keep old
        // headings and notes out of the next verse.
        pending_notes.clear();
        pending_headings.clear();
        verse.paragraph = inside_paragraph(index);
        open_verse = std::move(verse);
        return {};
    }

    // The walk descends only through elements, so it is as deep as the document (at most
    // 256 levels, the XML reader's limit).
    Result<void> walk(std::uint32_t index) {
        auto const& node = tree.node(index);
        // The header describes the work (its title, rights, file names); none of it is
        // Scripture text, so its titles must not wait for the first verse as headings.
        if (tree.is(index, Tree::header))
            return {};
        if (tree.is(index, Tree::verse)) {
            // An end marker closes whichever verse is open; its identity is not compared.
            if (tree.attribute(index, "eID")) {
                close_open_verse();
                return {};
            }
            TRY(open(index));
            Result<void> result;
            visit_children(index, result);
            TRY(std::move(result));
            // A verse with sID is only a start marker, and its text follows as later nodes, so it
            // stays open. Without sID the element encloses its text and is complete here.
            if (!tree.attribute(index, "sID"))
                close_open_verse();
            return {};
        }
        if (tree.is(index, Tree::title)) {
            std::string markup;
            std::vector<VerseNote> notes;
            for (auto child = node.first_child; child != Tree::none;
                 child = tree.node(child).next_sibling)
                osis_inline_to_markup(tree, child, notes, markup);
            // A title inside an open verse belongs to that verse; otherwise it waits for the next
            // one. Its notes go the same way as its markup.
            auto& headings = open_verse ? open_verse->headings : pending_headings;
            auto& note_list = open_verse ? open_verse->notes : pending_notes;
            headings.push_back(std::move(markup));
            for (auto& note : notes)
                note_list.push_back(std::move(note));
            return {};
        }
        if (tree.is(index, Tree::note)) {
            // A note met while no verse is open is dropped, unlike a title.
            if (open_verse)
                osis_inline_to_markup(tree, index, open_verse->notes, open_verse->markup);
            return {};
        }
        // With no verse or title below it, the node can be converted in one piece. While no verse
        // is open its text is dropped.
        if (!node.holds_verse_or_title) {
            if (!open_verse)
                return {};
            auto& markup = open_verse->markup;
            // The red tags are opened and closed around this one piece, so they stay balanced even
            // when a quotation runs over several verses. A level of 2 nests two pairs.
            for (int level = 0; level < node.jesus_quotes; ++level)
                markup += "<red>";
            osis_inline_to_markup(tree, index, open_verse->notes, markup);
            for (int level = 0; level < node.jesus_quotes; ++level)
                markup += "</red>";
            return {};
        }
        // Reached only by elements that contain a verse or title. The break separates their
        // content from text the open verse already has.
        if ((tree.is(index, Tree::p) || tree.is(index, Tree::l)) && open_verse)
            open_verse->markup += "<br/>";
        Result<void> result;
        visit_children(index, result);
        return result;
    }
};

}  // namespace

Result<void> import_osis(std::string_view text, ModuleContent& content) {
    auto const tree = TRY(Tree::parse(text));
    if (!first_element(tree, Tree::osis))
        return failure("Source is not an Open Scripture Information Standard document");

    auto const osis_text = first_element(tree, Tree::osis_text);
    if (osis_text) {
        if (auto scheme = scheme_text(tree, *osis_text)) {
            if (auto versification = versification_of(std::move(*scheme)))
                content.metadata.versification = std::string(*versification);
        }
    }
    if (auto header = first_element(tree, Tree::header)) {
        // The search is confined to the header, so a title in the body cannot become the module's
        // title.
        if (auto title = first_element(tree, Tree::title, *header))
            content.metadata.title = text_below(tree, *title);
        if (auto rights = first_element(tree, Tree::rights, *header))
            content.metadata.licence = text_below(tree, *rights);
    }
    if (osis_text) {
        if (auto language = tree.attribute(*osis_text, "xml:lang"))
            content.metadata.language = std::string(*language);
    }
    content.metadata.source += " (Open Scripture Information Standard)";

    // The count is compared after the walk, so verses already in `content` do not pass for
    // imported ones.
    auto const verses_before = content.verses.size();
    OsisWalk walk{tree, content, {}, {}, std::nullopt};
    auto const root = tree.node(0).first_child;
    // Only the first element below the document node is walked; other nodes before it are skipped.
    for (auto child = root; child != Tree::none; child = tree.node(child).next_sibling) {
        if (tree.node(child).kind == Tree::Kind::Element) {
            TRY(walk.walk(child));
            break;
        }
    }
    walk.close_open_verse();
    if (content.verses.size() <= verses_before)
        return failure("No source verses");
    return {};
}

}  // namespace tamsel::import
