#include "engine/import/rich_source.h"

#include <cstdio>
#include <cstdlib>

#include "base/integer.h"
#include "base/text.h"
#include "engine/import/pattern.h"
#include "engine/markup/rich_text.h"
#include "engine/markup/stored_markup.h"

namespace tamsel::import {

namespace {

constexpr std::string_view footnote_label = "Footnote:";

Pattern const& sup_pattern() {
    static Pattern const pattern("(?s)<sup>(.*?)</sup>");
    return pattern;
}

[[noreturn]] void broken_invariant() {
    std::fprintf(stderr, "escaped rich text must produce valid markup\n");
    std::abort();
}

// The text of escaped markup text: the predefined and numeric references resolved.
std::string decode_references(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '&') {
            out.push_back(text[at++]);
            continue;
        }
        auto const end = text.find(';', at);
        if (end == std::string_view::npos)
            broken_invariant();
        auto const name = text.substr(at + 1, end - at - 1);
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name.starts_with("#x") || name.starts_with("#X"))
            append_utf8(out, static_cast<char32_t>(
                                 std::strtoul(std::string(name.substr(2)).c_str(), nullptr, 16)));
        else if (name.starts_with('#'))
            append_utf8(out, static_cast<char32_t>(
                                 std::strtoul(std::string(name.substr(1)).c_str(), nullptr, 10)));
        else
            broken_invariant();
        at = end + 1;
    }
    return out;
}

// One top-level node of the converted text: its exact characters and its text.
struct TopNode {
    bool is_text;
    std::string_view span;
    std::string text;
};

std::vector<TopNode> top_level_nodes(std::string_view markup) {
    std::vector<TopNode> nodes;
    std::size_t at = 0;
    while (at < markup.size()) {
        if (markup[at] != '<') {
            auto const end = std::min(markup.find('<', at), markup.size());
            auto const span = markup.substr(at, end - at);
            nodes.push_back({true, span, decode_references(span)});
            at = end;
            continue;
        }
        std::size_t const start = at;
        int depth = 0;
        std::string text;
        do {
            if (markup[at] == '<') {
                auto const close = markup.find('>', at);
                if (close == std::string_view::npos)
                    broken_invariant();
                auto const tag = markup.substr(at, close - at + 1);
                if (tag.starts_with("</"))
                    --depth;
                else if (!tag.ends_with("/>"))
                    ++depth;
                at = close + 1;
            } else {
                auto const end = std::min(markup.find('<', at), markup.size());
                text += decode_references(markup.substr(at, end - at));
                at = end;
            }
        } while (depth > 0 && at < markup.size());
        if (depth != 0)
            broken_invariant();
        nodes.push_back({false, markup.substr(start, at - start), std::move(text)});
    }
    return nodes;
}

}  // namespace

RichSource rich_source_to_markup(std::string_view source) {
    std::string const converted = rich_text_to_markup(source);
    std::string body;
    std::string footnotes;
    bool in_footnotes = false;
    for (auto const& node : top_level_nodes(converted)) {
        std::string const piece = node.is_text ? escape_markup(node.text) : std::string(node.span);
        if (in_footnotes) {
            footnotes += piece;
            continue;
        }
        auto const label = node.text.find(footnote_label);
        if (label == std::string::npos) {
            body += piece;
        } else if (node.is_text) {
            body += escape_markup(std::string_view(node.text).substr(0, label));
            footnotes +=
                escape_markup(std::string_view(node.text).substr(label + footnote_label.size()));
            in_footnotes = true;
        } else {
            footnotes += piece;
            in_footnotes = true;
        }
    }

    RichSource result;
    auto replace_sups = [&](std::string_view text, bool as_notes) {
        std::string out;
        std::size_t at = 0;
        for (auto const& match : sup_pattern().find_all(text)) {
            out += text.substr(at, match.begin() - at);
            auto const marker = match.group(text, 1);
            if (as_notes)
                out += "<note marker=\"" + escape_markup(marker) + "\" kind=\"footnote\"/>";
            else
                out += marker;
            at = match.end();
        }
        out += text.substr(at);
        return out;
    };
    if (!in_footnotes) {
        result.markup = replace_sups(body, false);
        return result;
    }
    auto const matches = sup_pattern().find_all(footnotes);
    if (matches.empty()) {
        result.notes.push_back({"1", "footnote", footnotes});
    } else {
        for (std::size_t index = 0; index < matches.size(); ++index) {
            auto const end =
                index + 1 < matches.size() ? matches[index + 1].begin() : footnotes.size();
            result.notes.push_back(
                {std::string(matches[index].group(footnotes, 1)), "footnote",
                 footnotes.substr(matches[index].end(), end - matches[index].end())});
        }
    }
    result.markup = replace_sups(body, true);
    return result;
}

std::string rich_text_with_notes(std::string_view source) {
    return markup_with_notes(rich_source_to_markup(source));
}

std::string markup_with_notes(RichSource converted) {
    for (auto const& note : converted.notes)
        converted.markup += note.markup;
    return std::move(converted.markup);
}

}  // namespace tamsel::import
