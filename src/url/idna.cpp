#include "url/idna.h"

#include <memory>

#include <unicode/uidna.h>

namespace talvane::url::detail {
namespace {

struct UidnaDeleter {
    void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaDeleter>;

// Null when ICU could not build the mapper (missing data): every non-ASCII domain then fails.
const UIDNA* mapper() {
    static const UidnaPtr instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UidnaPtr idna(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
                                      &status));
        if (U_FAILURE(status)) idna.reset();
        return idna;
    }();
    return instance.get();
}

// CheckHyphens and VerifyDnsLength are false for URLs, so these findings do not fail a domain.
constexpr std::uint32_t k_ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                           UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                           UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain_utf8) {
    const UIDNA* idna = mapper();
    if (idna == nullptr || domain_utf8.size() > kMaxIdnaDomainBytes) return std::nullopt;

    // One call: an ASCII form that does not fit is over the bound, and fails.
    std::string out(kMaxIdnaAsciiBytes, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t written =
        uidna_nameToASCII_UTF8(idna, domain_utf8.data(), static_cast<int32_t>(domain_utf8.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status) || written < 0 || static_cast<std::size_t>(written) > out.size()) return std::nullopt;
    if ((info.errors & ~k_ignored_errors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace talvane::url::detail
