/*
 * Runs one blocking libcurl transfer per call and gives back either a status with its body or an
 * error text. httpRequest configures a fresh handle, and receive appends the arriving data
 * straight to the response while curl_easy_perform runs. The unique_ptr owners free the handle and
 * the header list on every return. redactedUrl stands apart and works on text alone.
 */
#include "platform/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace oxle::platform {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// The static is initialised once, even when several threads make the first request together. A
// failure is remembered too, so later requests also report that curl could not start.
bool curlStarted() {
    static const bool started = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    return started;
}

// Appends what arrived, or declines it (making libcurl end the transfer with
// a write error) when the body would pass the limit.
extern "C" std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t length = size * count;
    // Subtracting avoids an overflow in the sum, and the body never exceeds the limit, so the
    // difference cannot wrap. With 4,194,300 bytes held, 4 more are taken and 5 are refused.
    if (length > kMaxResponseBytes - body->size()) return 0;
    body->append(data, length);
    return length;
}

}  // namespace

HttpResponse httpRequest(const std::string& method, const std::string& url, const std::string& body, int timeoutMs) {
    HttpResponse response;
    // libcurl reads a time-out of 0 as no limit at all, so it must not get that far.
    if (timeoutMs <= 0) {
        response.error = "The request needs a time-out.";
        return response;
    }
    EasyHandle handle(curlStarted() ? curl_easy_init() : nullptr);
    if (!handle) {
        response.error = "curl could not start";
        return response;
    }
    CURL* easy = handle.get();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Oxle Zenthary");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    // Keeps libcurl from using signals for its time-outs, which matters because requests may run
    // on any thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Lets libcurl refuse a body whose announced length is too large; receive enforces the limit
    // when no length was announced.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.body);
    // Declared outside the block because libcurl keeps the pointer, not a copy, and the list must
    // live until the transfer ends.
    HeaderList headers;
    if (!body.empty()) {
        headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        // The bytes are not copied either; the caller's string outlives the blocking call. The
        // explicit size sends a body with zero bytes in it whole.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    const CURLcode result = curl_easy_perform(easy);
    // An HTTP error such as 404 still counts as CURLE_OK here and keeps its body. Only a failed
    // transfer lands in this branch, where a partly received body is dropped.
    if (result != CURLE_OK) {
        response.error = curl_easy_strerror(result);
        response.body.clear();
        return response;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}

std::string redactedUrl(std::string_view url) {
    std::string result;
    const std::size_t schemeEnd = url.find("://");
    std::size_t authorityStart = 0;
    if (schemeEnd != std::string_view::npos) {
        authorityStart = schemeEnd + 3;
        result.append(url.substr(0, authorityStart));
    }
    std::string_view rest = url.substr(authorityStart);
    // find_first_of gives npos when no mark is found; min turns that into the full length, so
    // remove_prefix below stays in range.
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        result.append("***@");
        result.append(authority.substr(at + 1));
    } else {
        result.append(authority);
    }
    rest.remove_prefix(authorityEnd);
    const std::size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    result.append(rest.substr(0, pathEnd));
    // Everything from the first mark on is dropped, so a "?" hides a following fragment too:
    // "user:pw@host/a?k=1#x" becomes "***@host/a?***".
    if (pathEnd < rest.size()) result.append(rest[pathEnd] == '?' ? "?***" : "#***");
    return result;
}

}  // namespace oxle::platform
