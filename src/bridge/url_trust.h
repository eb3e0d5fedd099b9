#pragma once
// What a URL is, for every privileged decision of the program: a page of one of the two official
// sites, a page of the shell's own local origin, or a link that may go to the default handler.
// Pure functions of one parsed URL; callable from any thread.

#include "url/url.h"

namespace talvane {

// https on the host of site A or site B, port 443 written or implied, no user name or password.
bool is_official_site_url(const url::Url& url);

// talvane://localhost/… with no port, user name or password. The shell serves the launcher files
// only in this form (WebKitGTK cannot serve them on an http or https origin of ours).
bool is_local_app_url(const url::Url& url);

// An http, https or mailto link without user name or password; the host is not examined.
bool is_external_link_url(const url::Url& url);

}  // namespace talvane
