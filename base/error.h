#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// An English message for the user, with the chain of causes that led to it. It renders as
// "message: cause: cause"; some replies show the message alone, so both forms are kept.
class Error {
  public:
    Error() = default;
    explicit Error(std::string message) : m_message(std::move(message)) {}
    Error(std::string message, std::vector<std::string> causes)
        : m_message(std::move(message)), m_causes(std::move(causes)) {}

    std::string const& message() const { return m_message; }
    std::vector<std::string> const& causes() const { return m_causes; }

    // The message followed by ": " and each cause in turn.
    std::string render() const;

    // This error becomes the first cause of a new error with the given message.
    Error with_context(std::string message) const&;
    Error with_context(std::string message) &&;

    bool operator==(Error const&) const = default;

  private:
    std::string m_message;
    std::vector<std::string> m_causes;
};

// The text of an operating-system error code: the system's message followed by
// " (os error N)", as every user-facing file failure shows it.
std::string os_error_text(int error_number);

// An Error whose message is the operating-system error text of `error_number`.
Error os_error(int error_number);

}  // namespace tamsel
