// velkarion identity-providers: list, get, apply and delete the workspace's
// end-user identity providers.
#include "commands/governance/identity_providers.h"

#include <string>

#include "commands/shared/api_client.h"
#include "commands/shared/detail_view.h"
#include "commands/shared/output.h"
#include "commands/shared/show_answer.h"
#include "format/shown_text.h"
#include "format/table.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Builds the path of one provider for get, apply and delete. Building it can fail, so callers
// unwrap the result before they send anything to that path.
Result<std::string> identityProviderPath(std::string_view name) {
    return namedPath("/api/identity-providers/", {name});
}

Status runIdentityProvidersList(Context& ctx, const NoOptions&, const cli::Args&) {
    return showListAnswer(ctx, "/api/identity-providers", decodeIdentityProviderList, "No identity providers found.",
                          {"NAME", "HOST", "USER CLAIM", "ISSUER", "DOMAINS"},
                          [](const cliIdentityProviderResponse& p) {
                              // Cells match the headings by position, five of each, so a new
                              // column has to be added in both places. The domains share one cell:
                              // a.com and b.com become "a.com, b.com", and no domains give an
                              // empty cell.
                              return TableRow{p.Name, p.Spec.Host, p.Spec.UserIDClaim, p.Spec.IdentityProvider.Issuer,
                                              text::join(p.Spec.AllowedDomains, ", ")};
                          });
}

// Only builds the view; the caller writes it. The two list lines are added only when their list
// has entries, the other six whatever their value.
DetailView identityProviderView(const cliIdentityProviderResponse& provider) {
    const auto& spec = provider.Spec;
    return DetailView()
        .valuesFrom(15)
        .line("Name", provider.Name)
        .line("Namespace", provider.Namespace)
        .line("Host", spec.Host)
        .line("User Claim", spec.UserIDClaim)
        .line("Issuer", spec.IdentityProvider.Issuer)
        .line("JWKS URI", spec.IdentityProvider.JWKSURI)
        .lineIf(!spec.IdentityProvider.Audiences.empty(), "Audiences", text::join(spec.IdentityProvider.Audiences, ", "))
        .lineIf(!spec.AllowedDomains.empty(), "Domains", text::join(spec.AllowedDomains, ", "));
}

// Fetches the raw body and leaves the decoding to showAnswer, which gets both the decoder and the
// callback that prints the decoded provider. args[0] exists because the command is registered with
// exactly one argument.
Status runIdentityProvidersGet(Context& ctx, const NoOptions&, const cli::Args& args) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(path, identityProviderPath(args[0]));
    VK_TRY_ASSIGN(body, api->Get(path));
    return showAnswer(ctx, body, decodeIdentityProviderResponse, [&](const cliIdentityProviderResponse& provider) {
        identityProviderView(provider).write(ctx.out);
    });
}

// The confirmation names the provider the answer names, or else the one the
// request named.
Status printAppliedIdentityProvider(Context& ctx, const std::string& requestName, std::string_view verb,
                                    std::string_view body) {
    return showAnswer(ctx, body, decodeIdentityProviderResponse, [&](const cliIdentityProviderResponse& provider) {
        // Both choices are existing strings that outlive this callback, so the reference binds
        // without a copy. A name of only spaces in the answer counts as no name.
        const std::string& name = text::trimSpace(provider.Name).empty() ? requestName : provider.Name;
        const format::ShownText shown(ctx.out);
        ctx.out << "Identity provider " << text::quote(name) << " " << verb << ".\n"
                << "Host: " << shown.line(provider.Spec.Host) << ", user claim: " << shown.line(provider.Spec.UserIDClaim)
                << "\n";
    });
}

// The flag and the file are checked before a client is made, so a missing flag or an invalid file
// ends the command without a request.
Status runIdentityProvidersApply(Context& ctx, const IdentityProviderApplyOptions& opts, const cli::Args&) {
    if (text::trimSpace(opts.file).empty()) return fail("--file is required");
    VK_TRY_ASSIGN(request, loadIdentityProviderApplyRequest(opts.file, opts.name));
    const std::string body = encodeIdentityProviderApplyRequest(request);

    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    // The probe only picks the verb: the same POST creates or replaces. Any
    // failure but a missing provider (404) stops before the write.
    VK_TRY_ASSIGN(path, identityProviderPath(request.Name));
    // Has to run before the POST: afterwards the provider would exist in either case and the verb
    // would no longer tell a creation from a replacement.
    VK_TRY_ASSIGN(exists, api->Exists(path));
    // Goes to the collection path; the provider's name travels in the body, not in the path.
    VK_TRY_ASSIGN(answer, api->Post("/api/identity-providers", body));
    return printAppliedIdentityProvider(ctx, request.Name, exists ? "updated" : "created", answer);
}

// The success line repeats the argument as it was typed and is reached only when the delete has
// succeeded, since a failure returns first.
Status runIdentityProvidersDelete(Context& ctx, const NoOptions&, const cli::Args& args) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(path, identityProviderPath(args[0]));
    VK_TRY(api->Delete(path));
    ctx.out << "Identity provider " << text::quote(args[0]) << " deleted.\n";
    return ok();
}

}  // namespace

// Passes runF on beside the real handler. Its default is an empty function, which is what the
// group registration below uses.
CommandPtr newIdentityProvidersApplyCmd(RunFunc<IdentityProviderApplyOptions> runF) {
    return newLeafCmd<IdentityProviderApplyOptions>(
        "apply -f <file>", "Create or update an identity provider from YAML or JSON", cli::ArgRule::none(),
        [](cli::FlagSet& f, IdentityProviderApplyOptions& opts) {
            // Both flags default to an empty text. The handler refuses an empty file, while the
            // loader takes an empty name to mean that the file's own name stands.
            f.text("file", 'f', &opts.file, "", "Identity provider YAML or JSON file").takesPath = true;
            f.text("name", 0, &opts.name, "",
                   "Override the identity provider name (required when the file contains only a raw spec)");
        },
        runIdentityProvidersApply, std::move(runF));
}

// The argument rules here are what make args[0] valid in the get and delete handlers, which do not
// check it themselves. Loosening a rule means adding a check there.
void addIdentityProvidersCommands(cli::Command& group) {
    group.add(newLeafCmd("list", "List identity providers in the current workspace",
                         cli::ArgRule::none(), runIdentityProvidersList));
    group.add(newLeafCmd("get <name>", "Get a specific identity provider",
                         cli::ArgRule::exactly(1), runIdentityProvidersGet));
    group.add(newIdentityProvidersApplyCmd());
    group.add(newLeafCmd("delete <name>", "Delete an identity provider",
                         cli::ArgRule::exactly(1), runIdentityProvidersDelete));
}

}  // namespace vk::commands
