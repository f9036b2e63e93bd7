/*
 * Runs one blocking HTTP exchange per `perform` call on a pooled libcurl easy handle and sorts the
 * outcome into a `TransportResult`. The callbacks and `perform` share an `Exchange` on the calling
 * thread's stack: the header callback decides when the final response head is in, the body
 * callback collects or streams the bytes, and the progress callback polls the cancel flag. The
 * flags they leave behind, together with curl's result code, separate a transport error from a
 * body error and from a whole body. Only the idle list is shared between threads, so only it is
 * guarded by the mutex.
 */
#include "api_client/curl_transport.hpp"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace orvane::api_client {
namespace {

// libcurl's global set-up has to happen before the first easy handle is made; `call_once` keeps it
// to a single run when transports are constructed on several threads.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State one exchange shares with the libcurl callbacks.
struct Exchange {
    CURL* handle = nullptr;
    std::size_t max_body = 0;
    bool stop_after_head = false;
    bool head_complete = false;
    // Needed to tell a redirect that will be followed from a bare 3xx: without a Location header
    // there is nowhere to go, so that answer is the final one.
    bool location_seen = false;
    bool body_too_large = false;
    bool aborted = false;
    std::optional<std::uint64_t> content_length;
    const TransportRequest* request = nullptr;
    std::string body;
};

// Accepts digits only, after trimming blanks and the line end: " 1024\r\n" gives 1024, while "12,
// 12" gives nothing. The limit of 19 characters rules out overflow, since the largest 19-digit
// number is still below 2^64.
std::optional<std::uint64_t> parse_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    if (value.empty() || value.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// libcurl calls this once per header line, for every response of the exchange including interim
// ones and redirects. Returning anything other than `n` makes it abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response head (an interim one, a redirect, or the final one).
        ex->head_complete = false;
        ex->location_seen = false;
        ex->content_length.reset();
        return n;
    }
    // The line is not null-terminated, so its size is checked before the 15 bytes are compared.
    if (line.size() >= 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
        ex->content_length = parse_length(line.substr(15));
        return n;
    }
    if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
        ex->location_seen = true;
        return n;
    }
    // The blank line closes a head. For a 301 with a Location followed by a 200, the first blank
    // line leaves `head_complete` false and the second sets it, so `on_head` hears only of the
    // 200.
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
        const bool interim = status >= 100 && status < 200;
        const bool redirect = is_followed_redirect(status) && ex->location_seen;
        if (!interim && !redirect) {
            ex->head_complete = true;
            if (ex->stop_after_head) return 0;  // aborts the transfer on purpose
            if (ex->request->on_head && !ex->request->on_head(status, ex->content_length)) {
                ex->aborted = true;
                return 0;
            }
        }
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (ex->request->on_chunk) {
        if (ex->request->on_chunk(std::string_view(data, n))) return n;
        ex->aborted = true;
        return 0;
    }
    // Checked before appending, so the buffer never grows past the cap. With a cap of 10 and 8
    // bytes held, a chunk of 3 is refused whole, while a chunk of 2 still fits.
    if (ex->body.size() + n > ex->max_body) {
        ex->body_too_large = true;
        return 0;
    }
    ex->body.append(data, n);
    return n;
}

// libcurl also calls this while no data moves, roughly once a second, so a cancelled exchange ends
// even when the server is silent. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ex = static_cast<Exchange*>(user);
    if (ex->request->cancelled && ex->request->cancelled->load()) {
        ex->aborted = true;
        return 1;
    }
    return 0;
}

// Prefers the error buffer because it holds details of this transfer; the generic text for the
// code serves when curl wrote nothing there.
std::string describe(CURLcode rc, const char* errbuf) {
    if (errbuf[0] != '\0') {
        std::string s(errbuf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    return curl_easy_strerror(rc);
}

// The request URL without any user-info, so that user names and passwords
// never travel in a header or show up in an error text.
// A URL curl cannot parse is handed over as it is and fails there.
std::string url_without_userinfo(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return url;
    std::string out = url;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK) {
        curl_url_set(u, CURLUPART_USER, nullptr, 0);
        curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
        curl_url_set(u, CURLUPART_OPTIONS, nullptr, 0);
        char* text = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
            out = text;
            curl_free(text);
        }
    }
    curl_url_cleanup(u);
    return out;
}

}  // namespace

struct CurlTransport::Impl {
    TransportOptions options;
    std::mutex mutex;
    // Handles no exchange is using. The list grows to the highest number of simultaneous `perform`
    // calls and shrinks for good only in the destructor.
    std::vector<CURL*> idle;

    // Takes the handle released last, or makes a new one outside the lock. The result can be null,
    // which `perform` reports as a transport error.
    CURL* acquire() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }
    void release(CURL* h) {
        std::lock_guard lock(mutex);
        idle.push_back(h);
    }
};

CurlTransport::CurlTransport(TransportOptions options) : impl_(std::make_unique<Impl>()) {
    global_init_once();
    impl_->options = std::move(options);
}

// Frees the idle handles only, so no `perform` may still be running: its handle would not be in
// the list.
CurlTransport::~CurlTransport() {
    for (CURL* h : impl_->idle) curl_easy_cleanup(h);
}

TransportResult CurlTransport::perform(const TransportRequest& request) {
    TransportResult result;
    CURL* h = impl_->acquire();
    if (!h) {
        result.transport_error = "failed to create an HTTP handle";
        return result;
    }
    // reset keeps the handle's connection cache, so connections are reused.
    curl_easy_reset(h);

    Exchange ex;
    ex.handle = h;
    ex.max_body = impl_->options.max_body_bytes;
    ex.stop_after_head = request.stop_after_head;
    ex.request = &request;

    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    curl_slist* headers = nullptr;
    const std::string url = url_without_userinfo(request.url);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for its time-outs, which does not work in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    const char* protocols = impl_->options.https_only ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // An eleventh redirect makes curl fail while `head_complete` is still false, so the caller
    // sees a transport error and not a 3xx status.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(impl_->options.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    if (!impl_->options.ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, impl_->options.ca_file.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    if (request.cancelled) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    if (request.stall_timeout.count() > 0) {
        // curl counts in whole seconds, so the milliseconds are rounded up: 1500 becomes 2, and 1
        // becomes 1 instead of 0, which would switch the check off.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>((request.stall_timeout.count() + 999) / 1000));
    }

    std::string auth;
    if (request.bearer_token) {
        auth = "Authorization: Bearer " + *request.bearer_token;
        headers = curl_slist_append(headers, auth.c_str());
    }
    if (request.json_body) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        // An empty value removes the "Expect: 100-continue" header that libcurl may add to a
        // request with a body, and with it the wait for the interim answer.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.json_body->size()));
        // curl keeps this pointer without copying the bytes, so the request must stay unchanged
        // until the transfer ends. The size set above lets the body contain null bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.json_body->data());
    }
    // This has to follow the body options: `CURLOPT_POSTFIELDS` turns the handle into a POST, and
    // `CURLOPT_HTTPGET` turns it back.
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // libcurl silently sends a request again when a reused keep-alive
        // connection turns out to be dead. A login, refresh or update must
        // reach the server at most once (a refresh sent twice burns the
        // rotated refresh token), so these get a connection of their own.
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    }
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(h);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Points into memory the handle owns, so it is copied into the result before the handle is
    // released.
    char* content_type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);

    result.aborted = ex.aborted;
    // Once the final head is in, the exchange counts as answered even if the transfer failed
    // later: a 500 whose body breaks off yields the status plus a `body_error`. With
    // `stop_after_head` the failure was provoked by `on_header`, so no body error is recorded.
    if (ex.head_complete) {
        result.responded = true;
        result.status = status;
        if (content_type) result.content_type = content_type;
        if (rc == CURLE_OK) {
            result.body_complete = true;
            result.body = std::move(ex.body);
        } else if (ex.body_too_large) {
            result.body_error = "response body larger than " +
                                std::to_string(impl_->options.max_body_bytes) + " bytes";
        } else if (!request.stop_after_head) {
            result.body_error = describe(rc, errbuf);
        }
    } else {
        // A transfer that curl calls successful but that brought no final head is described as a
        // receive error; otherwise the text would read "No error".
        result.transport_error = describe(rc == CURLE_OK ? CURLE_RECV_ERROR : rc, errbuf);
    }

    // Drop the references into this call's memory before the handle is idle.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    impl_->release(h);
    return result;
}

}  // namespace orvane::api_client
