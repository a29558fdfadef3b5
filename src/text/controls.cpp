#include "text/controls.h"

#include "text/utf8.h"

namespace vk::text {
namespace {

bool kept(unsigned char b, KeptControls keep) {
    if (b == '\n') return keep != KeptControls::None;
    if (b == '\t') return keep == KeptControls::LineFeedsAndTabs;
    return false;
}

// The control at i, as the number of bytes it takes and its code (C0, DEL
// or C1); 0 bytes when the text at i is no control to show.
struct Control {
    size_t size = 0;
    unsigned code = 0;
};

Control controlAt(std::string_view s, size_t i, KeptControls keep) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return kept(b, keep) ? Control{} : Control{1, b};
    if (b < 0x80) return {};
    const auto r = utf8::decode(s, i);
    if (r.value == utf8::kInvalid) return b <= 0x9F ? Control{1, b} : Control{};
    if (r.value >= 0x80 && r.value <= 0x9F) return {r.size, static_cast<unsigned>(r.value)};
    return {};
}

// Where the next control starts, or the text's size. A multi-byte rune is
// stepped over whole, so that its continuation bytes are never read alone.
size_t nextControl(std::string_view s, size_t i, KeptControls keep) {
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x7F) {
            ++i;
            continue;
        }
        if (controlAt(s, i, keep).size != 0) return i;
        i += b < 0x80 ? 1 : utf8::decode(s, i).size;
    }
    return s.size();
}

void appendCaret(std::string& out, unsigned code) {
    if (code == 0x7F) {
        out.append("^?");
    } else if (code < 0x20) {
        out.push_back('^');
        out.push_back(static_cast<char>(code + 0x40));
    } else {  // C1: ESC and its seven-bit final character
        out.append("^[");
        out.push_back(static_cast<char>(code - 0x40));
    }
}

}  // namespace

bool hasControls(std::string_view text, KeptControls keep) { return nextControl(text, 0, keep) < text.size(); }

std::string showControls(std::string_view text, KeptControls keep) {
    size_t at = nextControl(text, 0, keep);
    if (at == text.size()) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    size_t from = 0;
    while (at < text.size()) {
        out.append(text.substr(from, at - from));
        const Control c = controlAt(text, at, keep);
        appendCaret(out, c.code);
        from = at + c.size;
        at = nextControl(text, from, keep);
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace vk::text
