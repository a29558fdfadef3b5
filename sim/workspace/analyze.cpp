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
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "workspace.h"

namespace sim {

namespace {

constexpr size_t kFileLimit = 1 << 20;

struct Patterns {
    std::regex decorator{R"(^\s*@([A-Za-z_][\w.]*)(\(.*\))?\s*$)"};
    std::regex def{R"(^\s*(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()"};
    std::regex model{R"re(\bmodel(?:_name)?\s*=\s*["']([^"']+)["'])re"};
    std::regex openAIKey{R"(\bsk-[A-Za-z0-9_-]{16,})"};
    std::regex awsKey{R"(\bAKIA[0-9A-Z]{16}\b)"};
    std::regex privateKey{R"(-----BEGIN [A-Z ]*PRIVATE KEY-----)"};
    std::regex assigned{R"re(([A-Za-z_]*(?:key|secret|token|password)[A-Za-z_]*)["']?\s*[:=]\s*["']([^"'\s]{8,})["'])re",
                        std::regex::icase};
    std::regex url{R"(https?://[^\s"'<>()\[\]{}`,]+)"};
    std::regex mainGuard{R"re(^if\s+__name__\s*==\s*["']__main__["'])re"};
    std::regex entryDef{R"(^(?:async\s+)?def\s+(handler|main)\s*\()"};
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
            std::smatch m;
            if (std::regex_search(line, m, p.decorator)) {
                afterToolDecorator = afterToolDecorator || isToolDecorator(m[1]);
            } else if (std::regex_search(line, m, p.def)) {
                if (afterToolDecorator) tools.push_back(m[1].str());
                afterToolDecorator = false;
            } else if (line.find_first_not_of(" \t") != std::string::npos) {
                afterToolDecorator = false;
            }
            for (std::sregex_iterator it(line.begin(), line.end(), p.model), end; it != end; ++it)
                models.push_back({{"role", roleOf(line)}, {"variable_name", (*it)[1].str()}, {"file", key},
                                  {"line", number}});
            auto secret = [&](const std::string& description) {
                secrets.push_back({{"file", key}, {"line", number}, {"description", description}});
            };
            if (std::regex_search(line, p.openAIKey)) secret("possible OpenAI API key");
            else if (std::regex_search(line, p.awsKey)) secret("possible AWS access key id");
            else if (std::regex_search(line, p.privateKey)) secret("private key block");
            else if (std::regex_search(line, m, p.assigned) && m[2].str().find("://") == std::string::npos)
                secret("hard-coded credential in " + m[1].str());
            for (std::sregex_iterator it(line.begin(), line.end(), p.url), end; it != end; ++it) {
                std::string url = it->str();
                while (!url.empty() && (url.back() == '.' || url.back() == ';' || url.back() == ':')) url.pop_back();
                if (seenURLs.insert(url).second) outbound.push_back(url);
            }
            if (guardEntry.is_null() && std::regex_search(line, p.mainGuard)) guardEntry = key;
            if (defEntry.is_null() && std::regex_search(line, p.entryDef)) defEntry = key;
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
