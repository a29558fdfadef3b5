// Errors are values: every operation returns Result<T> or Status, and
// messages are built by wrapping ("failed to load config: " + cause).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vk {

struct Error {
    std::string message;
    // The status of the API answer this error reports (400 or above), kept
    // through wrapping; 0 for every other error, whatever its text says.
    int httpStatus = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

// "prefix: cause", with the cause's HTTP status
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& cause) {
    std::string m;
    m.reserve(prefix.size() + 2 + cause.message.size());
    m.append(prefix).append(": ").append(cause.message);
    return std::unexpected(Error{std::move(m), cause.httpStatus});
}

inline Status ok() { return {}; }

}  // namespace vk

// Propagation. VK_TRY(expr) returns expr's error from the enclosing function
// when expr (a Status or a Result) failed:
//     VK_TRY(writer.flush());
// VK_TRY_ASSIGN(name, expr) declares `name` holding expr's value, or returns
// its error:
//     VK_TRY_ASSIGN(body, api->Get(path));
#define VK_TRY(expr)                                                          \
    do {                                                                      \
        if (auto&& vk_try_result_ = (expr); !vk_try_result_)                  \
            return std::unexpected(std::move(vk_try_result_.error()));         \
    } while (false)

#define VK_TRY_CONCAT_INNER(a, b) a##b
#define VK_TRY_CONCAT(a, b) VK_TRY_CONCAT_INNER(a, b)
#define VK_TRY_ASSIGN(name, expr) VK_TRY_ASSIGN_IMPL(VK_TRY_CONCAT(vk_try_value_, __LINE__), name, expr)
#define VK_TRY_ASSIGN_IMPL(tmp, name, expr)                  \
    auto tmp = (expr);                                       \
    if (!tmp) return std::unexpected(std::move(tmp.error())); \
    auto name = std::move(*tmp)

