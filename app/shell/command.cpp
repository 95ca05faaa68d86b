/*
 * Carries the answer of a page's call, and its progress messages, back to the page. A Reply gives
 * its sink to the first answer; if it still holds the sink when destroyed or assigned over, it
 * rejects the call. CommandRequest::channel turns an argument into a Channel bound to the calling
 * page, whose messages go out through the shell.
 */
#include "app/shell/command.h"

#include "app/shell/shell.h"

namespace tamsel::shell {

namespace {

// The member that the page's Channel objects serialise to.
constexpr char const* channel_member = "__tamsel_channel__";

}  // namespace

// Slot offsets count in `json`, not in the output, and the pool is read straight through, so slots
// must stand in the order of their strings. With json {"a":}, a slot at 5 of size 2 and the pool
// hi, the result is {"a":"hi"}.
std::string PooledJson::text() const {
    std::string out;
    out.reserve(json.size() + pool.size() + pool.size() / 8);
    std::size_t from = 0;
    std::size_t pooled = 0;
    for (auto const& slot : slots) {
        out.append(json, from, slot.at - from);
        json::append_string(out, std::string_view(pool).substr(pooled, slot.size));
        from = slot.at;
        pooled += slot.size;
    }
    out.append(json, from);
    return out;
}

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        if (m_sink)
            m_sink->send_error(reply_dropped_text);
        m_sink = std::move(other.m_sink);
    }
    return *this;
}

Reply::~Reply() {
    if (m_sink)
        m_sink->send_error(reply_dropped_text);
}

void Reply::resolve(json::Value const& value) {
    // Moving the sink out leaves m_sink null, so later answers and the destructor do nothing.
    if (auto sink = std::move(m_sink))
        sink->send_value(json::to_compact(value));
}

void Reply::resolve_text(std::string json_text) {
    if (auto sink = std::move(m_sink))
        sink->send_value(std::move(json_text));
}

void Reply::resolve_pooled(PooledJson value) {
    if (auto sink = std::move(m_sink))
        sink->send_pooled(std::move(value));
}

void Reply::reject(std::string text) {
    if (auto sink = std::move(m_sink))
        sink->send_error(std::move(text));
}

Channel::Channel(Shell& shell, std::string label, std::uint64_t page, std::uint64_t id)
    : m_shell(&shell),
      m_label(std::move(label)),
      m_page(page),
      m_id(id),
      m_next(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

void Channel::send(json::Value const& message) const {
    // The index is taken before posting, so the page can put messages back in order even
    // when two threads send at once.
    auto index = m_next->fetch_add(1);
    m_shell->send_channel(m_label, m_page, m_id, index, json::to_compact(message));
}

std::optional<Channel> CommandRequest::channel(json::Value const& value) const {
    if (!shell || !value.is_object() || value.size() != 1)
        return std::nullopt;
    auto found = value.find(channel_member);
    // A number stored as signed passes unless negative: 7 is taken, but -1 would read as a huge
    // unsigned id.
    if (found == value.end() || !found->is_number_integer() ||
        (!found->is_number_unsigned() && found->get<std::int64_t>() < 0))
        return std::nullopt;
    return Channel(*shell, label, page, found->get<std::uint64_t>());
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string no_window_text(std::string const& label) {
    return "There is no window labelled " + label + ".";
}

}  // namespace tamsel::shell
