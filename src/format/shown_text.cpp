/*
 * Keeps a per-stream flag for making control characters visible, in an iword slot whose index is
 * allocated once.
 */
#include "format/shown_text.h"

namespace vk::format {
namespace {

int markIndex() {
    static const int index = std::ios_base::xalloc();
    return index;
}

}  // namespace

void setShowsControls(std::ostream& out, bool on) { out.iword(markIndex()) = on ? 1 : 0; }

bool showsControls(std::ostream& out) { return out.iword(markIndex()) != 0; }

}  // namespace vk::format
