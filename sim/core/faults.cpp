/*
 * Proxies TCP connections to the simulator, fetching each answer in full before delivering it
 * intact or spoiled by a seeded draw. bind() has to succeed before serve(), which gives each
 * connection a detached thread running handle(): read the request, decide, exchange with the
 * backend, take the answer apart, call one writer. Writers commit their log entry before sending
 * and close the client's socket themselves. Settings, random engine, counters and log are shared
 * under mu_, and a generation number keeps late entries out of a cleared log.
 */
#include "faults.h"
#include "core/ascii.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <charconv>
#include <functional>
#include <thread>

namespace sim {
namespace {

struct Named {
    FaultKind kind;
    std::string_view name;
};

// The order matters: allFaultKinds() copies it and a draw picks by position, so moving a line
// changes which faults a given seed produces when all kinds are on. A kind missing here can be
// neither named in settings nor listed by describe().
constexpr std::array kNames = {
    Named{FaultKind::Delay, "delay"},
    Named{FaultKind::ResetBeforeHeaders, "reset-before-headers"},
    Named{FaultKind::ResetDuringHeaders, "reset-during-headers"},
    Named{FaultKind::ResetAfterHeaders, "reset-after-headers"},
    Named{FaultKind::TruncateLength, "truncate-length"},
    Named{FaultKind::TruncateChunked, "truncate-chunked"},
    Named{FaultKind::NotJSON, "not-json"},
    Named{FaultKind::WrongShape, "wrong-shape"},
    Named{FaultKind::HTML5xx, "html-5xx"},
    Named{FaultKind::Trickle, "trickle"},
    Named{FaultKind::HugeHeaders, "huge-headers"},
};

// Requests and answers larger than this are not proxied.
constexpr size_t kMaxMessageBytes = size_t{256} << 20;
// Tested before each read, so a head may pass the limit by up to one 16 KiB chunk before it is
// given up.
constexpr size_t kMaxHeadBytes = size_t{1} << 20;

// The result is a view into the caller's text and must not outlive it. A carriage return is
// dropped at the end only.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // send() may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL matters because
        // writing to a connection the client has closed would otherwise raise SIGPIPE and end the
        // whole process.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Closes with a reset (RST) instead of an orderly end of stream.
void resetConnection(int fd) {
    // Lingering switched on with a time of zero makes close() throw away unsent data and send RST
    // instead of FIN.
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

// Reads until the buffer holds `want` bytes or the peer stops sending.
bool readUntilSize(int fd, std::string& buffer, size_t want) {
    char chunk[64 * 1024];
    while (buffer.size() < want) {
        // Takes whatever has arrived, so the buffer can end up longer than want; callers cut by
        // length. End of stream, an error and a receive timeout all return false, with the bytes
        // so far kept in the buffer.
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// Reads until the head's blank line; the position after it, or npos.
size_t readHead(int fd, std::string& buffer) {
    char chunk[16 * 1024];
    for (;;) {
        // The whole buffer is searched again after each read, so a blank line split over two reads
        // is still found. For "GET / HTTP/1.1" plus the blank line the match is at 14 and the
        // result 18. Body bytes that came along stay in the buffer for readUntilSize().
        if (auto end = buffer.find("\r\n\r\n"); end != std::string::npos) return end + 4;
        if (buffer.size() > kMaxHeadBytes) return std::string::npos;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return std::string::npos;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

struct Head {
    std::string startLine;
    std::vector<std::pair<std::string, std::string>> headers;
    // Pass the name in lower case, since only the stored side is folded. With repeated headers the
    // first one wins.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (asciiLower(n) == name) return v;
        return std::nullopt;
    }
};

Head parseHead(std::string_view head) {
    Head out;
    size_t pos = head.find("\r\n");
    out.startLine = std::string(head.substr(0, pos));
    while (pos != std::string_view::npos) {
        // pos is at the CRLF that ends the previous line, so the next line starts two bytes on.
        // Callers cut the head just after the last header's CRLF, which gives an empty last line
        // and ends the loop.
        size_t start = pos + 2;
        size_t end = head.find("\r\n", start);
        std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        pos = end;
        if (line.empty()) break;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        out.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    return out;
}

// Reads digits from the front and ignores what follows them, so "12 " is 12. Leading blanks,
// signs, an empty text and a number too large for size_t give nullopt; callers that may meet
// blanks trim first.
std::optional<size_t> parseSize(std::string_view text, int base = 10) {
    size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// The body of a chunked message, or nullopt when it is cut short.
std::optional<std::string> dechunk(std::string_view data) {
    std::string body;
    for (;;) {
        auto eol = data.find("\r\n");
        if (eol == std::string_view::npos) return std::nullopt;
        std::string_view sizeText = data.substr(0, eol);
        // Extensions after a semicolon are no part of the size: "1a;x=y" is a chunk of 26 bytes.
        if (auto semi = sizeText.find(';'); semi != std::string_view::npos) sizeText = sizeText.substr(0, semi);
        auto size = parseSize(trim(sizeText), 16);
        if (!size) return std::nullopt;
        data.remove_prefix(eol + 2);
        // The zero-size chunk ends the body, and trailers after it are not looked at. Running out
        // of data before this point means the message was cut.
        if (*size == 0) return body;
        // The two extra bytes are the CRLF after the chunk's data: for "4\r\nWiki\r\n0\r\n\r\n"
        // the size 4 needs six more bytes, of which "Wiki" is kept.
        if (data.size() < *size + 2) return std::nullopt;
        body.append(data.substr(0, *size));
        data.remove_prefix(*size + 2);
    }
}

// The head as written, with the message's own framing headers replaced.
std::string writeHead(const std::string& startLine, const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::vector<std::pair<std::string, std::string>>& framing) {
    std::string out = startLine + "\r\n";
    for (const auto& [name, value] : headers) {
        const std::string key = asciiLower(name);
        // The body has been unchunked or replaced since these headers were written, so keeping
        // them would contradict the framing added below. Connection goes too, because each
        // connection carries one answer and is then closed.
        if (key == "content-length" || key == "transfer-encoding" || key == "connection") continue;
        out += name + ": " + value + "\r\n";
    }
    for (const auto& [name, value] : framing) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

// Covers the statuses the writers make up themselves, 200 and those in kServerErrors; add a text
// here when adding one there.
std::string_view reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Unknown";
    }
}

std::string statusLine(int status) { return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)); }

std::string chunk(std::string_view data) {
    char size[32];
    // The size is in hexadecimal, so 26 bytes start with "1a". Empty data would come out as the
    // zero chunk that ends a body, so callers must not pass it to send a piece.
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return std::string(size) + std::string(data) + "\r\n";
}

// Bodies that are not JSON at all, and JSON of shapes no route answers.
constexpr std::array<std::string_view, 6> kNotJSON = {
    "<html><body>Service temporarily unavailable</body></html>",
    "OK",
    "",
    "\xff\xfe\x00binary\x01\x02",
    "{\"items\": [{\"name\": \"a\"},",
    "null trailing",
};
constexpr std::array<std::string_view, 8> kWrongShapes = {
    "[]",
    "{}",
    "\"a text\"",
    "42",
    "null",
    "[{\"name\":7,\"id\":[\"x\"],\"status\":{},\"created_at\":\"not a time\"}]",
    "{\"name\":{\"nested\":true},\"id\":12,\"status\":[],\"events\":\"x\",\"items\":7,\"created_at\":5}",
    "[1,\"two\",null,true,{\"x\":[]}]",
};
// Picked by the variant modulo the array's size, as are the two tables above, so adding or
// removing an entry changes what a given seed delivers.
constexpr std::array<int, 4> kServerErrors = {500, 502, 503, 504};

std::string htmlPage(int status) {
    const std::string title = std::to_string(status) + " " + std::string(reason(status));
    return "<!DOCTYPE html>\n<html>\n<head><title>" + title + "</title></head>\n<body>\n<center><h1>" + title +
           "</h1></center>\n<hr><center>nginx</center>\n</body>\n</html>\n";
}

bool validUTF8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length of the sequence: 0xC3 >> 5 is 6, so two bytes.
        // A stray continuation byte such as 0x80 fits no pattern and gives 0, which is refused.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

std::string base64(std::string_view in) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // Three bytes make 24 bits, read out as four groups of six from the top: "Man" becomes
        // "TWFu".
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    if (i < in.size()) {
        // One or two bytes are left over; missing bits are zero and "=" fills the group up to four
        // characters, so "M" becomes "TQ==".
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A request read off the client's connection: its method and target, and
// the text passed on to the simulator (hop-by-hop headers dropped, closed
// after one answer).
struct ForwardedRequest {
    std::string method;
    std::string target;
    std::string text;
};

// Reads one request; nothing when there is none to pass on (cut short, too
// large, or chunked, which is answered 411 here).
std::optional<ForwardedRequest> readRequest(int client) {
    std::string request;
    const size_t headEnd = readHead(client, request);
    if (headEnd == std::string::npos) return std::nullopt;
    // Cutting two bytes before the end keeps the last header's CRLF and leaves out the blank line.
    const Head head = parseHead(std::string_view(request).substr(0, headEnd - 2));
    // The body is passed on by its declared length alone, so a request with a transfer encoding is
    // turned away.
    if (head.header("transfer-encoding")) {
        sendAll(client, "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return std::nullopt;
    }
    size_t length = 0;
    if (auto declared = head.header("content-length")) {
        auto parsed = parseSize(*declared);
        if (!parsed || *parsed > kMaxMessageBytes) return std::nullopt;
        length = *parsed;
    }
    // Counts from the start of the buffer, which may already hold part of the body: a head of 200
    // bytes with a length of 50 waits for 250.
    if (!readUntilSize(client, request, headEnd + length)) return std::nullopt;

    ForwardedRequest out;
    // "GET /path?query HTTP/1.1"
    const auto firstBlank = head.startLine.find(' ');
    const auto lastBlank = head.startLine.rfind(' ');
    out.method = head.startLine.substr(0, firstBlank);
    // In "GET /a?b HTTP/1.1" the blanks are at 3 and 8, so four characters from position 4 give
    // "/a?b". With one blank or none the two searches agree and the target is empty.
    out.target = firstBlank == lastBlank ? "" : head.startLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    out.text = head.startLine + "\r\n";
    for (const auto& [name, value] : head.headers) {
        const std::string key = asciiLower(name);
        if (key == "connection" || key == "keep-alive" || key == "proxy-connection") continue;
        out.text += name + ": " + value + "\r\n";
    }
    // Asking the simulator to close is what ends the read in exchange(), which takes the end of
    // the stream as the end of the answer. Bytes beyond the declared length are dropped.
    out.text += "Connection: close\r\n\r\n" + request.substr(headEnd, length);
    return out;
}

// The simulator's answer as received, taken apart where it came whole (a
// scripted cut goes on as it came).
struct BackendAnswer {
    // Kept untouched so that an answer without a fault goes on byte for byte, including one that
    // arrived cut.
    std::string raw;
    std::optional<Head> head;
    std::optional<std::string> body;  // the whole body, when it came whole
    // Stays 0 when no status can be read, and handle() then passes the answer on unspoiled.
    int status = 0;
};

BackendAnswer takeApart(std::string raw) {
    BackendAnswer out;
    // Moved first, so that the view below looks into the string that is kept. Head and body are
    // copies and do not depend on the view.
    out.raw = std::move(raw);
    const std::string_view answer = out.raw;
    const size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
        out.head = parseHead(answer.substr(0, headEnd + 2));
        std::string_view rest = answer.substr(headEnd + 4);
        auto te = out.head->header("transfer-encoding");
        auto cl = out.head->header("content-length");
        // Chunked framing takes precedence over a length when both are given, as HTTP requires.
        if (te && asciiLower(*te).find("chunked") != std::string::npos) {
            out.body = dechunk(rest);
        } else if (cl) {
            // Fewer bytes than declared leave body unset, which marks the answer as cut; surplus
            // bytes are left out.
            if (auto n = parseSize(*cl); n && rest.size() >= *n) out.body = std::string(rest.substr(0, *n));
        } else {
            // With neither header the end of the stream is the end of the body, so whatever came
            // counts as whole.
            out.body = std::string(rest);
        }
    }
    if (out.head && out.head->startLine.size() >= 12)
        out.status = static_cast<int>(parseSize(out.head->startLine.substr(9, 3)).value_or(0));
    return out;
}

// Records in a log entry the body the client is sent.
void logBody(Json& entry, std::string_view delivered) {
    // A JSON string has to be UTF-8, so other bytes are logged in base64 under a key of their own.
    if (validUTF8(delivered))
        entry["body"] = std::string(delivered);
    else
        entry["body_base64"] = base64(delivered);
}

// One spoiled delivery: the simulator's whole answer, the draw that picks
// the variant of the fault, and the log entry, which each writer commits
// before the client is sent anything, so that the log is complete by the
// time the client has seen the answer (or given up on it).
struct Delivery {
    // The references lead to locals of handle(), so a Delivery must not be kept or handed to
    // another thread. The writer owns the socket and has to close it exactly once, through
    // finish(), resetConnection() or close().
    int client;
    const Head& head;
    const std::string& body;
    uint64_t variant;
    Json& entry;
    // Logs a copy of entry as it stands, so a field set after the call never reaches the log.
    std::function<void()> commit;

    std::string contentLength() const { return std::to_string(body.size()); }
    std::string headWith(std::vector<std::pair<std::string, std::string>> extra) const {
        return writeHead(head.startLine, head.headers, std::move(extra));
    }
    std::string wholeHead() const { return headWith({{"Content-Length", contentLength()}}); }
    // Sends data, then ends the connection in order.
    void finish(std::string_view data) const {
        sendAll(client, data);
        ::close(client);
    }
};

// One writer per fault kind.

void writeDelayed(const Delivery& d, int delayMs) {
    logBody(d.entry, d.body);
    d.entry["held_ms"] = delayMs;
    d.commit();
    // Sleeps on the connection's own thread and without mu_, so other clients are not held up.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    d.finish(d.wholeHead() + d.body);
}

void writeResetBeforeHeaders(const Delivery& d) {
    // No body is put in the entry, as none is delivered; the other cutting writers leave it out as
    // well.
    d.commit();
    resetConnection(d.client);
}

void writeResetDuringHeaders(const Delivery& d) {
    const std::string head = d.wholeHead();
    d.commit();
    // Sends at least one byte and never reaches the closing blank line: for a head of 104 bytes
    // the length is 1 + variant % 100, so 1 to 100.
    sendAll(d.client, std::string_view(head).substr(0, 1 + d.variant % (head.size() - 4)));
    resetConnection(d.client);
}

void writeResetAfterHeaders(const Delivery& d) {
    d.commit();
    // The head promises the full length, yet no byte of the body follows.
    sendAll(d.client, d.wholeHead());
    resetConnection(d.client);
}

void writeTruncatedLength(const Delivery& d) {
    // An empty body is promised one byte that never comes.
    const std::string promised = d.body.empty() ? "1" : d.contentLength();
    d.commit();
    // A body of 9 bytes is announced as 9 and sent as 4. The connection ends in order, so the
    // unmet length is the client's one sign of the cut.
    d.finish(d.headWith({{"Content-Length", promised}}) + d.body.substr(0, d.body.size() / 2));
}

void writeTruncatedChunked(const Delivery& d) {
    std::string out = d.headWith({{"Transfer-Encoding", "chunked"}});
    // A body of 0 or 1 bytes has an empty first half, and chunk() would turn that into the end
    // marker and so a complete answer. Leaving the marker out is the fault itself.
    if (d.body.size() > 1) out += chunk(std::string_view(d.body).substr(0, d.body.size() / 2));
    d.commit();
    d.finish(out);
}

// The answer's status, content type and body replaced, its other headers kept.
void writeReplaced(const Delivery& d, int status, const std::string& type, const std::string& body) {
    std::vector<std::pair<std::string, std::string>> kept;
    // The old content type is left out here and the new one goes in with the framing, so the head
    // names just one. writeHead() drops the old length.
    for (const auto& h : d.head.headers)
        if (asciiLower(h.first) != "content-type") kept.push_back(h);
    // The entry shows what the client gets, so the simulator's own status is overwritten. The
    // simulator has already carried out the request by now.
    d.entry["status"] = status;
    logBody(d.entry, body);
    d.commit();
    d.finish(writeHead(statusLine(status), kept,
                       {{"Content-Type", type}, {"Content-Length", std::to_string(body.size())}}) +
             body);
}

void writeNotJSON(const Delivery& d) {
    // Type and text come from the same number. The table has an even size, so odd positions go out
    // as text/plain and even ones as application/json.
    writeReplaced(d, 200, d.variant % 2 ? "text/plain" : "application/json",
                  std::string(kNotJSON[d.variant % kNotJSON.size()]));
}

void writeWrongShape(const Delivery& d) {
    writeReplaced(d, 200, "application/json", std::string(kWrongShapes[d.variant % kWrongShapes.size()]));
}

void writeHTML5xx(const Delivery& d) {
    // Variant 6 gives 6 % 4 = 2 and so 503.
    const int status = kServerErrors[d.variant % kServerErrors.size()];
    writeReplaced(d, status, "text/html", htmlPage(status));
}

void writeTrickled(const Delivery& d, int trickleMs) {
    logBody(d.entry, d.body);
    d.commit();
    // Odd variants are sent in chunks, even ones with a length; either way the answer arrives
    // complete, just slowly.
    const bool chunked = d.variant % 2;
    bool sent = sendAll(d.client, chunked ? d.headWith({{"Transfer-Encoding", "chunked"}}) : d.wholeHead());
    const size_t pieces = 12;
    // Rounds up, so there are at most 12 pieces: 100 bytes give a step of 9 and 12 pieces, 5 bytes
    // a step of 1 and 5 pieces. The minimum of 1 keeps the step from being zero.
    const size_t step = std::max<size_t>(1, (d.body.size() + pieces - 1) / pieces);
    // A failed send ends the loop, so the thread does not sleep on for a client that has gone.
    for (size_t at = 0; sent && at < d.body.size(); at += step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(trickleMs));
        std::string_view piece = std::string_view(d.body).substr(at, step);
        sent = sendAll(d.client, chunked ? chunk(piece) : std::string(piece));
    }
    // The end marker goes out for an empty body too, which skips the loop.
    if (sent && chunked) sendAll(d.client, "0\r\n\r\n");
    ::close(d.client);
}

void writeHugeHeaders(const Delivery& d) {
    // One header line of 256 KiB, or 4,000 ordinary ones (about 300 KB).
    std::vector<std::pair<std::string, std::string>> padded = d.head.headers;
    // The padding is added to a copy, since the head belongs to handle().
    if (d.variant % 2) {
        padded.emplace_back("X-Padding", std::string(size_t{256} << 10, 'p'));
    } else {
        for (int i = 0; i < 4000; ++i) padded.emplace_back("X-Padding-" + std::to_string(i), std::string(60, 'p'));
    }
    logBody(d.entry, d.body);
    d.commit();
    d.finish(writeHead(d.head.startLine, padded, {{"Content-Length", d.contentLength()}}) + d.body);
}

}  // namespace

// The view points at a literal in the static table, so it stays valid for callers that keep it.
std::string_view faultName(FaultKind kind) {
    for (const auto& n : kNames)
        if (n.kind == kind) return n.name;
    return "unknown";
}

std::optional<FaultKind> faultKindNamed(std::string_view name) {
    for (const auto& n : kNames)
        if (n.name == name) return n.kind;
    return std::nullopt;
}

const std::vector<FaultKind>& allFaultKinds() {
    // Built on first use; the language makes that initialisation safe between threads, and the
    // reference stays good for the life of the process.
    static const std::vector<FaultKind> all = [] {
        std::vector<FaultKind> out;
        for (const auto& n : kNames) out.push_back(n.kind);
        return out;
    }();
    return all;
}

// Decides the log's "whole" field. Delay is in the list although writeDelayed() sends everything,
// so its entries carry false.
bool faultBreaksDelivery(FaultKind kind) {
    switch (kind) {
        case FaultKind::Delay:
        case FaultKind::ResetBeforeHeaders:
        case FaultKind::ResetDuringHeaders:
        case FaultKind::ResetAfterHeaders:
        case FaultKind::TruncateLength:
        case FaultKind::TruncateChunked:
            return true;
        default:
            return false;
    }
}

std::optional<std::vector<FaultKind>> parseFaultKinds(std::string_view list) {
    // Works as the sole word; in a list such as "all,delay" it is looked up as a kind and the list
    // is refused.
    if (trim(list) == "all") return allFaultKinds();
    std::vector<FaultKind> out;
    while (!list.empty()) {
        auto comma = list.find(',');
        auto word = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        // Empty words are skipped, which the settings route relies on because it puts a comma
        // after each name.
        if (word.empty()) continue;
        auto kind = faultKindNamed(word);
        if (!kind) return std::nullopt;
        // Duplicates are dropped so that each kind keeps the same chance in the draw.
        if (std::find(out.begin(), out.end(), *kind) == out.end()) out.push_back(*kind);
    }
    // A list without a name is refused, so faults are switched off by a rate of 0 and not by an
    // empty list.
    if (out.empty()) return std::nullopt;
    return out;
}

// Members are initialised in the order the class declares them, so settings_ must be declared
// before random_, which takes its seed from it.
FaultProxy::FaultProxy(FaultSettings settings, std::string backendHost, int backendPort)
    : backendHost_(std::move(backendHost)),
      backendPort_(backendPort),
      settings_(std::move(settings)),
      random_(settings_.seed) {}

int FaultProxy::bind(const std::string& host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Takes dotted IPv4 addresses only; a host name such as "localhost" gives -1.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Lets a restarted process take the port while old connections on it are still in TIME_WAIT.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return -1;
    }
    // With port 0 the system picks a free one; reading the address back gives the real number to
    // return.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    listenFd_ = fd;
    return ntohs(addr.sin_port);
}

void FaultProxy::serve() {
    for (;;) {
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                // Out of descriptors, the waiting connection stays queued and accept would fail
                // again at once; the pause keeps the loop from spinning until a thread closes one.
                if (errno != EINTR && errno != ECONNABORTED)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            return;
        }
        // Detached threads go on using this object, so the proxy has to outlive every connection
        // it accepted.
        std::thread([this, client] { handle(client); }).detach();
    }
}

FaultProxy::Decision FaultProxy::decide(bool control) {
    std::lock_guard lock(mu_);
    // Control calls use up no random number, so reading the log or changing settings does not
    // shift the faults that follow.
    if (control) return {};
    ++requests_;
    const uint64_t generation = generation_;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double draw = unit(random_);
    // The draw is at least 0 and below 1, so a rate of 0 spoils nothing and a rate of 1 every
    // request; at 0.25 a draw of 0.3 goes through intact.
    if (settings_.kinds.empty() || draw >= settings_.rate) return {std::nullopt, 0, generation};
    std::uniform_int_distribution<size_t> pick(0, settings_.kinds.size() - 1);
    const FaultKind kind = settings_.kinds[pick(random_)];
    // Counts the decision, made before the answer is known; an answer that cannot be spoiled is
    // still counted.
    ++injected_[kind];
    // The third number picks the variant. As the engine is shared, a seed repeats its faults only
    // when requests arrive in the same order.
    return {kind, random_(), generation};
}

void FaultProxy::record(Json entry, uint64_t generation) {
    std::lock_guard lock(mu_);
    // The log was cleared after this request was decided, so its entry belongs to the old log and
    // is dropped.
    if (generation != generation_) return;
    // Numbers start at 1 and start over once the log is cleared.
    entry["seq"] = log_.size() + 1;
    log_.push_back(std::move(entry));
}

std::optional<std::string> FaultProxy::exchange(const std::string& request) {
    int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(backendPort_));
    ::inet_pton(AF_INET, backendHost_.c_str(), &addr.sin_addr);
    if (backend < 0 || ::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !sendAll(backend, request)) {
        if (backend >= 0) ::close(backend);
        return std::nullopt;
    }
    std::string answer;
    readUntilSize(backend, answer, kMaxMessageBytes);  // to the end of the stream
    ::close(backend);
    return answer;
}

void FaultProxy::handle(int client) {
    timeval limit{60, 0};  // a client that stops sending mid-request is let go
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    const auto request = readRequest(client);
    if (!request) return (void)::close(client);
    const bool control = request->target.starts_with("/__sim/");
    // Decided before the exchange, so the time the simulator takes for an answer does not affect
    // the order of draws.
    const Decision decision = decide(control);
    auto received = exchange(request->text);
    // Without an answer from the backend there is nothing to deliver, so the client sees a reset
    // and nothing is logged.
    if (!received) return resetConnection(client);
    const BackendAnswer answer = takeApart(std::move(*received));

    Json entry{{"method", request->method},
               {"target", request->target},
               {"fault", "none"},
               {"status", answer.status},
               {"whole", true}};
    auto commit = [this, &entry, &decision] { record(entry, decision.generation); };
    // An answer passes as it came when no fault was drawn or when it has no whole body or status
    // to work on. Control calls draw no fault, so they end here too, unlogged.
    if (!decision.kind || !answer.body || answer.status == 0) {
        if (!control) {
            entry["whole"] = answer.body.has_value();
            if (answer.body) logBody(entry, *answer.body);
            commit();
        }
        sendAll(client, answer.raw);
        ::close(client);
        return;
    }

    const FaultKind kind = *decision.kind;
    entry["fault"] = std::string(faultName(kind));
    // A 204 or 304 answer has no body whatever its head says, so there is
    // nothing to cut: a truncation fault leaves it whole.
    const int status = answer.status;
    const bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
    const bool cut = kind == FaultKind::TruncateLength || kind == FaultKind::TruncateChunked;
    // A truncated 200 is logged as not whole, a 204 under the same fault as whole.
    entry["whole"] = !faultBreaksDelivery(kind) || (cut && bodiless);
    int delayMs = 0, trickleMs = 0;
    {
        // Copies the times so that the writers sleep without the lock, which would block every
        // other request.
        std::lock_guard lock(mu_);
        delayMs = settings_.delayMs;
        trickleMs = settings_.trickleMs;
    }
    const Delivery d{client, *answer.head, *answer.body, decision.variant, entry, commit};
    switch (kind) {
        case FaultKind::Delay: return writeDelayed(d, delayMs);
        case FaultKind::ResetBeforeHeaders: return writeResetBeforeHeaders(d);
        case FaultKind::ResetDuringHeaders: return writeResetDuringHeaders(d);
        case FaultKind::ResetAfterHeaders: return writeResetAfterHeaders(d);
        case FaultKind::TruncateLength: return writeTruncatedLength(d);
        case FaultKind::TruncateChunked: return writeTruncatedChunked(d);
        case FaultKind::NotJSON: return writeNotJSON(d);
        case FaultKind::WrongShape: return writeWrongShape(d);
        case FaultKind::HTML5xx: return writeHTML5xx(d);
        case FaultKind::Trickle: return writeTrickled(d, trickleMs);
        case FaultKind::HugeHeaders: return writeHugeHeaders(d);
    }
}

Json FaultProxy::describe(bool withLog) {
    std::lock_guard lock(mu_);
    Json kinds = Json::array();
    for (auto kind : settings_.kinds) kinds.push_back(std::string(faultName(kind)));
    Json injected = Json::object();
    uint64_t total = 0;
    for (const auto& n : kNames) {
        // Going through the name table lists each kind, including those not drawn yet.
        injected[std::string(n.name)] = injected_[n.kind];
        total += injected_[n.kind];
    }
    Json out{{"rate", settings_.rate},       {"seed", settings_.seed}, {"delay_ms", settings_.delayMs},
             {"trickle_ms", settings_.trickleMs}, {"kinds", kinds},   {"requests", requests_},
             {"injected", injected},        {"injected_total", total}};
    if (withLog) out["log"] = log_;
    return out;
}

void FaultProxy::installRoutes(httplib::Server& server) {
    server.Get("/__sim/faults", [this](const httplib::Request& req, httplib::Response& res) {
        // Just the value "false" leaves the log out; without the parameter it is included.
        reply(res, 200, describe(req.get_param_value("log") != "false"));
    });
    // Forgets the log of delivered answers; the counts stay.
    server.Delete("/__sim/faults", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        log_ = Json::array();
        // Keeps answers still under way from writing into the fresh log.
        ++generation_;
        reply(res, 200, Json{{"cleared", true}});
    });
    // {"rate", "seed", "kinds", "delay_ms", "trickle_ms"}, each optional; a
    // seed starts the sequence of draws over.
    server.Post("/__sim/faults", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body) return;
        if (!body->is_object()) return replyError(res, 400, "fault settings are a JSON object");
        std::lock_guard lock(mu_);
        // Changes go into a copy that is stored after the last check, so a request refused halfway
        // leaves the settings as they were.
        FaultSettings next = settings_;
        try {
            if (body->contains("rate")) next.rate = body->at("rate").get<double>();
            if (body->contains("delay_ms")) next.delayMs = body->at("delay_ms").get<int>();
            if (body->contains("trickle_ms")) next.trickleMs = body->at("trickle_ms").get<int>();
            if (body->contains("seed")) next.seed = body->at("seed").get<uint64_t>();
            if (body->contains("kinds")) {
                std::string list;
                // ["delay", "trickle"] becomes "delay,trickle,", the form parseFaultKinds() reads.
                // An element that is not a text throws and ends in the 400 below.
                for (const auto& k : body->at("kinds")) list += k.get<std::string>() + ",";
                auto kinds = parseFaultKinds(list);
                if (!kinds) return replyError(res, 400, "unknown fault kind in " + body->at("kinds").dump());
                next.kinds = *kinds;
            }
        } catch (const std::exception& e) {
            return replyError(res, 400, std::string("invalid fault settings: ") + e.what());
        }
        if (next.rate < 0 || next.rate > 1) return replyError(res, 400, "rate is between 0 and 1");
        if (next.delayMs < 0 || next.trickleMs < 0) return replyError(res, 400, "delays are not negative");
        // Without a seed in the request the sequence runs on, so the rate can change midway;
        // sending the current seed again starts it over.
        if (body->contains("seed")) random_.seed(next.seed);
        settings_ = std::move(next);
        res.status = 200;
        res.set_content(dumpSafe(Json{{"rate", settings_.rate}, {"seed", settings_.seed}}), "application/json");
    });
}

}  // namespace sim
