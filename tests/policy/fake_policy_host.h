#pragma once
// Recording stand-ins for what the policies of `main` call: every call lands in one shared log,
// so tests see what happened and in which order; the handler and the navigation can be made to fail.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/default_handler.h"
#include "policy/policy_host.h"

namespace talvane::policy::testing {

using PolicyLog = std::vector<std::string>;

class FakePolicyHost final : public PolicyHost {
public:
    explicit FakePolicyHost(std::shared_ptr<PolicyLog> log) : m_log(std::move(log)) {}

    void stop_all_capture_sessions() override { m_log->push_back("stop_all_capture_sessions"); }
    Status navigate_main(const std::string& url) override {
        m_log->push_back("navigate_main " + url);
        if (navigation_fails) return make_error("no route to main");
        return Status::success();
    }
    void write_error_line(std::string_view line) override { m_log->push_back("stderr " + std::string(line)); }

    bool navigation_fails = false;

private:
    std::shared_ptr<PolicyLog> m_log;
};

class FakeDefaultHandler final : public bridge::DefaultHandler {
public:
    explicit FakeDefaultHandler(std::shared_ptr<PolicyLog> log) : m_log(std::move(log)) {}

    Status open_uri(std::string uri) override {
        m_log->push_back("open_uri " + uri);
        if (fails) return make_error("no handler for the scheme");
        return Status::success();
    }

    bool fails = false;

private:
    std::shared_ptr<PolicyLog> m_log;
};

}  // namespace talvane::policy::testing
