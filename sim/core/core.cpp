// The pre-routing hook sees a request before its body is read, so it records
// the request and decides; the body is added to the log entry by the
// post-routing hook. A decided answer (scripted, or a failed check) is served
// by the internal route kAnswerPath, to which the request is redirected, so
// that the body is still read off the connection and logged.
#include "core.h"

#include <cctype>
#include <deque>
#include <map>
#include <memory>

#include "scripted.h"
#include "core/ascii.h"

namespace sim {
namespace {

constexpr const char* kAnswerPath = "/__sim/answer";

struct Control {
    std::mutex mu;
    Json log = Json::array();
    std::map<const httplib::Request*, size_t> awaitingBody;  // log entry waiting for its body
    std::map<const httplib::Request*, Scripted> decided;     // answer waiting to be served
    std::deque<Scripted> queue;                               // scripted answers, oldest first

    // Takes the oldest queued answer for the method and path, if any.
    std::optional<Scripted> take(const std::string& method, const std::string& path) {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->method != method || it->path != path) continue;
            Scripted answer = std::move(*it);
            queue.erase(it);
            return answer;
        }
        return std::nullopt;
    }
};

bool hasBody(const httplib::Request& req) {
    return req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
}

// The path as it came on the wire, and the raw query.
std::pair<std::string, std::string> splitTarget(const httplib::Request& req) {
    const std::string& target = req.target.empty() ? req.path : req.target;
    auto q = target.find('?');
    if (q == std::string::npos) return {target, ""};
    return {target.substr(0, q), target.substr(q + 1)};
}

Json headersOf(const httplib::Request& req) {
    Json out = Json::object();
    for (const auto& [name, value] : req.headers) {
        auto key = asciiLower(name);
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
void decide(Control& control, const httplib::Request& req, Scripted answer) {
    control.decided[&req] = std::move(answer);
    const_cast<httplib::Request&>(req).path = kAnswerPath;
}

Scripted errorAnswer(int status, const std::string& message) {
    Scripted answer;
    answer.status = status;
    answer.body = dumpSafe(Json{{"error", message}});
    return answer;
}

httplib::Server::HandlerResponse preRoute(Control& control, const Core& core, const httplib::Request& req) {
    using HR = httplib::Server::HandlerResponse;
    if (req.path.starts_with("/__sim/")) return HR::Unhandled;  // control calls: neither logged nor checked

    auto [rawPath, query] = splitTarget(req);
    // A request through a proxy names the whole URL; route by its path.
    if (req.path.starts_with("http://") || req.path.starts_with("https://")) {
        auto slash = req.path.find('/', req.path.find("//") + 2);
        const_cast<httplib::Request&>(req).path = slash == std::string::npos ? "/" : req.path.substr(slash);
    }
    std::lock_guard lock(control.mu);
    control.log.push_back(Json{{"method", req.method},
                               {"path", rawPath},
                               {"query", query},
                               {"headers", headersOf(req)},
                               {"body", nullptr}});
    control.awaitingBody[&req] = control.log.size() - 1;

    for (const auto& path : {rawPath, req.path}) {
        if (auto answer = control.take(req.method, path)) {
            decide(control, req, std::move(*answer));
            return HR::Unhandled;
        }
    }

    if (req.path == "/") return HR::Unhandled;  // the service root needs no headers
    if (requestNamespace(req).empty()) {
        decide(control, req, errorAnswer(400, "missing X-Workspace-Namespace header"));
    } else if (!core.apiKey().empty() && req.get_header_value("Authorization") != core.expectedAuthorization()) {
        decide(control, req, errorAnswer(401, "unauthorized"));
    }
    return HR::Unhandled;
}

void postRoute(Control& control, const httplib::Request& req) {
    std::lock_guard lock(control.mu);
    auto it = control.awaitingBody.find(&req);
    if (it == control.awaitingBody.end()) return;
    if (it->second < control.log.size() && hasBody(req)) control.log[it->second]["body"] = req.body;
    control.awaitingBody.erase(it);
}

void serveDecided(Control& control, const httplib::Request& req, httplib::Response& res) {
    Scripted answer;
    {
        std::lock_guard lock(control.mu);
        auto it = control.decided.find(&req);
        if (it == control.decided.end()) return replyError(res, 404, "no scripted answer");
        answer = std::move(it->second);
        control.decided.erase(it);
    }
    serve(std::move(answer), res);
}

void queueAnswer(Control& control, const httplib::Request& req, httplib::Response& res) {
    auto script = parseBody(req, res);
    if (!script) return;
    try {
        Scripted answer = scriptedFromJson(*script);
        std::lock_guard lock(control.mu);
        control.queue.push_back(std::move(answer));
    } catch (const std::exception& e) {
        return replyError(res, 400, std::string("invalid queued answer: ") + e.what());
    }
    reply(res, 200, Json{{"queued", true}});
}

void installControlRoutes(httplib::Server& server, const std::shared_ptr<Control>& control, Core& core) {
    server.Post("/__sim/queue",
                [control](const httplib::Request& req, httplib::Response& res) { queueAnswer(*control, req, res); });
    server.Get("/__sim/requests", [control](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(control->mu);
        reply(res, 200, control->log);
    });
    // Forgets the log, keeping queued answers and every family's state.
    server.Delete("/__sim/requests", [control](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(control->mu);
        control->log = Json::array();
        control->awaitingBody.clear();
        reply(res, 200, Json{{"cleared", true}});
    });
    // Queued answers no request has taken yet, oldest first.
    server.Get("/__sim/pending", [control](const httplib::Request&, httplib::Response& res) {
        Json pending = Json::array();
        std::lock_guard lock(control->mu);
        for (const auto& answer : control->queue) pending.push_back(describe(answer));
        reply(res, 200, pending);
    });
    // Back to a freshly started simulator: every family at its seed, no log,
    // nothing queued.
    server.Post("/__sim/reset", [control, &core](const httplib::Request&, httplib::Response& res) {
        core.resetFamilies();
        std::lock_guard lock(control->mu);
        control->log = Json::array();
        control->awaitingBody.clear();
        control->queue.clear();
        reply(res, 200, Json{{"reset", true}});
    });
}

}  // namespace

void installCore(httplib::Server& server, Core& core) {
    auto control = std::make_shared<Control>();

    server.set_pre_routing_handler(
        [control, &core](const httplib::Request& req, httplib::Response&) { return preRoute(*control, core, req); });
    server.set_post_routing_handler(
        [control](const httplib::Request& req, httplib::Response&) { postRoute(*control, req); });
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

    auto answer = [control](const httplib::Request& req, httplib::Response& res) { serveDecided(*control, req, res); };
    server.Get(kAnswerPath, answer);
    server.Post(kAnswerPath, answer);
    server.Put(kAnswerPath, answer);
    server.Patch(kAnswerPath, answer);
    server.Delete(kAnswerPath, answer);
    server.Options(kAnswerPath, answer);

    installControlRoutes(server, control, core);

    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        reply(res, 200, Json{{"service", "velkarion-sim"}});
    });
}

}  // namespace sim
