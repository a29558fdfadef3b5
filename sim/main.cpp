// velkarion-sim [--listen HOST:PORT] [--api-key KEY] [--context-export full|partial|off]
//               [--faults RATE [--fault-seed N] [--fault-kinds LIST] [--fault-delay-ms MS]
//                [--fault-trickle-ms MS]]
// Port 0 picks a free port. The first line on standard output announces the
// address: "velkarion-sim listening on http://HOST:PORT". --help prints the
// options and the scripting endpoints.
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "catalog/catalog.h"
#include "copilot/copilot.h"
#include "core/core.h"
#include "core/faults.h"
#include "core/fixtures.h"
#include "deploy/deploy.h"
#include "governance/governance.h"
#include "resources/resources.h"
#include "runs/runs.h"
#include "workspace/workspace.h"

namespace {

// Turns the command line into a running simulator: main parses and checks the options, builds the
// state objects, registers their routes on one HTTP server and then binds and serves. The states
// are built in dependency order, and the route handlers work on those same objects by reference
// for as long as the server runs. Without --faults the server takes the requested address itself.
// With it, the server moves to a loopback port and a fault proxy takes the requested address. Bad
// options end the process with code 2, a refused address with code 1.
constexpr const char* kUsage =
    "usage: velkarion-sim [--listen HOST:PORT] [--api-key KEY] [--context-export full|partial|off]\n"
    "                     [--faults RATE [--fault-seed N] [--fault-kinds LIST] [--fault-delay-ms MS]\n"
    "                      [--fault-trickle-ms MS]]\n";

// Kept by hand beside the parser in main: the default address and export mode quoted here are
// repeated there as the initial values of `listen` and `exportMode`, so a change to either has to
// be made in both places.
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
    "Fault mode (for reliability tests): a proxy in front of the simulator spoils each answer with\n"
    "probability RATE; the draws follow the seed, so a run can be repeated. Control calls under\n"
    "/__sim/ are never spoiled. Every spoiled answer closes its connection.\n"
    "  --faults RATE            probability from 0 to 1 (0 starts the proxy with no faults, for\n"
    "                           turning them on later through POST /__sim/faults)\n"
    "  --fault-seed N           seed of the draws (default 1)\n"
    "  --fault-kinds LIST       comma-separated kinds to draw from (default all):\n"
    "                           delay                 the answer held for the delay, then sent\n"
    "                           reset-before-headers  the connection reset before anything is sent\n"
    "                           reset-during-headers  part of the head, then a reset\n"
    "                           reset-after-headers   the whole head, then a reset\n"
    "                           truncate-length       Content-Length of the body, half of it, closed\n"
    "                           truncate-chunked      chunked, half of the body, closed before the end\n"
    "                           not-json              200 with a body that is not JSON\n"
    "                           wrong-shape           200 with JSON of another shape\n"
    "                           html-5xx              500, 502, 503 or 504 with an HTML page\n"
    "                           trickle               the whole body in small pieces with pauses\n"
    "                           huge-headers          the whole answer behind about 300 KB of headers\n"
    "  --fault-delay-ms MS      how long the delay fault holds an answer (default 2000); make it\n"
    "                           longer than the client's limit (velkarion's test-only\n"
    "                           VELKARION_TEST_REQUEST_TIMEOUT_MS lowers it)\n"
    "  --fault-trickle-ms MS    pause between the twelve pieces of a trickled body (default 20)\n"
    "\n"
    "Scripting endpoints (no namespace or token needed; used by tests):\n"
    "  POST   /__sim/queue      script the answer to the next request matching a method and path:\n"
    "                           {\"method\", \"path\", \"status\", \"body\" or \"body_base64\", \"headers\",\n"
    "                           \"delay_ms\", \"close\"}\n"
    "  GET    /__sim/requests   the requests received so far (method, path, query, headers, body)\n"
    "  DELETE /__sim/requests   forget the request log\n"
    "  GET    /__sim/pending    scripted answers no request has taken yet\n"
    "  POST   /__sim/reset      back to the seed: every family's state, no log, nothing scripted\n"
    "  GET    /__sim/faults     fault mode only: the settings, the requests seen, the faults injected\n"
    "                           by kind, and a log of every answer as delivered (fault, status, body;\n"
    "                           ?log=false leaves the log out)\n"
    "  DELETE /__sim/faults     fault mode only: forget that log\n"
    "  POST   /__sim/faults     fault mode only: change {\"rate\", \"seed\", \"kinds\", \"delay_ms\",\n"
    "                           \"trickle_ms\"}; a seed starts the draws over\n"
    "\n"
    "API requests need the header X-Workspace-Namespace (400 without it).\n";

// Returns the exit code so that main can write `return usage(...)`. The text goes to standard
// error because the first line on standard output is reserved for the address.
int usage(const std::string& problem) {
    std::cerr << "velkarion-sim: " << problem << "\n" << kUsage;
    return 2;
}

// A port another process holds is refused, not shared: cpp-httplib's own
// socket options add SO_REUSEPORT, with which the kernel would split the
// connections between two simulators, each with its own state.
void reuseAddressOnly(int fd) {
    // SO_REUSEADDR still lets a restarted simulator bind while old connections of the same port
    // sit in TIME_WAIT, but a port with a live listener fails with EADDRINUSE.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Takes errno as an argument, read by the caller right after the failed bind, because the stream
// output below could change it.
int cannotListen(const std::string& address, int savedErrno) {
    std::cerr << "velkarion-sim: cannot listen on " << address;
    // An errno of 0 means the bind failed without leaving a reason; then only the address is
    // printed, as strerror(0) would add a misleading success text.
    if (savedErrno == EADDRINUSE)
        std::cerr << ": the address is already in use (another simulator or program holds the port;"
                     " stop it or choose another port with --listen)";
    else if (savedErrno != 0)
        std::cerr << ": " << std::strerror(savedErrno);
    std::cerr << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Stays one string until the loop is done, so a repeated --listen simply replaces the earlier
    // one and only the last is split and checked.
    std::string listen = "127.0.0.1:8092";
    std::string apiKey;
    std::string exportMode = "full";
    // Set by --faults alone. The other --fault options only adjust the settings, so without
    // --faults they leave the simulator serving directly.
    bool faultMode = false;
    sim::FaultSettings faults;
    // Accepts the text only if strtod consumed all of it: "0.5" passes, "0.5x" stops at the x and
    // fails, and an empty string fails because nothing was read. `value` is written even on
    // failure, so callers must test the result first.
    auto number = [](const char* text, double& value) {
        char* end = nullptr;
        value = std::strtod(text, &end);
        return end != text && *end == '\0';
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Acts as soon as it is met: a bad argument before --help is still reported, one after it
        // is never looked at.
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        // Each option with a separate value also requires i + 1 < argc. A trailing "--listen" with
        // nothing after it therefore matches no branch and ends as "unexpected argument --listen".
        // The ++i consumes the value, so it is not parsed as an option itself.
        if ((arg == "--listen" || arg == "--api-key") && i + 1 < argc) {
            (arg == "--listen" ? listen : apiKey) = argv[++i];
        } else if (arg == "--context-export" && i + 1 < argc) {
            exportMode = argv[++i];
        } else if (arg == "--faults" && i + 1 < argc) {
            // Set even for a rate of 0, which starts the proxy with nothing to inject until the
            // rate is changed over HTTP.
            faultMode = true;
            if (!number(argv[++i], faults.rate) || faults.rate < 0 || faults.rate > 1)
                return usage("--faults takes a probability from 0 to 1");
        } else if (arg == "--fault-seed" && i + 1 < argc) {
            // Read through the same double parser as the other numbers; whole numbers up to 2^53
            // come through that exactly.
            double seed = 0;
            if (!number(argv[++i], seed) || seed < 0) return usage("--fault-seed takes a whole number");
            faults.seed = static_cast<uint64_t>(seed);
        } else if (arg == "--fault-kinds" && i + 1 < argc) {
            auto kinds = sim::parseFaultKinds(argv[++i]);
            if (!kinds) return usage("--fault-kinds takes fault names separated by commas (see --help)");
            faults.kinds = *kinds;
        } else if ((arg == "--fault-delay-ms" || arg == "--fault-trickle-ms") && i + 1 < argc) {
            double ms = 0;
            // The ceiling of 600000 ms is ten minutes; 0 is accepted and means no wait.
            if (!number(argv[++i], ms) || ms < 0 || ms > 600000) return usage(arg + " takes milliseconds");
            (arg == "--fault-delay-ms" ? faults.delayMs : faults.trickleMs) = static_cast<int>(ms);
        } else if (arg.starts_with("--listen=")) {
            // "--listen=" is 9 characters long and "--api-key=" below is 10; the offsets must
            // follow the spelling of the options.
            listen = arg.substr(9);
        } else if (arg.starts_with("--api-key=")) {
            apiKey = arg.substr(10);
        } else {
            return usage("unexpected argument " + arg);
        }
    }
    // Splits at the last colon, so a host that contains colons stays whole: "::1:8092" gives host
    // "::1" and port text "8092".
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) return usage("--listen needs HOST:PORT");
    const std::string host = listen.substr(0, colon);
    int port = 0;
    // stoi throws invalid_argument for text such as "" or "abc" and out_of_range for a number too
    // big for int; both arrive here as std::exception.
    try {
        port = std::stoi(listen.substr(colon + 1));
    } catch (const std::exception&) {
        return usage("bad port in " + listen);
    }

    // Has no value until parseExportMode succeeds, and nothing reads it before that check. The
    // default "full" takes the same path as a given value.
    sim::ExportMode mode;
    if (!sim::parseExportMode(exportMode, mode)) return usage("--context-export takes full, partial or off");

    // Writing to a connection the client has closed raises SIGPIPE, which by default ends the
    // process. Ignored, the write just fails and the server goes on.
    signal(SIGPIPE, SIG_IGN);
    // Each route family keeps its own state; the seeds are parsed once, here.
    sim::Core core(apiKey);
    sim::ResourceState resources;
    // Declared before `runs` and `workspace`, whose constructors take it by reference. `deploys`
    // precedes `workspace` for the same reason.
    sim::GovernanceState governance;
    sim::RunState runs(sim::loadFixture("runs.json"), governance);  // opens the governed runs' access requests
    sim::CatalogState catalog(sim::loadFixture("catalog.json"));
    sim::DeployState deploys(sim::loadFixture("deploy.json"));
    sim::WorkspaceState workspace(sim::loadFixture("workspace.json"), mode, governance, deploys);
    sim::CopilotState copilot;

    // Declared after the states its handlers refer to: locals are destroyed in reverse order, so
    // the server goes first.
    httplib::Server server;
    // Has to come before any bind, because the library applies the options when it creates the
    // listening socket.
    server.set_socket_options(reuseAddressOnly);
    sim::installCore(server, core);
    sim::registerResourceRoutes(server, core, resources);
    sim::registerCatalogRoutes(server, core, catalog, resources, deploys);
    sim::registerDeployRoutes(server, core, deploys);
    sim::registerGovernanceRoutes(server, core, governance, resources);
    sim::registerRunRoutes(server, core, runs);  // after governance: a reset reopens the runs' access requests
    sim::registerWorkspaceRoutes(server, core, workspace, resources);
    sim::registerCopilotRoutes(server, core, copilot, workspace, resources, runs);

    if (faultMode) {
        // The simulator answers on a loopback port of its own; the proxy
        // takes the address the user asked for.
        const int inner = server.bind_to_any_port("127.0.0.1");
        if (inner <= 0) return usage("cannot listen on 127.0.0.1 for the fault proxy");
        // Static, so the proxy lives until the process exits rather than ending with this scope.
        static sim::FaultProxy proxy(faults, "127.0.0.1", inner);
        // Added before the inner server starts on its thread, so its route table is complete by
        // the time it handles requests.
        proxy.installRoutes(server);
        errno = 0;
        // Overwrites the requested port with the bound one, so that port 0 is announced as the
        // real number.
        port = proxy.bind(host, port);
        if (port <= 0) return cannotListen(listen, errno);
        // Both servers block while they serve: the inner one gets this thread, and the proxy runs
        // on the main thread below.
        std::thread([&server] { server.listen_after_bind(); }).detach();
        std::printf("velkarion-sim listening on http://%s:%d\n", host.c_str(), port);
        // Standard output is normally block-buffered when it is a pipe, so without the flush a
        // parent process waiting for the address line could wait forever.
        std::fflush(stdout);
        proxy.serve();
        // Reached only if the proxy stops serving, which counts as a failure.
        return 1;
    }
    // Cleared so that a stale value from earlier work is not reported as the reason for a failed
    // bind.
    errno = 0;
    // Port 0 needs its own call because that one returns the port the system chose; bind_to_port
    // only reports success, and `port` already holds the number to announce.
    if (port == 0) {
        port = server.bind_to_any_port(host);
        if (port <= 0) return cannotListen(listen, errno);
    } else if (!server.bind_to_port(host, port)) {
        return cannotListen(listen, errno);
    }
    // Printed after the bind, so the port is already held when a reader sees the line, and before
    // the next call, which blocks until the server stops.
    std::printf("velkarion-sim listening on http://%s:%d\n", host.c_str(), port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
