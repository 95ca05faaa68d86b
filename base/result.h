#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <utility>

#include "base/error.h"

namespace tamsel {

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> failure(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> failure(Error error) {
    return std::unexpected(std::move(error));
}

// Adds context to a failed result: the old error becomes the first cause.
template <typename T>
Result<T> with_context(Result<T> result, std::string message) {
    if (result)
        return result;
    return std::unexpected(std::move(result).error().with_context(std::move(message)));
}

[[noreturn]] void must_fail(char const* expression, std::string const& message, char const* file,
                            int line);

}  // namespace tamsel

// Returns the error from the enclosing function, or yields the value. A GNU statement
// expression; __extension__ keeps -Wpedantic quiet.
#define TRY(expr)                                                   \
    __extension__({                                                 \
        auto&& try_result_ = (expr);                                \
        if (!try_result_)                                           \
            return std::unexpected(std::move(try_result_).error()); \
        std::move(try_result_).value();                             \
    })

// For invariants that valid data cannot break: ends the program with the error's text.
// Never use it on user input.
#define MUST(expr)                                                                         \
    __extension__({                                                                        \
        auto&& must_result_ = (expr);                                                      \
        if (!must_result_)                                                                 \
            ::tamsel::must_fail(#expr, must_result_.error().render(), __FILE__, __LINE__); \
        std::move(must_result_).value();                                                   \
    })
