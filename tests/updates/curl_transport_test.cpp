/*
 * Runs the libcurl transport against real sockets on the loopback interface. LoopbackServer
 * answers each path with a prepared or paced response on its own thread and records the raw
 * requests it reads. SilentListener accepts connections and never replies, which stalls a TLS
 * handshake or a request. Each test builds a request with request_for, calls get for a whole
 * response or get_streaming with a head callback and a chunk callback, then checks the status,
 * headers, body, error text and what the server saw.
 */
#include "updates/curl/curl_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace talvane::updates {
namespace {

// A plain-HTTP server on the loopback interface that answers each path with a fixed response,
// one connection at a time, and keeps the requests it saw. A paced route sends its head at once
// and then its body a piece at a time with a gap between pieces, as a slow line does.
using Routes = std::map<std::string, std::string>;  // path -> the whole response
// The head is sent whole at once. The body follows in pieces of `piece` bytes, with `gap` slept
// before each piece.
struct Paced {
    std::string head;
    std::string body;
    std::size_t piece = 1;
    std::chrono::milliseconds gap{0};
};
using PacedRoutes = std::map<std::string, Paced>;

// Writes all of `data` unless the client has gone; never raises SIGPIPE.
bool send_all(int client, std::string_view data) {
    // send may write less than asked, so the loop drops what went out and sends the rest.
    while (!data.empty()) {
        const ssize_t n = ::send(client, data.data(), data.size(), MSG_NOSIGNAL);
        // Zero or an error means the client is gone. MSG_NOSIGNAL turns a closed peer into this
        // return instead of SIGPIPE.
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A listening socket on a free port of the loopback interface.
int listen_on_loopback(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so bind picks a free one, and getsockname then reads back which one
    // it was.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("could not listen on the loopback interface");
    }
    // The port comes back in network byte order and is turned into host order for the URLs.
    port = ntohs(address.sin_port);
    return listener;
}

class LoopbackServer {
public:
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    explicit LoopbackServer(Routes responses, PacedRoutes paced = {})
        : m_responses(std::move(responses)), m_paced(std::move(paced)) {
        m_socket = listen_on_loopback(m_port);
        // The serving thread starts only after the socket is listening, so a test may connect as
        // soon as construction ends.
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // The flag is set first. shutdown then makes the blocked accept4 fail so serve returns,
        // and join waits for it. A paced send in progress sees the flag and stops between pieces.
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Returns a copy taken under the lock, because the serving thread appends as it reads.
    std::vector<std::string> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stopping) {
            // One client at a time: the next accept happens only after this response is written
            // and the socket closed.
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            // Fails once the destructor has shut the socket down, which ends the loop.
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            // Reads only up to the blank line after the headers, which is all a GET sends.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // The path is the text between the first and second spaces. "GET /latest.json
            // HTTP/1.1" gives "/latest.json".
            const auto path_start = request.find(' ') + 1;
            const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
            {
                std::lock_guard lock(m_mutex);
                // Recorded before answering. The https-only test relies on this list staying empty
                // when no request arrives.
                m_requests.push_back(request);
            }
            // A paced route is looked up before the plain ones.
            if (const auto paced = m_paced.find(path); paced != m_paced.end()) {
                send_paced(client, paced->second);
                ::close(client);
                continue;
            }
            const auto found = m_responses.find(path);
            const std::string response = found != m_responses.end()
                                             ? found->second
                                             : "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
            // Every prepared response says Connection: close, and the close that follows ends the
            // response for the client.
            send_all(client, response);
            ::close(client);
        }
    }

    // Ends early when the client goes or the server stops.
    void send_paced(int client, const Paced& paced) {
        if (!send_all(client, paced.head)) return;
        // Each piece waits `gap` before it is sent, and substr trims the last piece to what is
        // left. A 1500-byte body in 100-byte pieces 100 ms apart makes 15 pieces, about 1.5 s.
        for (std::size_t at = 0; at < paced.body.size() && !m_stopping; at += paced.piece) {
            std::this_thread::sleep_for(paced.gap);
            if (!send_all(client, std::string_view(paced.body).substr(at, paced.piece))) return;
        }
    }

    std::map<std::string, std::string> m_responses;
    PacedRoutes m_paced;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A listener that accepts connections and never says a word: TCP connects, TLS never does. Keeps
// what it accepted open until it goes.
class SilentListener {
public:
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    SilentListener() {
        m_socket = listen_on_loopback(m_port);
        // Accepted sockets are kept open, so the client waits for an answer instead of seeing the
        // connection close.
        m_thread = std::thread([this] {
            while (true) {
                const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) return;
                std::lock_guard lock(m_mutex);
                m_clients.push_back(client);
                // Wakes wait_for_a_connection.
                m_accepted.notify_all();
            }
        });
    }
    // shutdown makes accept4 fail so the thread returns. The clients are closed only after the
    // join, once the thread no longer touches the list.
    ~SilentListener() {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
        for (int client : m_clients) ::close(client);
    }

    // The same silent port serves as http or https, depending on the scheme passed.
    std::string url(const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(m_port) + "/latest.json";
    }
    std::size_t accepted() {
        std::lock_guard lock(m_mutex);
        return m_clients.size();
    }
    // Bounded only so that a broken run ends.
    bool wait_for_a_connection() {
        std::unique_lock lock(m_mutex);
        // True once any connection has been accepted; false after 30 s without one.
        return m_accepted.wait_for(lock, std::chrono::seconds(30), [this] { return !m_clients.empty(); });
    }

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_accepted;
    std::vector<int> m_clients;
    std::thread m_thread;
};

// A request with no headers of its own and the transport's defaults otherwise.
HttpRequest request_for(std::string url, std::optional<std::chrono::seconds> timeout) {
    // Headers stay empty. Schemes, connect time-out, low-speed rule and stop check keep
    // HttpRequest's defaults.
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
    // The X-Note value is sent with spaces on both sides.
    LoopbackServer server(Routes{{"/latest.json", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Note:  spaced  \r\n"
                                            "Connection: close\r\n\r\n{}"}});
    curl::CurlTransport transport;
    HttpRequest request = request_for(server.url("/latest.json"), std::chrono::seconds(20));
    request.headers = {{"Accept", "application/json"}, {"User-Agent", "talvane-updater/0.1.11"}};
    const auto response = transport.get(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->head.status, 200);
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "{}");
    // The transport trims those spaces.
    EXPECT_EQ(header_value(response->head, "X-Note"), "spaced");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind from position 0 checks that the request starts with this request line.
    EXPECT_EQ(requests[0].rfind("GET /latest.json HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nAccept: application/json\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: talvane-updater/0.1.11\r\n"), std::string::npos) << requests[0];
}

// What a streamed GET of `url` delivered: the call's result, the head it reported and the body.
struct Streamed {
    // The call's own result, next to the head the callback saw.
    Result<HttpResponseHead> result;
    HttpResponseHead head;
    std::string body;
};

// Accepts every head and appends every chunk in the order it arrives.
Streamed stream_whole(const std::string& url) {
    curl::CurlTransport transport;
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
    // /old answers 302 to /new with its own header and body, and the transport follows it.
    LoopbackServer server(Routes{{"/old", "HTTP/1.1 302 Found\r\nLocation: /new\r\nX-Hop: 1\r\nContent-Length: 5\r\n"
                                    "Connection: close\r\n\r\nmoved"},
                           {"/new", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nnew"}});
    const Streamed streamed = stream_whole(server.url("/old"));
    ASSERT_TRUE(streamed.result.ok()) << streamed.result.error();
    EXPECT_EQ(streamed.head.status, 200);
    // The 302's header and its "moved" body never show; head and body come from the final response
    // alone.
    EXPECT_EQ(header_value(streamed.head, "X-Hop"), "<none>");
    EXPECT_EQ(header_value(streamed.head, "Content-Length"), "3");
    EXPECT_EQ(streamed.body, "new");
}

TEST(CurlTransport, a_refused_head_stops_the_transfer_before_any_chunk) {
    LoopbackServer server(Routes{{"/gone", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found"}});
    curl::CurlTransport transport;
    int chunks = 0;
    int status = 0;
    // A head callback that returns false refuses the response. The call fails and the chunk
    // callback is never run, though the server sent a body.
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
    // A chunked response carries no Content-Length, and none is reported.
    EXPECT_EQ(header_value(streamed.head, "Content-Length"), "<none>");
}

TEST(CurlTransport, an_empty_204_still_reports_its_head) {
    LoopbackServer server(Routes{{"/none", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"}});
    curl::CurlTransport transport;
    const auto response = transport.get(request_for(server.url("/none"), std::chrono::seconds(20)));
    ASSERT_TRUE(response.ok()) << response.error();
    // A response with no body still succeeds and reports its status.
    EXPECT_EQ(response->head.status, 204);
    EXPECT_TRUE(response->body.empty());
}

TEST(CurlTransport, a_port_nobody_listens_on_is_a_failure_with_a_text) {
    std::uint16_t port = 0;
    {
        // The server lives only long enough to get a port number, on which nothing listens once it
        // is gone.
        LoopbackServer closed(Routes{});
        port = static_cast<std::uint16_t>(std::stoi(closed.url("").substr(std::string("http://127.0.0.1:").size())));
    }
    curl::CurlTransport transport;
    const auto response =
        transport.get(request_for("http://127.0.0.1:" + std::to_string(port) + "/latest.json", std::chrono::seconds(20)));
    ASSERT_FALSE(response.ok());
    EXPECT_FALSE(response.error().empty());
}

TEST(CurlTransport, a_scheme_other_than_http_or_https_is_refused) {
    curl::CurlTransport transport;
    // A file URL fails under the default schemes.
    EXPECT_FALSE(transport.get(request_for("file:///etc/hostname", std::chrono::seconds(20))).ok());
}

TEST(CurlTransport, a_request_for_https_alone_never_reaches_an_http_server) {
    LoopbackServer server(Routes{{"/pkg", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nPK"}});
    curl::CurlTransport transport;
    HttpRequest request = request_for(server.url("/pkg"), std::nullopt);
    // The server speaks plain http, so an https-only request fails, and no request reaches the
    // server.
    request.schemes = AllowedSchemes::https_only;
    const auto head = transport.get_streaming(
        request, [](const HttpResponseHead&) { return true; }, [](std::span<const std::uint8_t>) { return true; });
    ASSERT_FALSE(head.ok());
    EXPECT_FALSE(head.error().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST(CurlTransport, a_redirect_to_a_scheme_the_request_does_not_allow_is_refused_and_named) {
    LoopbackServer server(Routes{{"/latest.json", "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/latest.json\r\n"
                                                  "Content-Length: 0\r\nConnection: close\r\n\r\n"}});
    curl::CurlTransport transport;
    const auto response = transport.get(request_for(server.url("/latest.json"), std::chrono::seconds(20)));
    ASSERT_FALSE(response.ok());
    // The error names the redirect target and the two schemes allowed.
    EXPECT_EQ(response.error(), "refused a redirect to ftp://127.0.0.1/latest.json: only http and https are allowed");
}

// The TLS handshake is part of connecting: a server that accepts and never answers fails the
// exchange after the connect time-out, not after libcurl's 300 s (the test's own time-out).
TEST(CurlTransport, the_connect_time_out_covers_a_tls_handshake_that_never_answers) {
    SilentListener listener;
    curl::CurlTransport transport;
    HttpRequest request = request_for(listener.url("https"), std::nullopt);
    // The TCP connect succeeds at once, the handshake then stalls, and the 1 s connect time-out
    // ends the exchange.
    request.connect_timeout = std::chrono::seconds(1);
    const auto response = transport.get(request);
    ASSERT_FALSE(response.ok());
    // Exactly one connection was made, which shows the failure came after connecting.
    EXPECT_EQ(listener.accepted(), 1u);
    EXPECT_NE(response.error().find("timeout"), std::string::npos) << response.error();
}

TEST(CurlTransport, a_stop_request_ends_an_exchange_that_waits_on_a_silent_server) {
    SilentListener listener;
    std::atomic<bool> stop{false};
    // Sets the stop flag only once a connection exists, so the stop arrives while the exchange
    // waits on the handshake.
    std::thread quit([&] {
        if (listener.wait_for_a_connection()) stop = true;
    });
    curl::CurlTransport transport;
    HttpRequest request = request_for(listener.url("https"), std::nullopt);
    // Checked during the exchange; a true result ends it with "the transfer was stopped".
    request.stop_requested = [&stop] { return stop.load(); };
    const auto response = transport.get(request);
    // Joined before the checks, so the quit thread is done whatever the result.
    quit.join();
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "the transfer was stopped");
}

TEST(CurlTransport, a_stop_requested_before_the_exchange_makes_no_connection) {
    SilentListener listener;
    curl::CurlTransport transport;
    HttpRequest request = request_for(listener.url("http"), std::chrono::seconds(20));
    // True from the start: the stop is seen before any connect, so the listener accepts nothing.
    request.stop_requested = [] { return true; };
    const auto response = transport.get(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "the transfer was stopped");
    EXPECT_EQ(listener.accepted(), 0u);
}

// The low-speed rule with a one-second window: a body that arrives at a tenth of the limit is given
// up once a whole window has passed under it; one that arrives at ten times the limit completes.
TEST(CurlTransport, a_body_slower_than_the_limit_for_a_whole_window_is_given_up) {
    struct Case {
        const char* name;
        std::uint32_t limit;  // bytes a second
        std::size_t piece;    // bytes every 100 ms
        std::size_t body;
        bool completes;
    };
    // Case one: a limit of 1000 bytes a second against 10 bytes every 100 ms, about 100 bytes a
    // second, so the one-second window passes under the limit long before the 4000 bytes, which
    // would take 40 s. Case two: a limit of 100 against 100 bytes every 100 ms, about 1000 a
    // second, so 1500 bytes finish in about 1.5 s.
    const std::vector<Case> cases = {
        {"a_tenth_of_the_limit", 1000, 10, 4000, false},
        {"ten_times_the_limit", 100, 100, 1500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body(c.body, 'x');
        // A fresh server for each case, with the one paced route.
        LoopbackServer server(
            Routes{}, PacedRoutes{{"/pkg", Paced{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.body) +
                                                     "\r\nConnection: close\r\n\r\n",
                                                 body, c.piece, std::chrono::milliseconds(100)}}});
        curl::CurlTransport transport;
        HttpRequest request = request_for(server.url("/pkg"), std::nullopt);
        // A window of one second at the case's limit.
        request.low_speed = LowSpeedLimit{c.limit, std::chrono::seconds(1)};
        std::string received;
        const auto head = transport.get_streaming(
            request, [](const HttpResponseHead&) { return true; },
            [&received](std::span<const std::uint8_t> chunk) {
                received.append(chunk.begin(), chunk.end());
                return true;
            });
        if (c.completes) {
            ASSERT_TRUE(head.ok()) << head.error();
            // A fast body arrives whole and in order.
            EXPECT_EQ(received, body);
        } else {
            ASSERT_FALSE(head.ok());
            EXPECT_NE(head.error().find("too slow"), std::string::npos) << head.error();
            // The slow transfer was cut off before the whole body came.
            EXPECT_LT(received.size(), body.size());
        }
    }
}

}  // namespace
}  // namespace talvane::updates
