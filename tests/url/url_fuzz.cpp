// libFuzzer target: any bytes, with and without a base, must parse without a fault, and a
// parsed URL's href must parse back to the same href.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <array>
#include <optional>
#include <string_view>

#include "url/url.h"

namespace {

using talvane::url::Url;

void check_round_trip(const std::optional<Url>& url) {
    if (!url) return;
    const auto href = url->href();
    const auto again = Url::parse(href);
    if (!again || again->href() != href) std::abort();
    (void)url->origin().serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const auto bases = [] {
        std::array<std::optional<Url>, 3> b = {Url::parse("https://user:pw@example.com:8080/a/b?q#f"),
                                               Url::parse("file:///C:/dir/file"), Url::parse("sc://host/p/q")};
        return b;
    }();
    check_round_trip(Url::parse(input));
    for (const auto& base : bases) check_round_trip(Url::parse(input, &*base));
    // The first bytes as base text, the rest as input.
    const std::size_t split = size / 3;
    check_round_trip(Url::parse(input.substr(split), input.substr(0, split)));
    if (auto url = Url::parse(input.substr(split), &*bases[0])) {
        url->set_search(input.substr(0, split));
        url->set_hash(input.substr(0, split));
        check_round_trip(url);
    }
    return 0;
}
