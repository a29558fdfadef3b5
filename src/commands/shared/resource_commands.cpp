/*
 * Builds the list, get, create and delete subcommands for a family of API resources, and turns the
 * answers into text. Each builder moves its path, columns or lines into a closure; when the
 * command runs, the closure calls a run function that gets a client, sends the request and prints
 * the outcome. List, get and create pass the body through unchanged in JSON mode. Otherwise a list
 * is read twice as raw bytes, first to fit the columns and then to write the rows, with a full
 * decode as the fallback, while a single object becomes a DetailView.
 */
#include "commands/shared/api_client.h"
#include "commands/shared/detail_view.h"
#include "commands/shared/resource_commands.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "commands/shared/output.h"
#include "files/atomic_file.h"
#include "format/shown_text.h"
#include "json/fast_parse.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "json/reencode.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Answers are decoded the way a generic object map is: null is an empty
// object, any other kind is a type error.
constexpr std::string_view kObjectType = "map[string]interface {}";

Error notAnObject(const Json& value) { return json::unmarshalValueError(json::jsonKindName(value), kObjectType); }

// In JSON mode the body is not decoded at all, so an answer that is not a list is still printed
// and counts as success.
Status runResourceList(Context& ctx, const std::string& path, const std::vector<Column>& columns) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(body, api->Get(path));
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, body);
        return ok();
    }
    return writeListTable(ctx.out, body, columns);
}

// The cells of one row from the raw members of its element. A string
// without escapes in a column of plain text is its own bytes; any other
// member is read into an object holding only that member, for the column's
// text, which reads nothing else.
class RowCells {
public:
    // Columns that share a key share one slot in keys_: columns reading id, name, id give keys_
    // {id, name} and keyOf_ {0, 1, 0}. Only a reference to the columns is kept, so they must
    // outlive this object.
    explicit RowCells(const std::vector<Column>& columns)
        : columns_(columns), keyOf_(columns.size()), made_(columns.size()), cells_(columns.size()) {
        absent_.reserve(columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            const auto seen = std::find(keys_.begin(), keys_.end(), columns[c].key);
            // The slot is taken before the push_back below, which may move the storage and
            // invalidate the iterator. For a new key, the distance to the end is just the index it
            // is about to get.
            keyOf_[c] = static_cast<size_t>(seen - keys_.begin());
            if (seen == keys_.end()) keys_.push_back(columns[c].key);
            absent_.push_back(columns[c].text(json::emptyObject(), columns[c].key));
        }
    }
    // The distinct members the columns read.
    std::span<const std::string_view> keys() const { return keys_; }

    // False when a member does not read as a value.
    bool read(std::span<const json::quick::RawMember> members) {
        for (size_t c = 0; c < columns_.size(); ++c) {
            const auto& member = members[keyOf_[c]];
            const Column& column = columns_[c];
            // Empty raw text means the element lacks the member. Its cell was worked out once in
            // the constructor, since a column's text for a missing member is the same in every
            // row.
            if (member.json.empty()) {
                cells_[c] = absent_[c];
            } else if (member.plainString && column.text == &format::stringField) {
                // Cuts off the two quotes: a five-byte "abc" keeps the three bytes from index 1.
                // The cell is a view of the member's own bytes, not a copy.
                cells_[c] = member.json.substr(1, member.json.size() - 2);
            } else {
                // Column texts take an object and a key, not a bare value, so the parsed member is
                // wrapped in an object under its own key before the column's function is called.
                auto value = json::parseValue(member.json);
                if (!value) return false;
                const json::Value object = json::objectOf(std::string(column.key), std::move(*value));
                // The text needs an owner because cells_ holds views only. made_ has its full size
                // from the constructor and is never resized, so the view stays good until the next
                // read overwrites this slot.
                made_[c] = column.text(object.get(), column.key);
                cells_[c] = made_[c];
            }
        }
        return true;
    }
    // One view per column, in column order, valid only until the next read. After a read that
    // returned false, the cells may mix this row with the one before.
    std::span<const std::string_view> cells() const { return cells_; }

private:
    const std::vector<Column>& columns_;
    std::vector<std::string_view> keys_;
    std::vector<size_t> keyOf_;        // column to its member in keys_
    std::vector<std::string> absent_;  // each column's text of a missing member
    std::vector<std::string> made_;    // texts made for the current row
    std::vector<std::string_view> cells_;
};

// The view is built completely before any of it is written, so an answer that does not decode
// gives an error and no partial output.
Status runResourceGet(Context& ctx, const std::string& path, const std::vector<DetailLine>& lines) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(body, api->Get(path));
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, body);
        return ok();
    }
    VK_TRY_ASSIGN(view, detailViewFromObject(body, lines));
    view.write(ctx.out);
    return ok();
}

// Outside JSON mode the answer is not decoded: once the post succeeds, the fixed sentence is
// printed whatever the body holds.
Status runCreate(Context& ctx, const ResourceCreateOptions& opts, const std::string& path, const std::string& createdText) {
    // The file is checked before any configuration is read.
    VK_TRY_ASSIGN(body, readDefinitionFile(opts.file));
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(answer, api->Post(path, std::move(body)));
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, answer);
        return ok();
    }
    ctx.out << createdText << '\n';
    return ok();
}

Status runDelete(Context& ctx, const std::string& path, const std::string& deletedText) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    // Returns early when the delete fails, so the sentence below is printed only after success.
    // There is no JSON form here; the sentence is printed in either mode.
    VK_TRY(api->Delete(path));
    ctx.out << deletedText << '\n';
    return ok();
}

}  // namespace

// A missing member gives an empty string, which keeps it apart from a present one, whose text
// comes from the generic value form.
std::string valueField(const Json& object, std::string_view key) {
    const Json* value = json::member(object, key);
    return value ? format::formatValue(*value) : std::string();
}

std::string formatModels(const Json& value) {
    if (json::isNull(value)) return {};
    if (const std::string* text = json::textOf(value)) return *text;
    if (!json::isList(value)) return format::formatValue(value);
    std::string joined;
    // A flag, not a test for an empty joined string, so the separator still comes after a first
    // element that added no text. The list ["a", "b"] gives "a, b", and an empty list gives an
    // empty string.
    bool first = true;
    json::forEachElement(value, [&](const Json& model) {
        if (!first) joined += ", ";
        first = false;
        format::appendValue(joined, model);
    });
    return joined;
}

std::string modelsField(const Json& object, std::string_view key) {
    const Json* value = json::member(object, key);
    return value ? formatModels(*value) : std::string();
}

// A null document is a table with titles and no rows, not an error. The callback gets one element
// at a time and turns it into a row at once, so the elements need not be held together.
Result<format::Table> tableFromList(std::string_view body, const std::vector<Column>& columns) {
    std::vector<std::string> titles;
    titles.reserve(columns.size());
    for (const auto& column : columns) titles.push_back(column.title);
    format::Table table(std::move(titles));
    if (json::isNullDocument(body)) return table;
    table.reserveText(body.size());  // a hint: cell text rarely outgrows the body

    // Like a whole-document decode, a syntax error anywhere outranks an
    // element of the wrong kind, so the first such element is only noted.
    std::optional<Error> wrongKind;
    // Each column reads its own member only: the others need not be kept.
    std::vector<std::string_view> keys;
    keys.reserve(columns.size());
    for (const auto& column : columns) keys.push_back(column.key);
    auto onElement = [&](Json& element, const json::NumberLiterals&) -> Status {
        // Once an element of the wrong kind is noted, later ones are skipped but still answered
        // with ok, so that the parser goes on to the end and can report a syntax error. The rows
        // gathered so far are dropped with the table.
        if (wrongKind) return ok();
        if (!json::isObject(element) && !json::isNull(element)) {
            wrongKind = notAnObject(element);
            return ok();
        }
        // A null element still makes a row, with every column showing its text for a missing
        // member.
        const Json& object = json::isNull(element) ? json::emptyObject() : std::as_const(element);
        std::vector<std::string> row;
        row.reserve(columns.size());
        for (const auto& column : columns) row.push_back(column.text(object, column.key));
        table.append(std::move(row));
        return ok();
    };
    auto decoded = json::forEachListElement(body, "[]" + std::string(kObjectType), onElement, keys);
    if (!decoded) return wrap("failed to parse response", decoded.error());
    if (wrongKind) return wrap("failed to parse response", *wrongKind);
    return table;
}

Status writeListTable(std::ostream& out, std::string_view body, const std::vector<Column>& columns) {
    std::vector<std::string> titles;
    titles.reserve(columns.size());
    for (const auto& column : columns) titles.push_back(column.title);
    format::TableLayout layout(std::move(titles));
    // Set before the first cell is fitted, so that all cells are measured under the same setting.
    layout.showControls(format::showsControls(out));
    layout.widen(columns.size());
    RowCells row(columns);
    // A false from the callback, for a member that does not parse, fails the whole check. This
    // pass only measures; nothing reaches the stream yet.
    const bool checked = json::quick::forEachRawElement(body, row.keys(), [&](auto members) {
        if (!row.read(members)) return false;
        for (size_t c = 0; c < columns.size(); ++c) layout.fit(c, row.cells()[c]);
        return true;
    });
    // As nothing has been written so far, the exact decode can start over: it either renders the
    // whole table or returns its error without a half-printed table before it.
    if (!checked) {
        VK_TRY_ASSIGN(table, tableFromList(body, columns));
        table.render(out);
        return ok();
    }

    // The second read goes over the same bytes, already checked.
    format::TableStream stream(layout, out);
    // Each row is written inside the callback because its cells are views that the next read
    // replaces.
    json::quick::forEachRawElement(body, row.keys(), [&](auto members) {
        row.read(members);
        stream.writeRow(row.cells());
        return true;
    });
    stream.finish();
    return ok();
}

// Gives the text with values as received, whereas runResourceGet takes the view itself and lets it
// write to the stream in the form that stream shows.
Result<std::string> detailFromObject(std::string_view body, const std::vector<DetailLine>& lines) {
    VK_TRY_ASSIGN(view, detailViewFromObject(body, lines));
    return view.str();
}

Result<DetailView> detailViewFromObject(std::string_view body, const std::vector<DetailLine>& lines) {
    // Only the members the lines show are built.
    auto value = json::parseGenericObjectKeeping(body, [&lines](std::string_view key) {
        // Keeps a member when some line names its key. A line added later is covered without a
        // change here, because the filter reads the same list the view is built from.
        return std::any_of(lines.begin(), lines.end(), [key](const DetailLine& line) { return line.key == key; });
    });
    if (!value) return wrap("failed to parse response", value.error());
    // A null answer is shown as an object without members: lines marked onlyWhenPresent drop out,
    // the others print their text for a missing member.
    const Json& object = json::isNull(value->get()) ? json::emptyObject() : std::as_const(*value).get();
    DetailView view;
    // Presence is decided by the member, not by its text, so an optional line whose member is
    // there but gives an empty text is still printed. The text is computed even for lines that are
    // left out.
    for (const auto& line : lines)
        view.lineIf(!line.onlyWhenPresent || json::member(object, line.key), line.label, line.text(object, line.key));
    return view;
}

Result<client::Body> readDefinitionFile(const std::string& path) {
    auto contents = files::readFile(path);
    if (!contents) return wrap("failed to read file " + text::quote(path), contents.error());
    // Plain JSON is re-encoded in one pass, without building its value.
    if (auto fast = json::reencodeJson(*contents)) {
        // A file holding null yields a default Body, which stands for sending no body, rather than
        // the four letters null.
        if (fast->kind == "null") return client::Body{};
        return client::Body{std::move(fast->json)};
    }
    // Reached when the one-pass encoder did not take the text. This parser either words the error
    // or yields a value to encode, so both paths end in compact JSON.
    auto value = json::parseValue(*contents);
    if (!value) return wrap("invalid JSON in " + text::quote(path), value.error());
    if (json::isNull(value->get())) return client::Body{};
    return client::Body{json::toJson(value->get())};
}

// The closure owns the path and columns, which matters because the run function and RowCells only
// refer to them while a list is printed.
std::unique_ptr<cli::Command> newResourceListCmd(std::string shortHelp, std::string path,
                                                 std::vector<Column> columns) {
    auto cmd = std::make_unique<cli::Command>("list", std::move(shortHelp));
    cmd->args = cli::ArgRule::none();
    bindCommand(*cmd, [path = std::move(path), columns = std::move(columns)](Context& ctx, const NoOptions&,
                                                                              const cli::Args&) {
        return runResourceList(ctx, path, columns);
    });
    return cmd;
}

std::unique_ptr<cli::Command> newResourceGetCmd(std::string use, std::string shortHelp, int argCount,
                                                PathOf pathOf, std::vector<DetailLine> lines) {
    auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp));
    // The rule fixes the number of arguments before the run, so argCount must match what pathOf
    // reads from them.
    cmd->args = cli::ArgRule::exactly(argCount);
    bindCommand(*cmd, [pathOf = std::move(pathOf), lines = std::move(lines)](
                          Context& ctx, const NoOptions&, const cli::Args& args) -> Status {
        VK_TRY_ASSIGN(path, pathOf(args));
        return runResourceGet(ctx, path, lines);
    });
    return cmd;
}

std::unique_ptr<cli::Command> newResourceCreateCmd(std::string shortHelp, std::string fileHelp,
                                                   std::string path, std::string createdText,
                                                   RunFunc<ResourceCreateOptions> runF) {
    auto cmd = std::make_unique<cli::Command>("create", std::move(shortHelp));
    bindCommand<ResourceCreateOptions>(
        *cmd,
        [&fileHelp](cli::FlagSet& f, ResourceCreateOptions& opts) {
            // The help text is captured by reference and moved from here, so this function must
            // run once at most, and before newResourceCreateCmd returns.
            auto& file = f.text("file", 0, &opts.file, "", std::move(fileHelp));
            file.takesPath = true;
            file.required = true;
        },
        [path = std::move(path), createdText = std::move(createdText)](
            Context& ctx, const ResourceCreateOptions& opts, const cli::Args&) {
            return runCreate(ctx, opts, path, createdText);
        },
        std::move(runF));
    return cmd;
}

std::unique_ptr<cli::Command> newResourceDeleteCmd(std::string use, std::string shortHelp, int argCount,
                                                   PathOf pathOf, DeletedText deletedText) {
    auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp));
    cmd->args = cli::ArgRule::exactly(argCount);
    bindCommand(*cmd, [pathOf = std::move(pathOf), deletedText = std::move(deletedText)](
                          Context& ctx, const NoOptions&, const cli::Args& args) -> Status {
        VK_TRY_ASSIGN(path, pathOf(args));
        // The sentence is made from the arguments before the request is sent, but runDelete prints
        // it only when the delete succeeds. A path that cannot be built ends the command earlier,
        // before a client exists.
        return runDelete(ctx, path, deletedText(args));
    });
    return cmd;
}

}  // namespace vk::commands
