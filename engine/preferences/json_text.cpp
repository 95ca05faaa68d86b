/*
 * Turns a JSON tree into text by appending to one string in a recursive walk. The two layouts
 * differ only in line breaks, indentation and the space after a colon. Depth grows by one with
 * each container and sets the indentation, while floats get their own formatting so that they keep
 * their kind when read back.
 */
#include "engine/preferences/json_text.h"

#include <charconv>
#include <cmath>

#include "base/text.h"

namespace tamsel {
namespace {

class Writer {
  public:
    explicit Writer(JsonLayout layout) : m_pretty(layout == JsonLayout::Pretty) {}

    // Moves the text out, so it comes last in a writer's use.
    std::string take() { return std::move(m_out); }

    void write(json::Ordered const& value, int depth) {
        switch (value.type()) {
            case nlohmann::detail::value_t::null:
                m_out += "null";
                break;
            case nlohmann::detail::value_t::boolean:
                m_out += value.get<bool>() ? "true" : "false";
                break;
            case nlohmann::detail::value_t::number_unsigned:
                m_out += std::to_string(value.get<std::uint64_t>());
                break;
            case nlohmann::detail::value_t::number_integer:
                m_out += std::to_string(value.get<std::int64_t>());
                break;
            case nlohmann::detail::value_t::number_float:
                m_out += float_json_text(value.get<double>());
                break;
            case nlohmann::detail::value_t::string:
                json::append_string(m_out, value.get_ref<std::string const&>());
                break;
            case nlohmann::detail::value_t::array:
                write_members(value, depth, '[', ']',
                              [&](auto const& element) { write(element.value(), depth + 1); });
                break;
            case nlohmann::detail::value_t::object:
                write_members(value, depth, '{', '}', [&](auto const& member) {
                    json::append_string(m_out, member.key());
                    m_out += m_pretty ? ": " : ":";
                    write(member.value(), depth + 1);
                });
                break;
            default:  // binary values are never held here
                m_out += "null";
                break;
        }
    }

  private:
    // An array or object: empty as the two brackets, else one entry a line when pretty.
    template <typename WriteEntry>
    void write_members(json::Ordered const& value, int depth, char open, char close,
                       WriteEntry write_entry) {
        m_out += open;
        bool first = true;
        for (auto const& entry : value.items()) {
            if (!first)
                m_out += ',';
            first = false;
            // Entries stand one level deeper than their brackets: in the outermost object members
            // get two spaces and the closing brace none.
            new_line(depth + 1);
            write_entry(entry);
        }
        // An empty container never cleared the flag, so its brackets stay together on one line.
        if (!first)
            new_line(depth);
        m_out += close;
    }

    void new_line(int depth) {
        if (!m_pretty)
            return;
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    bool m_pretty;
    std::string m_out;
};

}  // namespace

// Takes the shortest digits and the exponent from std::to_chars, then places the decimal point
// itself. Each finite result holds a point or an exponent, so a reader sees a float and not an
// integer.
std::string float_json_text(double value) {
    if (!std::isfinite(value))
        return "null";
    // Negative zero compares equal to zero, so only the sign bit tells them apart.
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";
    // The shortest digits that read back exactly, as d.ddde±x.
    char buffer[64];
    auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    // With the sign gone, the first digit is at 0 and a point, if there is one, at 1. For 1.9e+00
    // the e is at 3 and the digits become 19; for 1e+16 it is at 1 and there is no fraction to
    // add.
    auto e = text.find('e');
    std::string digits(1, text[0]);
    if (e > 1)
        digits.append(text.substr(2, e - 2));
    std::string_view exponent_text = text.substr(e + 1);
    bool negative_exponent = exponent_text.front() == '-';
    // std::from_chars accepts no leading plus, so the sign is taken off here and a minus is
    // applied after the conversion.
    if (exponent_text.front() == '-' || exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (negative_exponent)
        exponent = -exponent;

    // The value is 0.digits times 10^point.
    int const length = static_cast<int>(digits.size());
    // 1280 arrives as 1.28e+03: digits 128, exponent 3, point 4.
    int const point = exponent + 1;
    if (point >= length && point <= 16) {
        // No digit falls behind the point. For 1280, length 3 and point 4 add one zero before the
        // ".0". 1e15 has point 16 and is still written out, while 1e16 has point 17 and takes the
        // exponent form.
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls among the digits: 1.9 has digits 19 and point 1, so it splits after the
        // first.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // 0.00001 has exponent -5 and point -4, so four zeros precede its digit. At 0.000001 the
        // point is -5 and the exponent form takes over.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // The exponent counts from the first digit again: 1.5e-07 has point -6 and becomes 1.5e-7,
        // without padding. A positive exponent gets no plus sign.
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

std::string write_json(json::Ordered const& value, JsonLayout layout) {
    Writer writer(layout);
    writer.write(value, 0);
    return writer.take();
}

}  // namespace tamsel
