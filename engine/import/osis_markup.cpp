// The inline part of OSIS reading: one node and its subtree into stored markup.
#include "base/text.h"
#include "engine/import/osis_import.h"
#include "engine/import/source_refs.h"
#include "engine/markup/stored_markup.h"

namespace tamsel::import {

namespace {

using Tree = OsisTree;

// Converts the direct children in document order by following the sibling links up to none. This
// function and osis_inline_to_markup call each other, and that is how a whole subtree gets walked;
// a node without children adds nothing.
void children_to_markup(Tree const& tree, std::uint32_t node, std::vector<VerseNote>& notes,
                        std::string& out) {
    for (auto child = tree.node(node).first_child; child != Tree::none;
         child = tree.node(child).next_sibling)
        osis_inline_to_markup(tree, child, notes, out);
}

// The element name goes into both tags unescaped, so it must be a plain tag name of the stored
// markup. A node without children still yields the opening and the closing tag.
void wrapped(Tree const& tree, std::uint32_t node, std::vector<VerseNote>& notes, std::string& out,
             std::string_view element) {
    out += '<';
    out += element;
    out += '>';
    children_to_markup(tree, node, notes, out);
    out += "</";
    out += element;
    out += '>';
}

// Makes a missing attribute look like an empty one, for tags such as w that write their attributes
// either way.
std::string attribute_or_empty(Tree const& tree, std::uint32_t node, std::string_view name) {
    auto const value = tree.attribute(node, name);
    return value ? std::string(*value) : std::string();
}

}  // namespace

// The results are views, so the text behind them must outlive the vector. Order and duplicates are
// kept and case matters: "strong:H7225 x:abc strong:H1" gives H7225 and H1.
std::vector<std::string_view> strong_numbers_from_lemma(std::string_view lemma) {
    std::vector<std::string_view> numbers;
    for (auto word : split_words(lemma)) {
        if (word.starts_with("strong:"))
            numbers.push_back(word.substr(7));
    }
    return numbers;
}

// The subtree is at most as deep as the XML reader allows (256 levels), so the recursion
// is bounded.
void osis_inline_to_markup(Tree const& tree, std::uint32_t index, std::vector<VerseNote>& notes,
                           std::string& out) {
    auto const& node = tree.node(index);
    if (node.kind == Tree::Kind::Text) {
        out += escape_markup(tree.text(node));
        return;
    }
    // Comments, processing instructions and the document node add nothing, so a conversion has to
    // start at an element or a text node to yield content.
    if (node.kind != Tree::Kind::Element)
        return;
    switch (node.name) {
        case Tree::note: {
            // A note without n is marked "+", while an n that is present but empty stays empty.
            std::string const marker(tree.attribute(index, "n").value_or("+"));
            std::string const kind =
                tree.attribute(index, "type") == std::optional<std::string_view>("crossReference")
                    ? "cross-reference"
                    : "footnote";
            std::string body;
            // The body is built in a string of its own so that the note's words stay out of the
            // running text in out.
            for (auto child = node.first_child; child != Tree::none;
                 child = tree.node(child).next_sibling) {
                std::vector<VerseNote> dropped;  // notes inside a note are not kept
                osis_inline_to_markup(tree, child, dropped, body);
            }
            // The marker is copied, not moved, because the placeholder written next needs it too.
            // Entry and placeholder share marker and kind.
            notes.push_back({marker, kind, std::move(body)});
            out += "<note marker=\"" + escape_markup(marker) + "\" kind=\"" + kind + "\"/>";
            return;
        }
        case Tree::l:
            return wrapped(tree, index, notes, out, "l");
        case Tree::p:
            return wrapped(tree, index, notes, out, "p");
        case Tree::q:
            // A quotation with another speaker, or with no who at all, loses its tag but keeps its
            // content.
            if (tree.attribute(index, "who") == std::optional<std::string_view>("Jesus"))
                return wrapped(tree, index, notes, out, "red");
            return children_to_markup(tree, index, notes, out);
        case Tree::w: {
            std::string strong;
            auto const lemma = attribute_or_empty(tree, index, "lemma");
            // Joins the numbers with single spaces: "strong:G3588 strong:G2316" becomes "G3588
            // G2316". The lemma attribute written below still carries the source value whole,
            // prefixes included.
            for (auto number : strong_numbers_from_lemma(lemma)) {
                if (!strong.empty())
                    strong += ' ';
                strong += number;
            }
            out += "<w strong=\"" + escape_markup(strong) + "\" lemma=\"" + escape_markup(lemma) +
                   "\" morph=\"" + escape_markup(attribute_or_empty(tree, index, "morph")) + "\">";
            children_to_markup(tree, index, notes, out);
            out += "</w>";
            return;
        }
        case Tree::lb:
            out += "<br/>";
            return children_to_markup(tree, index, notes, out);
        case Tree::hi: {
            auto const type = tree.attribute(index, "type");
            if (type == std::optional<std::string_view>("bold"))
                return wrapped(tree, index, notes, out, "b");
            if (type == std::optional<std::string_view>("small-caps"))
                return wrapped(tree, index, notes, out, "sc");
            // Italics are the fallback for a missing type as well as for an unlisted one.
            return wrapped(tree, index, notes, out, "i");
        }
        case Tree::title:
            return wrapped(tree, index, notes, out, "h");
        case Tree::foreign: {
            auto const lang = tree.attribute(index, "xml:lang");
            std::string_view const language = lang ? *lang : "und";
            // The codes are compared whole; another language or a missing one gives ltr, and a
            // missing one is stored as "und".
            bool const rtl = lang && (*lang == "he" || *lang == "ar" || *lang == "syr");
            out += "<foreign lang=\"" + escape_markup(language) + "\" dir=\"" +
                   (rtl ? "rtl" : "ltr") + "\">";
            children_to_markup(tree, index, notes, out);
            out += "</foreign>";
            return;
        }
        case Tree::reference: {
            auto const target = tree.attribute(index, "osisRef");
            if (target) {
                // The link is written only when osisRef parses; chapter 3 and verse 16 end the
                // target with " 3:16". Otherwise control falls through to the plain children
                // below, so the visible words survive without a link.
                if (auto ref = parse_osis_ref(*target)) {
                    out += "<ref target=\"" + escape_markup(ref->book) + " " +
                           std::to_string(ref->chapter) + ":" + std::to_string(ref->verse) + "\">";
                    children_to_markup(tree, index, notes, out);
                    out += "</ref>";
                    return;
                }
            }
            return children_to_markup(tree, index, notes, out);
        }
        // An element with no case of its own disappears as a tag, but its text and known
        // descendants are still converted.
        default:
            return children_to_markup(tree, index, notes, out);
    }
}

}  // namespace tamsel::import
