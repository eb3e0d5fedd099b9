#pragma once
// Test support: a minisign key pair made with libsodium, and minisign signature files made with
// it, in both algorithms. Also the standard base64 that the updater's settings and release records
// carry.

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace talvane::updates::testing {

inline std::string to_base64(std::span<const std::uint8_t> bytes) {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

inline std::string to_base64(std::string_view text) {
    return to_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

enum class Algorithm { prehashed, legacy };

class MinisignSigner {
public:
    MinisignSigner() {
        if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
        crypto_sign_keypair(m_public.data(), m_secret.data());
        randombytes_buf(m_key_id.data(), m_key_id.size());
    }

    // The text of the public-key file.
    std::string public_key_file() const {
        std::vector<std::uint8_t> line = {'E', 'd'};
        line.insert(line.end(), m_key_id.begin(), m_key_id.end());
        line.insert(line.end(), m_public.begin(), m_public.end());
        return "untrusted comment: minisign public key: test\n" + to_base64(line) + "\n";
    }

    // The text of a signature file for `data`.
    std::string signature_file(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                               Algorithm algorithm = Algorithm::prehashed) const {
        std::array<std::uint8_t, crypto_sign_BYTES> signature{};
        if (algorithm == Algorithm::prehashed) {
            std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
            crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
            crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), m_secret.data());
        } else {
            crypto_sign_detached(signature.data(), nullptr, data.data(), data.size(), m_secret.data());
        }
        std::vector<std::uint8_t> line = algorithm == Algorithm::prehashed ? std::vector<std::uint8_t>{'E', 'D'}
                                                                           : std::vector<std::uint8_t>{'E', 'd'};
        line.insert(line.end(), m_key_id.begin(), m_key_id.end());
        line.insert(line.end(), signature.begin(), signature.end());

        std::vector<std::uint8_t> global_input(signature.begin(), signature.end());
        global_input.insert(global_input.end(), trusted_comment.begin(), trusted_comment.end());
        std::array<std::uint8_t, crypto_sign_BYTES> global{};
        crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), m_secret.data());

        return "untrusted comment: signature from test key\n" + to_base64(line) + "\ntrusted comment: " +
               std::string(trusted_comment) + "\n" + to_base64(global) + "\n";
    }

private:
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> m_secret{};
    std::array<std::uint8_t, 8> m_key_id{};
};

}  // namespace talvane::updates::testing
