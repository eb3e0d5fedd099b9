#include "updates/curl/curl_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace talvane::updates {
namespace {

// A plain-HTTP server on the loopback interface that answers each path with a fixed response,
// one connection at a time, and keeps the requests it saw.
using Routes = std::map<std::string, std::string>;  // path -> the whole response

class LoopbackServer {
public:
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    explicit LoopbackServer(Routes responses) : m_responses(std::move(responses)) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("loopback server could not listen");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<std::string> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stopping) {
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const auto path_start = request.find(' ') + 1;
            const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            const auto found = m_responses.find(path);
            const std::string response = found != m_responses.end()
                                             ? found->second
                                             : "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
            std::size_t sent = 0;
            while (sent < response.size()) {
                const ssize_t n = ::write(client, response.data() + sent, response.size() - sent);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    std::map<std::string, std::string> m_responses;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A request with no headers of its own and the transport's defaults otherwise.
HttpRequest request_for(std::string url, std::optional<std::chrono::seconds> timeout) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
}

std::string header_value(const HttpResponseHead& head, const std::string& name) {
    for (const HttpHeader& header : head.headers) {
        if (header.name == name) return header.value;
    }
    return "<none>";
}

TEST(CurlTransport, sends_exactly_the_given_headers_and_reads_status_headers_and_body) {
    LoopbackServer server(Routes{{"/latest.json", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Note:  spaced  \r\n"
                                            "Connection: close\r\n\r\n{}"}});
    CurlTransport transport;
    HttpRequest request = request_for(server.url("/latest.json"), std::chrono::seconds(20));
    request.headers = {{"Accept", "application/json"}, {"User-Agent", "talvane-updater/0.1.11"}};
    const auto response = transport.get(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->head.status, 200);
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "{}");
    EXPECT_EQ(header_value(response->head, "X-Note"), "spaced");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /latest.json HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nAccept: application/json\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: talvane-updater/0.1.11\r\n"), std::string::npos) << requests[0];
}

// What a streamed GET of `url` delivered: the call's result, the head it reported and the body.
struct Streamed {
    Result<HttpResponseHead> result;
    HttpResponseHead head;
    std::string body;
};

Streamed stream_whole(const std::string& url) {
    CurlTransport transport;
    HttpResponseHead head;
    std::string body;
    Result<HttpResponseHead> result = transport.get_streaming(
        request_for(url, std::nullopt),
        [&head](const HttpResponseHead& h) {
            head = h;
            return true;
        },
        [&body](std::span<const std::uint8_t> chunk) {
            body.append(chunk.begin(), chunk.end());
            return true;
        });
    return Streamed{std::move(result), std::move(head), std::move(body)};
}

TEST(CurlTransport, follows_a_redirect_and_reports_only_the_final_response_s_head) {
    LoopbackServer server(Routes{{"/old", "HTTP/1.1 302 Found\r\nLocation: /new\r\nX-Hop: 1\r\nContent-Length: 5\r\n"
                                    "Connection: close\r\n\r\nmoved"},
                           {"/new", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nnew"}});
    const Streamed streamed = stream_whole(server.url("/old"));
    ASSERT_TRUE(streamed.result.ok()) << streamed.result.error();
    EXPECT_EQ(streamed.head.status, 200);
    EXPECT_EQ(header_value(streamed.head, "X-Hop"), "<none>");
    EXPECT_EQ(header_value(streamed.head, "Content-Length"), "3");
    EXPECT_EQ(streamed.body, "new");
}

TEST(CurlTransport, a_refused_head_stops_the_transfer_before_any_chunk) {
    LoopbackServer server(Routes{{"/gone", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found"}});
    CurlTransport transport;
    int chunks = 0;
    int status = 0;
    const auto head = transport.get_streaming(
        request_for(server.url("/gone"), std::nullopt),
        [&status](const HttpResponseHead& h) {
            status = h.status;
            return false;
        },
        [&chunks](std::span<const std::uint8_t>) {
            ++chunks;
            return true;
        });
    EXPECT_FALSE(head.ok());
    EXPECT_EQ(status, 404);
    EXPECT_EQ(chunks, 0);
}

TEST(CurlTransport, a_chunked_body_arrives_without_a_length) {
    LoopbackServer server(Routes{{"/pkg", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                    "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"}});
    const Streamed streamed = stream_whole(server.url("/pkg"));
    ASSERT_TRUE(streamed.result.ok()) << streamed.result.error();
    EXPECT_EQ(streamed.body, "abcde");
    EXPECT_EQ(header_value(streamed.head, "Content-Length"), "<none>");
}

TEST(CurlTransport, an_empty_204_still_reports_its_head) {
    LoopbackServer server(Routes{{"/none", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"}});
    CurlTransport transport;
    const auto response = transport.get(request_for(server.url("/none"), std::chrono::seconds(20)));
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->head.status, 204);
    EXPECT_TRUE(response->body.empty());
}

TEST(CurlTransport, a_port_nobody_listens_on_is_a_failure_with_a_text) {
    std::uint16_t port = 0;
    {
        LoopbackServer closed(Routes{});
        port = static_cast<std::uint16_t>(std::stoi(closed.url("").substr(std::string("http://127.0.0.1:").size())));
    }
    CurlTransport transport;
    const auto response =
        transport.get(request_for("http://127.0.0.1:" + std::to_string(port) + "/latest.json", std::chrono::seconds(20)));
    ASSERT_FALSE(response.ok());
    EXPECT_FALSE(response.error().empty());
}

TEST(CurlTransport, a_scheme_other_than_http_or_https_is_refused) {
    CurlTransport transport;
    EXPECT_FALSE(transport.get(request_for("file:///etc/hostname", std::chrono::seconds(20))).ok());
}

TEST(CurlTransport, a_request_for_https_alone_never_reaches_an_http_server) {
    LoopbackServer server(Routes{{"/pkg", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nPK"}});
    CurlTransport transport;
    HttpRequest request = request_for(server.url("/pkg"), std::nullopt);
    request.schemes = AllowedSchemes::https_only;
    const auto head = transport.get_streaming(
        request, [](const HttpResponseHead&) { return true; }, [](std::span<const std::uint8_t>) { return true; });
    ASSERT_FALSE(head.ok());
    EXPECT_FALSE(head.error().empty());
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace talvane::updates
