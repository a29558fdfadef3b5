#include "json/packed_value.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

namespace vk::json {
namespace {

// One byte before every value names its kind; containers then give their
// size, object members their key before the value.
enum Tag : char {
    kNull,
    kFalse,
    kTrue,
    kUnsigned,  // varint
    kSigned,    // zigzag varint
    kFloat,     // the eight bytes of the double
    kString,    // varint length, bytes
    kArray,     // varint count, elements
    kObject,    // varint count, (varint key length, key bytes, value) per member
};

void packString(std::string& out, std::string_view s) {
    packVarint(out, s.size());
    out.append(s);
}

std::string_view unpackString(std::string_view& bytes) {
    const size_t n = unpackVarint(bytes);
    const std::string_view s = bytes.substr(0, n);
    bytes.remove_prefix(n);
    return s;
}

// Writes a container's tag and size, or a scalar whole; true for a
// container with members still to pack.
bool packHead(std::string& out, const Json& v) {
    switch (v.type()) {
    case Json::value_t::object:
        out.push_back(kObject);
        packVarint(out, v.size());
        return !v.empty();
    case Json::value_t::array:
        out.push_back(kArray);
        packVarint(out, v.size());
        return !v.empty();
    case Json::value_t::string: out.push_back(kString); packString(out, v.get_ref<const std::string&>()); return false;
    case Json::value_t::boolean: out.push_back(v.get<bool>() ? kTrue : kFalse); return false;
    case Json::value_t::number_unsigned:
        out.push_back(kUnsigned);
        packVarint(out, v.get<uint64_t>());
        return false;
    case Json::value_t::number_integer: {
        const auto n = static_cast<uint64_t>(v.get<int64_t>());
        out.push_back(kSigned);
        packVarint(out, (n << 1) ^ (v.get<int64_t>() < 0 ? ~uint64_t{0} : 0));
        return false;
    }
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        char raw[sizeof d];
        std::memcpy(raw, &d, sizeof d);
        out.push_back(kFloat);
        out.append(raw, sizeof raw);
        return false;
    }
    default: out.push_back(kNull); return false;
    }
}

}  // namespace

void packVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

uint64_t unpackVarint(std::string_view& bytes) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        value |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) return value;
    }
}

void packValue(std::string& out, const Json& value) {
    // The containers being packed, each with the next member to pack.
    struct Open {
        const Json* container;
        Json::object_t::const_iterator member;
        size_t element = 0;
    };
    std::vector<Open> open;
    const Json* next = &value;
    while (next) {
        if (packHead(out, *next)) {
            open.push_back({next, next->is_object() ? next->get_ref<const Json::object_t&>().begin()
                                                    : Json::object_t::const_iterator{}});
        }
        next = nullptr;
        while (!open.empty() && !next) {
            Open& top = open.back();
            if (top.container->is_object()) {
                if (top.member != top.container->get_ref<const Json::object_t&>().end()) {
                    packString(out, top.member->first);
                    next = &top.member->second;
                    ++top.member;
                }
            } else if (const auto& elements = top.container->get_ref<const Json::array_t&>();
                       top.element < elements.size()) {
                next = &elements[top.element++];
            }
            if (!next) open.pop_back();
        }
    }
}

Value unpackValue(std::string_view& bytes) {
    // The containers being filled, each with the members still to come.
    struct Open {
        Json* container;
        uint64_t left;
    };
    std::vector<Open> open;
    Json root;
    Json* slot = &root;
    while (slot) {
        const char tag = bytes.front();
        bytes.remove_prefix(1);
        switch (tag) {
        case kFalse: *slot = false; break;
        case kTrue: *slot = true; break;
        case kUnsigned: *slot = unpackVarint(bytes); break;
        case kSigned: {
            const uint64_t z = unpackVarint(bytes);
            *slot = static_cast<int64_t>((z >> 1) ^ (~(z & 1) + 1));
            break;
        }
        case kFloat: {
            double d = 0;
            std::memcpy(&d, bytes.data(), sizeof d);
            bytes.remove_prefix(sizeof d);
            *slot = d;
            break;
        }
        case kString: *slot = std::string(unpackString(bytes)); break;
        case kArray: {
            const uint64_t n = unpackVarint(bytes);
            *slot = Json::array();
            // Room for every element up front: the open slots never move.
            slot->get_ref<Json::array_t&>().reserve(n);
            if (n > 0) open.push_back({slot, n});
            break;
        }
        case kObject: {
            const uint64_t n = unpackVarint(bytes);
            *slot = Json::object();
            if (n > 0) open.push_back({slot, n});
            break;
        }
        default: *slot = nullptr; break;
        }
        slot = nullptr;
        while (!open.empty() && !slot) {
            Open& top = open.back();
            if (top.left == 0) {
                open.pop_back();
                continue;
            }
            --top.left;
            if (top.container->is_object()) {
                auto& members = top.container->get_ref<Json::object_t&>();
                // Members were packed in key order: each goes at the end.
                slot = &members.emplace_hint(members.end(), std::string(unpackString(bytes)), nullptr)->second;
            } else {
                slot = &top.container->get_ref<Json::array_t&>().emplace_back();
            }
        }
    }
    return Value(std::move(root));
}

}  // namespace vk::json
