// Approval connectors as they cross the wire: the stored connector and its
// test report, the connector file, the create, partial update and test
// bodies built from them, the delivery defaults and the activity log; and
// the pure rules of `approval-connectors apply` (which connector a file
// addresses, what a create needs, which keys an update sends).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "format/timestamp.h"

namespace vk::commands {

using HeaderMap = std::map<std::string, std::string>;

// A connector as the platform returns it.
struct cliApprovalConnector {
    std::string ID;
    std::string Name;
    std::string Type;
    std::string Endpoint;
    HeaderMap Headers;
    bool Enabled = false;
    int64_t TimeoutSeconds = 0;
    std::string SlackSecurityMode;
    format::Timestamp CreatedAt;
    format::Timestamp UpdatedAt;
};

// The connector file, every key optional. The optional values record
// whether the file gave them at all (a missing or null key is absent).
struct cliApprovalConnectorApplyRequest {
    std::string ID;
    std::string Name;
    std::string Type;
    std::string Endpoint;
    std::optional<HeaderMap> Headers;  // present when the file gives a mapping, even {}
    std::optional<bool> Enabled;
    std::optional<int64_t> TimeoutSeconds;
    std::string SlackSecurityMode;
};

// The body that creates a connector.
struct cliApprovalConnectorCreateRequest {
    std::string Name;                      // always written
    std::string Type;                      // omitted when empty
    std::string Endpoint;                  // always written
    HeaderMap Headers;                     // omitted when empty
    std::optional<bool> Enabled;           // omitted when absent
    std::optional<int64_t> TimeoutSeconds; // omitted when absent
    std::string SlackSecurity;             // omitted when empty
};

// The partial update: a key is written only when its value is present.
struct cliApprovalConnectorUpdateRequest {
    std::optional<std::string> Name;
    std::optional<std::string> Type;
    std::optional<std::string> Endpoint;
    std::optional<HeaderMap> Headers;
    std::optional<bool> Enabled;
    std::optional<int64_t> TimeoutSeconds;
    std::optional<std::string> SlackSecurity;
};

// The body of a test: a stored connector's configuration, without its id,
// name or enabled flag.
struct cliApprovalConnectorTestRequest {
    std::string Type;                       // omitted when empty
    std::string Endpoint;                   // always written
    HeaderMap Headers;                      // omitted when empty
    std::optional<int64_t> TimeoutSeconds;  // present only for a time-out other than 0
    std::string SlackSecurity;              // omitted when empty
};

struct cliApprovalConnectorTestCheck {
    std::string ID;
    std::string Label;
    std::string Status;
    std::string Message;
    int64_t DurationMs = 0;
};

struct cliApprovalConnectorTestResponse {
    std::string Status;
    std::string ConnectorType;
    std::string Endpoint;
    std::vector<cliApprovalConnectorTestCheck> Checks;
};

struct cliApprovalConnectorDefaultsResponse {
    std::string DefaultDeliveryMode;
    bool DefaultFallbackToUI = false;
    int64_t DefaultTimeoutSecond = 0;
    int64_t MinTimeoutSecond = 0;
    int64_t MaxTimeoutSecond = 0;
};

// Each key written only when present; a present value is written even when
// empty, false or 0.
struct cliApprovalConnectorDefaultsUpdate {
    std::optional<std::string> DefaultDeliveryMode;
    std::optional<bool> DefaultFallbackToUI;
    std::optional<int64_t> DefaultTimeoutSecond;

    bool empty() const { return !DefaultDeliveryMode && !DefaultFallbackToUI && !DefaultTimeoutSecond; }
};

// One delivery event.
struct cliApprovalConnectorActivity {
    std::string ID;
    format::Timestamp Timestamp;
    std::string Event;
    std::string ConnectorID;
    std::string ConnectorName;
    std::string RequestID;
    std::string ActionID;
    std::string RunID;
    std::string Decision;
    std::string ApproverID;
    int64_t StatusCode = 0;
    int64_t DurationMs = 0;
    std::string Message;
};

// Answers.
Result<cliApprovalConnector> decodeApprovalConnector(std::string_view body);
Result<std::vector<cliApprovalConnector>> decodeApprovalConnectorList(std::string_view body);
Result<cliApprovalConnectorTestResponse> decodeApprovalConnectorTestResponse(std::string_view body);
Result<cliApprovalConnectorDefaultsResponse> decodeApprovalConnectorDefaults(std::string_view body);
Result<std::vector<cliApprovalConnectorActivity>> decodeApprovalConnectorActivityList(std::string_view body);

// Compact JSON bodies.
std::string encodeApprovalConnectorCreate(const cliApprovalConnectorCreateRequest& request);
std::string encodeApprovalConnectorUpdate(const cliApprovalConnectorUpdateRequest& request);
std::string encodeApprovalConnectorTest(const cliApprovalConnectorTestRequest& request);
std::string encodeApprovalConnectorDefaultsUpdate(const cliApprovalConnectorDefaultsUpdate& update);

// Reads a connector file (YAML or JSON) and trims its five text fields;
// fails when it gives neither an id nor a name.
Result<cliApprovalConnectorApplyRequest> loadApprovalConnectorApplyRequest(std::string_view path);

// The connector the file addresses: the first one with the file's id, else
// the one connector named exactly (letter case counts) like the file, else
// none. Two or more connectors of that name are an error.
Result<std::optional<cliApprovalConnector>> resolveApprovalConnectorTarget(
    const std::vector<cliApprovalConnector>& connectors, const cliApprovalConnectorApplyRequest& file);

// A new connector needs a name and an endpoint.
Result<cliApprovalConnectorCreateRequest> buildApprovalConnectorCreate(const cliApprovalConnectorApplyRequest& file);
// Texts only when not empty; headers, enabled and the time-out whenever the
// file gives them. The file's id is never part of a body.
cliApprovalConnectorUpdateRequest buildApprovalConnectorPatch(const cliApprovalConnectorApplyRequest& file);
cliApprovalConnectorTestRequest buildApprovalConnectorTestRequest(const cliApprovalConnector& connector);

// The RESULT cell of an activity: the decision, else a status code other
// than 0, else empty.
std::string approvalConnectorActivityResult(const cliApprovalConnectorActivity& activity);

}  // namespace vk::commands
