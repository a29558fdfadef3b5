// velkarion-sim [--listen HOST:PORT] [--api-key KEY] [--context-export full|partial|off]
// Port 0 picks a free port. The first line on standard output announces the
// address: "velkarion-sim listening on http://HOST:PORT". --help prints the
// options and the scripting endpoints.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "catalog/catalog.h"
#include "copilot/copilot.h"
#include "core/core.h"
#include "core/fixtures.h"
#include "deploy/deploy.h"
#include "governance/governance.h"
#include "resources/resources.h"
#include "runs/runs.h"
#include "workspace/workspace.h"

namespace {

constexpr const char* kUsage =
    "usage: velkarion-sim [--listen HOST:PORT] [--api-key KEY] [--context-export full|partial|off]\n";

constexpr const char* kHelp =
    "velkarion-sim: a local simulator of the Velkarion platform service, for trying velkarion out\n"
    "and for its tests. It keeps everything in memory and starts from its seed data every time.\n"
    "\n"
    "Options:\n"
    "  --listen HOST:PORT       address to listen on (default 127.0.0.1:8092, velkarion's default\n"
    "                           endpoint); port 0 picks a free port. The first line on standard\n"
    "                           output names the address: velkarion-sim listening on http://HOST:PORT\n"
    "  --api-key KEY            require \"Authorization: Bearer KEY\" on every API request (401 otherwise)\n"
    "  --context-export MODE    the ready-made context export: full (default), partial (agents,\n"
    "                           tools and model providers only) or off (404)\n"
    "  -h, --help               print this help and exit\n"
    "\n"
    "Scripting endpoints (no namespace or token needed; used by tests):\n"
    "  POST   /__sim/queue      script the answer to the next request matching a method and path:\n"
    "                           {\"method\", \"path\", \"status\", \"body\" or \"body_base64\", \"headers\",\n"
    "                           \"delay_ms\", \"close\"}\n"
    "  GET    /__sim/requests   the requests received so far (method, path, query, headers, body)\n"
    "  DELETE /__sim/requests   forget the request log\n"
    "  GET    /__sim/pending    scripted answers no request has taken yet\n"
    "  POST   /__sim/reset      back to the seed: every family's state, no log, nothing scripted\n"
    "\n"
    "API requests need the header X-Workspace-Namespace (400 without it).\n";

int usage(const std::string& problem) {
    std::cerr << "velkarion-sim: " << problem << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:8092";
    std::string apiKey;
    std::string exportMode = "full";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if ((arg == "--listen" || arg == "--api-key") && i + 1 < argc) {
            (arg == "--listen" ? listen : apiKey) = argv[++i];
        } else if (arg == "--context-export" && i + 1 < argc) {
            exportMode = argv[++i];
        } else if (arg.starts_with("--listen=")) {
            listen = arg.substr(9);
        } else if (arg.starts_with("--api-key=")) {
            apiKey = arg.substr(10);
        } else {
            return usage("unexpected argument " + arg);
        }
    }
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) return usage("--listen needs HOST:PORT");
    const std::string host = listen.substr(0, colon);
    int port = 0;
    try {
        port = std::stoi(listen.substr(colon + 1));
    } catch (const std::exception&) {
        return usage("bad port in " + listen);
    }

    sim::ExportMode mode;
    if (!sim::parseExportMode(exportMode, mode)) return usage("--context-export takes full, partial or off");

    signal(SIGPIPE, SIG_IGN);
    // Each route family keeps its own state; the seeds are parsed once, here.
    sim::Core core(apiKey);
    sim::ResourceState resources;
    sim::GovernanceState governance;
    sim::RunState runs(sim::loadFixture("runs.json"), governance);  // opens the governed runs' access requests
    sim::CatalogState catalog(sim::loadFixture("catalog.json"));
    sim::DeployState deploys(sim::loadFixture("deploy.json"));
    sim::WorkspaceState workspace(sim::loadFixture("workspace.json"), mode, governance, deploys);
    sim::CopilotState copilot;

    httplib::Server server;
    sim::installCore(server, core);
    sim::registerResourceRoutes(server, core, resources);
    sim::registerCatalogRoutes(server, core, catalog, resources, deploys);
    sim::registerDeployRoutes(server, core, deploys);
    sim::registerGovernanceRoutes(server, core, governance, resources);
    sim::registerRunRoutes(server, core, runs);  // after governance: a reset reopens the runs' access requests
    sim::registerWorkspaceRoutes(server, core, workspace, resources);
    sim::registerCopilotRoutes(server, core, copilot, workspace, resources, runs);

    if (port == 0) {
        port = server.bind_to_any_port(host);
        if (port <= 0) return usage("cannot listen on " + listen);
    } else if (!server.bind_to_port(host, port)) {
        return usage("cannot listen on " + listen);
    }
    std::printf("velkarion-sim listening on http://%s:%d\n", host.c_str(), port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
