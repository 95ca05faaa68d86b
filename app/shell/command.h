#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace tamsel::shell {

class Shell;

// A JSON value whose longer strings travel beside its text, so that the page parses only the
// frame around them and takes each of those strings as it is, with no escapes to undo. They
// are every member named in `fields` of each object in the array member `list` of the
// value, which is an object; each is left out of `json`, which holds the rest of the value's
// JSON text, at its slot's offset (ascending), and their bytes follow one another in `pool`.
struct PooledJson {
    struct Slot {
        std::size_t at;    // where in `json` the string's JSON text belongs
        std::size_t size;  // its bytes in `pool`
    };
    std::string list;
    std::vector<std::string> fields;
    std::string json;
    std::string pool;
    std::vector<Slot> slots;

    // The whole JSON text: each pooled string written in its slot as the JSON writer writes
    // it.
    std::string text() const;
};

// Where an answer goes. The shell's bridge gives one to every call; one `send_` is called at
// most once, from any thread, with the JSON text of the value (or the value pooled) or with
// the error text.
class ReplySink {
  public:
    virtual ~ReplySink() = default;
    virtual void send_value(std::string json_text) = 0;
    virtual void send_error(std::string text) = 0;
    // A sink that does not carry the strings beside the text answers the whole JSON text.
    virtual void send_pooled(PooledJson value) { send_value(value.text()); }
    // Whether the sink may be answered on a worker, taking the answer to the main thread
    // itself in the order of the shell's posted work; otherwise it is answered on the main
    // thread only.
    virtual bool answers_from_any_thread() const { return false; }
};

// The one-shot answer of a call. It may be moved to a worker and answered later, from any
// thread; the first answer wins and later ones are dropped. A reply destroyed without an
// answer rejects the call, so that a command that forgot to answer never leaves the page
// waiting for ever.
class Reply {
  public:
    explicit Reply(std::shared_ptr<ReplySink> sink) : m_sink(std::move(sink)) {}
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept;
    Reply(Reply const&) = delete;
    Reply& operator=(Reply const&) = delete;
    ~Reply();

    void resolve(json::Value const& value);
    // Answers with JSON text written by the caller, for replies whose object members keep
    // a fixed order. The text must be one complete JSON value.
    void resolve_text(std::string json_text);
    void resolve_pooled(PooledJson value);
    void reject(std::string text);
    bool answered() const { return m_sink == nullptr; }
    bool answers_from_any_thread() const { return m_sink && m_sink->answers_from_any_thread(); }

  private:
    std::shared_ptr<ReplySink> m_sink;
};

inline constexpr char const* reply_dropped_text = "The command ended without answering.";

// A progress channel that the page created and passed as an argument. Messages reach the
// page's callback in sending order. Copies share one sequence, so they may be used from
// several threads; a message for a page that has gone (window closed or page reloaded) is
// dropped.
class Channel {
  public:
    Channel(Shell& shell, std::string label, std::uint64_t page, std::uint64_t id);

    // Thread-safe; never blocks on the main thread.
    void send(json::Value const& message) const;

    std::string const& label() const { return m_label; }
    std::uint64_t id() const { return m_id; }

  private:
    Shell* m_shell;
    std::string m_label;
    std::uint64_t m_page;
    std::uint64_t m_id;
    std::shared_ptr<std::atomic<std::uint64_t>> m_next;
};

// The arguments of a call: normally a JSON value (an object), or raw bytes when the page
// passed an ArrayBuffer or a typed array.
using Payload = std::variant<json::Value, std::vector<std::uint8_t>>;

// One call of the page, checked by the bridge and handed to the dispatcher.
struct CommandRequest {
    std::string name;
    Payload arguments;
    Reply reply;
    // The calling window's label ("main", "pane-<id>", ...) and the page it showed when it
    // called: channels and replies address that page only.
    std::string label;
    std::uint64_t page = 0;
    Shell* shell = nullptr;

    // The channel that `value` names (the object the page's Channel serialises to), or
    // nothing when it is not a channel.
    std::optional<Channel> channel(json::Value const& value) const;
};

// The receiver of every command. A later layer implements the program's command table.
class Dispatcher {
  public:
    virtual ~Dispatcher() = default;
    // Called on the main thread. Returns true when `name` is a command: the dispatcher then
    // owns the request (it may move from it) and answers it now or later. Returns false,
    // leaving the request untouched, when the name is not a command; the bridge then answers
    // "Command {name} not found".
    virtual bool dispatch(CommandRequest& request) = 0;
};

// The text of a call to a name that is no command.
std::string command_not_found_text(std::string_view name);

}  // namespace tamsel::shell
