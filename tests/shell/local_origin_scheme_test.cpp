// The shell's local origin in a real WebKit web view: what it answers, with which headers, and
// that the web view enforces the policy it sends. Loads pages of a table generated from
// tests/shell/local_origin_files. Needs an X display (tests/support/x11-session).

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/sha256.h"
#include "../support/webkit_page.h"
#include "context/security_policy.h"
#include "context/served_policy.h"
#include "context/sites.h"
#include "glib/glib_handles.h"
#include "shell/local_origin_scheme.h"

namespace talvane::tests {
context::AssetTable local_origin_test_files();
}

namespace talvane::shell::detail {
namespace {

// Only a guard against a hang; no case depends on how long anything takes.
constexpr guint kGiveUpMs = 30000;

// The inline script of local_origin_files/index.html, as the page's parser reads it.
constexpr std::string_view kInlineScript =
    "\n  window.inlineRan = true;\n"
    "  window.violations = [];\n"
    "  document.addEventListener('securitypolicyviolation', (event) => {\n"
    "    window.violations.push(event.effectiveDirective + ' ' + event.blockedURI);\n"
    "  });\n";

struct Loaded {
    bool finished = false;
    std::string failure;
    std::optional<guint> status;
    std::string mime_type;
};

// Inserts an inline script that no policy lists: without a policy it runs at once; under one
// it is refused, and the violation report carries the policy text exactly as the page received
// it in its Content-Security-Policy header (WebKit exposes no headers of custom-scheme responses
// to the UI process). Answers that text as JSON, or null when there is no policy.
constexpr const char* kPolicyInForce = R"js(
    const reported = new Promise((resolve) =>
        document.addEventListener('securitypolicyviolation', (event) => resolve(event.originalPolicy), {once: true}));
    const probe = document.createElementNS(document.documentElement.namespaceURI, 'script');
    probe.textContent = 'window.policyProbeRan = true;';
    document.documentElement.appendChild(probe);
    if (window.policyProbeRan === true) return null;
    return await reported;
)js";

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class LocalOrigin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }

    // The table the origin serves: the tests' own unless a fixture says otherwise.
    virtual context::AssetTable table_to_serve() const { return tests::local_origin_test_files(); }

    void SetUp() override {
        m_table = table_to_serve();
        m_context = glib::GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
        install_local_origin(m_context.get(), m_table, m_policy);
        m_view = glib::ref_sink(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(m_context.get())));
        m_window = glib::ref_sink(gtk_offscreen_window_new());
        gtk_container_add(GTK_CONTAINER(m_window.get()), GTK_WIDGET(m_view.get()));
        gtk_widget_show_all(m_window.get());
    }

    void TearDown() override {
        if (m_window) {
            gtk_widget_destroy(m_window.get());
        }
    }

    Loaded load(const std::string& uri) {
        Loaded loaded;
        const gulong changed = g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED) static_cast<Loaded*>(data)->finished = true;
        }), &loaded);
        const gulong failed = g_signal_connect(m_view.get(), "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) -> gboolean {
            static_cast<Loaded*>(data)->failure = error != nullptr ? error->message : "failed";
            return FALSE;
        }), &loaded);
        webkit_web_view_load_uri(m_view.get(), uri.c_str());
        const bool settled = test_support::pump_until([&] { return loaded.finished; }, kGiveUpMs);
        g_signal_handler_disconnect(m_view.get(), changed);
        g_signal_handler_disconnect(m_view.get(), failed);
        EXPECT_TRUE(settled) << uri << " never finished loading";
        WebKitWebResource* resource = webkit_web_view_get_main_resource(m_view.get());
        WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
        if (response != nullptr) {
            loaded.status = webkit_uri_response_get_status_code(response);
            const gchar* mime = webkit_uri_response_get_mime_type(response);
            loaded.mime_type = mime != nullptr ? mime : "";
        }
        return loaded;
    }

    // Runs `body` as an async function in the page and answers its result as JSON text.
    std::string run_in_page(std::string_view body) {
        std::string answer =
            test_support::run_in_page(m_view.get(), body, test_support::PageValueText::json, kGiveUpMs);
        EXPECT_NE(answer, test_support::kNoAnswerFromPage) << "the page never answered";
        return answer;
    }

    context::AssetTable m_table;
    const std::string m_policy = context::content_security_policy();
    glib::GObjectPtr<WebKitWebContext> m_context;
    glib::GObjectPtr<WebKitWebView> m_view;
    glib::GObjectPtr<GtkWidget> m_window;
};

TEST_F(LocalOrigin, serves_index_html_with_the_configured_policy_plus_the_script_hashes) {
    const Loaded loaded = load("talvane://localhost/index.html");
    ASSERT_EQ(loaded.failure, "");
    EXPECT_EQ(loaded.status, 200u);
    EXPECT_EQ(loaded.mime_type, "text/html");
    EXPECT_EQ(run_in_page("return document.characterSet"), "\"UTF-8\"");
    // The configured policy with script-src 'self' followed by the hash of the script file's
    // bytes and then that of the inline script's text, both computed here.
    std::string expected = m_policy;
    const std::string_view configured_script_src = "; script-src 'self'; ";
    ASSERT_NE(expected.find(configured_script_src), std::string::npos) << expected;
    expected.replace(expected.find(configured_script_src), configured_script_src.size(),
                     "; script-src 'self' " + tests::hash_source(*m_table.find("/app.js")) + " " +
                         tests::hash_source(kInlineScript) + "; ");
    EXPECT_EQ(expected, context::served_page_policy(m_policy, m_table, "/index.html"));
    EXPECT_EQ(run_in_page(kPolicyInForce), json_string(expected));
    EXPECT_EQ(run_in_page("return location.href"), "\"talvane://localhost/index.html\"");
    EXPECT_EQ(run_in_page("return location.origin"), "\"talvane://localhost\"");
}

TEST_F(LocalOrigin, runs_the_hashed_scripts_and_blocks_an_inline_script_it_does_not_list) {
    ASSERT_EQ(load("talvane://localhost/index.html").failure, "");
    EXPECT_EQ(run_in_page("return [window.appRan === true, window.inlineRan === true]"), "[true,true]");
    const std::string answer = run_in_page(R"js(
        const violation = new Promise((resolve) =>
            document.addEventListener('securitypolicyviolation', (event) => resolve(event.effectiveDirective), {once: true}));
        const script = document.createElement('script');
        script.textContent = 'window.injected = true;';
        document.body.appendChild(script);
        return [await violation, window.injected === true];
    )js");
    EXPECT_EQ(answer, "[\"script-src-elem\",false]");
}

TEST_F(LocalOrigin, blocks_a_fetch_to_another_origin_but_not_to_the_official_ones) {
    ASSERT_EQ(load("talvane://localhost/index.html").failure, "");
    // Reports come in the order of the fetches: the official origins go first, so a report for
    // either would arrive before the awaited one for the other origin. Whether the official sites
    // answer does not matter (they are not reachable from the test); only the policy's verdict is
    // looked at.
    const std::string script =
        "const official = ['https://" + std::string(context::kSiteAHost) + "', 'https://" +
        std::string(context::kSiteBHost) + "'];" + R"js(
        const reported = new Promise((resolve) =>
            document.addEventListener('securitypolicyviolation', () => resolve(), {once: true}));
        for (const origin of official) {
            fetch(origin + '/login', {mode: 'no-cors', cache: 'no-store'}).catch(() => {});
        }
        let refused = false;
        try { await fetch('https://elsewhere.example/login', {mode: 'no-cors'}); } catch (e) { refused = true; }
        await reported;
        return [refused, window.violations];
    )js";
    EXPECT_EQ(run_in_page(script.c_str()), "[true,[\"connect-src https://elsewhere.example/login\"]]");
}

TEST_F(LocalOrigin, serves_other_files_with_their_type_and_without_a_policy) {
    struct Case {
        std::string_view uri;
        std::string_view mime_type;
        std::string_view character_set;
    };
    const Case cases[] = {
        {"talvane://localhost/app.js", "text/javascript", "\"UTF-8\""},
        {"talvane://localhost/taskbar/mic.svg", "image/svg+xml", "\"UTF-8\""},
        {"talvane://localhost/taskbar/LICENSE", "text/plain", "\"UTF-8\""},
    };
    for (const Case& c : cases) {
        const Loaded loaded = load(std::string(c.uri));
        EXPECT_EQ(loaded.failure, "") << c.uri;
        EXPECT_EQ(loaded.status, 200u) << c.uri;
        EXPECT_EQ(loaded.mime_type, c.mime_type) << c.uri;
        EXPECT_EQ(run_in_page("return location.href"), json_string(c.uri));
        if (c.mime_type != "image/svg+xml") {
            EXPECT_EQ(run_in_page("return document.characterSet"), c.character_set) << c.uri;
        }
        EXPECT_EQ(run_in_page(kPolicyInForce), "null") << c.uri;
    }
}

TEST_F(LocalOrigin, serves_another_page_with_the_global_hashes_only) {
    const Loaded loaded = load("talvane://localhost/other.html");
    EXPECT_EQ(loaded.status, 200u);
    const std::string policy = run_in_page(kPolicyInForce);
    EXPECT_NE(policy.find("; script-src 'self' " + tests::hash_source(*m_table.find("/app.js")) + "; "),
              std::string::npos)
        << policy;
}

TEST_F(LocalOrigin, reaches_the_table_only_through_its_own_paths_and_host) {
    struct Case {
        std::string_view uri;
        guint status;
    };
    const Case cases[] = {
        {"talvane://localhost/index.html?offline=1", 200},
        {"talvane://localhost/../index.html", 200},
        {"talvane://localhost/%2e%2e/index.html", 200},
        {"talvane://localhost/missing", 404},
        {"talvane://localhost/../x", 404},
        {"talvane://localhost/%2e%2e/x", 404},
        {"talvane://localhost/%2e%2e/%2e%2e/etc/passwd", 404},
        {"talvane://localhost/taskbar%2Fmic.svg", 404},
        {"talvane://localhost/", 404},
        {"talvane://otherhost/index.html", 404},
        {"talvane://localhost:8080/index.html", 404},
    };
    for (const Case& c : cases) {
        const Loaded loaded = load(std::string(c.uri));
        EXPECT_EQ(loaded.status, c.status) << c.uri << (loaded.failure.empty() ? "" : " failed: " + loaded.failure);
        if (c.status == 404) {
            // An empty page of its own, without a policy.
            EXPECT_EQ(run_in_page("return [document.contentType, document.documentElement.textContent]"),
                      "[\"text/plain\",\"\"]")
                << c.uri;
            EXPECT_EQ(run_in_page(kPolicyInForce), "null") << c.uri;
        }
    }
}

// The launcher files this build embeds, served by the same origin.
class LauncherPage : public LocalOrigin {
protected:
    context::AssetTable table_to_serve() const override { return context::launcher_asset_table(); }
};

TEST_F(LauncherPage, is_served_with_the_configured_policy_plus_the_hash_of_its_script) {
    // offline=1: the page shows its offline state and probes no site.
    const Loaded loaded = load("talvane://localhost/index.html?offline=1");
    ASSERT_EQ(loaded.failure, "");
    EXPECT_EQ(loaded.status, 200u);
    std::string expected = m_policy;
    const std::string_view configured_script_src = "; script-src 'self'; ";
    expected.replace(expected.find(configured_script_src), configured_script_src.size(),
                     "; script-src 'self' " + tests::hash_source(*m_table.find("/bootstrap.js")) + "; ");
    EXPECT_EQ(run_in_page(kPolicyInForce), json_string(expected));
}

TEST_F(LauncherPage, loads_its_style_sheet_script_logo_and_font_from_the_local_origin) {
    ASSERT_EQ(load("talvane://localhost/index.html?offline=1").failure, "");
    const std::string answer = run_in_page(R"js(
        await document.fonts.load('16px Geist');
        const logo = document.querySelector('img.brand');
        if (!logo.complete) await new Promise((resolve) => logo.addEventListener('load', resolve, {once: true}));
        return [
            getComputedStyle(document.documentElement).backgroundColor,
            document.querySelector('main').dataset.state,
            logo.naturalWidth,
            [...document.fonts].filter((face) => face.family.replace(/"/g, '') === 'Geist').map((face) => face.status),
        ];
    )js");
    EXPECT_EQ(answer, "[\"rgb(34, 35, 41)\",\"offline\",512,[\"loaded\"]]");
}

}  // namespace
}  // namespace talvane::shell::detail
