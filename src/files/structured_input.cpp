#include "files/structured_input.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "files/atomic_file.h"
#include "format/go_format.h"
#include "json/parse.h"
#include "text/text.h"

namespace vk::files {

// ---------------------------------------------------------------------------
// Targets and the optional readers shared by both formats.

StructuredTarget StructuredTarget::object(Json& out) {
    StructuredTarget t;
    t.kind_ = Kind::Object;
    t.out_ = &out;
    return t;
}

StructuredTarget StructuredTarget::objectAllowingNonTextKeys(Json& out, bool& nonTextKeys) {
    StructuredTarget t = object(out);
    nonTextKeys = false;
    t.nonTextKeys_ = &nonTextKeys;
    return t;
}

StructuredTarget StructuredTarget::value(Json& out) {
    StructuredTarget t;
    t.kind_ = Kind::Value;
    t.out_ = &out;
    return t;
}

StructuredTarget StructuredTarget::record(std::string typeName, RecordDecoder decode) {
    StructuredTarget t;
    t.kind_ = Kind::Record;
    t.typeName_ = std::move(typeName);
    t.decode_ = std::move(decode);
    return t;
}

namespace {

constexpr std::string_view kGenericMapType = "map[string]interface {}";

// ---------------------------------------------------------------------------
// YAML

int lineOf(const YAML::Node& node) { return node.Mark().line + 1; }

Error unmarshalError(const YAML::Node& node, const std::string& what) {
    return Error{"yaml: unmarshal errors:\n  line " + std::to_string(lineOf(node)) + ": " + what};
}

// Scalar resolution in the YAML 1.2 core schema, as the Go reader does it.
bool isPlain(const YAML::Node& node) { return node.Tag() == "?"; }

bool isYamlFloatSyntax(std::string_view s) {
    // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    } else {
        if (digits() == 0) return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            digits();
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

std::optional<Json> parseYamlInt(std::string_view s) {
    std::string plain;
    for (char c : s)
        if (c != '_') plain.push_back(c);
    std::string_view body = plain;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    int base = 10;
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        base = 16;
        body.remove_prefix(2);
    } else if (body.size() > 2 && body[0] == '0' && (body[1] == 'o' || body[1] == 'O')) {
        base = 8;
        body.remove_prefix(2);
    } else if (body.size() > 2 && body[0] == '0' && (body[1] == 'b' || body[1] == 'B')) {
        base = 2;
        body.remove_prefix(2);
    } else if (body.size() > 1 && body[0] == '0') {
        base = 8;  // 0777, kept from YAML 1.1
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude, base);
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
    if (!negative) {
        if (magnitude <= static_cast<uint64_t>(INT64_MAX)) return Json(static_cast<int64_t>(magnitude));
        return Json(magnitude);
    }
    if (magnitude <= static_cast<uint64_t>(INT64_MAX)) return Json(-static_cast<int64_t>(magnitude));
    if (magnitude == static_cast<uint64_t>(INT64_MAX) + 1) return Json(std::numeric_limits<int64_t>::min());
    return std::nullopt;
}

// The value of a plain scalar: null, a boolean, an integer, a float or a text.
Json resolvePlain(const std::string& s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    for (const char* inf : {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})
        if (s == inf) return std::numeric_limits<double>::infinity();
    for (const char* inf : {"-.inf", "-.Inf", "-.INF"})
        if (s == inf) return -std::numeric_limits<double>::infinity();
    const char c = s[0];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
        if (auto i = parseYamlInt(s)) return *i;
        std::string plain;
        for (char ch : s)
            if (ch != '_') plain.push_back(ch);
        if (isYamlFloatSyntax(plain)) {
            double d = 0;
            auto [ptr, ec] = std::from_chars(plain.data() + (plain[0] == '+' ? 1 : 0), plain.data() + plain.size(), d);
            if (ptr == plain.data() + plain.size() && (ec == std::errc() || ec == std::errc::result_out_of_range))
                return d;
        }
    }
    return s;
}

// The decoded value of a scalar or null node; quoted and block scalars, and
// scalars tagged !!str, are always texts.
Json scalarValue(const YAML::Node& node) {
    if (node.IsNull()) return nullptr;
    const std::string& tag = node.Tag();
    if (tag == "!" || tag == "tag:yaml.org,2002:str" || tag == "!!str") return node.Scalar();
    if (!isPlain(node) && tag.find("yaml.org,2002:") == std::string::npos) return node.Scalar();
    return resolvePlain(node.Scalar());
}

std::string shortTag(const YAML::Node& node) {
    if (node.IsSequence()) return "!!seq";
    if (node.IsMap()) return "!!map";
    const Json v = scalarValue(node);
    if (v.is_null()) return "!!null";
    if (v.is_boolean()) return "!!bool";
    if (v.is_number_integer()) return "!!int";
    if (v.is_number_float()) return "!!float";
    return "!!str";
}

Error cannotUnmarshal(const YAML::Node& node, std::string_view into) {
    std::string what = "cannot unmarshal " + shortTag(node);
    if (node.IsScalar()) what += " `" + node.Scalar() + "`";
    return unmarshalError(node, what + " into " + std::string(into));
}

// Every mapping must name each key once.
Status checkDuplicateKeys(const YAML::Node& node) {
    if (node.IsSequence()) {
        for (const auto& child : node)
            if (auto st = checkDuplicateKeys(child); !st) return st;
    } else if (node.IsMap()) {
        std::map<std::string, int> seen;
        for (const auto& pair : node) {
            if (pair.first.IsScalar()) {
                auto [it, inserted] = seen.emplace(pair.first.Scalar(), lineOf(pair.first));
                if (!inserted)
                    return std::unexpected(unmarshalError(pair.first, "mapping key " + text::quote(pair.first.Scalar()) +
                                                                          " already defined at line " +
                                                                          std::to_string(it->second)));
            }
            if (auto st = checkDuplicateKeys(pair.second); !st) return st;
        }
    }
    return ok();
}

// A generic value. Mapping keys must be texts; the top level of an object
// target takes any scalar key by its text.
// nonTextKeys, when given, lets nested mappings with keys that are not text
// through (keyed by their scalar text) and records that one was seen, for
// callers that fail later when they write the mapping back out as JSON.
Result<Json> toGeneric(const YAML::Node& node, bool anyScalarKey = false, bool* nonTextKeys = nullptr) {
    if (node.IsNull() || node.IsScalar()) return scalarValue(node);
    if (node.IsSequence()) {
        Json list = Json::array();
        for (const auto& child : node) {
            auto v = toGeneric(child, false, nonTextKeys);
            if (!v) return v;
            list.push_back(std::move(*v));
        }
        return list;
    }
    if (node.IsMap()) {
        Json object = Json::object();
        for (const auto& pair : node) {
            const YAML::Node& key = pair.first;
            const bool textKey = key.IsScalar() && (anyScalarKey || scalarValue(key).is_string());
            if (!textKey && nonTextKeys) {
                *nonTextKeys = true;
            } else if (!textKey) {
                return std::unexpected(unmarshalError(key, "mapping key of kind " + shortTag(key) +
                                                               " cannot be used in " + std::string(kGenericMapType)));
            }
            auto v = toGeneric(pair.second, false, nonTextKeys);
            if (!v) return v;
            object[key.Scalar()] = std::move(*v);
        }
        return object;
    }
    return Json(nullptr);
}

class YamlFields final : public FieldReader {
public:
    explicit YamlFields(YAML::Node map) : map_(std::move(map)) {}

    bool has(std::string_view key) const override {
        auto v = find(key);
        return v && !v->IsNull();
    }

    Status text(std::string_view key, std::string& target) const override {
        auto v = find(key);
        if (!v || v->IsNull()) return ok();
        if (!v->IsScalar()) return std::unexpected(cannotUnmarshal(*v, "string"));
        target = v->Scalar();
        return ok();
    }

    Status integer(std::string_view key, int64_t& target) const override {
        auto v = find(key);
        if (!v || v->IsNull()) return ok();
        if (v->IsScalar()) {
            const Json r = scalarValue(*v);
            if (r.is_number_integer() && !(r.is_number_unsigned() && r.get<uint64_t>() > INT64_MAX)) {
                target = r.get<int64_t>();
                return ok();
            }
            if (r.is_number_float()) {
                const double d = r.get<double>();
                if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
                    target = static_cast<int64_t>(d);
                    return ok();
                }
            }
        }
        return std::unexpected(cannotUnmarshal(*v, "int64"));
    }

    Status boolean(std::string_view key, bool& target) const override {
        auto v = find(key);
        if (!v || v->IsNull()) return ok();
        if (v->IsScalar()) {
            const Json r = scalarValue(*v);
            if (r.is_boolean()) {
                target = r.get<bool>();
                return ok();
            }
            // The YAML 1.1 words, accepted where a boolean is declared.
            static const std::set<std::string> yes = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
            static const std::set<std::string> no = {"n", "N", "no", "No", "NO", "off", "Off", "OFF"};
            if (isPlain(*v) && yes.contains(v->Scalar())) {
                target = true;
                return ok();
            }
            if (isPlain(*v) && no.contains(v->Scalar())) {
                target = false;
                return ok();
            }
        }
        return std::unexpected(cannotUnmarshal(*v, "bool"));
    }

    Status textList(std::string_view key, std::vector<std::string>& target) const override {
        auto v = find(key);
        if (!v || v->IsNull()) return ok();
        if (!v->IsSequence()) return std::unexpected(cannotUnmarshal(*v, "[]string"));
        std::vector<std::string> out;
        for (const auto& e : *v) {
            if (e.IsNull()) {
                out.emplace_back();
            } else if (e.IsScalar()) {
                out.push_back(e.Scalar());
            } else {
                return std::unexpected(cannotUnmarshal(e, "string"));
            }
        }
        target = std::move(out);
        return ok();
    }

    Status textMap(std::string_view key, std::map<std::string, std::string>& target) const override {
        auto v = find(key);
        if (!v || v->IsNull()) return ok();
        if (!v->IsMap()) return std::unexpected(cannotUnmarshal(*v, "map[string]string"));
        std::map<std::string, std::string> out;
        for (const auto& pair : *v) {
            if (!pair.first.IsScalar()) return std::unexpected(cannotUnmarshal(pair.first, "string"));
            if (pair.second.IsNull()) {
                out[pair.first.Scalar()];
            } else if (pair.second.IsScalar()) {
                out[pair.first.Scalar()] = pair.second.Scalar();
            } else {
                return std::unexpected(cannotUnmarshal(pair.second, "string"));
            }
        }
        target = std::move(out);
        return ok();
    }

    Status value(std::string_view key, std::optional<Json>& target) const override {
        auto v = find(key);
        if (!v) return ok();
        if (v->IsNull()) {
            target.reset();
            return ok();
        }
        auto g = toGeneric(*v);
        if (!g) return std::unexpected(g.error());
        target = std::move(*g);
        return ok();
    }

    Status object(std::string_view key, std::optional<Json>& target) const override {
        auto v = find(key);
        if (!v) return ok();
        if (v->IsNull()) {
            target.reset();
            return ok();
        }
        if (!v->IsMap()) return std::unexpected(cannotUnmarshal(*v, kGenericMapType));
        VK_TRY_ASSIGN(g, toGeneric(*v));
        target = std::move(g);
        return ok();
    }

    Status timestamp(std::string_view key, format::Timestamp& target) const override {
        auto v = find(key);
        if (!v || v->IsNull()) return ok();
        if (!v->IsScalar()) return std::unexpected(cannotUnmarshal(*v, "time.Time"));
        VK_TRY_ASSIGN(parsed, format::parseRFC3339(v->Scalar()));
        target = parsed;
        return ok();
    }

    Status record(std::string_view key, std::string_view typeName, const RecordDecoder& decode) const override {
        auto v = find(key);
        if (!v || v->IsNull()) return ok();
        if (!v->IsMap()) return std::unexpected(cannotUnmarshal(*v, typeName));
        return decode(YamlFields(*v));
    }

    Status recordList(std::string_view key, std::string_view typeName, const RecordDecoder& decode) const override {
        auto v = find(key);
        if (!v || v->IsNull()) return ok();
        if (!v->IsSequence()) return std::unexpected(cannotUnmarshal(*v, "[]" + std::string(typeName)));
        for (const auto& e : *v) {
            if (e.IsNull()) {
                if (auto st = decode(YamlFields(YAML::Node(YAML::NodeType::Map))); !st) return st;
                continue;
            }
            if (!e.IsMap()) return std::unexpected(cannotUnmarshal(e, typeName));
            if (auto st = decode(YamlFields(e)); !st) return st;
        }
        return ok();
    }

private:
    std::optional<YAML::Node> find(std::string_view key) const {
        for (const auto& pair : map_)
            if (pair.first.IsScalar() && pair.first.Scalar() == key) return pair.second;
        return std::nullopt;
    }

    YAML::Node map_;
};

Status decodeYamlNode(const YAML::Node& root, const StructuredTarget& target) {
    if (auto st = checkDuplicateKeys(root); !st) return st;
    switch (target.kind()) {
    case StructuredTarget::Kind::Value: {
        auto v = toGeneric(root);
        if (!v) return std::unexpected(v.error());
        *target.out() = std::move(*v);
        return ok();
    }
    case StructuredTarget::Kind::Object: {
        if (root.IsNull()) {
            *target.out() = Json::object();
            return ok();
        }
        if (!root.IsMap()) return std::unexpected(cannotUnmarshal(root, kGenericMapType));
        auto v = toGeneric(root, true, target.nonTextKeys());
        if (!v) return std::unexpected(v.error());
        *target.out() = std::move(*v);
        return ok();
    }
    case StructuredTarget::Kind::Record:
        if (root.IsNull()) return ok();
        if (!root.IsMap()) return std::unexpected(cannotUnmarshal(root, target.typeName()));
        return target.decoder()(YamlFields(root));
    }
    return ok();
}

}  // namespace

namespace {

// Numbers of generic values read from JSON are 64-bit floats.
void numbersToFloat(Json& v) {
    if (v.is_number_integer()) {
        v = v.is_number_unsigned() ? static_cast<double>(v.get<uint64_t>()) : static_cast<double>(v.get<int64_t>());
    } else if (v.is_structured()) {
        for (auto& child : v) numbersToFloat(child);
    }
}

}  // namespace

Status decodeJsonDocument(std::string_view bytes, const StructuredTarget& target) {
    VK_TRY_ASSIGN(doc, json::parseDocument(bytes));
    switch (target.kind()) {
    case StructuredTarget::Kind::Value:
        numbersToFloat(doc.value);
        *target.out() = std::move(doc.value);
        return ok();
    case StructuredTarget::Kind::Object:
        if (doc.value.is_null()) {
            *target.out() = Json::object();
            return ok();
        }
        if (!doc.value.is_object())
            return std::unexpected(json::unmarshalValueError(json::jsonKindName(doc.value), kGenericMapType));
        numbersToFloat(doc.value);
        *target.out() = std::move(doc.value);
        return ok();
    case StructuredTarget::Kind::Record:
        return json::decodeRecord(doc.value, doc.literals, target.typeName(), target.decoder());
    }
    return ok();
}

Status decodeYamlDocument(std::string_view bytes, const StructuredTarget& target) {
    try {
        return decodeYamlNode(YAML::Load(std::string(bytes)), target);
    } catch (const YAML::Exception& e) {
        return fail("yaml: line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
    } catch (const std::exception& e) {
        return fail(std::string("yaml: ") + e.what());
    }
}

std::string_view pathExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view ext = path.substr(dot);
    if (ext.find_first_of("/\\") != std::string_view::npos) return {};
    return ext;
}

Status decodeStructuredData(std::string_view bytes, std::string_view extension, const StructuredTarget& target) {
    if (text::trimSpace(bytes).empty()) return fail("structured document is empty");
    const std::string ext = text::toLowerASCII(text::trimSpace(extension));
    if (ext == ".yml" || ext == ".yaml") return decodeYamlDocument(bytes, target);
    if (ext == ".json") return decodeJsonDocument(bytes, target);
    if (decodeJsonDocument(bytes, target)) return ok();
    if (decodeYamlDocument(bytes, target)) return ok();
    return fail("unsupported structured document format " + text::quote(extension));
}

Status decodeStructuredFile(std::string_view path, const StructuredTarget& target) {
    const std::string trimmed(text::trimSpace(path));
    if (trimmed.empty()) return fail("file path cannot be empty");
    auto contents = readFile(trimmed);
    if (!contents) return wrap("failed to read file " + text::quote(trimmed), contents.error());
    if (auto st = decodeStructuredData(*contents, pathExtension(trimmed), target); !st)
        return wrap("failed to decode " + text::quote(trimmed), st.error());
    return ok();
}

}  // namespace vk::files
