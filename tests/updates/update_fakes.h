/*
 * Lets the update commands run in tests without a network or a real installer, and records what
 * they did. The transport answers each request from a table of scripted responses keyed by exact
 * URL and logs every request first. The launcher keeps a shared record for each staged installer,
 * holding its bytes, the parameters of each start, and whether it was dropped without a successful
 * start. RecordingServices puts these fakes and shared counters into an UpdaterServices value, so
 * a test still sees the results after that value is copied into the command. QuitDuringRequest
 * uses the transport's one-shot hook to make quit arrive while a request is open.
 */
#pragma once
// Test support: fakes of the shell's channel and application handle, and of the updater's HTTP
// transport and installer launcher, recording what the update commands do with them. The calling
// window is the shared one of tests/support/page_calls.h.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/page_command.h"
#include "context/app_context.h"
#include "updates/updater_platform.h"

namespace talvane::updates::testing {

class FakeChannel final : public PageChannel {
public:
    // Reports failure for every binary frame and keeps none of it, so only JSON sends appear in
    // messages.
    bool send_bytes(std::vector<std::uint8_t>) override { return false; }
    bool send_json(const nlohmann::json& message) override {
        // The lock serialises concurrent sends; tests read messages only after the command has
        // returned.
        std::lock_guard lock(m_mutex);
        // Kept as compact dump() text, so tests compare exact strings such as
        // {"downloaded":10,"total":null}.
        messages.push_back(message.dump());
        return true;
    }
    std::vector<std::string> messages;

private:
    std::mutex m_mutex;
};

class FakeApp final : public UpdaterApp {
public:
    explicit FakeApp(std::vector<std::string> endpoints, std::string pubkey = "cHVia2V5",
                     std::vector<std::string> arguments = {})
        : m_arguments(std::move(arguments)) {
        // The dereference relies on this literal parsing; every FakeApp reports version 0.1.11.
        m_context.package.version = *context::parse_semantic_version("0.1.11");
        // The updater section gets the given endpoints and key and passive mode for windows;
        // ordered_json keeps the keys in insertion order.
        nlohmann::ordered_json updater = nlohmann::ordered_json::object();
        updater["endpoints"] = endpoints;
        updater["pubkey"] = pubkey;
        updater["windows"] = nlohmann::ordered_json{{"installMode", "passive"}};
        // Plugins is replaced by an object that holds only the updater section, so any other
        // plugin settings in the default context are dropped.
        m_context.settings.plugins = nlohmann::ordered_json::object();
        m_context.settings.plugins["updater"] = updater;
    }
    const context::AppContext& app_context() const override { return m_context; }
    std::vector<std::string> program_arguments() const override { return m_arguments; }

private:
    context::AppContext m_context;
    std::vector<std::string> m_arguments;
};

struct ScriptedResponse {
    std::optional<std::string> failure;  // the exchange fails with this text
    int status = 200;
    std::vector<HttpHeader> headers;
    std::vector<std::string> chunks;  // the body, as the transport delivers it
};

class FakeTransport final : public HttpTransport {
public:
    // Matched against the exact request URL; a URL with no entry fails as "no route to host".
    std::map<std::string, ScriptedResponse> responses;
    // Runs inside each request, before it is answered (while the command holds the update lock).
    std::function<void()> during_request;

    // The whole-body path joins the scripted chunks into one body, so the chunk split matters only
    // to get_streaming.
    Result<HttpResponse> get(const HttpRequest& request) override {
        const ScriptedResponse* scripted = answer(request);
        if (scripted == nullptr) return make_error("no route to host");
        if (scripted->failure) return make_error(*scripted->failure);
        HttpResponse response{{scripted->status, scripted->headers}, {}};
        for (const std::string& chunk : scripted->chunks) response.body.insert(response.body.end(), chunk.begin(), chunk.end());
        return response;
    }

    Result<HttpResponseHead> get_streaming(const HttpRequest& request, const HeadCallback& on_head,
                                           const ChunkCallback& on_chunk) override {
        const ScriptedResponse* scripted = answer(request);
        if (scripted == nullptr) return make_error("no route to host");
        if (scripted->failure) return make_error(*scripted->failure);
        HttpResponseHead head{scripted->status, scripted->headers};
        // A head callback that returns false ends the exchange before any chunk arrives; a chunk
        // callback that returns false ends it before the remaining chunks.
        if (!on_head(head)) return make_error("stopped");
        for (const std::string& chunk : scripted->chunks) {
            // The span points into the scripted string's storage and is valid only during the
            // callback.
            if (!on_chunk(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()))) {
                return make_error("stopped");
            }
        }
        return head;
    }

    // Returns a copy taken under the lock, so callers can iterate it while other requests are
    // still being logged.
    std::vector<HttpRequest> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<std::string> asked_urls() {
        std::vector<std::string> urls;
        for (const HttpRequest& request : requests()) urls.push_back(request.url);
        return urls;
    }

private:
    // Every request is logged before the lookup, so unanswered and failing requests also show up
    // in requests() and asked_urls().
    const ScriptedResponse* answer(const HttpRequest& request) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        // std::exchange clears the hook before calling it, so it fires on the first request only
        // and a request made from inside it does not fire it again.
        if (during_request) std::exchange(during_request, nullptr)();
        const auto found = responses.find(request.url);
        // Points into responses, so the table must not be changed while a request is being
        // answered.
        return found == responses.end() ? nullptr : &found->second;
    }

    std::mutex m_mutex;
    std::vector<HttpRequest> m_requests;
};

class FakeLauncher final : public InstallerLauncher {
public:
    // Shared with the Staged object, so the record outlives the staged installer and a test can
    // see removed after the command has dropped it.
    struct Record {
        std::vector<std::uint8_t> installer;
        std::vector<std::vector<std::string>> starts;
        bool removed = false;
    };

    // Set it before the install to make start fail; each Staged copies the value at stage time.
    Status start_result = Status::success();
    // One record per stage call, in call order.
    std::shared_ptr<std::vector<std::shared_ptr<Record>>> staged = std::make_shared<std::vector<std::shared_ptr<Record>>>();

    Result<std::unique_ptr<StagedInstaller>> stage(std::span<const std::uint8_t> installer) override {
        auto record = std::make_shared<Record>();
        record->installer.assign(installer.begin(), installer.end());
        staged->push_back(record);
        return std::unique_ptr<StagedInstaller>(std::make_unique<Staged>(record, start_result));
    }

private:
    class Staged final : public StagedInstaller {
    public:
        Staged(std::shared_ptr<Record> record, Status result) : m_record(std::move(record)), m_result(std::move(result)) {}
        // Stands in for deleting the written file: an installer destroyed without a successful
        // start is marked removed, and that includes one whose start failed.
        ~Staged() override {
            if (!m_started) m_record->removed = true;
        }
        const std::string& path() const override { return m_path; }
        Status start(const std::vector<std::string>& parameters) override {
            m_record->starts.push_back(parameters);
            // The parameters are recorded even when the start fails; only a successful result
            // counts as started.
            m_started = m_result.ok();
            return m_result;
        }

    private:
        std::shared_ptr<Record> m_record;
        Status m_result;
        std::string m_path = "/fake/talvane-installer";
        bool m_started = false;
    };
};

// Services over the fakes, with the standard-error lines, the before-exit calls and the exit
// codes recorded.
struct RecordingServices {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<std::vector<std::string>> error_lines = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<int>> exit_codes = std::make_shared<std::vector<int>>();
    std::shared_ptr<int> before_exit_calls = std::make_shared<int>(0);
    std::shared_ptr<UpdateOperations> operations = std::make_shared<UpdateOperations>();

    // The lambdas capture the shared pointers, not this struct, so the returned services and the
    // recording struct update the same counters even after the struct is copied.
    UpdaterServices services() const {
        return UpdaterServices{
            .transport = transport,
            .launcher = launcher,
            .operations = operations,
            .before_exit = [calls = before_exit_calls] { ++*calls; },
            .exit_process = [codes = exit_codes](int code) { codes->push_back(code); },
            .write_error_line = [lines = error_lines](std::string_view line) { lines->emplace_back(line); },
        };
    }
};

// Quit arriving while the transport answers a request: what the request's stop said before and
// after, and whether the command counted as running meanwhile.
struct QuitDuringRequest {
    std::optional<bool> stop_before;
    std::optional<bool> stop_after;
    std::optional<bool> all_ended_meanwhile;

    // Call before the install; the hook fires inside the first transport request and captures
    // this, so the struct must outlive the install.
    void arm(const RecordingServices& recording) {
        recording.transport->during_request = [this, transport = recording.transport,
                                               operations = recording.operations] {
            // The hook runs right after answer logs the request, so the last logged request is the
            // one in progress.
            const HttpRequest request = transport->requests().back();
            // When the request carries no stop callback, stop_before and stop_after stay unset.
            if (request.stop_requested) stop_before = request.stop_requested();
            // Read before stop_all, so it shows whether the command counted as running while its
            // request was open.
            all_ended_meanwhile = operations->all_ended();
            // Simulates quit; the second read of the request's stop shows whether that stop
            // follows the operations.
            operations->stop_all();
            if (request.stop_requested) stop_after = request.stop_requested();
        };
    }
};

}  // namespace talvane::updates::testing
