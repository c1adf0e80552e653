// Web requests against a small HTTP server of the test's own, listening on
// 127.0.0.1 only, for one connection and a few seconds at most.
#include "platform/web_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace oxle::platform {
namespace {

constexpr auto kServerLifetime = std::chrono::seconds(5);

// A listening socket on 127.0.0.1 with a port the system picks.
int listenOnLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Answers the first connection with `response` (raw HTTP), or with nothing
// when `response` is empty, and records the request it read. Later
// connections are counted and closed at once.
class TestServer {
public:
    explicit TestServer(std::string response) : response_(std::move(response)) {
        listener_ = listenOnLoopback(&port_);
        if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~TestServer() { finish(); }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

    // Stops the server and returns the first request as it arrived.
    std::string request() {
        finish();
        return request_;
    }
    int connections() {
        finish();
        return connections_;
    }

private:
    void finish() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

    // Waits for `fd` to be readable until the server's time is up.
    bool readable(int fd) {
        while (!stop_.load() && std::chrono::steady_clock::now() < deadline_) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }

    void serve() {
        while (readable(listener_)) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (++connections_ == 1) answer(client);
            ::close(client);
        }
    }

    void answer(int client) {
        std::size_t expected = std::string::npos;
        char buffer[4'096];
        while (request_.size() < expected && readable(client)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request_.append(buffer, static_cast<std::size_t>(n));
            const std::size_t headEnd = request_.find("\r\n\r\n");
            if (headEnd != std::string::npos && expected == std::string::npos) {
                std::size_t bodyLength = 0;
                const std::size_t field = request_.find("Content-Length: ");
                if (field != std::string::npos && field < headEnd) {
                    const char* digits = request_.data() + field + 16;
                    std::from_chars(digits, request_.data() + headEnd, bodyLength);
                }
                expected = headEnd + 4 + bodyLength;
            }
        }
        if (response_.empty()) {
            while (readable(client) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
            }  // say nothing until the client gives up
            return;
        }
        for (std::size_t sent = 0; sent < response_.size();) {
            const ssize_t n = ::send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;  // the client hung up
            sent += static_cast<std::size_t>(n);
        }
    }

    std::string response_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kServerLifetime;
    std::string request_;  // the server thread's until it is joined
    int connections_ = 0;  // likewise
};

std::string reply(int status, const std::string& body, const std::string& extraHeaders = "", bool withLength = true) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Reason\r\nConnection: close\r\n" + extraHeaders;
    if (withLength) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

class WebRequest : public ::testing::Test {
protected:
    // The requests go straight to the test's server, whatever proxy the
    // environment names.
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        ::setenv("no_proxy", "*", 1);
    }
};

constexpr int kTimeoutMs = 3'000;

TEST_F(WebRequest, AGetSendsNoBodyAndNoContentType) {
    TestServer server(reply(200, "hello"));
    const HttpResponse response = httpRequest("GET", server.url("/check?x=1"), "", kTimeoutMs);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");
    EXPECT_EQ(response.error, "");
    const std::string request = server.request();
    EXPECT_TRUE(request.starts_with("GET /check?x=1 HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: Oxle Zenthary\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("Content-Type"), std::string::npos) << request;
    EXPECT_EQ(request.find("Content-Length"), std::string::npos) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\n")) << request;
}

TEST_F(WebRequest, APostSendsItsJsonWithItsExactLength) {
    TestServer server(reply(201, "{}"));
    const std::string json = std::string("{\"name\":\"a\\u0000b\",\"n\":1}") + '\0' + "tail";
    const HttpResponse response = httpRequest("POST", server.url("/submit"), json, kTimeoutMs);
    EXPECT_EQ(response.status, 201);
    const std::string request = server.request();
    EXPECT_TRUE(request.starts_with("POST /submit HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(json.size()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + json));
}

TEST_F(WebRequest, TheMethodIsSentAsGiven) {
    TestServer server(reply(204, ""));
    EXPECT_EQ(httpRequest("DELETE", server.url("/item"), "", kTimeoutMs).status, 204);
    EXPECT_TRUE(server.request().starts_with("DELETE /item HTTP/1.1\r\n"));
}

TEST_F(WebRequest, AnErrorStatusKeepsItsBody) {
    for (const int status : {404, 500}) {
        SCOPED_TRACE(status);
        TestServer server(reply(status, "broken: details"));
        const HttpResponse response = httpRequest("GET", server.url(), "", kTimeoutMs);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "broken: details");
        EXPECT_EQ(response.error, "");
    }
}

TEST_F(WebRequest, RedirectsAreNotFollowed) {
    TestServer server(reply(302, "moved", "Location: /elsewhere\r\n"));
    const HttpResponse response = httpRequest("GET", server.url(), "", kTimeoutMs);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.body, "moved");
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(WebRequest, BodiesOverTheLimitAreRefused) {
    struct Case {
        const char* label;
        std::size_t size;
        bool withLength;
        bool accepted;
    };
    for (const Case& c :
         {Case{"5 MB announced", 5'000'000, true, false}, Case{"5 MB unannounced", 5'000'000, false, false},
          Case{"one byte over", kMaxResponseBytes + 1, false, false},
          Case{"exactly the limit", kMaxResponseBytes, false, true}}) {
        SCOPED_TRACE(c.label);
        TestServer server(reply(200, std::string(c.size, 'b'), "", c.withLength));
        const HttpResponse response = httpRequest("GET", server.url(), "", kTimeoutMs);
        if (c.accepted) {
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body.size(), c.size);
            EXPECT_EQ(response.error, "");
        } else {
            EXPECT_EQ(response.status, 0);
            EXPECT_EQ(response.body, "");
            EXPECT_NE(response.error, "");
        }
    }
}

TEST_F(WebRequest, NoAnswerEndsWithAnErrorWithinTheTimeOut) {
    TestServer silent("");
    const HttpResponse response = httpRequest("GET", silent.url(), "", 200);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "");
    EXPECT_NE(response.error, "");
}

TEST_F(WebRequest, ARefusedConnectionIsAnError) {
    int port = 0;
    const int fd = listenOnLoopback(&port);
    ASSERT_GE(fd, 0);
    ::close(fd);  // nobody listens there now
    const HttpResponse response = httpRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/", "", kTimeoutMs);
    EXPECT_EQ(response.status, 0);
    EXPECT_NE(response.error, "");
}

TEST_F(WebRequest, OnlyHttpAndHttpsAreSpokenAndATimeOutIsNeeded) {
    TestServer server(reply(200, "never"));
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url :
         {std::string("file:///etc/hostname"), "ftp://" + hostPort + "/", "gopher://" + hostPort + "/",
          "dict://" + hostPort + "/", "telnet://" + hostPort + "/", std::string("not a url")}) {
        SCOPED_TRACE(url);
        const HttpResponse response = httpRequest("GET", url, "", kTimeoutMs);
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(response.body, "");
        EXPECT_NE(response.error, "");
    }
    for (const int timeoutMs : {0, -1}) {
        const HttpResponse response = httpRequest("GET", server.url(), "", timeoutMs);
        EXPECT_EQ(response.status, 0);
        EXPECT_NE(response.error, "");
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(RedactedUrl, HidesWhatMayCarryASecret) {
    struct Case {
        const char* url;
        const char* redacted;
    };
    for (const Case& c : {
             Case{"https://updates.example.org/feed.json", "https://updates.example.org/feed.json"},
             Case{"https://host/path?token=abc123&x=1", "https://host/path?***"},
             Case{"https://user:hunter2@host:8443/p#frag", "https://***@host:8443/p#***"},
             Case{"https://host?key=1", "https://host?***"},
             Case{"https://a@b@host/x?y", "https://***@host/x?***"},
             Case{"host/path?secret", "host/path?***"},
             Case{"", ""},
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(redactedUrl(c.url), c.redacted);
    }
}

}  // namespace
}  // namespace oxle::platform
