// The shape shared by the agents, tools and models groups: list a family
// as a table, show one member as labelled lines, create one from a JSON
// file, delete one. Answers are read as generic JSON objects.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "client/client.h"
#include "commands/shared/command_binding.h"
#include "commands/shared/detail_view.h"
#include "core/error.h"
#include "format/go_format.h"
#include "format/table.h"
#include "json/value.h"

namespace vk::commands {


// The display text of one field of an answer object.
using FieldText = std::string (*)(const Json& object, std::string_view key);

// One table column: its title and the field its cells show. The cell text
// reads that one member of the object and nothing else.
struct Column {
    std::string title;
    std::string_view key;
    FieldText text = format::stringField;
};

// One labelled line of a detail view (see DetailView), the label without
// its colon. An optional line is printed only when the key is present.
struct DetailLine {
    std::string_view label;
    std::string_view key;
    FieldText text = format::stringField;
    bool onlyWhenPresent = false;
};

// The field's value in the generic value form, e.g. map[type:none].
std::string valueField(const Json& object, std::string_view key);

// A model provider's "models": a text as it is, a list joined by ", ",
// nothing for null, anything else in the generic value form.
std::string formatModels(const Json& value);
std::string modelsField(const Json& object, std::string_view key);

// Turns the positional arguments into the API path of one member.
using PathOf = std::function<Result<std::string>(const cli::Args& args)>;
// Turns the positional arguments into the sentence printed after a delete.
using DeletedText = std::function<std::string(const cli::Args& args)>;

// Decodes a list answer into table rows, one element at a time.
Result<format::Table> tableFromList(std::string_view body, const std::vector<Column>& columns);
// Writes a list answer as the table tableFromList makes of it, without
// holding the rows: a first read of the answer checks every element and
// fits the columns, then nothing but the header and the rows is written,
// from a second read. An answer that needs the exact parser's wording or
// repair goes through tableFromList.
Status writeListTable(std::ostream& out, std::string_view body, const std::vector<Column>& columns);
// The detail lines of one object answer, each ended by a line break.
Result<std::string> detailFromObject(std::string_view body, const std::vector<DetailLine>& lines);
Result<DetailView> detailViewFromObject(std::string_view body, const std::vector<DetailLine>& lines);

// Reads a definition file: its JSON value re-encoded compactly, or no body
// at all when the file holds null.
Result<client::Body> readDefinitionFile(const std::string& path);

// Subcommands of one family.
std::unique_ptr<cli::Command> newResourceListCmd(std::string shortHelp, std::string path,
                                                 std::vector<Column> columns);
std::unique_ptr<cli::Command> newResourceGetCmd(std::string use, std::string shortHelp, int argCount,
                                                PathOf pathOf, std::vector<DetailLine> lines);
struct ResourceCreateOptions {
    std::string file;  // --file, the definition
};
// runF, when given, replaces the real run function (see commands/shared/command_binding.h).
std::unique_ptr<cli::Command> newResourceCreateCmd(std::string shortHelp, std::string fileHelp,
                                                   std::string path, std::string createdText,
                                                   RunFunc<ResourceCreateOptions> runF = {});
std::unique_ptr<cli::Command> newResourceDeleteCmd(std::string use, std::string shortHelp, int argCount,
                                                   PathOf pathOf, DeletedText deletedText);

}  // namespace vk::commands
