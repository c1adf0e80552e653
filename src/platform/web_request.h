// One blocking HTTP or HTTPS request over libcurl. Only those two schemes are
// spoken, certificates and host names are verified, redirects are not
// followed, and every request ends within its time-out.
// Thread rule: any thread; each call has its own connection.
#pragma once

#include <string>
#include <string_view>

namespace oxle::platform {

struct HttpResponse {
    int status = 0;     // the HTTP response code; 0 when no response came
    std::string body;   // as received; kept for error codes such as 404
    std::string error;  // empty on success, else why the request did not complete
};

// A response body larger than this is refused.
constexpr std::size_t kMaxResponseBytes = 4'194'304;  // 4 MiB

// Sends `method` to `url`; a non-empty `body` goes as JSON. `timeoutMs` bounds
// the whole exchange and must be positive.
HttpResponse httpRequest(const std::string& method, const std::string& url, const std::string& body, int timeoutMs);

// `url` fit for the session log: user name, password, query and fragment are
// replaced by "***", since they may carry a secret.
std::string redactedUrl(std::string_view url);

}  // namespace oxle::platform
