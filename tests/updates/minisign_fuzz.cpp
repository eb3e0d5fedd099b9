// libFuzzer target: the minisign decoders and the signed-version rule on any bytes
// (scripts/fuzz-updates). The input is read as a key file, a signature file, their base64 forms
// and a trusted comment; whatever decodes is verified over the input itself.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "updates/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvane::updates;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto key = decode_minisign_public_key(text);
    const auto signature = decode_minisign_signature(text);
    static_cast<void>(decode_minisign_public_key_base64(text));
    const auto from_base64 = decode_minisign_signature_base64(text);
    static_cast<void>(verify_signed_version(text, "0.1.12"));
    if (signature) {
        static_cast<void>(verify_signed_version(signature->trusted_comment, "v0.1.12"));
        const MinisignPublicKey any_key{signature->key_id, {}};
        static_cast<void>(verify_minisign(key ? *key : any_key, *signature, std::span(data, size)));
    }
    if (from_base64) {
        static_cast<void>(verify_signed_version(from_base64->trusted_comment, "0.1.12"));
    }
    return 0;
}
