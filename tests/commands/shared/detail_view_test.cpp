#include "commands/shared/detail_view.h"

#include <gtest/gtest.h>

#include <sstream>

#include "format/shown_text.h"

namespace vk::commands {
namespace {

TEST(DetailView, ValuesStartOneBlankAfterTheWidestLabel) {
    struct Case {
        const char* name;
        DetailView view;
        std::string want;
    } cases[] = {
        {"empty", DetailView(), ""},
        {"one line", DetailView().line("ID", "r1"), "ID: r1\n"},
        {"padded to the widest",
         DetailView().line("ID", "r1").line("Namespace", "team").line("Note", ""),
         "ID:        r1\nNamespace: team\nNote:      \n"},
        {"a missing optional line still sets the column",
         DetailView().line("ID", "r1").optional("Blocked Action", "").lineIf(false, "Conversation", "c"),
         "ID:             r1\n"},
        {"present optional lines are printed in place",
         DetailView().optional("Surface", "s").line("ID", "r1").lineIf(true, "LLM", "map[]"),
         "Surface: s\nID:      r1\nLLM:     map[]\n"},
        {"text is kept as it is and does not widen the column",
         DetailView().line("ID", "r1").text("Required tools:\n  - t\n").text("").line("Name", "n"),
         "ID:   r1\nRequired tools:\n  - t\nName: n\n"},
        {"a named column pads every label to it",
         DetailView().valuesFrom(13).line("Name", "p").optional("Status", "").line("Namespace", "team"),
         "Name:       p\nNamespace:  team\n"},
        {"a label wider than the named column still gets one blank",
         DetailView().valuesFrom(7).line("ID", "r1").line("Namespace", "team"),
         "ID:        r1\nNamespace: team\n"},
        {"a missing optional line wider than the named column still sets it",
         DetailView().valuesFrom(5).line("ID", "r1").lineIf(false, "Next Suggestion", "x"),
         "ID:              r1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.view.str(), c.want) << c.name;
}

// On a terminal a value's control characters are made visible; its line
// feeds stay unless the view keeps its values on one line. Labels and the
// text between lines are not touched by the choice.
TEST(DetailView, ValuesOnATerminal) {
    auto shownOnTerminal = [](const DetailView& view) {
        std::ostringstream out;
        format::setShowsControls(out, true);
        view.write(out);
        return out.str();
    };
    const auto view = [] {
        return DetailView().line("Path", "a\x1b]0;x\nb").text("Note:\n  c\n").line("ID", "r\t1");
    };
    EXPECT_EQ(shownOnTerminal(view()), "Path: a^[]0;x\nb\nNote:\n  c\nID:   r^I1\n");
    EXPECT_EQ(shownOnTerminal(view().valuesOnOneLine()), "Path: a^[]0;x^Jb\nNote:\n  c\nID:   r^I1\n");
    // Off a terminal every byte is the answer's own, whatever the choice.
    EXPECT_EQ(view().valuesOnOneLine().str(), "Path: a\x1b]0;x\nb\nNote:\n  c\nID:   r\t1\n");
}

}  // namespace
}  // namespace vk::commands
