#include "engine/notes/passage_matching.h"

#include <map>
#include <memory>

#include "engine/versification/passage_mapping.h"
#include "engine/versification/versification.h"

namespace tamsel::notes {

namespace {

// Translates note passages into one target scheme. Each scheme text is resolved once per
// call: a "vrs:" text would otherwise be parsed again for every note written in it, and a
// scheme parses to the same numbering every time, so the results are those of resolving
// each note anew.
class PassageTranslator {
  public:
    explicit PassageTranslator(std::string_view target) : m_target_text(target) {}

    std::vector<VerseRef> translate(Item const& note) {
        if (note.scheme == m_target_text)
            return {*note.passage};
        // A note whose scheme, or the target, is unknown has no place.
        auto mapped =
            map_between_schemes(resolved(note.scheme), resolved(m_target_text), *note.passage);
        if (!mapped.schemes_known)
            return {};
        return std::move(mapped.verses);
    }

  private:
    // Nothing when the text names no scheme.
    Versification const* resolved(std::string const& text) {
        auto known = m_schemes.find(text);
        if (known == m_schemes.end()) {
            auto scheme = Versification::resolve(text);
            known = m_schemes.emplace(text, scheme ? *scheme : nullptr).first;
        }
        return known->second.get();
    }

    std::string m_target_text;
    std::map<std::string, SharedVersification, std::less<>> m_schemes;
};

bool has_place(Item const& note) {
    return !note.deleted && note.passage.has_value();
}

}  // namespace

Result<std::vector<MappedNote>> list_mapped_passages(NotesStore& store, std::string_view scheme) {
    PassageTranslator translator(scheme);
    std::vector<MappedNote> mapped;
    TRY(store.visit_summaries([&](Item const& note) {
        if (!has_place(note))
            return;
        for (auto& verse : translator.translate(note))
            mapped.push_back({note.id, note.kind, note.label, note.color, std::move(verse)});
    }));
    return mapped;
}

Result<std::vector<Item>> retain_matching_notes(std::vector<Item> const& summaries,
                                                std::string_view kind, std::string_view scheme,
                                                VerseRef const& passage, NotesStore& store) {
    PassageTranslator translator(scheme);
    std::vector<Item> matching;
    for (auto const& note : summaries) {
        if (!has_place(note) || note.kind != kind)
            continue;
        auto const verses = translator.translate(note);
        if (std::ranges::find(verses, passage) == verses.end())
            continue;
        matching.push_back(TRY(read_note_body(store, note.id)));
    }
    return matching;
}

}  // namespace tamsel::notes
