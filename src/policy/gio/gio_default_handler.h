#pragma once
// DefaultHandler over GIO: the URI goes to the default application GIO finds for its scheme
// (x-scheme-handler/SCHEME), handed over as data, never through a shell. GIO returns once the
// handler has been started (it does not wait for it to finish) or reports an error, "no
// application for this scheme" among them.

#include "bridge/default_handler.h"

namespace talvane::policy::gio {

class GioDefaultHandler final : public bridge::DefaultHandler {
public:
    [[nodiscard]] Status open_uri(std::string uri) override;
};

}  // namespace talvane::policy::gio
