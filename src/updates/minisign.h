#pragma once
// minisign public keys and signatures, and their verification with libsodium. Pure functions,
// any thread. The formats are minisign's own:
//   public-key file: "untrusted comment: …" LF, base64("Ed" ‖ key id (8) ‖ Ed25519 key (32)) LF
//   signature file:  "untrusted comment: …" LF, base64(algorithm (2) ‖ key id (8) ‖ signature (64)) LF,
//                    "trusted comment: …" LF, base64(global signature (64)) LF
// Algorithm "ED" signs the BLAKE2b-512 digest of the data (prehashed), "Ed" the data itself
// (legacy). The global signature covers the signature bytes followed by the trusted comment.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "base/result.h"

namespace talvane::updates {

inline constexpr std::size_t kMinisignKeyIdBytes = 8;
using MinisignKeyId = std::array<std::uint8_t, kMinisignKeyIdBytes>;

enum class SignatureAlgorithm { prehashed, legacy };

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// The text of a key or signature file. Lines end with LF (a CR before it is dropped); after the
// last line only empty lines may follow.
[[nodiscard]] Result<MinisignPublicKey> decode_minisign_public_key(std::string_view file_text);
[[nodiscard]] Result<MinisignSignature> decode_minisign_signature(std::string_view file_text);

// The same, from the standard base64 (with padding) of the file's text, as the updater's settings
// and release records carry them.
[[nodiscard]] Result<MinisignPublicKey> decode_minisign_public_key_base64(std::string_view base64);
[[nodiscard]] Result<MinisignSignature> decode_minisign_signature_base64(std::string_view base64);

// Key id, then the signature over `data`, then the global signature over the trusted comment.
[[nodiscard]] Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                     std::span<const std::uint8_t> data);

// The signed version: the first tab-separated field of the trusted comment that starts with
// "version:". Without one the comment is accepted. With one, it must name `announced_version`:
// leading "v"s dropped from both, equal semantic versions (build metadata included) when both
// parse, otherwise byte-for-byte equal texts.
[[nodiscard]] Status verify_signed_version(std::string_view trusted_comment, std::string_view announced_version);

// The whole check of an update package: decode both, verify, then the signed version.
[[nodiscard]] Status verify_update_package(std::span<const std::uint8_t> package, std::string_view signature_base64,
                                           std::string_view public_key_base64, std::string_view announced_version);

}  // namespace talvane::updates
