/*
 * Answers go out through one path: parseBody reports a bad body through replyError, which wraps
 * the message and calls reply, which serialises with dumpSafe.
 */
#include "reply.h"

namespace sim {

std::string requestNamespace(const httplib::Request& req) { return req.get_header_value("X-Workspace-Namespace"); }

// The replace handler matters because dump() throws by default on invalid UTF-8.
std::string dumpSafe(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string jsonQuoted(const std::string& name) { return Json(name).dump(); }

bool isTextList(const Json& value) {
    if (!value.is_array()) return false;
    for (const auto& item : value)
        if (!item.is_string()) return false;
    return true;
}

// On a value that is not an object, find() gives end(), so the result is false rather than an
// exception.
bool isFilledText(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get<std::string>().empty();
}

void reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(dumpSafe(body), "application/json");
}

void replyError(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, Json{{"error", message}});
}

std::optional<Json> parseBody(const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, a syntax error yields a discarded value.
    Json value = Json::parse(req.body, nullptr, false);
    if (value.is_discarded()) {
        replyError(res, 400, "invalid JSON body");
        return std::nullopt;
    }
    return value;
}

}  // namespace sim
