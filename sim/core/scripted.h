// Answers a test queued for the next request to a method and path.
#pragma once

#include <httplib.h>

#include <map>
#include <string>

#include "reply.h"

namespace sim {

struct Scripted {
    std::string method;
    std::string path;
    int status = 200;
    std::string body;
    int delayMs = 0;
    bool close = false;  // promise more than is sent and drop the connection
    std::map<std::string, std::string> headers;
};

// Reads a queued answer as POST /__sim/queue takes it; throws on a bad one.
Scripted scriptedFromJson(const Json& script);
// The queue entry as GET /__sim/pending lists it.
Json describe(const Scripted& answer);
// Serves the answer, after its delay.
void serve(Scripted answer, httplib::Response& res);

}  // namespace sim
