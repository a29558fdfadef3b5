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
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

// "prefix: cause"
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& cause) {
    std::string m;
    m.reserve(prefix.size() + 2 + cause.message.size());
    m.append(prefix).append(": ").append(cause.message);
    return std::unexpected(Error{std::move(m)});
}

inline Status ok() { return {}; }

}  // namespace vk
