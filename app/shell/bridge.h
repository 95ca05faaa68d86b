#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/command.h"

namespace tamsel::shell {

class Shell;

// What the shell knows of the web view a message came from.
struct Sender {
    std::string label;       // its window's label
    std::string address;     // the address the view shows now
    std::uint64_t page = 0;  // counts the view's page loads
};

// The native end of the page's invoke bridge. Every message of the page's `invoke`,
// `listen` and `emit` arrives here as JSON text with the per-run key. A message is accepted
// only when it comes from a web view of our registry, whose current address has our origin,
// and carries the key; an outside page shown by accident must never reach the commands,
// which can read notes and open files. Accepted calls go to the dispatcher with the
// caller's label; every refusal rejects the call with a plain text.
class Bridge {
  public:
    Bridge(Shell& shell, std::string key) : m_shell(shell), m_key(std::move(key)) {}

    void set_dispatcher(Dispatcher* dispatcher) { m_dispatcher = dispatcher; }
    std::string const& key() const { return m_key; }

    // Main thread. `sender` is nothing when the web view belongs to no window of ours. The
    // sink is answered exactly once, now or later.
    void receive(std::optional<Sender> const& sender, std::string_view message,
                 std::shared_ptr<ReplySink> sink);

  private:
    Shell& m_shell;
    std::string const m_key;
    Dispatcher* m_dispatcher = nullptr;
};

// The text a value reply travels to the page in: "v" and the JSON text with every character
// beyond ASCII written as its \u escape (two for one beyond the Basic Multilingual Plane), so
// that the page's JSON.parse reads the very value the command answered. WebKit keeps a text
// of ASCII alone as one byte a character, where a single other character makes it check and
// convert the whole reply to UTF-16 in the program and carry and parse twice the bytes in the
// page. A JSON text that is not valid UTF-8 goes as it is.
std::string value_envelope(std::string_view json_text);

// The text a pooled value travels in: "p", the JSON text (as in value_envelope) of
// [list, fields, value] on one line, a line break, and the pooled strings' ASCII one after
// another. A pooled string of ASCII alone is written in the value as the count of its
// characters; one with other characters as [count, "other", count, ...], its runs of ASCII
// counted and pooled and the characters between them (with any short run of ASCII among
// them) written as JSON strings, which the page's JSON reader then only meets for those few
// characters; one that is not valid UTF-8 as a JSON string, mended as the JSON writer mends
// it. The page puts each string back together in its place, so it resolves with the very
// value of `value.text()`.
std::string pooled_envelope(PooledJson const& value);

// 32 random bytes in hexadecimal, drawn once per run.
std::string random_invoke_key();

inline constexpr char const* not_a_window_text = "The calling web view is not a window.";
inline constexpr char const* foreign_origin_text =
    "Calls are accepted only from the program's own pages.";
inline constexpr char const* wrong_key_text = "The call carries a wrong invoke key.";

std::string listen_refused_text(std::string_view label);
std::string emit_refused_text(std::string_view label);

}  // namespace tamsel::shell
