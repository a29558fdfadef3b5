// The quick pass of the JSON parser: one tight walk over the received bytes
// for the documents that need no wording and no repair, building exactly the
// values (and number literals) the exact parser builds. It declines anything
// else: a syntax error, bytes that are not valid UTF-8, a surrogate escape
// without its partner, an integer out of the 64-bit range, a number that is
// not finite or normal as a double, a negative zero, nesting deeper than
// kMaxQuickDepth. The exact parser then judges the document and words the
// fault as Go does; nothing the quick pass accepts reads differently there.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.h"
#include "json/parse.h"

namespace vk::json::quick {

// Deeper documents are left to the exact parser, which walks them without
// recursion.
inline constexpr size_t kMaxQuickDepth = 512;

// The whole document, or nothing when the exact parser must judge it.
std::optional<Document> parseDocument(std::string_view bytes);
// Whether the whole document passes the quick pass, building nothing.
bool checkDocument(std::string_view bytes);

struct ListWalk {
    enum class Outcome {
        Done,           // every element handed over
        HandlerFailed,  // onElement failed: error holds its error
        Declined,       // the exact parser must judge the rest
    };
    Outcome outcome = Outcome::Declined;
    // Elements handed over before the walk ended.
    size_t delivered = 0;
    std::optional<Error> error;
};

// Hands each element of a top-level list to onElement as the exact parser's
// list walk does. Declines documents that are not a list (the exact parser
// words those) before handing anything over. With keep given, elements that
// are objects hold only the members named there (the others are checked
// all the same, and decline the walk as they would when kept).
ListWalk forEachListElement(std::string_view bytes, const ElementHandler& onElement,
                            std::span<const std::string_view> keep = {});

// One member of a list element as it stands in the received bytes.
struct RawMember {
    // The value's JSON text; empty when the element has no such member.
    std::string_view json;
    // A string without escapes: its text is the bytes between the quotes.
    bool plainString = false;
};

// Hands each element of a top-level list over as the raw text of the
// members named in keep (in that order; the last one where a name repeats),
// after checking the whole element as the quick pass checks it; a null
// element has none of them. Nothing is decoded or copied: a table reads its
// few columns straight from the bytes. onElement returns false to stop.
// True when every element was handed over. False where the quick pass
// declines the document, on an element that is neither an object nor null,
// and when onElement stops, maybe after elements were handed over.
using RawElementHandler = std::function<bool(std::span<const RawMember> members)>;
bool forEachRawElement(std::string_view bytes, std::span<const std::string_view> keep,
                       const RawElementHandler& onElement);

}  // namespace vk::json::quick
