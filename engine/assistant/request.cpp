/*
 * Parses one model reply into a Request as it is read, without building a JSON tree.
 * Request::from_json turns away two byte patterns the reader would let through, then feeds the
 * reader's events to a RequestHandler, whose callbacks store values in arrays indexed by Field and
 * return false to stop the reading. The object form chooses the slot for a value by member name
 * and accepts "op" in any position; the array form takes slots from the op's field list. finish
 * comes last and either reports the stored error or builds the variant.
 */
#include "engine/assistant/request.h"

#include <array>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace tamsel::assistant {
namespace {

// How deep arrays and objects may nest in a reply, the outer value counting as one. No
// request needs more than two levels; the bound keeps a hostile reply from costing more than
// its length.
constexpr std::size_t max_depth = 127;

enum class Field { Text, Path, Page, Id, Key, Book, Chapter, Verse, Citations };
// Sizes the arrays that are indexed by a Field's number, so it must grow with the enum; a field
// added without raising it would index past their end.
constexpr std::size_t field_count = 9;

// Decides where a value is stored: String in m_strings, Integer in m_integers, Strings in
// m_citations.
enum class Kind { String, Integer, Strings };

struct FieldName {
    std::string_view name;
    Field field;
    Kind kind;
};
// Serves both directions: key() looks up a member name here, and kind_of() finds the type a
// field's value must have. A new field needs a row, or the object form refuses its name and
// kind_of falls back to String.
constexpr FieldName field_names[] = {
    {"text", Field::Text, Kind::String},
    {"path", Field::Path, Kind::String},
    {"page", Field::Page, Kind::Integer},
    {"id", Field::Id, Kind::String},
    {"key", Field::Key, Kind::String},
    {"book", Field::Book, Kind::String},
    {"chapter", Field::Chapter, Kind::Integer},
    {"verse", Field::Verse, Kind::Integer},
    {"citations", Field::Citations, Kind::Strings},
};

Kind kind_of(Field field) {
    for (auto const& entry : field_names)
        if (entry.field == field)
            return entry.kind;
    return Kind::String;
}

enum class Op {
    Catalog,
    SearchLibrary,
    ReadPage,
    SearchNotes,
    ReadNote,
    SearchModule,
    ReadPassage,
    Answer
};

struct OpShape {
    std::string_view name;
    Op op;
    std::vector<Field> fields;  // in declaration order, which the positional form follows
};

// Built once on first use and kept until the program ends, so the pointers find_op returns into it
// stay valid while a handler holds one in m_shape.
std::array<OpShape, 8> const& op_shapes() {
    static std::array<OpShape, 8> const shapes = {{
        {"catalog", Op::Catalog, {}},
        {"search_library", Op::SearchLibrary, {Field::Text}},
        {"read_page", Op::ReadPage, {Field::Path, Field::Page}},
        {"search_notes", Op::SearchNotes, {Field::Text}},
        {"read_note", Op::ReadNote, {Field::Id}},
        {"search_module", Op::SearchModule, {Field::Key, Field::Text}},
        {"read_passage", Op::ReadPassage, {Field::Key, Field::Book, Field::Chapter, Field::Verse}},
        {"answer", Op::Answer, {Field::Text, Field::Citations}},
    }};
    return shapes;
}

OpShape const* find_op(std::string_view name) {
    for (auto const& shape : op_shapes())
        if (shape.name == name)
            return &shape;
    return nullptr;
}

// Receives the reader's events and refuses at the first one that no request can hold, so a
// reply is never built into a tree and nothing deeper than a list of citations is kept.
class RequestHandler {
  public:
    using json = nlohmann::json;

    bool null() { return refuse("unexpected null"); }
    bool boolean(bool) { return refuse("unexpected boolean"); }
    bool number_integer(json::number_integer_t) { return refuse("negative number"); }
    bool number_float(json::number_float_t, json::string_t const&) {
        return refuse("number with a fraction or an exponent");
    }
    bool binary(json::binary_t&) { return refuse("unexpected binary value"); }

    bool number_unsigned(json::number_unsigned_t value) {
        // A number is accepted only directly inside the outer value and only while an integer
        // field waits for it; a number in place of the op name fails too, as no slot is set then.
        if (!m_slot || kind_of(*m_slot) != Kind::Integer || m_depth != 1)
            return refuse("unexpected number");
        // The reader delivers up to 64 bits but requests hold 32: 4294967295 is kept and
        // 4294967296 is refused, rather than being cut to 0 by the cast.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return refuse("number too large");
        m_integers[index(*m_slot)] = static_cast<std::uint32_t>(value);
        return filled();
    }

    bool string(json::string_t& value) {
        // The order of the tests matters. Citations are the only strings allowed at depth 2, and
        // at depth 1 the op name must be taken before the slot is examined, because no slot is set
        // while the op is awaited.
        if (m_depth == 2 && m_in_citations) {
            m_citations.push_back(std::move(value));
            return true;
        }
        if (m_depth != 1)
            return refuse("unexpected string");
        if (m_expect_op) {
            m_shape = find_op(value);
            if (!m_shape)
                return refuse("unknown op");
            m_expect_op = false;
            // The op's field list is known only now, so the array form can set its first slot; in
            // the object form key() sets it.
            if (m_positional)
                m_slot = next_positional_slot();
            return true;
        }
        if (!m_slot || kind_of(*m_slot) != Kind::String)
            return refuse("unexpected string");
        m_strings[index(*m_slot)] = std::move(value);
        return filled();
    }

    bool start_object(std::size_t) {
        if (m_depth != 0)
            return refuse("unexpected object");
        m_depth = 1;
        return true;
    }

    bool key(json::string_t& name) {
        if (m_depth != 1)
            return refuse("unexpected member");
        // "op" has no row in field_names, so it is handled before the lookup. It leaves m_slot
        // empty and has string() take the next value as the op name.
        if (name == "op") {
            if (m_seen_op)
                return refuse("repeated op");
            m_seen_op = true;
            m_expect_op = true;
            return true;
        }
        for (auto const& entry : field_names) {
            if (entry.name == name) {
                if (m_seen[index(entry.field)])
                    return refuse("repeated field");
                m_seen[index(entry.field)] = true;
                m_slot = entry.field;
                return true;
            }
        }
        return refuse("unknown member");
    }

    bool end_object() {
        m_depth = 0;
        m_complete = true;
        return true;
    }

    bool start_array(std::size_t) {
        if (m_depth + 1 > max_depth)
            return refuse("nested too deeply");
        // An outer array selects the positional form, whose first element must be the op name,
        // just as if an "op" key had been read.
        if (m_depth == 0) {
            m_depth = 1;
            m_positional = true;
            m_expect_op = true;
            m_seen_op = true;
            return true;
        }
        if (m_depth == 1 && m_slot && *m_slot == Field::Citations) {
            m_depth = 2;
            m_in_citations = true;
            return true;
        }
        return refuse("unexpected array");
    }

    bool end_array() {
        if (m_depth == 2) {
            // The whole list counts as one filled field, however many strings it held, even none.
            m_depth = 1;
            m_in_citations = false;
            return filled();
        }
        m_depth = 0;
        // Must come before the size check: without an op name m_shape is still null.
        if (m_expect_op)
            return refuse("empty array");
        // ["read_page","a.pdf",3] has filled 2 of 2 fields and passes; ["read_page","a.pdf"] has
        // filled 1 and fails. Surplus elements do not get this far, since they find no slot and
        // are refused on arrival.
        if (m_positional_filled < m_shape->fields.size())
            return refuse("too few elements");
        m_complete = true;
        return true;
    }

    bool parse_error(std::size_t position, std::string const&, nlohmann::detail::exception const&) {
        m_error = "not JSON at byte " + std::to_string(position);
        return false;
    }

    Result<Request> finish() const {
        if (!m_error.empty())
            return failure(m_error);
        // An object such as {"text":"x"} closes properly and sets m_complete, yet has no m_shape,
        // so both are tested before m_shape is used.
        if (!m_complete || !m_shape)
            return failure("no op");
        // The object form must name exactly the op's fields. For read_page, leaving out "page" or
        // adding "text" makes the two sets differ. The array form was already checked by count in
        // end_array.
        if (!m_positional) {
            std::array<bool, field_count> wanted{};
            for (Field field : m_shape->fields)
                wanted[index(field)] = true;
            if (wanted != m_seen)
                return failure("fields do not match the op");
        }
        return Request{build()};
    }

  private:
    static std::size_t index(Field field) { return static_cast<std::size_t>(field); }

    bool refuse(std::string message) {
        // Keeps the first fault, which is the one that stopped the reading.
        if (m_error.empty())
            m_error = std::move(message);
        return false;
    }

    // After a field's value: the positional form moves on to the next field.
    bool filled() {
        if (m_positional) {
            ++m_positional_filled;
            m_slot = next_positional_slot();
        } else {
            m_slot.reset();
        }
        return true;
    }

    std::optional<Field> next_positional_slot() {
        if (m_positional_index >= m_shape->fields.size())
            return std::nullopt;  // a further element is refused as unexpected
        // The index moves on when a slot is handed out, the filled count only when its value
        // arrives. For read_page they stand at 1 and 0 after the op name, 2 and 1 after the path,
        // and 2 and 2 after the page, when no slot is left.
        Field field = m_shape->fields[m_positional_index++];
        m_seen[index(field)] = true;
        return field;
    }

    std::string text(Field field) const { return m_strings[index(field)]; }
    std::uint32_t integer(Field field) const { return m_integers[index(field)]; }

    // Relies on finish having checked the shape: each field read here was given in the reply, so
    // the empty string and zero defaults cannot pass for values.
    Request::Variant build() const {
        switch (m_shape->op) {
            case Op::Catalog:
                return Request::Catalog{};
            case Op::SearchLibrary:
                return Request::SearchLibrary{text(Field::Text)};
            case Op::ReadPage:
                return Request::ReadPage{text(Field::Path), integer(Field::Page)};
            case Op::SearchNotes:
                return Request::SearchNotes{text(Field::Text)};
            case Op::ReadNote:
                return Request::ReadNote{text(Field::Id)};
            case Op::SearchModule:
                return Request::SearchModule{text(Field::Key), text(Field::Text)};
            case Op::ReadPassage:
                return Request::ReadPassage{text(Field::Key), text(Field::Book),
                                            integer(Field::Chapter), integer(Field::Verse)};
            case Op::Answer:
                return Request::Answer{text(Field::Text), m_citations};
        }
        return Request::Catalog{};
    }

    // 0 outside the outer value, 1 directly inside it, 2 inside the citations list.
    std::size_t m_depth = 0;
    bool m_positional = false;
    bool m_seen_op = false;
    bool m_expect_op = false;
    bool m_in_citations = false;
    bool m_complete = false;
    std::size_t m_positional_index = 0;   // the next field the positional form fills
    std::size_t m_positional_filled = 0;  // fields given so far
    OpShape const* m_shape = nullptr;
    // The field whose value is expected next; empty when no field value may come.
    std::optional<Field> m_slot;
    // Lets key() refuse a repeated field and finish() compare the fields given with those wanted.
    std::array<bool, field_count> m_seen{};
    std::array<std::string, field_count> m_strings;
    std::array<std::uint32_t, field_count> m_integers{};
    std::vector<std::string> m_citations;
    std::string m_error;
};

}  // namespace

Result<Request> Request::from_json(std::string_view text) {
    // The reader would skip a byte-order mark; a reply that begins with one is not JSON.
    if (text.starts_with("\xEF\xBB\xBF"))
        return failure("byte-order mark");
    // The reader takes a NUL byte for the end of its input, which would let anything follow
    // it; no JSON text holds one (inside strings it must be escaped).
    if (text.find('\0') != std::string_view::npos)
        return failure("NUL byte");
    RequestHandler handler;
    try {
        // The final true asks for strict reading, so anything but white space after the value is a
        // parse error. The returned flag can be ignored because a refusal or parse error leaves
        // its message in the handler, where finish finds it.
        nlohmann::json::sax_parse(text.begin(), text.end(), &handler,
                                  nlohmann::json::input_format_t::json, true);
    } catch (std::exception const& error) {
        return failure(std::string("not JSON: ") + error.what());
    }
    return handler.finish();
}

}  // namespace tamsel::assistant
