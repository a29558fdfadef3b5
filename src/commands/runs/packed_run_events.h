// Run events held packed for the events listing, which may hold a very
// large answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/runs/run_records.h"
#include "core/error.h"

namespace vk::commands {

// The events of a run held for the events listing: each decoded event
// packed into bytes back to back (its data object included), and beside it
// its sequence number and where its bytes start. A large answer takes a
// fraction of its decoded size this way, and ordering it moves only the
// 16-byte entries.
class PackedRunEvents {
public:
    // What each event keeps: every field, or only what the events table
    // reads (Seq, Type, Actor, Data and Timestamp; the ids and the payload
    // hash then unpack empty).
    enum class Fields { All, Table };
    explicit PackedRunEvents(Fields fields = Fields::All) : fields_(fields) {}

    void add(const cliRunEvent& event);
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    int64_t seq(size_t i) const { return entries_[i].Seq; }
    std::string_view type(size_t i) const;
    // The i-th event, written over out whole.
    void unpack(size_t i, cliRunEvent& out) const;
    // Room for about this many bytes of packed events.
    void reserve(size_t bytes) { bytes_.reserve(bytes); }

    // Reordering and dropping entries; the bytes stay where they are.
    struct Entry {
        int64_t Seq;
        size_t offset;
    };
    std::vector<Entry>& entries() { return entries_; }

private:
    Fields fields_;
    std::string bytes_;
    std::vector<Entry> entries_;
};

// The same answer with the same messages, each event packed as it is read.
Result<PackedRunEvents> decodePackedRunEventListBody(std::string_view body,
                                                     PackedRunEvents::Fields fields = PackedRunEvents::Fields::All);

}  // namespace vk::commands
