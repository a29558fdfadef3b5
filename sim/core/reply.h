// Helpers every route family uses to read requests and answer them.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sim {

using Json = nlohmann::json;

// The namespace a request names (X-Workspace-Namespace).
std::string requestNamespace(const httplib::Request& req);

// Answers with a JSON body.
void reply(httplib::Response& res, int status, const Json& body);
// Answers {"error": message} with the status.
void replyError(httplib::Response& res, int status, const std::string& message);
// Parses the request body as JSON; on failure answers 400 and returns nullopt.
std::optional<Json> parseBody(const httplib::Request& req, httplib::Response& res);

// Checks of request bodies: a list whose items are all texts; a member key
// of object that is a text and not empty.
bool isTextList(const Json& value);
bool isFilledText(const Json& object, const char* key);

// Compact JSON text; bytes that are not UTF-8 become U+FFFD.
std::string dumpSafe(const Json& value);
// A name as a JSON string, for error messages: "echo-tool".
std::string jsonQuoted(const std::string& name);

}  // namespace sim
