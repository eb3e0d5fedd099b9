#pragma once
// What a mail link may ask of the user's mail program. A mailto URL can carry any header field,
// and some mail programs act on fields such as attach= (attaching a local file the page named).
// Only the addresses and the to, cc, bcc, subject and body fields are handed over. Pure; any
// thread.

#include <string>

#include "url/url.h"

namespace talvane::policy {

// The text the default handler is given for an external link: the parser's serialisation, and
// for a mail link "mailto:" with the address part as it stands and only the kept fields, each
// with its percent-encoding untouched, in their order (no fragment).
[[nodiscard]] std::string handed_over_link(const url::Url& link);

}  // namespace talvane::policy
