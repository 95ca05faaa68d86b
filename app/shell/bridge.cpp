#include "app/shell/bridge.h"

#include <charconv>
#include <iterator>
#include <random>
#include <vector>

#include "app/shell/app_config.h"
#include "app/shell/permissions.h"
#include "app/shell/shell.h"
#include "base/base64.h"
#include "base/text.h"

namespace tamsel::shell {

namespace {

std::optional<std::string> string_member(json::Value const& object, char const* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

void reject(ReplySink& sink, std::string text) {
    sink.send_error(std::move(text));
}

void append_unit_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex_digit(unit >> shift);
}

// Appends JSON text with every character beyond ASCII written as its \u escape; false, with
// `out` partly written, when the text is not valid UTF-8.
bool append_ascii_json(std::string& out, std::string_view json_text) {
    std::size_t start = 0;
    while (true) {
        auto const at = end_of_ascii(json_text, start);
        out.append(json_text.substr(start, at - start));
        if (at == json_text.size())
            return true;
        auto const decoded = decode_utf8(json_text, at);
        if (!decoded)
            return false;
        if (decoded->code_point < 0x10000) {
            append_unit_escape(out, decoded->code_point);
        } else {
            auto const offset = decoded->code_point - 0x10000;
            append_unit_escape(out, 0xD800 + (offset >> 10));
            append_unit_escape(out, 0xDC00 + (offset & 0x3FF));
        }
        start = at + decoded->length;
    }
}

// The shortest run of ASCII between two runs of other characters that goes into the pool: a
// shorter one (a space between two Hebrew words) stays in the frame's string, so that a text
// mostly of other characters does not fall into many small pieces.
constexpr std::size_t shortest_pooled_run = 8;

// Writes a pooled string of valid UTF-8 that has characters beyond ASCII into the frame as
// [count, "other", count, "other", ..., count], and its runs of ASCII into the pool; each
// count is that of the pool's next characters.
void append_split(std::string& out, std::string& pool, std::string_view text) {
    std::string literal;
    out.push_back('[');
    std::size_t at = 0;
    while (true) {
        // The next run of ASCII to pool, at `at` and up to `other`, where the next character
        // beyond ASCII is (or the end).
        auto other = end_of_ascii(text, at);
        auto const run = other - at;
        char digits[24];
        auto const written = std::to_chars(std::begin(digits), std::end(digits), run);
        out.append(digits, written.ptr);
        pool.append(text.substr(at, run));
        if (other == text.size())
            break;
        // The other characters up to the next run of ASCII long enough to pool, or the end.
        auto end = other;
        while (end < text.size()) {
            auto const ascii = end_of_ascii(text, end);
            if (ascii > end) {
                if (ascii - end >= shortest_pooled_run || ascii == text.size())
                    break;
                end = ascii;
                continue;
            }
            end += decode_utf8(text, end)->length;
        }
        literal.clear();
        json::append_string(literal, text.substr(other, end - other));
        out.push_back(',');
        append_ascii_json(out, literal);
        out.push_back(',');
        at = end;
    }
    out.push_back(']');
}

}  // namespace

std::string value_envelope(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size() + 1);
    out += 'v';
    if (!append_ascii_json(out, json_text))
        return "v" + std::string(json_text);
    return out;
}

std::string pooled_envelope(PooledJson const& value) {
    std::string_view const json_text = value.json;
    std::string_view const pool = value.pool;
    bool const ascii_frame = end_of_ascii(json_text, 0) == json_text.size();
    // A frame of ASCII alone is copied in runs; another has its characters escaped.
    auto const frame = [&](std::string& out, std::string_view piece) {
        if (ascii_frame)
            out.append(piece);
        return ascii_frame || append_ascii_json(out, piece);
    };

    // The frame's line and the pool are written apart and joined once: a pooled string's
    // runs of other characters go to the frame, its ASCII to the pool.
    std::string out;
    out.reserve(json_text.size() + pool.size() + 8 * value.slots.size() + 64);
    std::string beside;
    beside.reserve(pool.size());
    out += "p[";
    json::append_string(out, value.list);
    out += ",[";
    for (std::size_t index = 0; index < value.fields.size(); ++index) {
        if (index > 0)
            out.push_back(',');
        json::append_string(out, value.fields[index]);
    }
    out += "],";
    std::size_t from = 0;
    std::size_t pooled = 0;
    std::string literal;
    bool valid = true;
    for (auto const& slot : value.slots) {
        valid = valid && frame(out, json_text.substr(from, slot.at - from));
        auto const text = pool.substr(pooled, slot.size);
        if (end_of_ascii(text, 0) == text.size()) {
            char digits[24];
            auto const written = std::to_chars(std::begin(digits), std::end(digits), text.size());
            out.append(digits, written.ptr);
            beside.append(text);
        } else if (is_valid_utf8(text)) {
            append_split(out, beside, text);
        } else {
            // Mended as the JSON writer mends it, in the frame.
            literal.clear();
            json::append_string(literal, text);
            valid = valid && append_ascii_json(out, literal);
        }
        from = slot.at;
        pooled += slot.size;
    }
    valid = valid && frame(out, json_text.substr(from));
    if (!valid)
        return value_envelope(value.text());
    out += "]\n";
    return out.append(beside);
}

std::string random_invoke_key() {
    std::random_device device;
    std::string bytes;
    for (int i = 0; i < 32; ++i)
        bytes.push_back(static_cast<char>(device() & 0xff));
    return hex_text(bytes);
}

std::string listen_refused_text(std::string_view label) {
    return "The window " + std::string(label) + " may not listen to events.";
}

std::string emit_refused_text(std::string_view label) {
    return "The window " + std::string(label) + " may not emit events.";
}

void Bridge::receive(std::optional<Sender> const& sender, std::string_view message,
                     std::shared_ptr<ReplySink> sink) {
    if (!sender)
        return reject(*sink, not_a_window_text);
    if (!is_own_address(sender->address))
        return reject(*sink, foreign_origin_text);

    auto parsed = json::parse(message);
    if (!parsed || !parsed->is_object())
        return reject(*sink, "Malformed call.");
    json::Value const& call = *parsed;
    if (string_member(call, "key") != m_key)
        return reject(*sink, wrong_key_text);

    auto kind = string_member(call, "kind").value_or("");
    if (kind == "invoke") {
        auto name = string_member(call, "cmd");
        if (!name)
            return reject(*sink, "Malformed call.");
        Payload arguments = json::Value::object();
        if (auto bytes = string_member(call, "bytes")) {
            // The page's bridge writes byte payloads with btoa, which always pads.
            auto decoded = decode_base64(*bytes);
            if (!decoded)
                return reject(*sink, "Malformed call.");
            arguments = std::vector<std::uint8_t>(decoded->begin(), decoded->end());
        } else if (auto args = call.find("args"); args != call.end()) {
            arguments = *args;
        }
        CommandRequest request{
            .name = *name,
            .arguments = std::move(arguments),
            .reply = Reply(sink),
            .label = sender->label,
            .page = sender->page,
            .shell = &m_shell,
        };
        if (!m_dispatcher || !m_dispatcher->dispatch(request))
            request.reply.reject(command_not_found_text(*name));
        return;
    }
    if (kind == "listen") {
        if (!string_member(call, "event"))
            return reject(*sink, "Malformed call.");
        if (!may_listen(sender->label))
            return reject(*sink, listen_refused_text(sender->label));
        return sink->send_value("null");
    }
    if (kind == "emit") {
        auto event = string_member(call, "event");
        if (!event)
            return reject(*sink, "Malformed call.");
        if (!may_emit(sender->label))
            return reject(*sink, emit_refused_text(sender->label));
        auto target = string_member(call, "target");
        auto payload = call.contains("payload") ? call["payload"] : json::Value();
        auto sent = m_shell.emit(target ? EventTarget::window(*target) : EventTarget::all(), *event,
                                 payload);
        if (!sent)
            return reject(*sink, sent.error().render());
        return sink->send_value("null");
    }
    reject(*sink, "Malformed call.");
}

}  // namespace tamsel::shell
