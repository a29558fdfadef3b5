// Identity providers as they cross the wire: the apply request the program
// writes (also the record an identity-provider file is read into), the
// answers it reads, and the reading of a file into a validated request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vk::commands {

// The token issuer an identity provider trusts.
struct cliIdentityProviderConfig {
    std::string Issuer;                  // always written
    std::string JWKSURI;                 // always written
    std::vector<std::string> Audiences;  // omitted when empty
};

struct cliIdentityProviderSpec {
    std::string Host;                              // always written
    cliIdentityProviderConfig IdentityProvider;    // always written
    std::string UserIDClaim;                       // always written
    std::vector<std::string> AllowedDomains;       // omitted when empty
};

struct cliIdentityProviderApplyRequest {
    std::string Name;       // omitted when empty
    std::string Namespace;  // omitted when empty
    cliIdentityProviderSpec Spec;
};

struct cliIdentityProviderResponse {
    std::string Name;
    std::string Namespace;
    cliIdentityProviderSpec Spec;
};

// True when the host, user claim, issuer and JWKS URI are blank and there
// are neither audiences nor allowed domains.
bool identityProviderSpecIsZero(const cliIdentityProviderSpec& spec);

// The compact JSON body of a create or update.
std::string encodeIdentityProviderApplyRequest(const cliIdentityProviderApplyRequest& request);

Result<cliIdentityProviderResponse> decodeIdentityProviderResponse(std::string_view body);
Result<std::vector<cliIdentityProviderResponse>> decodeIdentityProviderList(std::string_view body);

// Reads an identity-provider file (YAML or JSON) into a validated request.
// The file is read as a whole request first; when its "spec" section so read
// is empty, the file is read again as that section alone, which keeps the first reading's name and
// namespace. A non-blank nameOverride, trimmed, replaces the name; the texts
// are trimmed and the required ones checked in a fixed order.
Result<cliIdentityProviderApplyRequest> loadIdentityProviderApplyRequest(std::string_view path,
                                                                         std::string_view nameOverride);

}  // namespace vk::commands
