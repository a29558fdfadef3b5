// A small rule-based translator from a natural-language description to
// policy rules. The text is lower-cased and cut into clauses at ".", ";",
// line breaks and the word "but"; each clause gives at most one rule, and
// only when it names a permission:
//   permission: "require approval", "needs approval", "approval" -> require_approval;
//               "block", "deny", "forbid", "prevent", "disallow", "never", "no " -> deny;
//               "allow", "permit", "let", "can" -> allow (approval wins over deny over allow)
//   operations: delete/remove/drop -> delete; write/update/modify/edit -> write;
//               create/add -> create; read/view/list/get -> read; deploy -> deploy;
//               execute/run/invoke -> execute (in this order, each at most once)
//   resource:   database/db -> database; secret -> secrets; file -> files;
//               payment/billing -> payments; email/mail -> email
//   tags:       production/prod -> production; staging -> staging;
//               development/dev -> development; pii/personal data -> pii
// Words are matched as prefixes of words in the text ("deletes" is delete).
// So "block deletes in production" gives deny, [delete], tags [production].
#include <cctype>
#include <string>
#include <vector>

#include "governance.h"

namespace sim {

namespace {

std::vector<std::string> splitClauses(const std::string& text) {
    std::vector<std::string> clauses;
    std::string current;
    for (char c : text) {
        if (c == '.' || c == ';' || c == '\n') {
            clauses.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    clauses.push_back(current);
    // "but" starts a new clause too.
    std::vector<std::string> out;
    for (const auto& clause : clauses) {
        std::string padded = " " + clause + " ";
        size_t start = 0;
        for (size_t at; (at = padded.find(" but ", start)) != std::string::npos; start = at + 4)
            out.push_back(padded.substr(start, at - start + 1));
        out.push_back(padded.substr(start));
    }
    return out;
}

// The words of a clause, letters and digits only.
std::vector<std::string> wordsOf(const std::string& clause) {
    std::vector<std::string> words;
    std::string word;
    for (char c : clause) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool mentions(const std::vector<std::string>& words, const std::vector<const char*>& stems) {
    for (const auto& w : words)
        for (const char* stem : stems)
            if (w.starts_with(stem)) return true;
    return false;
}

bool mentionsWord(const std::vector<std::string>& words, std::initializer_list<const char*> exact) {
    for (const auto& w : words)
        for (const char* e : exact)
            if (w == e) return true;
    return false;
}

std::string permissionOf(const std::vector<std::string>& words) {
    if (mentions(words, {"approv"})) return "require_approval";
    if (mentions(words, {"block", "deny", "forbid", "prevent", "disallow", "never"}) || mentionsWord(words, {"no"}))
        return "deny";
    if (mentions(words, {"allow", "permit"}) || mentionsWord(words, {"let", "can"})) return "allow";
    return "";
}

}  // namespace

Json translatePolicyText(const std::string& text) {
    Json rules = Json::array();
    for (const auto& clause : splitClauses(text)) {
        const auto words = wordsOf(clause);
        const std::string permission = permissionOf(words);
        if (permission.empty()) continue;

        Json operations = Json::array();
        const std::vector<std::pair<const char*, std::vector<const char*>>> kOperations = {
            {"delete", {"delet", "remov", "drop"}},
            {"write", {"writ", "updat", "modif", "edit"}},
            {"create", {"creat"}},
            {"read", {"read", "view", "list"}},
            {"deploy", {"deploy"}},
            {"execute", {"execut", "invok"}},
        };
        for (const auto& [operation, stems] : kOperations)
            if (mentions(words, stems)) operations.push_back(operation);
        if (mentionsWord(words, {"add", "get", "run", "runs"})) {
            if (mentionsWord(words, {"add"}) && !mentions(words, {"creat"})) operations.push_back("create");
            if (mentionsWord(words, {"get"}) && !mentions(words, {"read", "view", "list"})) operations.push_back("read");
            if (mentionsWord(words, {"run", "runs"}) && !mentions(words, {"execut", "invok"}))
                operations.push_back("execute");
        }

        std::string resource;
        if (mentions(words, {"database"}) || mentionsWord(words, {"db", "dbs"}))
            resource = "database";
        else if (mentions(words, {"secret"}))
            resource = "secrets";
        else if (mentions(words, {"file"}))
            resource = "files";
        else if (mentions(words, {"payment", "billing"}))
            resource = "payments";
        else if (mentions(words, {"email"}) || mentionsWord(words, {"mail"}))
            resource = "email";

        Json tags = Json::array();
        if (mentions(words, {"production"}) || mentionsWord(words, {"prod"})) tags.push_back("production");
        if (mentions(words, {"staging"})) tags.push_back("staging");
        if (mentions(words, {"development"}) || mentionsWord(words, {"dev"})) tags.push_back("development");
        if (mentionsWord(words, {"pii"}) || clause.find("personal data") != std::string::npos) tags.push_back("pii");

        Json rule = {{"permission", permission}};
        if (!operations.empty()) rule["operations"] = operations;
        if (!resource.empty()) rule["resource"] = resource;
        if (!tags.empty()) rule["tags"] = tags;
        rules.push_back(std::move(rule));
    }
    return rules;
}

}  // namespace sim
