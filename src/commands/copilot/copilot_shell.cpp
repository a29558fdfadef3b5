// The interactive shell: every line that is not a slash-command is a chat
// prompt. It reads ctx.in itself, so a confirmation that a prompt asks for
// reads the next line of the same input, typed or piped.
#include "commands/copilot/copilot_shell.h"

#include <memory>
#include <optional>

#include "commands/copilot/copilot_chat.h"
#include "commands/copilot/copilot_doctor.h"
#include "commands/copilot/project_state.h"
#include "commands/copilot/shell_history.h"
#include "commands/shared/api_client.h"
#include "core/line_editor.h"
#include "format/shown_text.h"
#include "text/text.h"

namespace vk::commands::copilot {

LineRead readShellLine(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    using Traits = std::char_traits<char>;
    for (;;) {
        const auto c = buffer ? buffer->sbumpc() : Traits::eof();
        if (Traits::eq_int_type(c, Traits::eof())) {
            in.setstate(std::ios::eofbit);
            if (line.empty()) return LineRead::End;
            break;
        }
        if (Traits::to_char_type(c) == '\n') break;
        // The line and its line end must fit in the limit.
        if (line.size() + 1 >= kMaxShellLine) return LineRead::TooLong;
        line.push_back(Traits::to_char_type(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return LineRead::Line;
}

namespace {

constexpr std::string_view kCommandList = "/doctor, /status, /pending, /confirm <id>, /reject <id>, /reset, /exit";

// "/confirm" alone, or "/confirm " and the rest: the id after the blank.
bool slashWithArgument(std::string_view line, std::string_view command, std::string_view& argument) {
    if (line == command) {
        argument = {};
        return true;
    }
    if (line.size() > command.size() && line.starts_with(command) && line[command.size()] == ' ') {
        argument = text::trimSpace(line.substr(command.size() + 1));
        return true;
    }
    return false;
}

Status resolveFromShell(Context& ctx, std::string_view id, bool confirm) {
    if (id.empty()) {
        ctx.out << (confirm ? "usage: /confirm <action_id>\n" : "usage: /reject <action_id>\n");
        return ok();
    }
    return runCopilotResolveAction(ctx, id, confirm);
}

Status resetFromShell(Context& ctx) {
    if (ctx.workingDir.path.empty())
        return fail("failed to resolve current directory: getwd: " + text::toLowerASCII(ctx.workingDir.failure));
    VK_TRY(ResetProjectState(ctx.workingDir.path));
    ctx.out << "Session reset.\n";
    return ok();
}

Status dispatchLine(Context& ctx, std::string_view line) {
    std::string_view argument;
    if (line == "/help") {
        ctx.out << kCommandList << "\n";
        return ok();
    }
    if (line == "/doctor") return runCopilotDoctor(ctx);
    if (line == "/status") return runCopilotStatus(ctx, false);
    if (line == "/pending") return runCopilotPendingFetch(ctx);
    if (slashWithArgument(line, "/confirm", argument)) return resolveFromShell(ctx, argument, true);
    if (slashWithArgument(line, "/reject", argument)) return resolveFromShell(ctx, argument, false);
    if (line == "/reset") return resetFromShell(ctx);
    return runCopilotChatPrompt(ctx, line, true, false);
}

// Typed lines at a terminal: edited, and remembered across sessions.
class EditedLines {
public:
    EditedLines(Context& ctx, std::unique_ptr<LineEditor> editor)
        : ctx_(ctx), editor_(std::move(editor)), history_(ShellHistory::load(ctx.getenv)) {
        for (const auto& line : history_.lines()) editor_->remember(line);
        if (auto settings = resolvedAPISettings(ctx)) apiKey_ = std::string(text::trimSpace(settings->apiKey));
    }

    LineRead read(std::string& line) {
        ctx_.out.flush();
        switch (editor_->read(kPrompt, line)) {
        case LineEditor::Read::End: return LineRead::End;
        case LineEditor::Read::Interrupted: return LineRead::Interrupted;
        case LineEditor::Read::Line: break;
        }
        if (line.size() + 1 >= kMaxShellLine) return LineRead::TooLong;
        return LineRead::Line;
    }

    // As in the shells people know, a line typed with a blank first is not
    // kept, nor one that holds the configured API key.
    void remember(const std::string& line) {
        if (line.starts_with(' ') || line.starts_with('\t')) return;
        if (!apiKey_.empty() && line.find(apiKey_) != std::string::npos) return;
        editor_->remember(line);
        if (auto saved = history_.add(line); !saved && !warned_) {
            ctx_.err << "velkarion: shell history not saved: " << saved.error().message << "\n";
            warned_ = true;
        }
    }

    static constexpr std::string_view kPrompt = "velkarion> ";

private:
    Context& ctx_;
    std::unique_ptr<LineEditor> editor_;
    ShellHistory history_;
    std::string apiKey_;
    bool warned_ = false;
};

}  // namespace

Status runCopilotShell(Context& ctx) {
    ctx.out << "Velkarion Daravor shell\n"
            << "Type natural language requests, or use /help, /doctor, /status, /pending, /confirm <id>, "
               "/reject <id>, /reset, /exit\n";
    // As in the shells people know, Ctrl+C drops the line being typed or
    // cancels the request in flight, and the shell goes on.
    std::unique_ptr<CaughtInterrupts> interrupts = ctx.catchInterrupts ? ctx.catchInterrupts() : nullptr;
    auto interrupted = [&interrupts] { return interrupts && interrupts->pending(); };
    std::unique_ptr<LineEditor> editor = ctx.openLineEditor ? ctx.openLineEditor() : nullptr;
    std::optional<EditedLines> edited;
    if (editor) edited.emplace(ctx, std::move(editor));
    std::string line;
    for (;;) {
        if (interrupts) interrupts->clear();
        LineRead read;
        if (edited) {
            read = edited->read(line);
        } else {
            ctx.out << EditedLines::kPrompt;
            ctx.out.flush();
            read = readShellLine(ctx.in, line);
            // A read cut short by Ctrl+C ends like the input; it is not the end.
            if (read != LineRead::Line && interrupted()) {
                ctx.in.clear();
                ctx.out << "\n";
                read = LineRead::Interrupted;
            }
        }
        if (read == LineRead::Interrupted) continue;
        if (read == LineRead::TooLong) {
            // The rest of the input is not taken as prompts: the shell
            // fails as the confirmation reader does.
            ctx.out << "\n";
            return fail("bufio.Scanner: token too long");
        }
        if (read != LineRead::Line) break;
        const std::string_view trimmed = text::trimSpace(line);
        if (trimmed.empty()) continue;
        if (edited) edited->remember(line);
        if (trimmed == "/exit" || trimmed == "exit" || trimmed == "quit") return ok();
        if (auto done = dispatchLine(ctx, trimmed); !done) {
            // What Ctrl+C cut short (a request, a confirmation's read) failed
            // with a message of its own; the user knows why.
            if (interrupted()) {
                ctx.in.clear();
                ctx.out << "error: interrupted\n";
            } else {
                ctx.out << "error: " << format::ShownText(ctx.out).value(done.error().message) << "\n";
            }
        }
    }
    ctx.out << "\n";
    return ok();
}

}  // namespace vk::commands::copilot
