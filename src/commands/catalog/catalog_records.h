// The catalog's records as the platform service sends them, decoded from
// JSON answers and encoded back (fields in declared order, empty optional
// fields left out).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


#include "core/error.h"
#include "json/json_writer.h"
#include "json/value.h"

namespace vk::commands {


struct catalogIndexItem {
    std::string ID;
    std::string Name;
    std::string Summary;
    std::string Description;
    std::string Category;
    std::vector<std::string> Tags;
    std::string LatestVersion;
    std::vector<std::string> RequiredIntegrations;
    std::vector<std::string> DefaultPolicies;
    std::vector<std::string> GovernanceTraits;
    std::string Complexity;
    std::optional<json::Value> Metadata;
};

struct catalogListResponse {
    std::string GeneratedAt;
    std::vector<catalogIndexItem> Items;
    int64_t Total = 0;
    int64_t Page = 0;
    int64_t PageSize = 0;
};

struct catalogVersionSummary {
    std::string Version;
    std::string PublishedAt;
    std::string Summary;
    std::string Changelog;
};

struct catalogVersionsResponse {
    std::string AgentID;
    std::vector<catalogVersionSummary> Versions;
};

struct catalogPrompt {
    std::string Title;
    std::string Content;
};

struct catalogDeploymentTemplate {
    std::string WorkflowRef;
    std::string ArtifactID;
    std::string SourceType;
    std::map<std::string, std::string> SourceFiles;
    bool SourceFilesNull = true;  // no sourceFiles object was received
    std::optional<json::Value> WorkflowJSON;
    std::string AgentName;
    std::string SystemPrompt;
    std::vector<std::string> RequiredTools;
    std::vector<std::string> RecommendedTools;
    std::vector<std::string> Policies;
    std::string AccessMode;
    std::string IdentityProvider;
};

struct catalogManifest {
    std::string ID;
    std::string Version;
    std::string Name;
    std::string Summary;
    std::string Description;
    std::string Category;
    std::vector<std::string> Tags;
    std::string DefaultModel;
    std::vector<std::string> RequiredIntegrations;
    std::vector<std::string> DefaultPolicies;
    std::vector<std::string> GovernanceTraits;
    std::vector<std::string> AccessRecommendations;
    std::vector<std::string> UseCases;
    std::vector<catalogPrompt> Prompts;
    catalogDeploymentTemplate DeploymentTemplate;
    std::optional<json::Value> Metadata;
    std::string Changelog;
    std::string PublishedAt;
};

struct catalogInitSummary {
    std::string TargetDir;
    std::string Manifest;
    std::vector<std::string> SourceFiles;
};

// Decoding a JSON answer; errors read as the JSON reader words them.
Result<catalogListResponse> decodeCatalogListResponse(std::string_view body);
Result<catalogVersionsResponse> decodeCatalogVersionsResponse(std::string_view body);
Result<catalogManifest> decodeCatalogManifest(std::string_view body);

// Writing records with a JsonWriter.
void writeCatalogManifest(json::JsonWriter& w, const catalogManifest& manifest);
void writeCatalogInitSummary(json::JsonWriter& w, const catalogInitSummary& summary);

// A whole record as JSON text (indent 0: compact, 2: two blanks per level).
std::string encodeCatalogManifest(const catalogManifest& manifest, int indent);
std::string encodeCatalogInitSummary(const catalogInitSummary& summary, int indent);

}  // namespace vk::commands
