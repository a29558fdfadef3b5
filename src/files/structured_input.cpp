/*
 * Decodes a YAML or JSON document into a generic value, an object, or a record that the caller's
 * decoder fills field by field. YAML bytes pass a character check, then a parser's events build a
 * flat vector of nodes, duplicate keys are refused, and only then is the target filled. That order
 * matters: the later walks follow aliases without looking for cycles, because the builder has
 * already refused them and bounded what aliases add up to. JSON takes its own parser and shares
 * only the target and the record decoder with YAML. Without a known extension, JSON is tried
 * before YAML.
 */
#include "files/structured_input.h"

#include <yaml.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "files/atomic_file.h"
#include "format/go_format.h"
#include "json/document.h"
#include "json/parse.h"
#include "text/text.h"

namespace vk::files {

// ---------------------------------------------------------------------------
// Targets and the optional readers shared by both formats.

StructuredTarget StructuredTarget::object(Json& out) {
    // The target keeps a pointer to out, which must outlive it. Both formats assign out as their
    // last step, so a failed decode leaves its old value in place.
    StructuredTarget t;
    t.kind_ = Kind::Object;
    t.out_ = &out;
    return t;
}

StructuredTarget StructuredTarget::objectAllowingNonTextKeys(Json& out, bool& nonTextKeys) {
    StructuredTarget t = object(out);
    // Cleared here and not during decoding, so the caller reads false when the decode fails early
    // or the document is JSON, whose keys are always texts.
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

// A record has no out: the decoder writes wherever its caller bound it. Fields it set before an
// error therefore stay set, unlike with the two generic targets.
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
//
// A document is read into a tree of its own (YamlDocument) from a parser's
// events: yaml-cpp's for every document it reads, libyaml's for documents
// nested deeper than yaml-cpp goes (it stops at about 500 levels with "bad
// file"). One builder takes both, without recursion. An alias stays one node
// naming its anchored node, so nothing is copied while the tree is built,
// and the builder refuses what Go's reader refuses as it decodes: an alias
// inside its own anchor, aliasing that expands the document too far, and
// nesting deeper than JSON may go (through aliases too). Every walk below is
// a loop over the nodes or one with a stack of its own.

struct YamlNode {
    enum class Kind : uint8_t { Null, Scalar, Sequence, Map, Alias };
    Kind kind = Kind::Null;
    bool complete = false;  // its end was read: an alias to it is no cycle
    int line = 0;           // 1-based; 0 for the empty document
    uint32_t target = 0;    // an alias's anchored node
    uint32_t height = 0;    // collections on the longest way down, aliases followed
    uint64_t size = 1;      // nodes a decode of the whole value visits, aliases followed (saturated)
    std::string tag;        // "?" plain and untagged, "!" quoted and untagged, else the full tag
    std::string scalar;
    std::vector<uint32_t> children;  // a mapping's keys and values alternate
};

struct YamlDocument {
    std::vector<YamlNode> nodes;  // in the order they start; nodes[0] is the root

    // The node at index i, or the one an alias there names.
    const YamlNode& at(uint32_t i) const {
        // One step is enough. The builder adds alias nodes without an anchor name, so no alias can
        // be the target of another and the result is a real node.
        const YamlNode& n = nodes[i];
        return n.kind == YamlNode::Kind::Alias ? nodes[n.target] : n;
    }
    const YamlNode& root() const {
        static const YamlNode empty;
        return nodes.empty() ? empty : nodes[0];
    }
    // Index 0 is returned even when there are no nodes. Callers that go by index must test for an
    // empty document first, as checkDuplicateKeys and toGeneric do, or test root() for null, as
    // decodeYamlNode does for records.
    uint32_t rootIndex() const { return 0; }
};

Error yamlLineError(int line, std::string_view message) {
    return Error{"yaml: line " + std::to_string(line) + ": " + std::string(message)};
}

// Go's reader counts the nodes it decodes and those it decodes through an
// alias, and refuses the document once more than 100 came through aliases,
// more than 1,000 in all, and the aliased share is above this: 99% up to
// 400,000 decodes, 10% from 4,000,000 on, falling linearly in between.
double allowedAliasRatio(uint64_t decodes) {
    constexpr double kLow = 400000, kHigh = 4000000;
    const double d = static_cast<double>(decodes);
    if (d <= kLow) return 0.99;
    if (d >= kHigh) return 0.10;
    // At 2,200,000 decodes the total is halfway between the bounds, so the limit is 0.99 - 0.89 *
    // 0.5 = 0.545.
    return 0.99 - 0.89 * ((d - kLow) / (kHigh - kLow));
}

constexpr uint64_t kSizeCap = uint64_t{1} << 62;
// Aliases of aliases can double a size at each level, and a wrapped 64-bit sum would look small
// and pass the aliasing check. The test subtracts instead of adding, and min keeps the subtraction
// from going below zero, so the sum is formed only when it stays under the cap.
uint64_t addSaturated(uint64_t a, uint64_t b) { return a >= kSizeCap - std::min(b, kSizeCap) ? kSizeCap : a + b; }

// Builds the first document's tree from its events. The first problem is
// kept and later events are ignored; a syntax error the parser reports
// afterwards still comes first, as it does in Go's reader.
class YamlBuilder {
public:
    explicit YamlBuilder(YamlDocument& doc) : doc_(doc) {}

    const std::optional<Error>& error() const { return error_; }
    // Nesting too deep ends the reading at once (Go's scanner stops there).
    bool stopped() const { return stopped_; }

    void null(int line, const std::string& anchor) {
        if (error_) return;
        YamlNode n;
        n.line = line;
        n.complete = true;
        add(std::move(n), anchor);
    }

    void scalar(int line, std::string tag, std::string value, const std::string& anchor) {
        if (error_) return;
        YamlNode n;
        n.kind = YamlNode::Kind::Scalar;
        n.line = line;
        n.complete = true;
        n.tag = std::move(tag);
        n.scalar = std::move(value);
        add(std::move(n), anchor);
    }

    void startCollection(YamlNode::Kind kind, int line, std::string tag, const std::string& anchor) {
        if (error_) return;
        // open_ holds the collections around this one, so exactly kMaxNestingDepth levels are
        // accepted and the next one is refused before a node is made for it.
        if (open_.size() >= json::kMaxNestingDepth) {
            stopped_ = true;
            return failAt(line, "exceeded max depth");
        }
        YamlNode n;
        n.kind = kind;
        n.line = line;
        n.height = 1;
        n.tag = std::move(tag);
        const uint32_t index = add(std::move(n), anchor);
        // Open collections are kept by index because doc_.nodes grows while they are open, and a
        // pointer into it would dangle once the vector reallocates.
        if (!error_) open_.push_back(index);
    }

    void endCollection() {
        if (error_ || open_.empty()) return;
        YamlNode& n = doc_.nodes[open_.back()];
        open_.pop_back();
        // The children are complete by now, and an alias child already carries its target's
        // totals. For "a: &x [1, 2]" and "b: *x" the sequence has size 3 and height 1, the alias
        // size 4 and height 1, and the mapping 1 + 1 + 3 + 1 + 4 = 10 with height 2.
        for (uint32_t c : n.children) {
            const YamlNode& child = doc_.nodes[c];
            n.size = addSaturated(n.size, child.size);
            n.height = std::max(n.height, child.height + 1);
        }
        n.complete = true;
    }

    void alias(int line, const std::string& anchor) {
        if (error_) return;
        const auto it = anchors_.find(anchor);
        if (it == anchors_.end()) {
            stopped_ = true;
            return failAt(line, "the referenced anchor is not defined");
        }
        const YamlNode& target = doc_.nodes[it->second];
        // An anchor is registered when its node starts, so "&a [*a]" finds its target here while
        // the sequence is still open. Letting it through would make later walks endless.
        if (!target.complete) return failAt(line, "anchor '" + anchor + "' value contains itself");
        // The alias brings its target's levels below the ones open here, so a target of height 3
        // used inside 5 open collections counts as 8 levels.
        if (open_.size() + target.height > json::kMaxNestingDepth) return failAt(line, "exceeded max depth");
        YamlNode n;
        n.kind = YamlNode::Kind::Alias;
        n.line = line;
        n.complete = true;
        n.target = it->second;
        n.height = target.height;
        n.size = addSaturated(1, target.size);
        // target is a reference into doc_.nodes and may dangle once add appends to that vector, so
        // the size is copied out first.
        const uint64_t expanded = target.size;
        add(std::move(n), {});
        if (error_) return;
        // Decoding the alias decodes its anchored value once more, all of it through an alias.
        aliased_ = addSaturated(aliased_, expanded);
        decodes_ = addSaturated(decodes_, expanded);
        checkAliasing(line);
    }

private:
    uint32_t add(YamlNode node, const std::string& anchor) {
        const auto index = static_cast<uint32_t>(doc_.nodes.size());
        const int line = node.line;
        // The index is known before the node is stored, and the parent is reached and left before
        // push_back can move the vector. Without an open collection the node is the root.
        if (!open_.empty()) doc_.nodes[open_.back()].children.push_back(index);
        doc_.nodes.push_back(std::move(node));
        // A name defined again replaces the earlier entry, so an alias means the latest definition
        // before it. Nodes that already alias the old one keep its index.
        if (!anchor.empty()) anchors_[anchor] = index;
        decodes_ = addSaturated(decodes_, 1);
        // Plain nodes are checked as well as aliases: they can carry the total past 1,000, and the
        // allowed share shrinks as the total grows.
        checkAliasing(line);
        return index;
    }

    void checkAliasing(int line) {
        if (aliased_ > 100 && decodes_ > 1000 &&
            static_cast<double>(aliased_) / static_cast<double>(decodes_) > allowedAliasRatio(decodes_))
            failAt(line, "document contains excessive aliasing");
    }

    void failAt(int line, std::string_view message) {
        if (!error_) error_ = yamlLineError(line, message);
    }

    YamlDocument& doc_;
    std::vector<uint32_t> open_;  // the collections not yet ended, outermost first
    std::unordered_map<std::string, uint32_t> anchors_;
    uint64_t decodes_ = 1;  // the document itself
    uint64_t aliased_ = 0;
    std::optional<Error> error_;
    bool stopped_ = false;
};

// yaml-cpp's events. Anchors come as numbers, each named by the OnAnchor
// call just before the node that defines it.
class YamlCppEvents final : public YAML::EventHandler {
public:
    explicit YamlCppEvents(YamlBuilder& builder) : builder_(builder) {}

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { builder_.null(mark.line + 1, define(anchor)); }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        // Marks count lines from 0, messages from 1. A number without a known name becomes "",
        // which the builder never registers, so it is refused as an undefined anchor.
        builder_.alias(mark.line + 1, anchor < names_.size() ? names_[anchor] : std::string());
    }
    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        builder_.scalar(mark.line + 1, tag, value, define(anchor));
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        builder_.startCollection(YamlNode::Kind::Sequence, mark.line + 1, tag, define(anchor));
    }
    void OnSequenceEnd() override { builder_.endCollection(); }
    void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        builder_.startCollection(YamlNode::Kind::Map, mark.line + 1, tag, define(anchor));
    }
    void OnMapEnd() override { builder_.endCollection(); }
    void OnAnchor(const YAML::Mark&, const std::string& name) override { pending_ = name; }

private:
    // Binds the name from the last OnAnchor call to the number of the node now starting. It
    // consumes pending_, so a handler may call it only once per event. The returned reference
    // points into names_ and lasts until a later call resizes that vector; the builder uses it
    // only during the call.
    const std::string& define(YAML::anchor_t anchor) {
        static const std::string none;
        if (anchor == 0) return none;
        if (names_.size() <= anchor) names_.resize(anchor + 1);
        names_[anchor] = std::move(pending_);
        pending_.clear();
        return names_[anchor];
    }

    YamlBuilder& builder_;
    std::vector<std::string> names_;
    std::string pending_;
};

// yaml-cpp reports nulls by an event of their own, while libyaml delivers them as plain scalars.
// This test lets readDeepYaml build the same Null nodes.
bool isYamlNullWord(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// libyaml's events, for documents nested deeper than yaml-cpp reads. Its
// parser keeps its own stacks, so any depth costs no stack here.
Status readDeepYaml(std::string_view bytes, YamlDocument& doc) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return fail("yaml: cannot start the parser");
    struct ParserCleanup {
        yaml_parser_t* p;
        ~ParserCleanup() { yaml_parser_delete(p); }
    } parserCleanup{&parser};
    // libyaml reads from this buffer without copying it, so bytes must stay alive until the parser
    // is deleted.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    YamlBuilder builder(doc);
    auto text = [](const yaml_char_t* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); };
    for (bool more = true; more;) {
        yaml_event_t event;
        // A syntax error returns at once, ahead of a problem the builder may be holding. The
        // event's cleanup is declared only after this test, so it covers just the events that were
        // really produced.
        if (!yaml_parser_parse(&parser, &event)) {
            return std::unexpected(yamlLineError(static_cast<int>(parser.problem_mark.line) + 1,
                                                 parser.problem ? parser.problem : "unknown problem parsing YAML content"));
        }
        struct EventCleanup {
            yaml_event_t* e;
            ~EventCleanup() { yaml_event_delete(e); }
        } eventCleanup{&event};
        const int line = static_cast<int>(event.start_mark.line) + 1;
        switch (event.type) {
        case YAML_DOCUMENT_END_EVENT:
        case YAML_STREAM_END_EVENT:
            // Reading ends with the first document, and what follows it is not parsed. A stream
            // without a document leaves doc empty, which decodes as null.
            more = false;
            break;
        case YAML_ALIAS_EVENT:
            builder.alias(line, text(event.data.alias.anchor));
            break;
        case YAML_SCALAR_EVENT: {
            const auto& s = event.data.scalar;
            // The length is passed on its own because a scalar may contain a zero byte, from an
            // escape in a quoted text, where a C string would end.
            std::string value(reinterpret_cast<const char*>(s.value), s.length);
            const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
            // Only an untagged plain word is null. A quoted "null" or one tagged !!str goes on as
            // a scalar and keeps its text.
            if (!s.tag && plain && isYamlNullWord(value)) {
                builder.null(line, text(s.anchor));
            } else {
                builder.scalar(line, s.tag ? text(s.tag) : plain ? "?" : "!", std::move(value), text(s.anchor));
            }
            break;
        }
        case YAML_SEQUENCE_START_EVENT: {
            const auto& s = event.data.sequence_start;
            builder.startCollection(YamlNode::Kind::Sequence, line, s.tag ? text(s.tag) : "?", text(s.anchor));
            break;
        }
        case YAML_MAPPING_START_EVENT: {
            const auto& m = event.data.mapping_start;
            builder.startCollection(YamlNode::Kind::Map, line, m.tag ? text(m.tag) : "?", text(m.anchor));
            break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            builder.endCollection();
            break;
        default:
            break;
        }
        // Only excessive nesting and an undefined alias end the loop early. After the other
        // refusals parsing goes on with the builder ignoring events, so that a syntax error
        // further down can still be the one reported.
        if (builder.stopped()) break;
    }
    if (builder.error()) return std::unexpected(*builder.error());
    return ok();
}

// The characters a YAML document may hold, as Go's reader checks them before
// it parses: UTF-8 (or UTF-16 after its byte order mark) that decodes, and
// no control character but tab, line feed and carriage return (nor DEL, the
// C1 controls except NEL, U+FFFE or U+FFFF).
Status checkYamlCharacters(std::string_view bytes) {
    int line = 1;
    bool afterCR = false;
    auto refuse = [&line](std::string_view why) -> Status { return std::unexpected(yamlLineError(line, why)); };
    auto printable = [](uint32_t c) {
        return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
               (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    };
    auto count = [&line, &afterCR](uint32_t c) {
        // A CR LF pair is one line break: the CR raises the line and the LF after it does not. A
        // lone CR or a lone LF counts by itself.
        if (c == '\r' || (c == '\n' && !afterCR)) ++line;
        afterCR = c == '\r';
    };
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    const bool le = n >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    const bool be = n >= 2 && b[0] == 0xFE && b[1] == 0xFF;
    if (le || be) {
        auto unit = [&](size_t i) -> uint32_t { return le ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1]; };
        for (size_t i = 2; i < n;) {
            // unit reads two bytes without a bounds test of its own, so this check and the one for
            // four bytes below must come before its calls.
            if (n - i < 2) return refuse("incomplete UTF-16 character");
            uint32_t c = unit(i);
            size_t width = 2;
            if ((c & 0xFC00) == 0xDC00) return refuse("unexpected low surrogate area");
            if ((c & 0xFC00) == 0xD800) {
                if (n - i < 4) return refuse("incomplete UTF-16 surrogate pair");
                const uint32_t low = unit(i + 2);
                if ((low & 0xFC00) != 0xDC00) return refuse("expected low surrogate area");
                // Each half gives ten bits: D83D and DE00 leave 3D and 200, and 10000 + F400 + 200
                // is U+1F600 (all in hex).
                c = 0x10000 + ((c & 0x3FF) << 10) + (low & 0x3FF);
                width = 4;
            }
            if (!printable(c)) return refuse("control characters are not allowed");
            count(c);
            i += width;
        }
        return ok();
    }
    for (size_t i = 0; i < n;) {
        const unsigned char lead = b[i];
        if (lead >= 0x20 && lead < 0x7F) {
            // Printable ASCII skips count, so the flag is cleared here too. Otherwise the LF in
            // "\rx\n" would be taken for the end of a CR LF pair and its line lost.
            afterCR = false;
            ++i;
            continue;
        }
        const size_t width = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (width == 0) return refuse("invalid leading UTF-8 octet");
        if (width > n - i) return refuse("incomplete UTF-8 octet sequence");
        uint32_t c = width == 1 ? lead : width == 2 ? (lead & 0x1F) : width == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (size_t k = 1; k < width; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return refuse("invalid trailing UTF-8 octet");
            c = (c << 6) | (b[i + k] & 0x3F);
        }
        // Refuses characters spelled with more bytes than they need: C0 AF decodes to 2F, which
        // fits in one byte.
        if ((width == 2 && c < 0x80) || (width == 3 && c < 0x800) || (width == 4 && c < 0x10000))
            return refuse("invalid length of a UTF-8 sequence");
        // Four bytes can express more than Unicode holds: F4 90 80 80 decodes to 110000 in hex,
        // one past the last character.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return refuse("invalid Unicode character");
        if (!printable(c)) return refuse("control characters are not allowed");
        count(c);
        i += width;
    }
    return ok();
}

// The first document of bytes. A syntax error is the parser's own message.
Status readYamlDocument(std::string_view bytes, YamlDocument& doc) {
    VK_TRY(checkYamlCharacters(bytes));
    // DeepRecursion is itself a YAML::Exception, so its handler must stay first; in the other
    // order deep documents would be reported as syntax errors instead of being read again.
    try {
        std::stringstream in{std::string(bytes)};
        YAML::Parser parser(in);
        YamlBuilder builder(doc);
        YamlCppEvents events(builder);
        parser.HandleNextDocument(events);
        // Reached only when the parser did not throw, which is what puts a syntax error ahead of a
        // problem the builder has kept.
        if (builder.error()) return std::unexpected(*builder.error());
        return ok();
    } catch (const YAML::DeepRecursion&) {
        // Deeper than yaml-cpp goes: read again below.
    } catch (const YAML::Exception& e) {
        return std::unexpected(yamlLineError(e.mark.line + 1, e.msg));
    }
    // The abandoned attempt left nodes behind. The second builder numbers its nodes from the
    // vector's size, so without clearing the old root would stay at index 0.
    doc.nodes.clear();
    return readDeepYaml(bytes, doc);
}

int lineOf(const YamlNode& node) { return node.line; }

Error unmarshalError(const YamlNode& node, const std::string& what) {
    return Error{"yaml: unmarshal errors:\n  line " + std::to_string(lineOf(node)) + ": " + what};
}

// Scalar resolution in the YAML 1.2 core schema, as the Go reader does it.
bool isPlain(const YamlNode& node) { return node.tag == "?"; }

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

// Reads an integer in Go's notations, or returns nothing so that the caller can try a float.
// Underscores are dropped wherever they stand, so 1_000 is 1000. The sign is taken off first,
// which lets -0x10 be read as -16.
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
    // The size tests demand a digit after the prefix. A bare "0x" falls through to the octal
    // branch, where "x" is no digit and the result is nothing; a bare "0" stays decimal.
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
        // 0777 gives 511. In 089 the digit 8 stops the octal reading before the end, so this
        // function returns nothing and resolvePlain goes on to read it as the float 89.
        base = 8;  // 0777, kept from YAML 1.1
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude, base);
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
    if (!negative) {
        // Values up to INT64_MAX are stored signed and larger ones unsigned, so a reader of the
        // result must be ready for both. Beyond 64 bits from_chars has already failed, and the
        // text is tried as a float.
        if (magnitude <= static_cast<uint64_t>(INT64_MAX)) return Json(static_cast<int64_t>(magnitude));
        return Json(magnitude);
    }
    if (magnitude <= static_cast<uint64_t>(INT64_MAX)) return Json(-static_cast<int64_t>(magnitude));
    // The lowest int64 has no positive counterpart, so it cannot be made by negating a signed
    // value as above.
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
    // Words are matched above in their exact spellings only, so "tRUE" ends as a text. Numbers
    // must start with one of these characters, which spares other texts the attempts below.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
        if (auto i = parseYamlInt(s)) return *i;
        std::string plain;
        for (char ch : s)
            if (ch != '_') plain.push_back(ch);
        // from_chars alone would accept "-inf" and "-nan", which are plain texts in YAML without
        // the dot. The syntax test keeps them out.
        if (isYamlFloatSyntax(plain)) {
            double d = 0;
            // from_chars takes a leading "-" but no "+", so the plus is skipped by hand.
            auto [ptr, ec] = std::from_chars(plain.data() + (plain[0] == '+' ? 1 : 0), plain.data() + plain.size(), d);
            if (ptr == plain.data() + plain.size() && (ec == std::errc() || ec == std::errc::result_out_of_range))
                return d;
        }
    }
    return s;
}

// The decoded value of a scalar or null node; quoted and block scalars, and
// scalars tagged !!str, are always texts.
Json scalarValue(const YamlNode& node) {
    if (node.kind == YamlNode::Kind::Null) return nullptr;
    const std::string& tag = node.tag;
    if (tag == "!" || tag == "tag:yaml.org,2002:str" || tag == "!!str") return node.scalar;
    // An application's own tag, such as !secret, makes the value a text. A standard tag other than
    // str does not force a type: the text is resolved by its looks, as if it were untagged.
    if (!isPlain(node) && tag.find("yaml.org,2002:") == std::string::npos) return node.scalar;
    return resolvePlain(node.scalar);
}

bool isScalar(const YamlNode& node) { return node.kind == YamlNode::Kind::Scalar; }
bool isNull(const YamlNode& node) { return node.kind == YamlNode::Kind::Null; }
bool isSequence(const YamlNode& node) { return node.kind == YamlNode::Kind::Sequence; }
bool isMap(const YamlNode& node) { return node.kind == YamlNode::Kind::Map; }

std::string shortTag(const YamlNode& node) {
    if (isSequence(node)) return "!!seq";
    if (isMap(node)) return "!!map";
    const Json v = scalarValue(node);
    if (v.is_null()) return "!!null";
    if (v.is_boolean()) return "!!bool";
    if (v.is_number_integer()) return "!!int";
    if (v.is_number_float()) return "!!float";
    return "!!str";
}

// Builds messages such as "cannot unmarshal !!float `2.5` into int64". The node must already be
// resolved, since shortTag does not follow aliases.
Error cannotUnmarshal(const YamlNode& node, std::string_view into) {
    std::string what = "cannot unmarshal " + shortTag(node);
    if (isScalar(node)) what += " `" + node.scalar + "`";
    return unmarshalError(node, what + " into " + std::string(into));
}

// Every mapping must name each key once. Each mapping is checked where it
// stands; an alias repeats one already checked.
Status checkDuplicateKeys(const YamlDocument& doc) {
    if (doc.nodes.empty()) return ok();
    struct Frame {
        uint32_t node;
        size_t next = 0;
        std::map<std::string, int> seen;
    };
    std::vector<Frame> stack;
    auto enter = [&](uint32_t index) {
        const YamlNode& n = doc.nodes[index];
        // Scalars and aliases get no frame. Leaving aliases out keeps this walk as long as the
        // document itself, however much they would expand to.
        if (isSequence(n) || isMap(n)) stack.push_back(Frame{index, 0, {}});
    };
    enter(doc.rootIndex());
    while (!stack.empty()) {
        Frame& f = stack.back();
        const YamlNode& n = doc.nodes[f.node];
        if (f.next >= n.children.size()) {
            stack.pop_back();
            continue;
        }
        if (isSequence(n)) {
            enter(n.children[f.next++]);
            continue;
        }
        const YamlNode& key = doc.at(n.children[f.next]);
        const uint32_t value = n.children[f.next + 1];
        f.next += 2;
        if (isScalar(key)) {
            // Keys are compared by their text alone, so 1 and "1" in one mapping are duplicates.
            // An alias used as a key has been resolved above and counts by the text of its
            // anchored scalar.
            auto [it, inserted] = f.seen.emplace(key.scalar, lineOf(key));
            if (!inserted)
                return std::unexpected(unmarshalError(key, "mapping key " + text::quote(key.scalar) +
                                                               " already defined at line " + std::to_string(it->second)));
        }
        enter(value);  // may move the stack: f is not used after this
    }
    return ok();
}

// A generic value. Mapping keys must be texts; the top level of an object
// target takes any scalar key by its text.
// nonTextKeys, when given, lets nested mappings with keys that are not text
// through (keyed by their scalar text) and records that one was seen, for
// callers that fail later when they write the mapping back out as JSON.
// Aliases are decoded where they stand, each once (the builder has bounded
// what they add up to).
Result<Json> toGeneric(const YamlDocument& doc, uint32_t root, bool anyScalarKey = false,
                       bool* nonTextKeys = nullptr) {
    struct Frame {
        uint32_t node;  // resolved: never an alias
        Json* out;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    Json result;
    auto place = [&](uint32_t index, Json& slot) {
        const YamlNode& n = doc.at(index);
        // The frame needs the index of the real collection, because the loop below reads children
        // from doc.nodes directly, and an alias node has none.
        const uint32_t resolved = doc.nodes[index].kind == YamlNode::Kind::Alias ? doc.nodes[index].target : index;
        if (isSequence(n)) {
            slot = Json::array();
            stack.push_back(Frame{resolved, &slot, 0});
        } else if (isMap(n)) {
            slot = Json::object();
            stack.push_back(Frame{resolved, &slot, 0});
        } else {
            slot = scalarValue(n);
        }
    };
    if (doc.nodes.empty()) return Json(nullptr);
    place(root, result);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const YamlNode& n = doc.nodes[f.node];
        if (f.next >= n.children.size()) {
            stack.pop_back();
            continue;
        }
        Json& out = *f.out;
        if (isSequence(n)) {
            const uint32_t child = n.children[f.next++];
            // A null is appended first so that the child has a slot to be written to. The pointer
            // to that slot stays good although the array may reallocate later: the child's frame
            // lies on top of the stack and is finished before this array grows again.
            out.push_back(nullptr);
            place(child, out.back());  // may move the stack: f is not used after this
            continue;
        }
        const YamlNode& key = doc.at(n.children[f.next]);
        const uint32_t value = n.children[f.next + 1];
        f.next += 2;
        // One frame means the root mapping. With an object target "1: x" there is keyed "1", while
        // the nested "a: {1: x}" is refused as a key of kind !!int unless nonTextKeys was given.
        const bool topLevel = stack.size() == 1 && anyScalarKey;
        const bool textKey = isScalar(key) && (topLevel || scalarValue(key).is_string());
        if (!textKey && nonTextKeys) {
            *nonTextKeys = true;
        } else if (!textKey) {
            return std::unexpected(unmarshalError(key, "mapping key of kind " + shortTag(key) + " cannot be used in " +
                                                           std::string(kGenericMapType)));
        }
        // Keys that are not scalars, let through by nonTextKeys, share the empty key, and the last
        // one's value stays. The flag is how the caller learns that the result does not mirror the
        // document.
        place(value, out[isScalar(key) ? key.scalar : std::string()]);
    }
    return result;
}

class YamlFields final : public FieldReader {
public:
    // node: a mapping of doc; none stands for an empty one.
    YamlFields(const YamlDocument& doc, std::optional<uint32_t> node) : doc_(doc), node_(node) {}

    // A key with a null value counts as absent, in line with the readers below, most of which
    // leave their target alone for both.
    bool has(std::string_view key) const override {
        auto v = find(key);
        return v && !isNull(at(*v));
    }

    Status text(std::string_view key, std::string& target) const override {
        auto v = find(key);
        if (!v || isNull(at(*v))) return ok();
        const YamlNode& n = at(*v);
        if (!isScalar(n)) return std::unexpected(cannotUnmarshal(n, "string"));
        // Takes the text as written, without resolving it, so an unquoted 1.10 arrives as "1.10"
        // and not as a number.
        target = n.scalar;
        return ok();
    }

    Status integer(std::string_view key, int64_t& target) const override {
        auto v = find(key);
        if (!v || isNull(at(*v))) return ok();
        const YamlNode& n = at(*v);
        if (isScalar(n)) {
            const Json r = scalarValue(n);
            // Integers above INT64_MAX are stored unsigned and would wrap in the conversion, so
            // they fall through to the error.
            if (r.is_number_integer() && !(r.is_number_unsigned() && r.get<uint64_t>() > INT64_MAX)) {
                target = r.get<int64_t>();
                return ok();
            }
            if (r.is_number_float()) {
                const double d = r.get<double>();
                // A float is taken when it is whole: 1e3 gives 1000 and 2.5 is refused. The bound
                // lies just under 2^63, about 9.22e18, which keeps the cast within range; NaN and
                // the infinities fail these tests too.
                if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
                    target = static_cast<int64_t>(d);
                    return ok();
                }
            }
        }
        return std::unexpected(cannotUnmarshal(n, "int64"));
    }

    Status boolean(std::string_view key, bool& target) const override {
        auto v = find(key);
        if (!v || isNull(at(*v))) return ok();
        const YamlNode& n = at(*v);
        if (isScalar(n)) {
            const Json r = scalarValue(n);
            if (r.is_boolean()) {
                target = r.get<bool>();
                return ok();
            }
            // The YAML 1.1 words, accepted where a boolean is declared.
            static const std::set<std::string> yes = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
            static const std::set<std::string> no = {"n", "N", "no", "No", "NO", "off", "Off", "OFF"};
            // Only unquoted words count, so "yes" in quotes is refused. In a generic value an
            // unquoted yes stays a text, since resolvePlain does not know these words.
            if (isPlain(n) && yes.contains(n.scalar)) {
                target = true;
                return ok();
            }
            if (isPlain(n) && no.contains(n.scalar)) {
                target = false;
                return ok();
            }
        }
        return std::unexpected(cannotUnmarshal(n, "bool"));
    }

    Status textList(std::string_view key, std::vector<std::string>& target) const override {
        auto v = find(key);
        if (!v || isNull(at(*v))) return ok();
        const YamlNode& n = at(*v);
        if (!isSequence(n)) return std::unexpected(cannotUnmarshal(n, "[]string"));
        // Collected apart and moved at the end, so a bad entry leaves target as it was. A null
        // entry becomes an empty text and keeps its place in the list.
        std::vector<std::string> out;
        for (uint32_t c : n.children) {
            const YamlNode& e = at(c);
            if (isNull(e)) {
                out.emplace_back();
            } else if (isScalar(e)) {
                out.push_back(e.scalar);
            } else {
                return std::unexpected(cannotUnmarshal(e, "string"));
            }
        }
        target = std::move(out);
        return ok();
    }

    Status textMap(std::string_view key, std::map<std::string, std::string>& target) const override {
        auto v = find(key);
        if (!v || isNull(at(*v))) return ok();
        const YamlNode& n = at(*v);
        if (!isMap(n)) return std::unexpected(cannotUnmarshal(n, "map[string]string"));
        std::map<std::string, std::string> out;
        for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
            const YamlNode& k = at(n.children[i]);
            const YamlNode& value = at(n.children[i + 1]);
            if (!isScalar(k)) return std::unexpected(cannotUnmarshal(k, "string"));
            if (isNull(value)) {
                // The index operator creates the entry with an empty text, so a key with a null
                // value is kept.
                out[k.scalar];
            } else if (isScalar(value)) {
                out[k.scalar] = value.scalar;
            } else {
                return std::unexpected(cannotUnmarshal(value, "string"));
            }
        }
        target = std::move(out);
        return ok();
    }

    Status value(std::string_view key, std::optional<json::Value>& target) const override {
        auto v = find(key);
        if (!v) return ok();
        if (isNull(at(*v))) {
            // Unlike the scalar readers, this one tells null from absent: an explicit null clears
            // the target, a missing key leaves it alone. object does the same.
            target.reset();
            return ok();
        }
        // The index may be that of an alias, which toGeneric resolves itself. No flag is passed,
        // so keys that are not text are refused at every level of the value.
        VK_TRY_ASSIGN(g, toGeneric(doc_, *v));
        target = json::Value(std::move(g));
        return ok();
    }

    Status object(std::string_view key, std::optional<json::Value>& target) const override {
        auto v = find(key);
        if (!v) return ok();
        if (isNull(at(*v))) {
            target.reset();
            return ok();
        }
        if (!isMap(at(*v))) return std::unexpected(cannotUnmarshal(at(*v), kGenericMapType));
        VK_TRY_ASSIGN(g, toGeneric(doc_, *v));
        target = json::Value(std::move(g));
        return ok();
    }

    Status timestamp(std::string_view key, format::Timestamp& target) const override {
        auto v = find(key);
        if (!v || isNull(at(*v))) return ok();
        const YamlNode& n = at(*v);
        if (!isScalar(n)) return std::unexpected(cannotUnmarshal(n, "time.Time"));
        VK_TRY_ASSIGN(parsed, format::parseRFC3339(n.scalar));
        target = parsed;
        return ok();
    }

    Status record(std::string_view key, std::string_view typeName, const RecordDecoder& decode) const override {
        auto v = find(key);
        if (!v || isNull(at(*v))) return ok();
        if (!isMap(at(*v))) return std::unexpected(cannotUnmarshal(at(*v), typeName));
        // The reader is a temporary that refers to the document, so the decoder may use it during
        // the call but must not keep it.
        return decode(YamlFields(doc_, *v));
    }

    Status recordList(std::string_view key, std::string_view typeName, const RecordDecoder& decode) const override {
        auto v = find(key);
        if (!v || isNull(at(*v))) return ok();
        const YamlNode& n = at(*v);
        if (!isSequence(n)) return std::unexpected(cannotUnmarshal(n, "[]" + std::string(typeName)));
        for (uint32_t c : n.children) {
            const YamlNode& e = at(c);
            if (isNull(e)) {
                // A null entry still runs the decoder, on a reader in which every lookup finds
                // nothing. The decoder thus runs once for each list entry and can keep its own
                // list in step.
                if (auto st = decode(YamlFields(doc_, std::nullopt)); !st) return st;
                continue;
            }
            if (!isMap(e)) return std::unexpected(cannotUnmarshal(e, typeName));
            if (auto st = decode(YamlFields(doc_, c)); !st) return st;
        }
        return ok();
    }

private:
    const YamlNode& at(uint32_t index) const { return doc_.at(index); }

    // The value of the first entry named key: its index as stored (an alias stays one).
    std::optional<uint32_t> find(std::string_view key) const {
        if (!node_) return std::nullopt;
        // node_ may name an alias, so the mapping is resolved before its pairs are read. The first
        // match is also the only one, since checkDuplicateKeys has refused repeated scalar keys.
        const YamlNode& map = at(*node_);
        for (size_t i = 0; i + 1 < map.children.size(); i += 2) {
            const YamlNode& k = at(map.children[i]);
            if (isScalar(k) && k.scalar == key) return map.children[i + 1];
        }
        return std::nullopt;
    }

    const YamlDocument& doc_;
    std::optional<uint32_t> node_;
};

Status decodeYamlNode(const YamlDocument& doc, const StructuredTarget& target) {
    // Runs before the target is touched, so a duplicate key anywhere in the document stops even a
    // record decoder that would not have read that mapping.
    VK_TRY(checkDuplicateKeys(doc));
    const YamlNode& root = doc.root();
    switch (target.kind()) {
    case StructuredTarget::Kind::Value: {
        VK_TRY_ASSIGN(v, toGeneric(doc, doc.rootIndex()));
        *target.out() = std::move(v);
        return ok();
    }
    case StructuredTarget::Kind::Object: {
        // An empty or null document gives an empty object here, so the caller can look up keys
        // without testing for null first.
        if (isNull(root)) {
            *target.out() = Json::object();
            return ok();
        }
        if (!isMap(root)) return std::unexpected(cannotUnmarshal(root, kGenericMapType));
        VK_TRY_ASSIGN(v, toGeneric(doc, doc.rootIndex(), true, target.nonTextKeys()));
        *target.out() = std::move(v);
        return ok();
    }
    case StructuredTarget::Kind::Record:
        // For a record the decoder is not run at all on a null document, and its fields keep the
        // values they had.
        if (isNull(root)) return ok();
        if (!isMap(root)) return std::unexpected(cannotUnmarshal(root, target.typeName()));
        return target.decoder()(YamlFields(doc, doc.rootIndex()));
    }
    return ok();
}

}  // namespace

namespace {

// Numbers of generic values read from JSON are 64-bit floats.
void numbersToFloat(Json& v) {
    // This test is true for signed and unsigned integers alike, so the two are told apart before
    // reading. Above 2^53 a double cannot hold every integer: 9007199254740993 becomes
    // 9007199254740992.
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
        // Done for generic targets only. The same number read from YAML stays an integer, so code
        // that takes both formats must accept both types.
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
        // The values go in unconverted, together with the literals kept by parseDocument, so a
        // record's integers do not pass through a double here.
        return json::decodeRecord(doc.value, doc.literals, target.typeName(), target.decoder());
    }
    return ok();
}

Status decodeYamlDocument(std::string_view bytes, const StructuredTarget& target) {
    // Turns exceptions from the parser, from building values or from a record's decoder into an
    // ordinary error, so callers need to handle only the Status.
    try {
        YamlDocument doc;
        VK_TRY(readYamlDocument(bytes, doc));
        return decodeYamlNode(doc, target);
    } catch (const std::exception& e) {
        return fail(std::string("yaml: ") + e.what());
    }
}

std::string_view pathExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view ext = path.substr(dot);
    // In "conf.d/agent" the last dot belongs to a folder, so the file has no extension. Both
    // slashes are tested on every system.
    if (ext.find_first_of("/\\") != std::string_view::npos) return {};
    return ext;
}

Status decodeStructuredData(std::string_view bytes, std::string_view extension, const StructuredTarget& target) {
    // Tested before a format is chosen, because blank YAML would otherwise decode as null and pass
    // as an empty object.
    if (text::trimSpace(bytes).empty()) return fail("structured document is empty");
    const std::string ext = text::toLowerASCII(text::trimSpace(extension));
    if (ext == ".yml" || ext == ".yaml") return decodeYamlDocument(bytes, target);
    if (ext == ".json") return decodeJsonDocument(bytes, target);
    // With an unknown extension JSON goes first: much JSON is also valid YAML, and reading it as
    // YAML would keep integers that JSON turns into floats. A record's decoder can run in both
    // attempts, the second time over the fields the first one set. The errors of both are dropped
    // for the general one below.
    if (decodeJsonDocument(bytes, target)) return ok();
    if (decodeYamlDocument(bytes, target)) return ok();
    return fail("unsupported structured document format " + text::quote(extension));
}

Status decodeStructuredFile(std::string_view path, const StructuredTarget& target) {
    const std::string trimmed(text::trimSpace(path));
    if (trimmed.empty()) return fail("file path cannot be empty");
    auto contents = readFile(trimmed);
    if (!contents) return wrap("failed to read file " + text::quote(trimmed), contents.error());
    // The extension comes from the trimmed path, since that is also the name the file was read by.
    if (auto st = decodeStructuredData(*contents, pathExtension(trimmed), target); !st)
        return wrap("failed to decode " + text::quote(trimmed), st.error());
    return ok();
}

}  // namespace vk::files
