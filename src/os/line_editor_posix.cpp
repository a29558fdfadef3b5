// Line editing through libedit's own interface (histedit.h). Text is read
// as UTF-8 whatever the process's locale: libedit decodes what is typed with
// the thread's locale, which is switched to C.UTF-8 while a line is read.
#include "os/line_editor.h"

#include <histedit.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>

#include "os/process.h"

namespace vk::os {
namespace {

// The editor keeps this many earlier lines for Up and Ctrl+R.
constexpr int kHistoryLines = 1000;

class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() {
        utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8_) previous_ = uselocale(utf8_);
    }
    ~ScopedUtf8Locale() {
        if (!utf8_) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t utf8_ = static_cast<locale_t>(nullptr);
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

class EditLineEditor final : public TerminalLineEditor {
public:
    EditLineEditor() {
        ScopedUtf8Locale utf8;
        history_ = history_init();
        HistEvent event;
        history(history_, &event, H_SETSIZE, kHistoryLines);
        history(history_, &event, H_SETUNIQUE, 1);
        editor_ = el_init("velkarion", stdin, stdout, stderr);
        el_set(editor_, EL_CLIENTDATA, this);
        el_set(editor_, EL_PROMPT, &EditLineEditor::promptOf);
        el_set(editor_, EL_EDITOR, "emacs");
        // The terminal's modes come back on a signal (Ctrl+C, suspend).
        el_set(editor_, EL_SIGNAL, 1);
        el_set(editor_, EL_HIST, history, history_);
        // The keys people expect of a shell, whatever libedit's emacs map
        // makes of some of them.
        bind("^R", "em-inc-search-prev");
        bind("^U", "vi-kill-line-prev");
        bind("^W", "ed-delete-prev-word");
        bind("^K", "ed-kill-line");
        for (const char* home : {"\\e[H", "\\eOH", "\\e[1~", "\\e[7~"}) bind(home, "ed-move-to-beg");
        for (const char* end : {"\\e[F", "\\eOF", "\\e[4~", "\\e[8~"}) bind(end, "ed-move-to-end");
        bind("\\e[3~", "ed-delete-next-char");
        // The user's own ~/.editrc, as every libedit program reads it.
        el_source(editor_, nullptr);
    }
    ~EditLineEditor() override {
        el_end(editor_);
        history_end(history_);
    }
    EditLineEditor(const EditLineEditor&) = delete;
    EditLineEditor& operator=(const EditLineEditor&) = delete;

    Read read(std::string_view prompt, std::string& line) override {
        ScopedUtf8Locale utf8;
        prompt_.assign(prompt);
        int count = 0;
        const char* got = el_gets(editor_, &count);
        if (got == nullptr || count <= 0) {
            // With Ctrl+C caught, the signal cuts the terminal's read short
            // and libedit gives up the line (its modes are back already).
            if (!interruptPending()) return Read::End;
            std::fputs("^C\n", stdout);
            std::fflush(stdout);
            return Read::Interrupted;
        }
        line.assign(got, static_cast<size_t>(count));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return Read::Line;
    }

    void remember(const std::string& line) override {
        ScopedUtf8Locale utf8;
        HistEvent event;
        history(history_, &event, H_ENTER, line.c_str());
    }

private:
    static char* promptOf(EditLine* editor) {
        void* self = nullptr;
        el_get(editor, EL_CLIENTDATA, &self);
        return static_cast<EditLineEditor*>(self)->prompt_.data();
    }
    void bind(const char* key, const char* function) { el_set(editor_, EL_BIND, key, function, nullptr); }

    EditLine* editor_ = nullptr;
    History* history_ = nullptr;
    std::string prompt_;
};

}  // namespace

std::unique_ptr<TerminalLineEditor> TerminalLineEditor::open() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
    return std::make_unique<EditLineEditor>();
}

}  // namespace vk::os
