/*
 * Implements the command tree and the typed flags its commands carry. Registering a flag writes
 * the default into the caller's variable and keeps a pointer to it, so that variable must outlive
 * the flag; Flag::set later parses the user's text into the same place. Commands own their
 * children and point back to their parent, which is how paths are built and inherited flags found.
 * Children can be deferred, in which case they are built when the list is first read or added to.
 */
#include "cli/command.h"

#include "cli/duration.h"
#include "cli/values.h"

namespace vk::cli {

Status Flag::set(std::string_view value) {
    switch (kind) {
    case FlagKind::Text:
        *text = std::string(value);
        break;
    case FlagKind::Bool: {
        VK_TRY_ASSIGN(v, parseBoolean(value));
        *boolean = v;
        break;
    }
    case FlagKind::Int: {
        VK_TRY_ASSIGN(v, parseInteger(value));
        *integer = v;
        break;
    }
    case FlagKind::Duration: {
        VK_TRY_ASSIGN(v, parseDuration(value));
        *duration = v;
        break;
    }
    case FlagKind::TextArray:
        // The first value the user gives replaces the default; later ones add up.
        if (!changed) list->clear();
        list->emplace_back(value);
        break;
    case FlagKind::TextSlice: {
        // One value can hold several fields: "a,b" followed by "c" gives a, b, c, where TextArray
        // would keep "a,b" as a single element.
        VK_TRY_ASSIGN(fields, splitCSVRecord(value));
        if (!changed) list->clear();
        list->insert(list->end(), fields.begin(), fields.end());
        break;
    }
    }
    // Set last, because the list kinds above read the old value to tell the first use from later
    // ones.
    changed = true;
    return ok();
}

std::string Flag::typeName() const {
    switch (kind) {
    case FlagKind::Text: return "string";
    case FlagKind::Bool: return "bool";
    case FlagKind::Int: return "int";
    case FlagKind::Duration: return "duration";
    case FlagKind::TextArray: return "stringArray";
    case FlagKind::TextSlice: return "strings";
    }
    return "";
}

// Each flag has its own heap allocation, so the returned reference survives later additions.
Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
    flags_.push_back(std::move(flag));
    return *flags_.back();
}

Flag& FlagSet::text(std::string name, char shorthand, std::string* target, std::string def, std::string help) {
    auto f = std::make_unique<Flag>();
    f->name = std::move(name);
    f->shorthand = shorthand;
    f->kind = FlagKind::Text;
    f->help = std::move(help);
    // Copied, since def is moved into the target below.
    f->defaultText = def;
    f->text = target;
    *target = std::move(def);
    return add(std::move(f));
}

Flag& FlagSet::boolean(std::string name, char shorthand, bool* target, bool def, std::string help) {
    auto f = std::make_unique<Flag>();
    f->name = std::move(name);
    f->shorthand = shorthand;
    f->kind = FlagKind::Bool;
    f->help = std::move(help);
    f->defaultText = def ? "true" : "";
    f->boolean = target;
    *target = def;
    return add(std::move(f));
}

Flag& FlagSet::integer(std::string name, char shorthand, int64_t* target, int64_t def, std::string help) {
    auto f = std::make_unique<Flag>();
    f->name = std::move(name);
    f->shorthand = shorthand;
    f->kind = FlagKind::Int;
    f->help = std::move(help);
    // Zero leaves the default text empty, while 5 gives "5"; boolean and duration treat false and
    // zero alike.
    f->defaultText = def == 0 ? "" : std::to_string(def);
    f->integer = target;
    *target = def;
    return add(std::move(f));
}

Flag& FlagSet::duration(std::string name, char shorthand, Duration* target, Duration def, std::string help) {
    auto f = std::make_unique<Flag>();
    f->name = std::move(name);
    f->shorthand = shorthand;
    f->kind = FlagKind::Duration;
    f->help = std::move(help);
    f->defaultText = def.count() == 0 ? "" : formatDuration(def);
    f->duration = target;
    *target = def;
    return add(std::move(f));
}

Flag& FlagSet::textArray(std::string name, char shorthand, std::vector<std::string>* target, std::string help) {
    auto f = std::make_unique<Flag>();
    f->name = std::move(name);
    f->shorthand = shorthand;
    f->kind = FlagKind::TextArray;
    f->help = std::move(help);
    f->list = target;
    // Whatever the variable held is dropped, so a default list has to be stored after
    // registration.
    target->clear();
    return add(std::move(f));
}

Flag& FlagSet::textSlice(std::string name, char shorthand, std::vector<std::string>* target, std::string help) {
    auto f = std::make_unique<Flag>();
    f->name = std::move(name);
    f->shorthand = shorthand;
    f->kind = FlagKind::TextSlice;
    f->help = std::move(help);
    f->list = target;
    target->clear();
    return add(std::move(f));
}

// Searches in registration order; if two flags share a name, the first wins.
Flag* FlagSet::find(std::string_view name) const {
    for (const auto& f : flags_)
        if (f->name == name) return f.get();
    return nullptr;
}

Flag* FlagSet::findShort(char shorthand) const {
    // Zero stands for no shorthand; without this check it would match the first flag that has
    // none.
    if (shorthand == 0) return nullptr;
    for (const auto& f : flags_)
        if (f->shorthand == shorthand) return f.get();
    return nullptr;
}

Command::Command(std::string use, std::string shortHelp) : use(std::move(use)), shortHelp(std::move(shortHelp)) {}

Command& Command::add(std::unique_ptr<Command> child) {
    buildDeferredChildren();  // deferred children keep their place before later ones
    // A raw pointer, so a command must stay at its address once it has children.
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

const std::vector<std::unique_ptr<Command>>& Command::children() const {
    buildDeferredChildren();
    return children_;
}

// Only stores the callback; a second call before the children are built replaces the first.
void Command::deferChildren(std::function<void(Command&)> addChildren) { pendingChildren_ = std::move(addChildren); }

void Command::buildDeferredChildren() const {
    if (!pendingChildren_) return;
    // Taken out before it runs, because the callback's own add() calls come back here and must
    // find nothing pending, or they would recurse without end.
    auto addChildren = std::move(pendingChildren_);
    // A moved-from std::function may still hold a callable, so it is cleared explicitly.
    pendingChildren_ = nullptr;
    // Commands are only ever created non-const; listings reach them const.
    addChildren(const_cast<Command&>(*this));
}

// Each child's name and aliases are tried before the next child, so an earlier alias beats a later
// name.
Command* Command::findChild(std::string_view nameOrAlias) const {
    for (const auto& c : children()) {
        if (c->name() == nameOrAlias) return c.get();
        for (const auto& a : c->aliases)
            if (a == nameOrAlias) return c.get();
    }
    return nullptr;
}

std::string Command::name() const {
    // For "get NAME" this yields "get"; without a space, find returns npos and substr keeps the
    // whole text.
    size_t end = use.find(' ');
    return use.substr(0, end);
}

std::string Command::commandPath() const {
    // The recursion ends at the root, giving paths such as "app tools list".
    if (parent_ == nullptr) return name();
    return parent_->commandPath() + " " + name();
}

Flag* Command::lookupFlag(std::string_view name) const {
    if (Flag* f = local_.find(name)) return f;
    // Starts at this command and climbs, so the nearest persistent flag hides one of the same name
    // further up. Local flags of ancestors are not considered.
    for (const Command* c = this; c != nullptr; c = c->parent_)
        if (Flag* f = c->persistent_.find(name)) return f;
    return nullptr;
}

Flag* Command::lookupShort(char shorthand) const {
    if (Flag* f = local_.findShort(shorthand)) return f;
    for (const Command* c = this; c != nullptr; c = c->parent_)
        if (Flag* f = c->persistent_.findShort(shorthand)) return f;
    return nullptr;
}

bool Command::flagChanged(std::string_view name) const {
    const Flag* f = lookupFlag(name);
    // An unknown name gives false, just like a flag that was not set.
    return f != nullptr && f->changed;
}

void Command::markRequired(std::string_view name) {
    // An unknown name is ignored, so register the flag first. Marking an inherited flag changes
    // the ancestor's own Flag, and with it every command that shares it.
    if (Flag* f = lookupFlag(name)) f->required = true;
}

}  // namespace vk::cli
