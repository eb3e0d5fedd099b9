#pragma once
// The one command handler that start-up installs in the shell: picks one of the page's commands
// (bridge/command_bodies.h) by its name, takes its arguments from the page's object in the
// command's order, and runs its body at once on the event-loop thread or as a task on the
// asynchronous runtime. Who may call which command is the shell's access check, done before a call
// gets here; every body checks its caller again itself.

#include <memory>

#include "bridge/command_bodies.h"
#include "bridge/page_command.h"

namespace talvane {

class PageCommandDispatcher {
public:
    // The runtime belongs to the shell and lives for the whole process; the dispatcher and its
    // tasks only refer to it.
    PageCommandDispatcher(CommandBodies bodies, TaskRuntime& runtime);

    PageCommandDispatcher(const PageCommandDispatcher&) = delete;
    PageCommandDispatcher& operator=(const PageCommandDispatcher&) = delete;

    // Event-loop thread only, one call at a time. True: the call was taken and its answer goes
    // through its slot (before this returns for a command that runs at once, later for a task).
    // False: the name is not one of the page's commands (compared exactly); `call` is left
    // untouched and the shell answers it itself.
    bool dispatch_page_command(PageCall&& call) const;

private:
    // Shared with the tasks, which may outlive a call to the dispatcher.
    std::shared_ptr<const CommandBodies> m_bodies;
    TaskRuntime& m_runtime;
};

}  // namespace talvane
