// On Windows the console edits typed lines itself (arrow keys, F7 history),
// so the shell reads its input as it is.
#ifdef _WIN32
#include "os/line_editor.h"

namespace vk::os {

std::unique_ptr<TerminalLineEditor> TerminalLineEditor::open() { return nullptr; }

}  // namespace vk::os
#endif
