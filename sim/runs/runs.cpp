// Routes of the run family: runs, one run, and a run's events.
#include "runs.h"

namespace sim {

namespace {

void runNotFound(httplib::Response& res, const std::string& id) {
    replyError(res, 404, "run \"" + id + "\" not found");
}

}  // namespace

void registerRunRoutes(httplib::Server& server, Core& core, RunState& state) {
    // Filters combine, so a run must match both parameters when both are given. A run without the
    // compared key reads as null, which differs from the parameter's string, and is left out.
    server.Get("/runs", [&state](const httplib::Request& req, httplib::Response& res) {
        Json out = Json::array();
        // runs() returns a fresh vector, so moving its elements out below leaves the state
        // untouched.
        for (auto& r : state.runs()) {
            if (req.has_param("agent_id") && r["agent_id"] != req.get_param_value("agent_id")) continue;
            if (req.has_param("status") && r["status"] != req.get_param_value("status")) continue;
            out.push_back(std::move(r));
        }
        reply(res, 200, out);
    });

    server.Get(R"(/runs/([^/]+))", [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        for (auto& r : state.runs())
            if (r["id"] == id) return reply(res, 200, r);
        runNotFound(res, id);
    });

    server.Get(R"(/runs/([^/]+)/events)", [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        if (auto events = state.events(id)) return reply(res, 200, *events);
        runNotFound(res, id);
    });

    // The callback keeps a reference, as the handlers above do, so state must stay alive while
    // core or server can still call them.
    core.onReset([&state] { state.reset(); });
}

}  // namespace sim
