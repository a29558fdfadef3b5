// The simulator's core: shared reply helpers, the request log, scripted
// answers and the checks every application request passes.
//
// The pre-routing hook sees a request before its body is read, so it records
// the request and decides; the body is added to the log entry by the
// post-routing hook. A decided answer (scripted, or a failed check) is served
// by the internal route kAnswerPath, to which the request is redirected, so
// that the body is still read off the connection and logged.
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "sim.h"

namespace sim {
namespace {

// A client that asks for this path itself has no entry in decided, and serveDecided answers it
// with 404.
constexpr const char* kAnswerPath = "/__sim/answer";

// The defaults describe an immediate 200 with an empty body; queueAnswer and errorAnswer override
// what they need.
struct Scripted {
    int status = 200;
    std::string body;
    int delayMs = 0;
    bool close = false;
    std::map<std::string, std::string> headers;
};

// Requests are identified by address, which works because httplib hands the same object to the
// pre-routing hook, the handler and the post-routing hook. Entries must be erased once used, since
// a later request may reuse the address. mu guards the members below it.
struct Core {
    std::mutex mu;
    Json log = Json::array();
    std::map<const httplib::Request*, size_t> pending;      // log entry waiting for its body
    std::map<const httplib::Request*, Scripted> decided;    // answer waiting to be served
    std::map<std::string, std::deque<Scripted>> queue;      // "METHOD path" -> answers, oldest first
};

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative char values, which
    // non-ASCII bytes can produce.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A plain dump() throws on invalid UTF-8. Logged bodies can hold arbitrary bytes, so bad sequences
// are replaced instead.
std::string dumpSafe(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Collects 6 bits per character and emits a byte whenever 8 are there. "TQ==": T is 19 and Q is
// 16, so acc is 19 * 64 + 16 = 1232 with 12 bits; shifted right by 4 that is 77, "M", and the 4
// leftover bits are dropped.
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
        // Padding ends the input; what follows it is not looked at.
        if (c == '=') break;
        int v = value(c);
        // Characters outside the alphabet, line breaks included, fail the whole decode.
        if (v < 0) return std::nullopt;
        // Old high bits may shift out of acc; at most 12 low bits are still needed.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

bool hasBody(const httplib::Request& req) {
    // Lets the log tell a request without a body (null) from one whose body is empty ("").
    return req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
}

// The path as it came on the wire, and the raw query.
std::pair<std::string, std::string> splitTarget(const httplib::Request& req) {
    // "/a%20b?x=1" gives "/a%20b" and "x=1"; the path is not decoded here.
    const std::string& target = req.target.empty() ? req.path : req.target;
    auto q = target.find('?');
    if (q == std::string::npos) return {target, ""};
    return {target.substr(0, q), target.substr(q + 1)};
}

Json headersOf(const httplib::Request& req) {
    Json out = Json::object();
    // Names are lowercased so that lookups in the log don't depend on the client's spelling;
    // repeated headers are joined with ", ".
    for (const auto& [name, value] : req.headers) {
        auto key = lower(name);
        // httplib adds the socket addresses as headers; they never were on the wire.
        if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port") continue;
        if (out.contains(key))
            out[key] = out[key].get<std::string>() + ", " + value;
        else
            out[key] = value;
    }
    return out;
}

// Redirects the request to the internal answer route.
void decide(Core& core, const httplib::Request& req, Scripted answer) {
    // Needs core.mu held by the caller, as preRoute does.
    core.decided[&req] = std::move(answer);
    // httplib picks the route from path after the pre-routing hook, so changing it here redirects
    // the request. The method stays, which is why the answer route is registered for several
    // methods.
    const_cast<httplib::Request&>(req).path = kAnswerPath;
}

Scripted errorAnswer(int status, const std::string& message) {
    return Scripted{.status = status, .body = dumpSafe(Json{{"error", message}}), .headers = {}};
}

// Logs the request, then looks for a scripted answer, then checks the headers. It returns
// Unhandled on every path, even for a failed check, so that httplib goes on to read the body and
// route the request.
httplib::Server::HandlerResponse preRoute(Core& core, const Sim& sim, const httplib::Request& req) {
    using HR = httplib::Server::HandlerResponse;
    if (req.path.starts_with("/__sim/")) return HR::Unhandled;  // control calls: neither logged nor checked

    // Taken before path is rewritten, so the log keeps the target as sent, even a whole URL.
    auto [rawPath, query] = splitTarget(req);
    // A request through a proxy names the whole URL; route by its path.
    if (req.path.starts_with("http://") || req.path.starts_with("https://")) {
        auto slash = req.path.find('/', req.path.find("//") + 2);
        const_cast<httplib::Request&>(req).path = slash == std::string::npos ? "/" : req.path.substr(slash);
    }
    std::lock_guard lock(core.mu);
    core.log.push_back(Json{{"method", req.method},
                            {"path", rawPath},
                            {"query", query},
                            {"headers", headersOf(req)},
                            {"body", nullptr}});
    // An index, not a pointer, because the log array may reallocate as it grows.
    core.pending[&req] = core.log.size() - 1;

    // An answer may be queued under the path as sent or under the routed path; the first is tried
    // first. This runs before the header checks, so a scripted answer is served even to a request
    // that would fail them.
    for (const auto& key : {req.method + " " + rawPath, req.method + " " + req.path}) {
        auto it = core.queue.find(key);
        if (it == core.queue.end() || it->second.empty()) continue;
        Scripted answer = std::move(it->second.front());
        // Each answer serves one request; with the queue empty, requests go back to the normal
        // routes.
        it->second.pop_front();
        decide(core, req, std::move(answer));
        return HR::Unhandled;
    }

    if (req.path == "/") return HR::Unhandled;  // the service root needs no headers
    // Checked before the token, so a request lacking both gets 400, not 401.
    if (requestNamespace(req).empty()) {
        decide(core, req, errorAnswer(400, "missing X-Workspace-Namespace header"));
    } else if (!sim.apiKey.empty() && req.get_header_value("Authorization") != "Bearer " + sim.apiKey) {
        decide(core, req, errorAnswer(401, "unauthorized"));
    }
    return HR::Unhandled;
}

void postRoute(Core& core, const httplib::Request& req) {
    std::lock_guard lock(core.mu);
    auto it = core.pending.find(&req);
    // Control calls were not logged, and a reset may have cleared the entry in the meantime.
    if (it == core.pending.end()) return;
    if (it->second < core.log.size() && hasBody(req)) core.log[it->second]["body"] = req.body;
    core.pending.erase(it);
}

void serveDecided(Core& core, const httplib::Request& req, httplib::Response& res) {
    Scripted answer;
    {
        std::lock_guard lock(core.mu);
        auto it = core.decided.find(&req);
        if (it == core.decided.end()) {
            replyError(res, 404, "no scripted answer");
            return;
        }
        // Moved out under the lock and then erased, so the delay and the sending below don't hold
        // up other requests.
        answer = std::move(it->second);
        core.decided.erase(it);
    }
    if (answer.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    res.status = answer.status;
    std::string contentType = "application/json";
    for (const auto& [name, value] : answer.headers) {
        // Passed to set_content instead of set_header, so a scripted type replaces the default
        // rather than adding a second header.
        if (lower(name) == "content-type")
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
    // A 10-byte body promises 74 bytes and sends 10 / 2 + 1 = 6, so the client sees the response
    // cut short. The body is shared because httplib calls the provider after this function has
    // returned.
    const size_t promised = body->size() + 64;
    res.set_content_provider(promised, contentType, [body](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0 && !body->empty()) sink.write(body->data(), body->size() / 2 + 1);
        // True after the first write makes httplib call again with a larger offset; that call
        // returns false, which ends the connection. An empty body fails on the first call.
        return offset == 0 && !body->empty();
    });
}

void queueAnswer(Core& core, const httplib::Request& req, httplib::Response& res) {
    // On failure parseBody has already written the 400, so returning is enough.
    auto script = parseBody(req, res);
    if (!script) return;
    try {
        Scripted answer;
        // value() uses the default just for a missing key. A present key of the wrong type, such
        // as status "200", throws and ends in the 400 below.
        answer.status = script->value("status", 200);
        answer.body = script->value("body", "");
        // Takes precedence over "body", and allows bytes that a JSON string can't carry.
        if (auto b64 = script->value("body_base64", ""); !b64.empty()) {
            auto decoded = decodeBase64(b64);
            if (!decoded) return replyError(res, 400, "body_base64 is not base64");
            answer.body = std::move(*decoded);
        }
        answer.delayMs = script->value("delay_ms", 0);
        answer.close = script->value("close", false);
        if (script->contains("headers") && (*script)["headers"].is_object())
            for (const auto& [name, value] : (*script)["headers"].items()) answer.headers[name] = value.get<std::string>();
        // Must match the keys preRoute builds: the method in upper case and a path without its
        // query. A path queued with "?x=1" would not be found.
        const std::string key = upper(script->value("method", "GET")) + " " + script->value("path", "/");
        // Locked and queued last, so a script that fails to parse leaves the queue unchanged.
        std::lock_guard lock(core.mu);
        core.queue[key].push_back(std::move(answer));
    } catch (const std::exception& e) {
        return replyError(res, 400, std::string("invalid queued answer: ") + e.what());
    }
    reply(res, 200, Json{{"queued", true}});
}

}  // namespace

// An absent header gives an empty string, which preRoute treats as missing.
std::string requestNamespace(const httplib::Request& req) { return req.get_header_value("X-Workspace-Namespace"); }

void reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(dumpSafe(body), "application/json");
}

void replyError(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, Json{{"error", message}});
}

std::optional<Json> parseBody(const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, bad input, an empty body included, yields a discarded value. The
    // literal null is valid JSON and is returned as a value, so callers must still check the type.
    Json value = Json::parse(req.body, nullptr, false);
    if (value.is_discarded()) {
        replyError(res, 400, "invalid JSON body");
        return std::nullopt;
    }
    return value;
}

void installCore(httplib::Server& server, Sim& sim) {
    // The handlers share ownership of the core, so it lives as long as the server keeps them. sim
    // is captured by reference and must outlive the server.
    auto core = std::make_shared<Core>();

    server.set_pre_routing_handler(
        [core, &sim](const httplib::Request& req, httplib::Response&) { return preRoute(*core, sim, req); });
    server.set_post_routing_handler([core](const httplib::Request& req, httplib::Response&) { postRoute(*core, req); });
    // Turns an exception that escapes a handler into a JSON 500; one not derived from
    // std::exception keeps the default text.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown failure";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        replyError(res, 500, "simulator failure: " + what);
    });

    auto answer = [core](const httplib::Request& req, httplib::Response& res) { serveDecided(*core, req, res); };
    server.Get(kAnswerPath, answer);
    server.Post(kAnswerPath, answer);
    server.Put(kAnswerPath, answer);
    server.Patch(kAnswerPath, answer);
    server.Delete(kAnswerPath, answer);
    server.Options(kAnswerPath, answer);

    server.Post("/__sim/queue", [core](const httplib::Request& req, httplib::Response& res) { queueAnswer(*core, req, res); });
    server.Get("/__sim/requests", [core](const httplib::Request&, httplib::Response& res) {
        // Held while dumping, since other requests may append to the log at the same time.
        std::lock_guard lock(core->mu);
        res.status = 200;
        res.set_content(dumpSafe(core->log), "application/json");
    });
    server.Post("/__sim/reset", [core](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(core->mu);
        core->log = Json::array();
        // Pending entries hold indexes into the old log; kept, they could attach a body to the
        // wrong new entry. Answers already decided stay, so requests in flight are still served.
        core->pending.clear();
        core->queue.clear();
        reply(res, 200, Json{{"reset", true}});
    });

    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        reply(res, 200, Json{{"service", "velkarion-sim"}});
    });
}

}  // namespace sim
