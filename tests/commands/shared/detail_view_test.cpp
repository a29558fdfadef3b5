#include "commands/shared/detail_view.h"

#include <gtest/gtest.h>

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
    };
    for (const auto& c : cases) EXPECT_EQ(c.view.str(), c.want) << c.name;
}

}  // namespace
}  // namespace vk::commands
