// Workflow artifacts and deploy drafts: create, list and read one, per
// namespace. An artifact holds the source files it was uploaded with; a
// draft names the artifact it was made from and, once deployed, the agent.
#include <optional>
#include <string>

#include "core/clock.h"
#include "deploy.h"

namespace sim {

namespace {

// Serves both kinds of object despite its name: the caller passes the noun, so a missing artifact
// reads: workflow artifact "art_9" not found.
void draftNotFound(httplib::Response& res, const char* noun, const std::string& id) {
    replyError(res, 404, std::string(noun) + " " + jsonQuoted(id) + " not found");
}

// A text field that may be left out (then fallback) but not of another kind.
std::optional<std::string> textOr(const Json& body, const char* key, const std::string& fallback,
                                  std::string& value) {
    // The result is the problem, not the text: an empty optional means value has been set, and on
    // a problem value keeps what it held. Null counts as left out but an empty string does not, so
    // {"step": null} gives "deploy" while {"step": ""} is refused.
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        value = fallback;
        return std::nullopt;
    }
    if (!it->is_string() || it->get<std::string>().empty()) return std::string(key) + " must be a non-empty string";
    value = it->get<std::string>();
    return std::nullopt;
}

// Why the body cannot be stored as an artifact, or nothing when it can.
std::optional<std::string> artifactError(const Json& body) {
    if (!body.is_object()) return "workflow artifact body must be a JSON object";
    auto files = body.find("source_files");
    if (files == body.end() || !files->is_object()) return "source_files must be an object of file contents";
    if (files->empty()) return "source_files must not be empty";
    for (const auto& [path, contents] : files->items()) {
        if (path.empty()) return "source file paths must not be empty";
        // createArtifact relies on this check: it reads each file's contents by string reference,
        // which throws for any other JSON kind.
        if (!contents.is_string()) return "source file " + jsonQuoted(path) + " must be a text";
    }
    return std::nullopt;
}

// An artifact without its file contents, as lists and the create answer show it.
Json artifactSummary(const Json& artifact) {
    // Works on a copy, so the stored artifact keeps its sources. The "files", "file_count" and
    // "total_bytes" fields stay and still describe them.
    Json summary = artifact;
    summary.erase("source_files");
    return summary;
}

// Checks the whole body before taking the lock, so a refused upload neither touches the state nor
// uses up an id.
void createArtifact(DeployState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = parseBody(req, res);
    if (!body) return;
    if (auto problem = artifactError(*body)) return replyError(res, 400, *problem);
    std::string sourceType, buildMode;
    if (auto problem = textOr(*body, "source_type", "code", sourceType)) return replyError(res, 400, *problem);
    if (auto problem = textOr(*body, "build_mode", "native", buildMode)) return replyError(res, 400, *problem);

    const Json& files = (*body)["source_files"];
    Json paths = Json::array();
    size_t bytes = 0;
    for (const auto& [path, contents] : files.items()) {
        paths.push_back(path);
        // Counts bytes of UTF-8, not characters: a file holding only "é" adds 2.
        bytes += contents.get_ref<const std::string&>().size();
    }
    const std::string ns = requestNamespace(req);
    // Held from the choice of the id to the insert, so two uploads at the same moment cannot
    // settle on the same id.
    std::lock_guard lock(state.mu);
    DeployObjects& o = state.objects(ns);
    std::string id;
    // The counter starts from 0 after a reset while the seed may already hold ids of this form.
    // With art_1 and art_2 seeded, the loop passes over both and takes art_3. The counter is
    // shared by all namespaces, so one namespace may show gaps.
    do id = state.nextArtifactID();
    while (o.artifacts.contains(id));
    Json artifact = {
        {"id", id},
        {"namespace", ns},
        {"source_type", sourceType},
        {"build_mode", buildMode},
        {"status", "stored"},
        {"files", paths},
        {"file_count", files.size()},
        {"total_bytes", bytes},
        {"created_at", nowRFC3339()},
        {"source_files", files},
    };
    o.artifacts[id] = artifact;
    // The map and the order list must change together: the list route looks up each ordered id
    // with at(), which throws when the map lacks it.
    o.artifactOrder.push_back(id);
    reply(res, 201, artifactSummary(artifact));
}

// Makes a draft from an artifact in the request's own namespace; an id that exists only in another
// namespace gives 404.
void createDraft(DeployState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = parseBody(req, res);
    if (!body) return;
    if (!body->is_object()) return replyError(res, 400, "deploy draft body must be a JSON object");
    auto artifactID = body->find("artifact_id");
    if (artifactID == body->end() || !artifactID->is_string() || artifactID->get<std::string>().empty())
        return replyError(res, 400, "artifact_id is required");
    std::string step, sourceType;
    if (auto problem = textOr(*body, "step", "deploy", step)) return replyError(res, 400, *problem);

    const std::string ns = requestNamespace(req);
    const std::string artifact = artifactID->get<std::string>();
    // Covers the lookup as well as the insert, because the iterator into the artifacts is still
    // read while the draft is built.
    std::lock_guard lock(state.mu);
    DeployObjects& o = state.objects(ns);
    auto found = o.artifacts.find(artifact);
    if (found == o.artifacts.end()) return draftNotFound(res, "workflow artifact", artifact);
    // Checked this late because the fallback is the artifact's own source type, or "code" when its
    // record has none. A request with both an unknown artifact and a bad source_type therefore
    // gets the 404.
    if (auto problem = textOr(*body, "source_type", found->second.value("source_type", "code"), sourceType))
        return replyError(res, 400, *problem);
    std::string id;
    do id = state.nextDraftID();
    while (o.drafts.contains(id));
    // The file count is copied from the artifact at this moment, and is 0 when the artifact's
    // record does not carry one.
    Json draft = {
        {"id", id},
        {"namespace", ns},
        {"artifact_id", artifact},
        {"source_type", sourceType},
        {"step", step},
        {"status", "ready"},
        {"file_count", found->second.value("file_count", 0)},
        {"created_at", nowRFC3339()},
    };
    o.drafts[id] = draft;
    o.draftOrder.push_back(id);
    reply(res, 201, draft);
}

}  // namespace

// The handlers keep a reference to the state, so it must outlive the server and the reset hook.
void registerDeployRoutes(httplib::Server& server, Core& core, DeployState& state) {
    server.Post("/api/workflow-artifacts", [&state](const httplib::Request& req, httplib::Response& res) {
        createArtifact(state, req, res);
    });
    server.Get("/api/workflow-artifacts", [&state](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state.mu);
        // Looking up a namespace creates it when absent, so an unknown one is listed as an empty
        // array, not as an error.
        const DeployObjects& o = state.objects(requestNamespace(req));
        Json list = Json::array();
        for (const auto& id : o.artifactOrder) list.push_back(artifactSummary(o.artifacts.at(id)));
        reply(res, 200, list);
    });
    server.Get("/api/workflow-artifacts/([^/]+)", [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        std::lock_guard lock(state.mu);
        const DeployObjects& o = state.objects(requestNamespace(req));
        auto it = o.artifacts.find(id);
        if (it == o.artifacts.end()) return draftNotFound(res, "workflow artifact", id);
        // Unlike the list, this answer includes the contents of the source files.
        reply(res, 200, it->second);
    });

    server.Post("/api/deploy-drafts", [&state](const httplib::Request& req, httplib::Response& res) {
        createDraft(state, req, res);
    });
    server.Get("/api/deploy-drafts", [&state](const httplib::Request& req, httplib::Response& res) {
        // No lock is taken here because draftList takes it; std::mutex is not recursive, so
        // locking twice in one thread would hang.
        reply(res, 200, state.draftList(requestNamespace(req)));
    });
    server.Get("/api/deploy-drafts/([^/]+)", [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        std::lock_guard lock(state.mu);
        const DeployObjects& o = state.objects(requestNamespace(req));
        auto it = o.drafts.find(id);
        if (it == o.drafts.end()) return draftNotFound(res, "deploy draft", id);
        reply(res, 200, it->second);
    });
    core.onReset([&state] { state.reset(); });
}

}  // namespace sim
