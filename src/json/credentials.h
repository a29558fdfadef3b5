// Credentials inside JSON, masked for anything that hands a document on or
// shows it: the context export (meant for outside assistants) and request
// tracing. One rule for both, so that a secret hidden in one is hidden in
// the other.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vk::json {

// How one secret is shown, e.g. config::maskAPIKey (its first and last four
// bytes, an asterisk for each byte between, only asterisks up to eight).
using SecretMask = std::function<std::string(std::string_view secret)>;

// Whether a member of this name holds a credential. The name is compared
// without letter case and without "_", "-", "." and blanks: Authorization,
// Proxy-Authorization, Cookie and Set-Cookie, and every name that ends in
// token, secret, password, passwd, api key, private key, secret key, access
// key or credential(s) (access_token, client_secret, X-Api-Key,
// X-Velkarion-API-Key, bot_token, db_password, credentials).
bool isCredentialKey(std::string_view name);

// The JSON text with every credential value masked, byte for byte the same
// elsewhere (keys, spacing, order, every other value):
// - a string held by a credential member (isCredentialKey) is masked; an
//   Authorization value of the form "Scheme secret" keeps its scheme word
//   ("Bearer abcd****wxyz");
// - every value of a "headers" object (a connector's request headers) is
//   treated as a credential, whatever the header's name;
// - a credential member holding an object or a list has every string inside
//   it masked, the keys and the shape kept;
// - numbers, booleans and null stay, under any name;
// - any other string that is a URL ("scheme://...") shows the password of its
//   user information and the values of its secret-carrying query parameters
//   (token, key, secret, signature, sig, password, access_token and the
//   credential names above) as "xxxxx", as URLs in messages show them.
// A masked string is written back with the JSON writer's escaping. A text
// that is not valid JSON is returned unchanged. memberName, when given, is
// the name of the member the text is the value of (a piece of a larger
// document written one member at a time).
std::string maskCredentials(std::string_view json, const SecretMask& mask, std::string_view memberName = {});

}  // namespace vk::json
