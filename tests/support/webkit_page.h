#pragma once
// Drives a WebKit page from a test or a bench: loads a document into a web view and runs script
// in it, running the default GLib main context until the page has answered or a generous bound
// passes (a hang becomes a failure; nothing is timed). Main thread only.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "glib/glib_handles.h"
#include "glib_pump.h"

namespace talvane::test_support {

// What run_in_page answers when the page never settles the script.
inline constexpr std::string_view kNoAnswerFromPage = "no answer from the page";
// What run_in_page puts before the message of a script that threw or could not run.
inline constexpr std::string_view kScriptFailed = "script failed: ";

// How run_in_page writes the script's result: as JavaScript's String(value) would, or as JSON
// ("undefined" when the value has no JSON form).
enum class PageValueText { string, json };

// Loads `html` as the document at `base_uri`, once any load under way has ended, and waits until
// it has loaded. False when it never finished.
inline bool load_html(WebKitWebView* view, const char* html, const char* base_uri, guint limit_ms = kPumpLimitMs) {
    if (!pump_until([view] { return !webkit_web_view_is_loading(view); }, limit_ms)) return false;
    bool finished = false;
    const glib::SignalConnection load_changed(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
        }),
        &finished);
    webkit_web_view_load_html(view, html, base_uri);
    return pump_until([&] { return finished; }, limit_ms);
}

// Runs `body` as the body of an async function in the page's main frame and answers its result
// as text; kScriptFailed and the message when the script threw, kNoAnswerFromPage when it never
// settled within `limit_ms`.
inline std::string run_in_page(WebKitWebView* view, std::string_view body, PageValueText as = PageValueText::string,
                               guint limit_ms = kPumpLimitMs) {
    struct Slot {
        PageValueText as = PageValueText::string;
        bool done = false;
        std::string value;
    };
    // Shared with the callback, which may come after this call has given up waiting.
    auto slot = std::make_shared<Slot>();
    slot->as = as;
    webkit_web_view_call_async_javascript_function(
        view, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::shared_ptr<Slot>> held(static_cast<std::shared_ptr<Slot>*>(data));
            Slot& slot = **held;
            glib::ErrorSlot error;
            const auto value = glib::GObjectPtr<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            if (!value) {
                slot.value = std::string(kScriptFailed) + error.message();
            } else if (slot.as == PageValueText::json) {
                const glib::GCharPtr json(jsc_value_to_json(value.get(), 0));
                slot.value = json ? json.get() : "undefined";
            } else {
                const glib::GCharPtr text(jsc_value_to_string(value.get()));
                slot.value = text ? text.get() : "";
            }
            slot.done = true;
        },
        new std::shared_ptr<Slot>(slot));
    if (!pump_until([&] { return slot->done; }, limit_ms)) return std::string(kNoAnswerFromPage);
    return slot->value;
}

}  // namespace talvane::test_support
