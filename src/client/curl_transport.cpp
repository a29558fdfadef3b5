// The libcurl transport. Redirects are followed here rather than by libcurl
// so that the credential headers never travel to another origin than the
// one the request was made for.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "client/curl_library.h"
#include "client/http.h"
#include "client/url.h"
#include "core/build_info.h"
#include "os/memory.h"
#include "os/process.h"
#include "text/text.h"

namespace vk::http {
namespace {

constexpr int kMaxRedirects = 10;
constexpr size_t kHugePage = size_t{2} << 20;
// What the allocator and the string add to the room asked for: two words of
// bookkeeping (rounded to 16 bytes) and the terminating NUL.
constexpr size_t kBufferOverhead = 33;
// Answers up to this size are read into one buffer; larger ones without a
// Content-Length to reserve by are gathered in blocks and joined once. A
// block takes exactly two huge pages.
constexpr size_t kBlockBytes = 2 * kHugePage - kBufferOverhead;
// libcurl's receive buffer: large answers arrive in a few hundred reads and
// callbacks rather than one per 16 kB, and the buffer, filled anew for every
// read, stays a small part of the memory an answer takes.
constexpr long kReceiveBufferBytes = 128L << 10;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return text::toLowerASCII(a) == text::toLowerASCII(b);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// "Get", "Post": the method as it reads in a transport error.
std::string methodWord(std::string_view method) {
    std::string out = text::toLowerASCII(method);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
}

// `Post "URL": why`, the URL shown without a password.
std::string failure(std::string_view method, const std::string& url, std::string_view why) {
    auto parsed = client::parseURL(url);
    std::string out = methodWord(method);
    out.append(" \"").append(parsed ? parsed->str(false) : url).append("\": ").append(why);
    return out;
}

// Room for bytes in a large buffer backed by huge pages where the system
// has them. Such a buffer is a mapping of its own, placed on a huge-page
// boundary when its length is a whole number of huge pages, with the
// allocator's bookkeeping in front of the data: the room asked for makes the
// mapping that long, and the advice starts at the page the data starts in,
// so that the first huge page counts too. The huge page that holds the last
// bytes is asked for only when they fill at least half of it, so that memory
// never passes what is written by more than half a huge page; below that
// they are filled in small pages.
void reserveHugeBacked(std::string& buffer, size_t bytes) {
    constexpr size_t kSmallPage = 4096;
    const size_t room = (bytes + kBufferOverhead + kHugePage - 1) / kHugePage * kHugePage - kBufferOverhead;
    buffer.reserve(room);
    const auto data = reinterpret_cast<uintptr_t>(buffer.data());
    const uintptr_t page = data & ~uintptr_t{kSmallPage - 1};
    const size_t front = data - page;
    size_t advised = front + bytes;
    if (const size_t last = advised % kHugePage; last >= kHugePage / 2) {
        // Up to the end of the huge page, within the pages of the buffer.
        const size_t whole = (front + room + 1 + kSmallPage - 1) / kSmallPage * kSmallPage;
        advised = std::min(advised + (kHugePage - last), whole);
    }
    os::backWithHugePages(reinterpret_cast<void*>(page), advised);
}

// An answer body read with memory close to its size: into the buffer
// reserved from Content-Length while it fits, then in blocks joined once at
// the end, never by repeated growth copies; refused past the limit.
class BodyBuffer {
public:
    explicit BodyBuffer(size_t limit) : limit_(limit) {}

    void reserve(size_t declared) {
        if (!blocks_.empty() || declared <= first_.capacity()) return;
        const size_t bytes = std::min(declared, limit_);
        if (bytes >= kBlockBytes)
            reserveHugeBacked(first_, bytes);
        else
            first_.reserve(bytes);
    }
    // False when the body would pass the limit.
    bool append(std::string_view data) {
        if (data.size() > limit_ - size_) return false;
        size_ += data.size();
        if (blocks_.empty()) {
            const size_t room = std::max(first_.capacity(), kBlockBytes) - first_.size();
            const size_t now = std::min(room, data.size());
            first_.append(data.substr(0, now));
            data.remove_prefix(now);
        }
        while (!data.empty()) {
            if (blocks_.empty() || blocks_.back().size() == kBlockBytes) {
                std::string& block = blocks_.emplace_back();
                reserveHugeBacked(block, kBlockBytes);
            }
            std::string& block = blocks_.back();
            const size_t now = std::min(kBlockBytes - block.size(), data.size());
            block.append(data.substr(0, now));
            data.remove_prefix(now);
        }
        return true;
    }
    std::string take() {
        if (blocks_.empty()) return std::move(first_);
        std::string whole;
        reserveHugeBacked(whole, size_);
        whole.append(first_);
        first_ = std::string();
        for (auto& block : blocks_) {
            whole.append(block);
            block = std::string();
        }
        blocks_.clear();
        return whole;
    }

private:
    size_t limit_;
    size_t size_ = 0;
    std::string first_;
    std::vector<std::string> blocks_;
};

// What one exchange leaves behind, filled by the curl callbacks.
struct Exchange {
    explicit Exchange(size_t limit) : body(limit), maxBody(limit) {}
    BodyBuffer body;
    std::string location;
    bool statusSeen = false;  // an answer's status line arrived
    bool headersDone = false;
    bool tooLarge = false;
    bool interrupted = false;  // a caught Ctrl+C ended it
    long status = 0;          // of the answer whose headers are being read
    size_t declaredBytes = 0;  // its Content-Length, 0 when it states none
    size_t maxBody;
};

// libcurl refuses a header line (or all of an answer's headers) past its
// own limit with "out of memory", or "too large" from 8.6 on (code 100,
// unknown to older headers), while memory is nowhere near full; too many
// headers it words itself ("Too large response headers: N > M").
bool headersRefused(CURLcode rc, const Exchange& ex, std::string_view why) {
    if (why.starts_with("Too large response headers")) return true;
    return ex.statusSeen && !ex.headersDone && (rc == CURLE_OUT_OF_MEMORY || static_cast<int>(rc) == 100);
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {  // a new response (after a 1xx) starts afresh
        ex->location.clear();
        ex->statusSeen = true;
        ex->headersDone = false;
        ex->declaredBytes = 0;
        ex->status = 0;
        if (const size_t blank = line.find(' '); blank != std::string_view::npos) {
            const std::string_view code = line.substr(blank + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), ex->status);
        }
        return n;
    }
    if (trim(line).empty()) {
        ex->headersDone = true;
        // An answer that states a body past the limit is refused before any
        // of it is read.
        if (ex->status >= 200 && !isRedirect(ex->status) && ex->declaredBytes > ex->maxBody) {
            ex->tooLarge = true;
            return 0;
        }
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto name = line.substr(0, colon);
    auto value = trim(line.substr(colon + 1));
    if (equalsIgnoreCase(name, "Location")) {
        ex->location = value;
    } else if (equalsIgnoreCase(name, "Content-Length")) {
        size_t length = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec == std::errc() && end == value.data() + value.size()) {
            ex->declaredBytes = length;
            ex->body.reserve(length);
        } else if (ec == std::errc::result_out_of_range && end == value.data() + value.size()) {
            ex->declaredBytes = SIZE_MAX;  // more digits than any size
        }
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    if (!ex->body.append(std::string_view(data, size * count))) {
        ex->tooLarge = true;
        return 0;  // ends the transfer
    }
    return size * count;
}

// Called by libcurl while a transfer runs (often while bytes flow, at least
// once a second while it waits): a Ctrl+C that the program caught instead
// of ending ends the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    if (!os::interruptPending()) return 0;
    static_cast<Exchange*>(user)->interrupted = true;
    return 1;
}

struct SlistDeleter {
    const CurlLibrary* lib;
    void operator()(curl_slist* list) const { lib->slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool isCredential(std::string_view header) {
    return equalsIgnoreCase(header, "Authorization") || equalsIgnoreCase(header, "X-Velkarion-API-Key");
}

class CurlTransport final : public Transport {
public:
    explicit CurlTransport(size_t maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {
        auto lib = curlLibrary();
        if (!lib) {
            loadError_ = lib.error().message;
            return;
        }
        lib_ = *lib;
        easy_ = lib_->easy_init();
    }
    ~CurlTransport() override {
        if (easy_) lib_->easy_cleanup(easy_);
    }
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    Result<Response> send(Request request, bool* readFailed) override;

private:
    struct Answer {
        long status = 0;
        std::string body;
        std::string location;
    };
    Result<Answer> exchange(const Request& request, std::chrono::milliseconds timeout, bool* readFailed);

    size_t maxBodyBytes_;
    const CurlLibrary* lib_ = nullptr;
    std::string loadError_;
    CURL* easy_ = nullptr;
};

Result<Response> CurlTransport::send(Request original, bool* readFailed) {
    if (readFailed) *readFailed = false;
    if (!lib_) return fail(loadError_);
    if (!easy_) return fail("cannot initialise libcurl");
    if (os::interruptPending()) return fail(failure(original.method, original.url, "interrupted"));
    for (const auto& [name, value] : original.headers) {
        if (value.find_first_of("\r\n", 0) != std::string::npos || value.find('\0') != std::string::npos)
            return fail(failure(original.method, original.url, "invalid header field value for \"" + name + "\""));
    }
    VK_TRY_ASSIGN(originURL, client::parseURL(original.url));
    const std::string origin = originURL.origin();

    const auto deadline = std::chrono::steady_clock::now() + original.timeout;
    // The body (possibly many megabytes) moves; the rest is kept for redirects.
    Request current{original.method, original.url, original.headers, std::move(original.body), original.timeout};
    for (int redirects = 0;; ++redirects) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return fail(failure(original.method, current.url, "timeout exceeded while following redirects"));
        VK_TRY_ASSIGN(answer, exchange(current, left, readFailed));
        if (!isRedirect(answer.status) || answer.location.empty())
            return Response{static_cast<int>(answer.status), std::move(answer.body)};

        if (redirects == kMaxRedirects)
            return fail(failure(original.method, current.url, "stopped after 10 redirects"));
        auto from = client::parseURL(current.url);
        auto to = client::parseURL(answer.location);
        if (!from || !to)
            return fail(failure(original.method, current.url,
                                "failed to follow redirect: " + (from ? to.error() : from.error()).message));
        const client::URL next = client::resolveReference(*from, *to);
        current.url = next.str();

        // 301, 302 and 303 repeat the request as a GET without a body;
        // 307 and 308 repeat it as it was.
        if (answer.status != 307 && answer.status != 308) {
            if (current.method != "GET" && current.method != "HEAD") current.method = "GET";
            current.body.reset();
        }
        const bool sameOrigin = next.origin() == origin;
        current.headers.clear();
        for (const auto& header : original.headers) {
            if (!sameOrigin && isCredential(header.first)) continue;
            if (!current.body && equalsIgnoreCase(header.first, "Content-Type")) continue;
            current.headers.push_back(header);
        }
    }
}

Result<CurlTransport::Answer> CurlTransport::exchange(const Request& request, std::chrono::milliseconds timeout,
                                                      bool* readFailed) {
    CURL* h = easy_;
    lib_->easy_reset(h);  // keeps the connection cache

    Slist headers(nullptr, SlistDeleter{lib_});
    auto add = [this, &headers](const std::string& line) {
        curl_slist* grown = lib_->slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    bool added = true;
    for (const auto& [name, value] : request.headers) added = added && add(name + ": " + value);
    // No headers but ours: drop the ones libcurl would add on its own.
    added = added && add("Accept:") && add("Expect:");
    if (!request.body) added = added && add("Content-Type:");
    if (!added) return fail("out of memory building the request headers");

    const std::string userAgent = std::string("velkarion/") + build::Version;
    char errorText[CURL_ERROR_SIZE] = {};
    Exchange ex(maxBodyBytes_);

    lib_->easy_setopt(h, CURLOPT_URL, request.url.c_str());
    lib_->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    lib_->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    lib_->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    lib_->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    lib_->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Verification is always on. The trusted roots are the system's, unless
    // CURL_CA_BUNDLE or SSL_CERT_FILE (a bundle) or SSL_CERT_DIR (a hashed
    // directory) name others, as they do for curl, OpenSSL and Go programs.
    // (libcurl copies the texts it is given.)
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        if (const std::string bundle = os::processEnv(name); !bundle.empty()) {
            lib_->easy_setopt(h, CURLOPT_CAINFO, bundle.c_str());
            break;
        }
    }
    if (const std::string dir = os::processEnv("SSL_CERT_DIR"); !dir.empty())
        lib_->easy_setopt(h, CURLOPT_CAPATH, dir.c_str());
    lib_->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, timeout.count())));
    lib_->easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
    lib_->easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    lib_->easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    lib_->easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    lib_->easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    lib_->easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    lib_->easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    lib_->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    lib_->easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    lib_->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const bool sendsBody = request.body.has_value();
    const bool bodyMethod = request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    if (request.method == "GET" && !sendsBody) {
        lib_->easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (sendsBody || bodyMethod) {
        // Without a body, POST, PUT and PATCH still state "Content-Length: 0".
        static const char kEmpty[] = "";
        lib_->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sendsBody ? request.body->size() : 0));
        lib_->easy_setopt(h, CURLOPT_POSTFIELDS, sendsBody ? request.body->data() : kEmpty);
        lib_->easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        lib_->easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    lib_->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // libcurl reads proxies from the environment itself, except HTTP_PROXY
    // in upper case; honour that one too when http_proxy is not set.
    if (request.url.starts_with("http:") && os::processEnv("http_proxy").empty()) {
        if (const std::string upperProxy = os::processEnv("HTTP_PROXY"); !upperProxy.empty())
            lib_->easy_setopt(h, CURLOPT_PROXY, upperProxy.c_str());
    }

    CURLcode rc = lib_->easy_perform(h);
    if (ex.tooLarge) {
        if (readFailed) *readFailed = true;
        return fail(failure(request.method, request.url,
                            "answer body exceeds " + std::to_string(maxBodyBytes_) +
                                " bytes (the limit is set by VELKARION_MAX_BODY_BYTES)"));
    }
    if (ex.interrupted) return fail(failure(request.method, request.url, "interrupted"));
    if (rc != CURLE_OK) {
        if (readFailed) *readFailed = ex.headersDone;
        std::string why(errorText[0] ? trim(errorText) : std::string_view(lib_->easy_strerror(rc)));
        if (headersRefused(rc, ex, why)) return fail(failure(request.method, request.url, "answer headers too large"));
        return fail(failure(request.method, request.url, why));
    }
    long status = 0;
    lib_->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return Answer{status, ex.body.take(), std::move(ex.location)};
}

}  // namespace

std::unique_ptr<Transport> newCurlTransport(size_t maxBodyBytes) {
    return std::make_unique<CurlTransport>(maxBodyBytes);
}

}  // namespace vk::http
