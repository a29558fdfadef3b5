/*
 * Keeps the access requests, connector defaults and activity log behind the governance routes. A
 * request is opened as pending and decided at most once; the decision changes its record and adds
 * an event to the namespace's log. Each book holds its requests in a vector with an index by id,
 * and caches the list's JSON text until something is added or handed out for change. Apart from
 * appendActivity and reset, which lock mu themselves, the GovernanceState functions here expect
 * the caller to hold it.
 */
#include "state.h"

#include "core/clock.h"

namespace sim {

namespace {

// How many delivery events each namespace keeps, newest last.
constexpr size_t kActivityKept = 1000;

}  // namespace

// The record must have an "id", since at() throws without one; it is copied out before the record
// is moved away. The index holds positions, not pointers, because the vector may move its items as
// it grows. For the same reason the returned reference is good only until the next add.
AccessRequest& AccessRequestBook::add(Json record) {
    const std::string id = record.at("id");
    byID_[id] = items_.size();
    items_.push_back(AccessRequest{.record = std::move(record), .decidedAt = std::nullopt});
    listText_.reset();
    return items_.back();
}

const AccessRequest* AccessRequestBook::find(const std::string& id) const {
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : &items_[it->second];
}

// Drops the cached text before the caller has changed anything, so the change must be finished
// before listText() is called again, or the old record would be cached.
AccessRequest* AccessRequestBook::change(const std::string& id) {
    auto it = byID_.find(id);
    if (it == byID_.end()) return nullptr;
    listText_.reset();
    return &items_[it->second];
}

// Fills the cache although it is const, so readers need the lock as much as writers do. The text
// starts as "[", so a size above 1 means a record precedes and a comma is due; no requests give
// "[]".
const std::string& AccessRequestBook::listText() const {
    if (!listText_) {
        std::string text = "[";
        for (const auto& request : items_) {
            if (text.size() > 1) text += ',';
            text += dumpSafe(request.record);
        }
        listText_ = text + "]";
    }
    return *listText_;
}

Json AccessRequestBook::list() const {
    Json list = Json::array();
    for (const auto& request : items_) list.push_back(request.record);
    return list;
}

AccessRequest& GovernanceState::openAccessRequestLocked(const std::string& ns, Json fields,
                                                        std::chrono::system_clock::time_point at) {
    Json record = {{"id", "req-" + std::to_string(nextRequest_++)},
                   {"namespace", ns},
                   {"status", "pending"},
                   {"created_at", rfc3339Millis(at)}};
    // Given fields win over the defaults above, so a seeded request can bring its own id, status
    // or created_at. The number is used up even then, and it is shared by all namespaces.
    for (auto& [key, value] : fields.items()) record[key] = std::move(value);
    return accessRequestsOf(ns).add(std::move(record));
}

// An empty result means the decision was recorded. Only a pending request can be decided, so a
// second decision gets 409 and changes neither the record nor the log.
std::optional<DecisionRefused> GovernanceState::recordAccessDecisionLocked(const std::string& ns,
                                                                           const std::string& id,
                                                                           AccessDecision decision,
                                                                           const AccessGrant& grant) {
    AccessRequest* request = accessRequestsOf(ns).change(id);
    if (!request) return DecisionRefused{404, "access request " + jsonQuoted(id) + " not found"};
    if (request->status() != "pending")
        return DecisionRefused{409, "access request " + jsonQuoted(id) + " is not pending"};
    const auto now = std::chrono::system_clock::now();
    request->decidedAt = now;
    Json& record = request->record;
    record["status"] = decision == AccessDecision::Approved ? "approved" : "rejected";
    record["decided_at"] = rfc3339Millis(now);
    // An empty scope or duration writes no key, rather than an empty text.
    if (!grant.scope.empty()) record["scope"] = grant.scope;
    if (!grant.duration.empty()) record["duration"] = grant.duration;
    // The decision is delivered to the waiting run; the activity log shows it.
    Json entry = {{"event", "approval.decision"},
                  {"request_id", id},
                  {"decision", record["status"]},
                  {"message", "decision delivered to the waiting run"}};
    if (record.contains("run_id")) entry["run_id"] = record["run_id"];
    appendActivityLocked(ns, std::move(entry));
    return std::nullopt;
}

// Stores the built-in values on first use, so that a change made through the returned reference
// lasts.
Json& GovernanceState::connectorDefaultsOf(const std::string& ns) {
    auto it = connectorDefaults.find(ns);
    if (it != connectorDefaults.end()) return it->second;
    return connectorDefaults[ns] = Json{{"default_delivery_mode", "first_success"},
                                        {"default_fallback_to_ui", true},
                                        {"default_timeout_seconds", 30},
                                        {"min_timeout_seconds", 5},
                                        {"max_timeout_seconds", 300}};
}

// mu is not recursive: a caller that already holds it must use the Locked form.
void GovernanceState::appendActivity(const std::string& ns, Json entry) {
    std::lock_guard lock(mu);
    appendActivityLocked(ns, std::move(entry));
}

void GovernanceState::appendActivityLocked(const std::string& ns, Json entry) {
    // Anything but an object is discarded, leaving an event with just an id and a timestamp.
    if (!entry.is_object()) entry = Json::object();
    if (!entry.contains("id")) entry["id"] = "act-" + std::to_string(nextActivityNumber++);
    if (!entry.contains("timestamp")) entry["timestamp"] = nowRFC3339();
    auto& log = connectorActivity[ns];
    // Appended first, then trimmed from the front: the 1001st event pushes out the oldest.
    log.push_back(std::move(entry));
    while (log.size() > kActivityKept) log.pop_front();
}

// The counters restart too, so the next request is "req-1" again. References into the maps or
// books do not survive this.
void GovernanceState::reset() {
    std::lock_guard lock(mu);
    policies.clear();
    identityProviders.clear();
    accessRequests.clear();
    nextRequest_ = 1;
    approvalConnectors.clear();
    connectorDefaults.clear();
    connectorActivity.clear();
    nextConnectorNumber = 1;
    nextActivityNumber = 1;
}

}  // namespace sim
