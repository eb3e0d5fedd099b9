#pragma once
// The command channel: the secure custom scheme talvane-ipc through which the page interface
// sends every command call (POST talvane-ipc://localhost/<key>?document=<token>, the JSON
// argument object as the body). For each call the channel reads the caller from the request
// itself: the page origin from the browser's Origin header, the window from the web view that
// made the request. It runs the access check, routes the window commands to the window and every
// other key to the program's command handler, and answers when the command has ended.
//
// Why a scheme and not a script message handler: script message handlers are visible to every
// frame and cannot tell which frame called; the scheme sees each request's Origin, which names
// the calling document, frames included, and which a page cannot forge.
//
// Internal to the shell. Built, installed and fed on the event-loop thread; answers may come from
// any thread and are carried to the loop.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/page_command.h"
#include "bridge/shell_types.h"
#include "context/command_authority.h"
#include "shell/task_runtime.h"

namespace talvane::shell::detail {

class CommandChannel;
class GtkWebViewWindow;

// The body key of this run (kPageInterfaceBodyType): 128 bits from the kernel's random source,
// drawn on first use and the same for the rest of the process. Empty, so that no body is ever
// read, should the kernel refuse. Any thread.
const std::string& page_interface_body_key();

// The page scripts with the body key in place.
std::vector<std::string> with_body_key(const std::vector<std::string>& scripts);

// The runtime and the channel, owned together by the application for its whole run. The handler
// that the program's factory makes refers to the runtime, so it is declared (built) first and
// destroyed last.
class CommandBridge {
public:
    // `context` outlives the bridge (the application owns both).
    CommandBridge(const context::AppContext& context, const bridge::CommandHandlerFactory& factory);
    ~CommandBridge();
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;

    // Event-loop thread: registers the scheme on the web context, once.
    void install(WebKitWebContext* context);
    // Event-loop thread: makes the window's web view known to the channel.
    void attach(const std::shared_ptr<GtkWebViewWindow>& window);
    // After the event loop has ended: joins the runtime and lets the handler go.
    void shut_down();

private:
    ShellTaskRuntime m_runtime;
    std::shared_ptr<CommandChannel> m_channel;
};

}  // namespace talvane::shell::detail
