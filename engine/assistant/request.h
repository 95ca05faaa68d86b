#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tamsel::assistant {

// One reply of the language model during a question: a read operation, or the answer that
// ends the question. On the wire it is one JSON object whose "op" names the variant and whose
// other members are exactly that variant's fields, or the positional form: an array of the op
// name followed by the fields in declaration order.
struct Request {
    struct Catalog {
        bool operator==(Catalog const&) const = default;
    };
    struct SearchLibrary {
        std::string text;
        bool operator==(SearchLibrary const&) const = default;
    };
    struct ReadPage {
        std::string path;
        std::uint32_t page = 0;
        bool operator==(ReadPage const&) const = default;
    };
    struct SearchNotes {
        std::string text;
        bool operator==(SearchNotes const&) const = default;
    };
    struct ReadNote {
        std::string id;
        bool operator==(ReadNote const&) const = default;
    };
    struct SearchModule {
        std::string key;
        std::string text;
        bool operator==(SearchModule const&) const = default;
    };
    struct ReadPassage {
        std::string key;
        std::string book;
        std::uint32_t chapter = 0;
        std::uint32_t verse = 0;
        bool operator==(ReadPassage const&) const = default;
    };
    struct Answer {
        std::string text;
        std::vector<std::string> citations;
        bool operator==(Answer const&) const = default;
    };

    using Variant = std::variant<Catalog, SearchLibrary, ReadPage, SearchNotes, ReadNote,
                                 SearchModule, ReadPassage, Answer>;
    Variant operation;

    // Reads one reply text: exactly one JSON value with only JSON white space around it. The
    // caller only learns that the reply is not an operation; the error's wording (which names
    // the first fault found and its byte offset) is for tests and is never shown. Lengths,
    // paths, keys and citations are not judged here.
    static Result<Request> from_json(std::string_view text);

    bool operator==(Request const&) const = default;
};

}  // namespace tamsel::assistant
