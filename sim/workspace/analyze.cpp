// Source analysis: POST /ingestion/analyze with {"files": {key: text}}.
// Each file is read line by line (files in key order). What is recognised:
//   tools                  a function defined right after a decorator named
//                          tool or ending in .tool / _tool (@tool, @mcp.tool(),
//                          @function_tool); the function's name
//   model_usages           a model="..." or model_name="..." argument:
//                          {role, variable_name (the model), file, line}; the
//                          role is "embedding" or "chat" when the line says
//                          so, else "llm"
//   secrets                OpenAI-style keys (sk-...), AWS access key ids
//                          (AKIA...), private key blocks, and quoted values
//                          of at least 8 characters assigned to a name that
//                          contains key, secret, token or password; reported
//                          by file, line and a description that never
//                          repeats the value
//   detected_requirements  the lines of any requirements.txt, without comments
//   outbound_destinations  http and https URLs, each once, in order
//   entry_point            the first file with an `if __name__ == "__main__"`
//                          guard, else the first one defining handler or
//                          main; left out when there is none
// A file larger than kFileLimit is refused with 413, the whole request with it.
#include <re2/re2.h>

#include <set>
#include <sstream>
#include <string>

#include "workspace.h"

namespace sim {

namespace {

constexpr size_t kFileLimit = 1 << 20;

// Lines are matched byte by byte, as they came.
RE2::Options patternOptions(bool caseSensitive = true) {
    RE2::Options options(RE2::Latin1);
    options.set_case_sensitive(caseSensitive);
    return options;
}

struct Patterns {
    RE2 decorator{R"(^\s*@([A-Za-z_][\w.]*)(\(.*\))?\s*$)", patternOptions()};
    RE2 def{R"(^\s*(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()", patternOptions()};
    RE2 model{R"re(\bmodel(?:_name)?\s*=\s*["']([^"']+)["'])re", patternOptions()};
    RE2 openAIKey{R"(\bsk-[A-Za-z0-9_-]{16,})", patternOptions()};
    RE2 awsKey{R"(\bAKIA[0-9A-Z]{16}\b)", patternOptions()};
    RE2 privateKey{R"(-----BEGIN [A-Z ]*PRIVATE KEY-----)", patternOptions()};
    RE2 assigned{R"re(([A-Za-z_]*(?:key|secret|token|password)[A-Za-z_]*)["']?\s*[:=]\s*["']([^"'\s]{8,})["'])re",
                 patternOptions(false)};
    RE2 url{R"((https?://[^\s"'<>()\[\]{}`,]+))", patternOptions()};
    RE2 mainGuard{R"re(^if\s+__name__\s*==\s*["']__main__["'])re", patternOptions()};
    RE2 entryDef{R"(^(?:async\s+)?def\s+(handler|main)\s*\()", patternOptions()};
};

bool isToolDecorator(const std::string& name) {
    return name == "tool" || name.ends_with(".tool") || name.ends_with("_tool");
}

std::string roleOf(const std::string& line) {
    std::string lower;
    for (char ch : line) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    if (lower.find("embed") != std::string::npos) return "embedding";
    if (lower.find("chat") != std::string::npos) return "chat";
    return "llm";
}

std::string baseName(const std::string& key) {
    auto slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

Json analyze(const Json& files) {
    static const Patterns p;
    Json tools = Json::array(), models = Json::array(), secrets = Json::array(), requirements = Json::array(),
         outbound = Json::array();
    std::set<std::string> seenURLs;
    Json guardEntry, defEntry;
    for (const auto& [key, contents] : files.items()) {
        std::istringstream in(contents.get<std::string>());
        std::string line;
        int number = 0;
        bool afterToolDecorator = false;
        const bool requirementsFile = baseName(key) == "requirements.txt";
        while (std::getline(in, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string name, value;
            if (RE2::PartialMatch(line, p.decorator, &name)) {
                afterToolDecorator = afterToolDecorator || isToolDecorator(name);
            } else if (RE2::PartialMatch(line, p.def, &name)) {
                if (afterToolDecorator) tools.push_back(name);
                afterToolDecorator = false;
            } else if (line.find_first_not_of(" \t") != std::string::npos) {
                afterToolDecorator = false;
            }
            for (re2::StringPiece rest(line); RE2::FindAndConsume(&rest, p.model, &name);)
                models.push_back({{"role", roleOf(line)}, {"variable_name", name}, {"file", key}, {"line", number}});
            auto secret = [&](const std::string& description) {
                secrets.push_back({{"file", key}, {"line", number}, {"description", description}});
            };
            if (RE2::PartialMatch(line, p.openAIKey)) secret("possible OpenAI API key");
            else if (RE2::PartialMatch(line, p.awsKey)) secret("possible AWS access key id");
            else if (RE2::PartialMatch(line, p.privateKey)) secret("private key block");
            else if (RE2::PartialMatch(line, p.assigned, &name, &value) && value.find("://") == std::string::npos)
                secret("hard-coded credential in " + name);
            for (re2::StringPiece rest(line); RE2::FindAndConsume(&rest, p.url, &value);) {
                std::string url = value;
                while (!url.empty() && (url.back() == '.' || url.back() == ';' || url.back() == ':')) url.pop_back();
                if (seenURLs.insert(url).second) outbound.push_back(url);
            }
            if (guardEntry.is_null() && RE2::PartialMatch(line, p.mainGuard)) guardEntry = key;
            if (defEntry.is_null() && RE2::PartialMatch(line, p.entryDef)) defEntry = key;
            if (requirementsFile) {
                std::string req = line.substr(0, line.find('#'));
                auto first = req.find_first_not_of(" \t"), last = req.find_last_not_of(" \t");
                if (first != std::string::npos) requirements.push_back(req.substr(first, last - first + 1));
            }
        }
    }
    Json answer = {{"tools", tools},
                   {"model_usages", models},
                   {"secrets", secrets},
                   {"detected_requirements", requirements},
                   {"outbound_destinations", outbound}};
    if (!guardEntry.is_null()) answer["entry_point"] = guardEntry;
    else if (!defEntry.is_null()) answer["entry_point"] = defEntry;
    return answer;
}

}  // namespace

void registerAnalyze(httplib::Server& server) {
    server.Post("/ingestion/analyze", [](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body) return;
        if (!body->is_object() || !body->contains("files") || !(*body)["files"].is_object())
            return replyError(res, 400, "request body needs a \"files\" object");
        const Json& files = (*body)["files"];
        if (files.empty()) return replyError(res, 400, "no files to analyze");
        for (const auto& [key, contents] : files.items()) {
            if (!contents.is_string()) return replyError(res, 400, "file " + jsonQuoted(key) + " must be text");
            if (contents.get_ref<const std::string&>().size() > kFileLimit)
                return replyError(res, 413, "file " + jsonQuoted(key) + " is larger than the " +
                                                std::to_string(kFileLimit) + "-byte analysis limit");
        }
        reply(res, 200, analyze(files));
    });
}

}  // namespace sim
