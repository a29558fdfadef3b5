// Generic values packed into bytes: a compact form for holding very many
// decoded values at once (a large events answer keeps every event's data
// object this way until it prints it). Unpacking gives back the very value
// that was packed: each number keeps its kind (signed, unsigned, floating
// point) and its exact value, texts their bytes, objects their members.
// Both walks use their own stack, so values nested as deep as the decoders
// allow pack and unpack on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vk::json {

// Appends value to out. The parser's kinds only: a binary or discarded
// value, which no JSON text yields, packs as null.
void packValue(std::string& out, const Json& value);

// Reads the value packed at the front of bytes and moves bytes past it.
// bytes must start with what packValue wrote: nothing is checked.
Value unpackValue(std::string_view& bytes);

// Unsigned LEB128: seven bits a byte, low bits first.
void packVarint(std::string& out, uint64_t value);
uint64_t unpackVarint(std::string_view& bytes);

}  // namespace vk::json
