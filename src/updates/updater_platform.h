#pragma once
// The services that the self-updater takes from the platform: an HTTP transport, an installer
// launcher, and the application handle's view of the configuration. The logic in src/updates calls
// these interfaces only; src/updates/curl and src/updates/linux implement them, tests use fakes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/page_command.h"
#include "context/app_context.h"
#include "updates/pending_update.h"
#include "updates/update_operations.h"

namespace talvane::updates {

// --- HTTP -----------------------------------------------------------------------------------------

// Which URL schemes the request and every redirect it follows may use.
enum class AllowedSchemes { http_and_https, https_only };

// A transfer slower than `bytes_per_second` on average over `window` is abandoned.
struct LowSpeedLimit {
    std::uint32_t bytes_per_second = 0;
    std::chrono::seconds window{0};
};

struct HttpRequest {
    std::string url;
    // Sent as given, in this order; the transport adds none of its own.
    std::vector<HttpHeader> headers;
    // Bounds the whole exchange, from connecting until the body has been read. Nothing: the
    // transport sets no limit of its own (its library's defaults for connecting still apply).
    std::optional<std::chrono::seconds> timeout;
    AllowedSchemes schemes = AllowedSchemes::http_and_https;
    // Nothing: a transfer may stall for as long as the connection stays open.
    std::optional<LowSpeedLimit> low_speed;
    // Bounds connecting alone: name lookup, TCP and the TLS handshake. Nothing: the library's
    // default (300 s in libcurl).
    std::optional<std::chrono::seconds> connect_timeout;
    // Asked before the exchange and then while it runs, also while it waits on the connection
    // (libcurl: at least about once a second); true ends it at once with an error. Empty: never.
    std::function<bool()> stop_requested;
};

struct HttpResponseHead {
    int status = 0;
    // The final response's headers, names as the server wrote them, in order.
    std::vector<HttpHeader> headers;
};

struct HttpResponse {
    HttpResponseHead head;
    std::vector<std::uint8_t> body;
};

// Returns false to stop the transfer (the exchange then fails with the transport's text).
using HeadCallback = std::function<bool(const HttpResponseHead& head)>;
using ChunkCallback = std::function<bool(std::span<const std::uint8_t> chunk)>;

// GET requests with redirects followed and TLS verified. Each call is a fresh client; calls may
// run on several threads at once. A failed exchange (no connection, TLS, time-out, a stopped or
// broken transfer) is an error whose text names the cause; any HTTP status is a response.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    // The whole response, body in memory.
    virtual Result<HttpResponse> get(const HttpRequest& request) = 0;

    // The final response's head once, then each body chunk as it arrives. The head callback
    // sees every final response, whatever its status; chunks follow only if it returned true.
    virtual Result<HttpResponseHead> get_streaming(const HttpRequest& request, const HeadCallback& on_head,
                                                   const ChunkCallback& on_chunk) = 0;
};

// --- Installer ------------------------------------------------------------------------------------

// An installer written into a private folder of its own. Destroying it removes the folder, unless
// the installer was started.
class StagedInstaller {
public:
    virtual ~StagedInstaller() = default;
    virtual const std::string& path() const = 0;
    // Starts the installer with `parameters` as its separate arguments (after its own path). On
    // success the folder is left for the installer; on failure the text names the cause.
    [[nodiscard]] virtual Status start(const std::vector<std::string>& parameters) = 0;
};

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Writes the installer (owner-only, executable) into a new private folder.
    virtual Result<std::unique_ptr<StagedInstaller>> stage(std::span<const std::uint8_t> installer) = 0;
};

// --- Application ----------------------------------------------------------------------------------

// What the updater reads of the running program; start-up hands it to the update bodies when it
// makes them.
class UpdaterApp {
public:
    virtual ~UpdaterApp() = default;
    // Read-only for the life of the process; any thread.
    virtual const context::AppContext& app_context() const = 0;
    // The program's own command-line arguments, after the path of its executable.
    virtual std::vector<std::string> program_arguments() const = 0;
};

// Everything the two update commands use besides their arguments. Built once by start-up, which
// picks the adapters, or by a test; shared by the commands, which may run on several threads.
struct UpdaterServices {
    std::shared_ptr<HttpTransport> transport;
    std::shared_ptr<InstallerLauncher> launcher;
    // Quit's stop of the update commands; never null.
    std::shared_ptr<UpdateOperations> operations;
    // The shell's clean-up, run after the installer has been written and before it is started.
    std::function<void()> before_exit;
    // Ends the process with the code; does not return in the program. Tests record the call.
    std::function<void(int code)> exit_process;
    // Writes one line (given without its line feed) to standard error.
    std::function<void(std::string_view line)> write_error_line;
};

}  // namespace talvane::updates
