/*
 * Decorates a transport so that exchanges are logged to a stream while the request and the answer
 * travel on as they came. The factory wraps the next transport unless tracing is off. For each
 * send, the wrapper first collects the credentials in the request headers, then uses that list to
 * mask the URL, the bodies and the error text. At the full level the request is written before it
 * is handed on; the result line with the elapsed time follows at both active levels.
 */
#include "client/trace.h"

#include <vector>

#include "client/url.h"
#include "text/text.h"

namespace vk::http {
namespace {

constexpr std::string_view kPrefix = "velkarion: ";

// Used both to collect secrets and to mask the header lines, so the two agree on what counts as a
// credential.
bool isCredentialHeader(std::string_view name) {
    const std::string lower = text::toLowerASCII(name);
    return lower == "authorization" || lower == "x-velkarion-api-key" || lower == "proxy-authorization" ||
           lower == "cookie";
}

// The secret part of a credential header's value: the token after the
// scheme word ("Bearer abc" -> "abc"), or the whole value.
std::string_view secretOf(std::string_view name, std::string_view value) {
    const std::string lower = text::toLowerASCII(name);
    if (lower == "authorization" || lower == "proxy-authorization") {
        if (size_t blank = value.find(' '); blank != std::string_view::npos) return value.substr(blank + 1);
    }
    return value;
}

// Each line of a body after the marker; a body without a final line break
// still ends its last line.
void writeBody(std::ostream& out, std::string_view marker, std::string_view body) {
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        out << kPrefix << marker << body.substr(start, end - start) << '\n';
        // Steps past the line break, or past the end of the body, which ends the loop. "a\n\nb"
        // gives three lines, the middle one empty, and "a\n" gives one.
        start = end + 1;
    }
}

class TracingTransport final : public Transport {
public:
    TracingTransport(std::unique_ptr<Transport> next, TraceLevel level, std::ostream& out, Mask mask, BodyMask maskBody,
                     Clock clock)
        : next_(std::move(next)),
          level_(level),
          out_(out),
          mask_(std::move(mask)),
          maskBody_(std::move(maskBody)),
          clock_(std::move(clock)) {}

    Result<Response> send(Request request, bool* readFailed) override {
        // The secrets this request carries, with their display forms.
        std::vector<std::pair<std::string, std::string>> secrets;
        for (const auto& [name, value] : request.headers) {
            if (!isCredentialHeader(name)) continue;
            std::string secret(secretOf(name, value));
            // An empty secret is left out because it would give replaceAll an empty search text.
            if (!secret.empty()) secrets.emplace_back(secret, mask_(secret));
        }
        auto hide = [&secrets](std::string s) {
            for (const auto& [secret, shown] : secrets) text::replaceAll(s, secret, shown);
            return s;
        };
        auto parsed = client::parseURL(request.url);
        // Built before the send because the request is moved away there, while the result line
        // still needs its method and URL.
        const std::string line = request.method + " " + hide(parsed ? parsed->str(false) : request.url);

        if (level_ == TraceLevel::Full) {
            out_ << kPrefix << line << '\n';
            for (const auto& [name, value] : request.headers) {
                std::string shown = value;
                if (isCredentialHeader(name)) {
                    std::string_view secret = secretOf(name, value);
                    // The secret is a suffix of the value, so the size difference is the length of
                    // the scheme part: for "Bearer abc", 10 - 3 = 7 keeps "Bearer " in front of
                    // the mask.
                    shown = std::string(value.substr(0, value.size() - secret.size())) + mask_(secret);
                }
                out_ << kPrefix << "> " << name << ": " << shown << '\n';
            }
            // maskBody runs first, on the body as sent; hide then replaces header secrets still
            // found in its result.
            if (request.body) writeBody(out_, "> ", hide(shownBody(*request.body)));
        }
        const auto start = clock_();
        // The request must not be read after this move. hide still works on the answer because
        // secrets holds copies.
        auto response = next_->send(std::move(request), readFailed);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - start).count();
        if (!response) {
            out_ << kPrefix << line << " -> failed after " << ms << " ms: " << hide(response.error().message) << '\n';
        } else {
            out_ << kPrefix << line << " -> " << response->status << " (" << ms << " ms)\n";
            if (level_ == TraceLevel::Full) writeBody(out_, "< ", hide(shownBody(response->body)));
        }
        out_.flush();
        return response;
    }

private:
    // An empty BodyMask tests false, and the body is then shown as it is.
    std::string shownBody(std::string_view body) const { return maskBody_ ? maskBody_(body) : std::string(body); }

    std::unique_ptr<Transport> next_;
    TraceLevel level_;
    // Held by reference, so the stream must outlive this transport.
    std::ostream& out_;
    Mask mask_;
    BodyMask maskBody_;
    Clock clock_;
};

}  // namespace

TraceLevel parseTraceLevel(std::string_view value) {
    const std::string word = text::toLowerASCII(text::trimSpace(value));
    if (word == "api") return TraceLevel::Requests;
    if (word == "api-verbose") return TraceLevel::Full;
    return TraceLevel::Off;
}

std::string traceLevelNotice(std::string_view value) {
    // Off stands for both a blank and an unknown value, so blanks are tested separately to stay
    // silent.
    if (text::trimSpace(value).empty() || parseTraceLevel(value) != TraceLevel::Off) return {};
    return std::string(kPrefix) + "ignoring " + std::string(kTraceVariable) + "=" + text::quote(value) +
           ": the accepted values are \"api\" and \"api-verbose\"";
}

std::unique_ptr<Transport> newTracingTransport(std::unique_ptr<Transport> next, TraceLevel level, std::ostream& out,
                                               Mask mask, BodyMask maskBody, Clock clock) {
    if (level == TraceLevel::Off) return next;
    return std::make_unique<TracingTransport>(std::move(next), level, out, std::move(mask), std::move(maskBody),
                                              std::move(clock));
}

}  // namespace vk::http
