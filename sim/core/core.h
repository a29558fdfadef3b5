// The simulator's own machinery: the request log, scripted answers under
// /__sim/, the namespace and bearer-token checks, and the service root.
#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "reply.h"

namespace sim {

// What the route families share with the machinery: the token every
// application request must carry, and what /__sim/reset puts back.
class Core {
public:
    explicit Core(std::string apiKey) : apiKey_(std::move(apiKey)) {}

    const std::string& apiKey() const { return apiKey_; }
    // The Authorization value a request must carry, as the server library
    // hands header values over: it decodes percent escapes in them, so a
    // key holding "%2F" arrives as "/" and is compared so.
    std::string expectedAuthorization() const { return "Bearer " + httplib::detail::decode_url(apiKey_, false); }
    // A family registers how to put its state back to the seed.
    void onReset(std::function<void()> hook) { resetHooks_.push_back(std::move(hook)); }
    void resetFamilies() const {
        for (const auto& hook : resetHooks_) hook();
    }

private:
    std::string apiKey_;  // empty: no bearer token is required
    std::vector<std::function<void()>> resetHooks_;
};

// Installs the machinery. Call before the route families register theirs.
void installCore(httplib::Server& server, Core& core);

}  // namespace sim
