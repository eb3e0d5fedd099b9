#pragma once
// The system's default handler for web and mail links: the user's browser or mail program. The
// Linux adapter (GIO's default application for the URI's scheme) lives with the shell; the link
// command and the navigation hooks only see this interface, and tests use a fake.

#include <string>

#include "base/result.h"

namespace talvane::bridge {

class DefaultHandler {
public:
    virtual ~DefaultHandler() = default;
    // Hands `uri` to the handler of its scheme, as data (never through a command line), and waits
    // until the handler has been started or has failed. Event-loop thread.
    [[nodiscard]] virtual Status open_uri(std::string uri) = 0;
};

}  // namespace talvane::bridge
