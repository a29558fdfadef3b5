/*
 * Checks the manual pages that are made from a command tree, from the escaping of a single line up
 * to whole pages in roff markup. roffLine and manualText are tested alone first; manualPages is
 * then given a tree and a ManualInfo with the fixed texts. The program gets one page and each
 * group directly below it another, with deeper groups described on the page of their parent. Most
 * page checks look for fragments, so unrelated sections can change without breaking them.
 */
#include <gtest/gtest.h>

#include "cli/framework.h"
#include "cli/manpage.h"

namespace {

using vk::cli::Command;
using vk::cli::manualText;
using vk::cli::roffLine;

// Marks a command as one that can be run; making the pages does not call it.
vk::Status noManAction(vk::Context&, Command&, const vk::cli::Args&) { return vk::ok(); }

TEST(ManualRoff, EscapesWhatTroffWouldReadAsMarkup) {
    // The dot and the quote are special just at the start of a line, where \& in front hides them,
    // so the fourth row must come back unchanged. Backslashes and hyphens are replaced wherever
    // they stand. The doubled backslashes belong to C++: "\\e" in the table is the two characters
    // \e.
    const std::pair<std::string, std::string> cases[] = {
        {"plain words", "plain words"},
        // A leading dot or quote would start a request.
        {".velkarion/config.json", "\\&.velkarion/config.json"},
        {"'quoted' at the start", "\\&'quoted' at the start"},
        {"mid.line 'quotes' stay", "mid.line 'quotes' stay"},
        // Backslashes are printable, hyphens copy as typed.
        {"C:\\dir\\file", "C:\\edir\\efile"},
        {"--file -o", "\\-\\-file \\-o"},
        {"\\fBnot bold", "\\efBnot bold"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(roffLine(in), want) << in;
}

TEST(ManualRoff, TextBecomesParagraphsAndIndentedLinesStayAsTheyAre) {
    // A single line break stays inside the paragraph, while a blank line becomes .PP. Spaces at
    // the end are dropped, and the dot that starts the second paragraph is escaped as in a single
    // line.
    EXPECT_EQ(manualText("First line\nsame paragraph.\n\n.Second paragraph  \n"),
              "First line\nsame paragraph.\n.PP\n\\&.Second paragraph\n");
    // The indent shared by the block, two spaces, is removed, so "nested" with four keeps two.
    // Between .nf and .fi lines are not refilled, which preserves the breaks of an example, and
    // the hyphens in it are still escaped.
    EXPECT_EQ(manualText("Examples:\n  tool run --all\n    nested\n\nAfter."),
              "Examples:\n.PP\n.RS 4\n.nf\ntool run \\-\\-all\n  nested\n.fi\n.RE\n.PP\nAfter.\n");
    // A block at the very start gets no .PP before it, and text of blank lines alone gives nothing
    // at all.
    EXPECT_EQ(manualText("  only code"), ".RS 4\n.nf\nonly code\n.fi\n.RE\n");
    EXPECT_EQ(manualText("\n\n"), "");
}

// A small tree with every kind of node the pages describe.
struct Tree {
    // Variables the flags write to. The flags hold their addresses, so they have to outlive root
    // and stay in place; root is declared after them and goes first.
    std::string output, file, name;
    std::vector<std::string> tags;
    bool force = false;
    // The two hyphens in the description test that the NAME line escapes the text too, and not
    // just the separator before it.
    std::unique_ptr<Command> root = std::make_unique<Command>("tool", "Tool -- does things");

    Tree() {
        root->persistentFlags().text("output", 'o', &output, "table", "Output format: table or json");
        auto jobs = std::make_unique<Command>("jobs", "Manage jobs");
        jobs->aliases = {"job"};
        // The first word is the command's name, as in the list "Subcommands: apply, limits"; the
        // whole string appears in the heading of its section.
        auto apply = std::make_unique<Command>("apply -f <file>", "Apply a job file");
        apply->longHelp = "Apply a job.\n\nExamples:\n  tool jobs apply -f job.yaml";
        apply->run = noManAction;
        apply->flags().text("file", 'f', &file, "", "Job `path`");
        apply->flags().textArray("tag", 0, &tags, "Tags");
        apply->flags().boolean("force", 0, &force, false, "Skip checks").hidden = true;
        // Has a default and is also marked required, so both notes must appear, the default first.
        apply->flags().text("name", 0, &name, "job", "Job name").required = true;
        jobs->add(std::move(apply));
        auto limits = std::make_unique<Command>("limits", "Job limits");
        // The double quotes would end a quoted macro argument early, so the heading must carry
        // them as \(dq.
        auto show = std::make_unique<Command>("show [\"section\"]", "Show the limits");
        show->run = noManAction;
        limits->add(std::move(show));
        jobs->add(std::move(limits));
        auto secret = std::make_unique<Command>("secret", "Not for the manual");
        secret->hidden = true;
        secret->run = noManAction;
        jobs->add(std::move(secret));
        root->add(std::move(jobs));
        auto version = std::make_unique<Command>("version", "Print the version");
        version->run = noManAction;
        root->add(std::move(version));
        // The tests make pages straight from the tree without going through execute, so the
        // built-in commands are added by hand here. The page tool-completion.1 comes from them.
        vk::cli::addBuiltinCommands(*root);
    }
};

// Fixed source and date keep the .TH line the same on every run. The two section lists differ in
// reach: programSections go on the program's page alone, everyPage also on the pages of the
// groups. Titles are given in mixed case and printed in capitals.
vk::cli::ManualInfo info() {
    vk::cli::ManualInfo i;
    i.source = "tool 1.2.3";
    i.date = "2026-01-02";
    i.description = "Tool does things.";
    i.programSections = {{"Environment", "", {{"TOOL_HOME", "Where the tool lives."}}}};
    i.everyPage = {{"Exit status", "", {{"1", "Failure."}}}};
    return i;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ManualPages, OnePageForTheProgramAndOnePerGroup) {
    Tree tree;
    auto pages = vk::cli::manualPages(*tree.root, info());
    // Stops the test on a wrong count, since the lines below index the vector. The three pages are
    // the root, completion and jobs; version is a leaf and limits lies deeper, so neither gets its
    // own. Completion comes before jobs although it was added later, so the pages are sorted by
    // name.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].fileName, "tool.1");
    EXPECT_EQ(pages[1].fileName, "tool-completion.1");
    EXPECT_EQ(pages[2].fileName, "tool-jobs.1");

    // A reference into pages, valid as long as the vector stays alive and unchanged.
    const std::string& program = pages[0].text;
    EXPECT_TRUE(program.starts_with(".TH \"TOOL\" 1 \"2026\\-01\\-02\" \"tool 1.2.3\" \"User Commands\"\n")) << program;
    EXPECT_TRUE(contains(program, ".SH NAME\ntool \\- Tool \\-\\- does things\n"));
    EXPECT_TRUE(contains(program, ".SH DESCRIPTION\nTool does things.\n"));
    EXPECT_TRUE(contains(program, ".TP\n\\fB\\-o\\fR, \\fB\\-\\-output\\fR \\fIstring\\fR\n"
                                  "Output format: table or json (default \"table\")\n"));
    // A leaf command is described in place; a group points to its page.
    EXPECT_TRUE(contains(program, ".SS \"tool version\"\nPrint the version\n"));
    EXPECT_TRUE(contains(program, ".SS \"tool jobs\"\nManage jobs\n.PP\nAlso invoked as \\fBtool job\\fR.\n"
                                  ".PP\nSubcommands: apply, limits.\nSee\n.BR tool\\-jobs (1).\n"));
    EXPECT_TRUE(contains(program, ".SH \"ENVIRONMENT\"\n.TP\n\\fBTOOL_HOME\\fR\nWhere the tool lives.\n"));
    EXPECT_TRUE(contains(program, ".SH \"EXIT STATUS\"\n.TP\n\\fB1\\fR\nFailure.\n"));
    EXPECT_TRUE(contains(program, ".SH \"SEE ALSO\"\n.BR tool\\-completion (1),\n.BR tool\\-jobs (1)\n"));
    // Looks through the whole page, so the hidden command may not turn up in the list of
    // subcommands either.
    EXPECT_FALSE(contains(program, "secret"));
}

TEST(ManualPages, GroupPageDescribesEveryCommandBelowIt) {
    Tree tree;
    // Copies the text, because the vector returned by manualPages is gone at the end of this
    // statement. Index 2 is the jobs page, as the test above establishes.
    const std::string page = vk::cli::manualPages(*tree.root, info())[2].text;
    EXPECT_TRUE(page.starts_with(".TH \"TOOL\\-JOBS\" 1 ")) << page;
    EXPECT_TRUE(contains(page, ".SH NAME\ntool\\-jobs \\- Manage jobs\n"));
    EXPECT_TRUE(contains(page, ".PP\nAlso invoked as \\fBtool job\\fR.\n"));
    // Use line, long help with its example block, flags sorted by name:
    // value names, defaults, required and repeatable marked, hidden left out.
    EXPECT_TRUE(contains(page, ".SS \"tool jobs apply \\-f <file>\"\nApply a job.\n.PP\nExamples:\n.PP\n.RS 4\n.nf\n"
                               "tool jobs apply \\-f job.yaml\n.fi\n.RE\n"
                               ".PP\nFlags:\n"
                               ".TP\n\\fB\\-f\\fR, \\fB\\-\\-file\\fR \\fIpath\\fR\nJob path\n"
                               ".TP\n\\fB\\-\\-name\\fR \\fIstring\\fR\nJob name (default \"job\") (required)\n"
                               ".TP\n\\fB\\-\\-tag\\fR \\fIstringArray\\fR\nTags (repeatable)\n"))
        << page;
    EXPECT_FALSE(contains(page, "force"));
    // A nested group and its commands.
    // A double quote inside a macro argument cannot end it.
    EXPECT_TRUE(contains(page, ".SS \"tool jobs limits\"\nJob limits\n"
                               ".SS \"tool jobs limits show [\\(dqsection\\(dq]\"\nShow the limits\n"))
        << page;
    EXPECT_FALSE(contains(page, "secret"));
    // The global flags, the common sections and the way back.
    EXPECT_TRUE(contains(page, ".SH \"GLOBAL FLAGS\"\n.TP\n\\fB\\-o\\fR, \\fB\\-\\-output\\fR"));
    EXPECT_TRUE(contains(page, ".SH \"EXIT STATUS\"\n"));
    // The environment section belongs to the program's page; finding it here would mean the two
    // section lists were mixed.
    EXPECT_FALSE(contains(page, "ENVIRONMENT"));
    EXPECT_TRUE(page.ends_with(".SH \"SEE ALSO\"\n.BR tool (1)\n"));
}

}  // namespace
