// velkarion-sim --listen HOST:PORT [--api-key KEY] [--context-export full|partial|off]
// Port 0 picks a free port. The first line on standard output announces the
// address: "velkarion-sim listening on http://HOST:PORT".
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "catalog/catalog.h"
#include "copilot/copilot.h"
#include "core/core.h"
#include "core/fixtures.h"
#include "governance/governance.h"
#include "resources/resources.h"
#include "runs/runs.h"
#include "workspace/workspace.h"

namespace {

int usage(const std::string& problem) {
    std::cerr << "velkarion-sim: " << problem << "\nusage: velkarion-sim --listen HOST:PORT [--api-key KEY] [--context-export full|partial|off]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:8092";
    std::string apiKey;
    std::string exportMode = "full";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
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
    sim::RunState runs(sim::loadFixture("runs.json"));
    sim::CatalogState catalog(sim::loadFixture("catalog.json"));
    sim::GovernanceState governance;
    sim::WorkspaceState workspace(sim::loadFixture("workspace.json"), mode, governance);
    sim::CopilotState copilot;

    httplib::Server server;
    sim::installCore(server, core);
    sim::registerResourceRoutes(server, core, resources);
    sim::registerRunRoutes(server, core, runs);
    sim::registerCatalogRoutes(server, core, catalog, resources);
    sim::registerGovernanceRoutes(server, core, governance, resources);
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
