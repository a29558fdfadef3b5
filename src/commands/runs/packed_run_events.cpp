/*
 * Stores run events as one string of bytes and reads them back by position. Adding an event writes
 * five length-prefixed texts, a flag byte, three varints for the timestamp and a marker byte,
 * followed by the data value if there is one. Both readers start at the entry's offset and walk
 * the same layout, so a change to the order of writes has to be made in the reads too. The
 * sequence number lives only in the entry, where sorting can reach it without unpacking.
 */
#include "commands/runs/packed_run_events.h"

#include "json/packed_value.h"
#include "json/record_reader.h"

namespace vk::commands {

namespace {

void packText(std::string& out, std::string_view text) {
    json::packVarint(out, text.size());
    out.append(text);
}

std::string_view unpackText(std::string_view& bytes) {
    const size_t n = json::unpackVarint(bytes);
    const std::string_view text = bytes.substr(0, n);
    bytes.remove_prefix(n);
    return text;
}

// Folds the sign into the lowest bit so that small numbers of either sign stay short as varints:
// 0, -1, 1, -2 become 0, 1, 2, 3.
uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ (v < 0 ? ~uint64_t{0} : 0); }
// For an odd z, ~(z & 1) + 1 is all ones and flips the halved value: 3 gives 1 ^ ~0, which is -2.
int64_t unzigzag(uint64_t z) { return static_cast<int64_t>((z >> 1) ^ (~(z & 1) + 1)); }

// Data follows a byte that tells whether there is any.
enum : char { kNoData, kData };

}  // namespace

void PackedRunEvents::add(const cliRunEvent& ev) {
    // The offset is taken before anything is appended, so it marks the event's first byte.
    entries_.push_back({ev.Seq, bytes_.size()});
    const bool all = fields_ == Fields::All;
    for (const std::string* text : {&ev.EventID, &ev.RunID, &ev.Type, &ev.PayloadHash, &ev.Actor}) {
        // The pointer comparison picks the field. A field left out is still written, as a text of
        // length 0, so the readers find five texts whatever the mode.
        packText(bytes_, all || text == &ev.Type || text == &ev.Actor ? std::string_view(*text) : std::string_view());
    }
    const format::Timestamp& t = ev.Timestamp;
    bytes_.push_back(static_cast<char>((t.zero ? 1 : 0) | (t.utc ? 2 : 0)));
    json::packVarint(bytes_, zigzag(t.unixSeconds));
    json::packVarint(bytes_, zigzag(t.nanos));
    json::packVarint(bytes_, zigzag(t.offsetSeconds));
    if (ev.Data) {
        bytes_.push_back(kData);
        json::packValue(bytes_, ev.Data->get());
    } else {
        bytes_.push_back(kNoData);
    }
}

// The returned view points into bytes_, so a later add may leave it dangling.
std::string_view PackedRunEvents::type(size_t i) const {
    std::string_view bytes = std::string_view(bytes_).substr(entries_[i].offset);
    unpackText(bytes);  // event id
    unpackText(bytes);  // run id
    return unpackText(bytes);
}

void PackedRunEvents::unpack(size_t i, cliRunEvent& out) const {
    std::string_view bytes = std::string_view(bytes_).substr(entries_[i].offset);
    out.Seq = entries_[i].Seq;
    for (std::string* text : {&out.EventID, &out.RunID, &out.Type, &out.PayloadHash, &out.Actor}) {
        text->assign(unpackText(bytes));
    }
    format::Timestamp& t = out.Timestamp;
    const auto flags = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    t.zero = (flags & 1) != 0;
    t.utc = (flags & 2) != 0;
    t.unixSeconds = unzigzag(json::unpackVarint(bytes));
    t.nanos = static_cast<int32_t>(unzigzag(json::unpackVarint(bytes)));
    t.offsetSeconds = static_cast<int32_t>(unzigzag(json::unpackVarint(bytes)));
    const char data = bytes.front();
    bytes.remove_prefix(1);
    // The caller may pass the same out again, so data left from an earlier event has to be
    // cleared.
    if (data == kData) out.Data = json::unpackValue(bytes);
    else out.Data.reset();
}

Result<PackedRunEvents> decodePackedRunEventListBody(std::string_view body, PackedRunEvents::Fields fields) {
    PackedRunEvents list(fields);
    // Packed events usually take less room than their text; room never
    // touched costs no memory.
    list.reserve(body.size());
    VK_TRY(json::decodeRecordList(body, "[]commands.cliRunEvent", [&](const json::FieldReader& r) -> Status {
        cliRunEvent ev;
        VK_TRY(readRunEventFields(r, ev));
        list.add(ev);
        return ok();
    }));
    return list;
}

}  // namespace vk::commands
