// How a command shows what the service answered: under --output json the
// body exactly as received; otherwise the record decoded from it, printed by
// the command, and a list as a table (or its one line when it is empty).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/shared/api_client.h"
#include "commands/shared/output.h"
#include "core/context.h"
#include "core/error.h"
#include "format/table.h"

namespace vk::commands {

// The cells of one table row.
using TableRow = std::vector<std::string>;

// A table column whose cells are coloured where the stream shows colours.
struct ColouredColumn {
    size_t column;
    format::CellColour colourOf;
};

// The body as received in JSON mode; else decode(body) -> Result<Record>,
// handed to print(const Record&). A body that does not decode fails with
// "failed to parse response: ..." and prints nothing.
template <class Decode, class Print>
Status showAnswer(Context& ctx, std::string_view body, Decode&& decode, Print&& print) {
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, body);
        return ok();
    }
    auto record = decode(body);
    if (!record) return wrap("failed to parse response", record.error());
    print(*record);
    return ok();
}

// A table with the titles and one row an item (rowOf(item) -> TableRow), or
// emptyLine and a line break when there is no item.
template <class Items, class RowOf>
void printListTable(std::ostream& out, const Items& items, std::string_view emptyLine, std::vector<std::string> titles,
                    RowOf&& rowOf, const std::vector<ColouredColumn>& colours = {}) {
    if (items.empty()) {
        out << emptyLine << '\n';
        return;
    }
    format::Table table(std::move(titles));
    for (const auto& [column, colourOf] : colours) table.colourColumn(column, colourOf);
    for (const auto& item : items) table.append(rowOf(item));
    table.render(out);
}

// GETs path and shows the list answer: decode(body) -> Result<list>, shown
// by printListTable.
template <class Decode, class RowOf>
Status showListAnswer(Context& ctx, std::string_view path, Decode&& decode, std::string_view emptyLine,
                      std::vector<std::string> titles, RowOf&& rowOf, const std::vector<ColouredColumn>& colours = {}) {
    VK_TRY_ASSIGN(body, getAnswer(ctx, path));
    return showAnswer(ctx, body, decode, [&](const auto& items) {
        printListTable(ctx.out, items, emptyLine, std::move(titles), rowOf, colours);
    });
}

}  // namespace vk::commands
