/*
 * Converts identity providers to and from JSON and turns an apply file into a request fit to send.
 * The readers nest as the document does: the named wrapper hands its spec section to the spec
 * reader, which hands the issuer section to the config reader. Answers and the first pass over a
 * file go through the whole chain, while the second pass over a file enters it at the spec. A
 * failure at any depth is passed straight up, so a caller gets either a filled record or an error.
 */
#include "commands/governance/identity_provider_records.h"

#include "files/structured_input.h"
#include "json/json_writer.h"
#include "json/record_reader.h"
#include "text/text.h"

namespace vk::commands {

namespace {

using json::FieldReader;

// Used for the nested section and for a file that is a bare spec, so both readings name the same
// type.
constexpr std::string_view kSpecType = "commands.cliIdentityProviderSpec";

Status readConfig(const FieldReader& r, cliIdentityProviderConfig& config) {
    VK_TRY(r.text("issuer", config.Issuer));
    VK_TRY(r.text("jwksUri", config.JWKSURI));
    return r.textList("audiences", config.Audiences);
}

Status readIdentityProviderSpec(const FieldReader& r, cliIdentityProviderSpec& spec) {
    VK_TRY(r.text("host", spec.Host));
    // The callback fills the config inside the caller's spec directly, so there is nothing to copy
    // back afterwards.
    VK_TRY(r.record("identityProvider", "commands.cliIdentityProviderConfig",
                    [&](const FieldReader& c) { return readConfig(c, spec.IdentityProvider); }));
    VK_TRY(r.text("userIDClaim", spec.UserIDClaim));
    return r.textList("allowedDomains", spec.AllowedDomains);
}

// The apply request and the answer share their keys.
Status readNamed(const FieldReader& r, std::string& name, std::string& ns, cliIdentityProviderSpec& spec) {
    VK_TRY(r.text("name", name));
    VK_TRY(r.text("namespace", ns));
    return r.record("spec", kSpecType, [&](const FieldReader& s) { return readIdentityProviderSpec(s, spec); });
}

// Gives the single and the list decoder one reader, so both fill a provider by the same rules.
Status readIdentityProviderResponse(const FieldReader& r, cliIdentityProviderResponse& provider) {
    return readNamed(r, provider.Name, provider.Namespace, provider.Spec);
}

}  // namespace

// A text counts as blank when only whitespace is left, but a list counts by its length alone: a
// host of two spaces still leaves the spec zero, while an audience list holding one empty string
// does not. The loader uses the answer to decide whether to read the file a second time.
bool identityProviderSpecIsZero(const cliIdentityProviderSpec& spec) {
    auto blank = [](std::string_view value) { return text::trimSpace(value).empty(); };
    return blank(spec.Host) && blank(spec.UserIDClaim) && blank(spec.IdentityProvider.Issuer) &&
           blank(spec.IdentityProvider.JWKSURI) && spec.IdentityProvider.Audiences.empty() &&
           spec.AllowedDomains.empty();
}

std::string encodeIdentityProviderApplyRequest(const cliIdentityProviderApplyRequest& request) {
    std::string out;
    json::JsonWriter w(out);
    w.beginObject();
    json::writeOptionalText(w, "name", request.Name);
    json::writeOptionalText(w, "namespace", request.Namespace);
    w.key("spec");
    w.beginObject();
    json::writeText(w, "host", request.Spec.Host);
    w.key("identityProvider");
    w.beginObject();
    json::writeText(w, "issuer", request.Spec.IdentityProvider.Issuer);
    json::writeText(w, "jwksUri", request.Spec.IdentityProvider.JWKSURI);
    json::writeOptionalTextList(w, "audiences", request.Spec.IdentityProvider.Audiences);
    // Closes only the identityProvider object; the user claim and the domains belong to the spec
    // around it.
    w.endObject();
    json::writeText(w, "userIDClaim", request.Spec.UserIDClaim);
    json::writeOptionalTextList(w, "allowedDomains", request.Spec.AllowedDomains);
    w.endObject();
    w.endObject();
    return out;
}

Result<cliIdentityProviderResponse> decodeIdentityProviderResponse(std::string_view body) {
    cliIdentityProviderResponse provider;
    VK_TRY(json::decodeRecordBody(body, "commands.cliIdentityProviderResponse",
                                  [&](const FieldReader& r) { return readIdentityProviderResponse(r, provider); }));
    return provider;
}

Result<std::vector<cliIdentityProviderResponse>> decodeIdentityProviderList(std::string_view body) {
    std::vector<cliIdentityProviderResponse> providers;
    VK_TRY(json::decodeRecordList(body, "[]commands.cliIdentityProviderResponse", [&](const FieldReader& r) {
        // The element is added first and filled in place. The reference is used only during this
        // call, so later growth of the vector cannot leave it dangling.
        return readIdentityProviderResponse(r, providers.emplace_back());
    }));
    return providers;
}

Result<cliIdentityProviderApplyRequest> loadIdentityProviderApplyRequest(std::string_view path,
                                                                         std::string_view nameOverride) {
    cliIdentityProviderApplyRequest request;
    VK_TRY(files::decodeStructuredFile(
        path, files::StructuredTarget::record("commands.cliIdentityProviderApplyRequest", [&](const FieldReader& r) {
            return readNamed(r, request.Name, request.Namespace, request.Spec);
        })));
    // A file without a usable spec is read again as a bare spec.
    if (identityProviderSpecIsZero(request.Spec)) {
        // A fresh spec is filled and then replaces the old one whole, so nothing from the first
        // pass mixes into it.
        cliIdentityProviderSpec spec;
        VK_TRY(files::decodeStructuredFile(
            path, files::StructuredTarget::record(std::string(kSpecType),
                                                  [&](const FieldReader& r) { return readIdentityProviderSpec(r, spec); })));
        request.Spec = std::move(spec);
    }

    // Comes before the name check, so a bare spec passes when the override supplies its name. An
    // override of only spaces leaves the file's name in place.
    if (auto name = text::trimSpace(nameOverride); !name.empty()) request.Name = std::string(name);
    request.Name = text::trimmed(request.Name);
    request.Namespace = text::trimmed(request.Namespace);
    // Only the single texts are trimmed; the entries of the audience and domain lists stay as they
    // were read.
    auto& spec = request.Spec;
    spec.Host = text::trimmed(spec.Host);
    spec.UserIDClaim = text::trimmed(spec.UserIDClaim);
    spec.IdentityProvider.Issuer = text::trimmed(spec.IdentityProvider.Issuer);
    spec.IdentityProvider.JWKSURI = text::trimmed(spec.IdentityProvider.JWKSURI);

    // These checks need the trimmed values: a text of only spaces is empty by now and fails like a
    // missing one. The first gap ends the load, so one message is given at a time. The namespace
    // and both lists may be empty.
    if (request.Name.empty()) return fail("identity provider name is required; provide it in the file or via --name");
    if (spec.Host.empty()) return fail("identity provider spec.host is required");
    if (spec.IdentityProvider.Issuer.empty()) return fail("identity provider spec.identityProvider.issuer is required");
    if (spec.IdentityProvider.JWKSURI.empty())
        return fail("identity provider spec.identityProvider.jwksUri is required");
    if (spec.UserIDClaim.empty()) return fail("identity provider spec.userIDClaim is required");
    return request;
}

}  // namespace vk::commands
