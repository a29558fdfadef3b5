/*
 * Turns a queued JSON description into a Scripted answer and later plays it onto an HTTP response.
 * Reading fills in defaults for absent members and throws on bad ones, so serving needs no checks
 * of its own. Serving sleeps on the calling thread, then sends either a complete body or one that
 * is cut off on purpose.
 */
#include "scripted.h"
#include "core/ascii.h"

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace sim {
namespace {

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::string> decodeBase64(const std::string& in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        int v = value(c);
        if (v < 0) return std::nullopt;
        // Each character adds 6 bits, and a byte leaves from the top once 8 are waiting. "TWE="
        // gives 'M' after W with 4 bits left, then 'a' after E; the last 2 bits are dropped.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace

Scripted scriptedFromJson(const Json& script) {
    if (!script.is_object()) throw std::invalid_argument("a queued answer is a JSON object");
    Scripted answer;
    answer.method = upper(script.value("method", "GET"));
    answer.path = script.value("path", "/");
    answer.status = script.value("status", 200);
    answer.body = script.value("body", "");
    // A non-empty body_base64 wins over body, which lets a script carry bytes that JSON text
    // cannot.
    if (auto b64 = script.value("body_base64", ""); !b64.empty()) {
        auto decoded = decodeBase64(b64);
        if (!decoded) throw std::invalid_argument("body_base64 is not base64");
        answer.body = std::move(*decoded);
    }
    answer.delayMs = script.value("delay_ms", 0);
    answer.close = script.value("close", false);
    if (script.contains("headers") && script["headers"].is_object())
        for (const auto& [name, value] : script["headers"].items()) answer.headers[name] = value.get<std::string>();
    return answer;
}

Json describe(const Scripted& answer) {
    return Json{{"method", answer.method}, {"path", answer.path}, {"status", answer.status}};
}

void serve(Scripted answer, httplib::Response& res) {
    if (answer.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    res.status = answer.status;
    std::string contentType = "application/json";
    for (const auto& [name, value] : answer.headers) {
        // The content type is held back because it is passed along with the body below.
        if (asciiLower(name) == "content-type")
            contentType = value;
        else
            res.set_header(name, value);
    }
    if (!answer.close) {
        res.set_content(answer.body, contentType);
        return;
    }
    // Promise more than is sent, send the first half, then drop the connection.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    const size_t promised = body->size() + 64;
    // For a 10-byte body 74 bytes are promised: the call at offset 0 writes 6 and returns true,
    // the next comes at offset 6 and returns false, which makes httplib give up the response. An
    // empty body fails at once. The shared pointer keeps the text alive, as the provider runs
    // after this function has returned.
    res.set_content_provider(promised, contentType, [body](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0 && !body->empty()) sink.write(body->data(), body->size() / 2 + 1);
        return offset == 0 && !body->empty();
    });
}

}  // namespace sim
