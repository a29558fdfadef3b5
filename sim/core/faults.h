// Fault mode: a small proxy in front of the simulator that spoils answers on
// the wire with a seeded probability. It reads each request off the client's
// connection, passes it to the simulator's own server (on a loopback port of
// its own) with "Connection: close", reads the whole answer back and then
// either hands it on unchanged or breaks it in one of the ways below. One
// request per connection: every answer it writes closes the connection.
//
// The control calls under /__sim/ are never spoiled. GET /__sim/faults tells
// the settings, how many requests passed and how many faults of each kind
// were injected, and logs every answer as delivered (DELETE clears the log);
// POST /__sim/faults changes the rate, seed and kinds while running.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reply.h"

namespace sim {

enum class FaultKind {
    Delay,               // the answer is held for delayMs (beyond the client's limit), then sent
    ResetBeforeHeaders,  // the connection is reset before anything is sent
    ResetDuringHeaders,  // part of the status line and headers, then a reset
    ResetAfterHeaders,   // the whole head, no body, then a reset
    TruncateLength,      // Content-Length of the whole body, half of it, then the connection closes
    TruncateChunked,     // chunked, half of the body, and the connection closes before the last chunk
    NotJSON,             // 200 with a body that is not JSON
    WrongShape,          // 200 with JSON of another shape than the route's
    HTML5xx,             // 500, 502, 503 or 504 with an HTML page
    Trickle,             // the whole answer, its body in small pieces with pauses
    HugeHeaders,         // the whole answer behind hundreds of kilobytes of headers
};

std::string_view faultName(FaultKind kind);
std::optional<FaultKind> faultKindNamed(std::string_view name);
const std::vector<FaultKind>& allFaultKinds();
// Whether the client cannot have received the whole answer in time.
bool faultBreaksDelivery(FaultKind kind);

struct FaultSettings {
    double rate = 0;     // probability that an answer is spoiled, 0 to 1
    uint64_t seed = 1;   // the same seed and requests give the same faults
    int delayMs = 2000;  // how long the delay fault holds an answer
    int trickleMs = 20;  // the pause between the pieces of a trickled body
    std::vector<FaultKind> kinds = allFaultKinds();
};

// Reads a comma-separated list of fault names ("all" for every kind).
std::optional<std::vector<FaultKind>> parseFaultKinds(std::string_view list);

class FaultProxy {
public:
    FaultProxy(FaultSettings settings, std::string backendHost, int backendPort);
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // Listens on host:port (port 0 picks a free one); the port, or -1.
    int bind(const std::string& host, int port);
    // Accepts connections until the process ends.
    void serve();
    // GET, POST and DELETE /__sim/faults on the simulator's own server.
    void installRoutes(httplib::Server& server);

private:
    struct Decision {
        std::optional<FaultKind> kind;
        uint64_t variant = 0;
        uint64_t generation = 0;  // of the log when the request came
    };
    Decision decide(bool control);
    // One connection: the request read off the wire, passed on, and the
    // answer written back whole or spoiled by one of the fault writers.
    void handle(int client);
    // The simulator's whole answer to a request, or nothing when it cannot
    // be reached.
    std::optional<std::string> exchange(const std::string& request);
    // Logs an answer, unless the log was cleared since its request came: a
    // held answer then belongs to a test that is over.
    void record(Json entry, uint64_t generation);
    Json describe(bool withLog);

    std::string backendHost_;
    int backendPort_;
    int listenFd_ = -1;

    std::mutex mu_;
    FaultSettings settings_;
    std::mt19937_64 random_;
    uint64_t requests_ = 0;
    std::map<FaultKind, uint64_t> injected_;
    Json log_ = Json::array();
    uint64_t generation_ = 0;
};

}  // namespace sim
