#pragma once

// Rendering one record's OSIS, ThML or GBF text into stored markup. Notes and headings leave
// the running text: each note is rendered on its own and leaves an anchor behind, each
// heading is rendered on its own and leaves nothing. Elements without a stored counterpart
// disappear while their text stays; unsafe elements disappear with their content; of a
// variant only the main reading remains.

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::sword {

// A note of the running text, anchored there by «<note marker="M" kind="K"/>».
struct RenderedNote {
    std::string marker;  // "1", "2", … in the order in which the notes ended
    std::string kind;    // "footnote" or "cross-reference"
    std::string markup;

    bool operator==(RenderedNote const&) const = default;
};

struct RenderedMarkup {
    std::string markup;  // the running text, with one anchor per note
    std::vector<RenderedNote> notes;
    std::vector<std::string> headings;  // in the order in which they ended
    bool paragraph = false;             // a paragraph begins in the running text

    bool operator==(RenderedMarkup const&) const = default;
};

// Renders the text of one record. Never fails: what cannot be read is left out, and whether
// the result is acceptable stored markup is for the validator to decide when it is written.
RenderedMarkup render_rich(std::string_view text);

// One fragment: every heading as «<h>…</h>», then the running text with each note anchor
// replaced by the note itself.
std::string flatten_rendered(RenderedMarkup const& rendered);

}  // namespace tamsel::sword
