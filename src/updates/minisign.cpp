#include "updates/minisign.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "context/semantic_version.h"

namespace talvane::updates {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kVersionField = "version:";
constexpr std::size_t kAlgorithmBytes = 2;

[[nodiscard]] bool sodium_ready() { return sodium_init() >= 0; }

// Strict standard base64 with padding; nothing else in the text.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (!sodium_ready()) return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The file's lines; a CR before each LF is dropped, and empty lines at the end are not kept.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), N, out.begin());
}

std::string hex_key_id(const MinisignKeyId& id) {
    // minisign prints the id as a little-endian 64-bit number.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text += kHex[*it >> 4];
        text += kHex[*it & 0x0F];
    }
    return text;
}

std::string_view drop_leading_v(std::string_view text) {
    const auto first = text.find_first_not_of('v');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

}  // namespace

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view file_text) {
    const auto lines = split_lines(file_text);
    if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) {
        return make_error("the public key is not a minisign public-key file");
    }
    const auto bytes = decode_base64(lines[1]);
    MinisignPublicKey key;
    if (!bytes || bytes->size() != kAlgorithmBytes + key.key_id.size() + key.key.size()) {
        return make_error("the public key's key line is not valid");
    }
    if (std::string_view(reinterpret_cast<const char*>(bytes->data()), kAlgorithmBytes) != kKeyAlgorithm) {
        return make_error("the public key's algorithm is not supported");
    }
    copy_into(key.key_id, *bytes, kAlgorithmBytes);
    copy_into(key.key, *bytes, kAlgorithmBytes + key.key_id.size());
    return key;
}

Result<MinisignSignature> decode_minisign_signature(std::string_view file_text) {
    const auto lines = split_lines(file_text);
    if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) || !starts_with(lines[2], kTrustedPrefix)) {
        return make_error("the signature is not a minisign signature file");
    }
    MinisignSignature signature;
    const auto bytes = decode_base64(lines[1]);
    if (!bytes || bytes->size() != kAlgorithmBytes + signature.key_id.size() + signature.signature.size()) {
        return make_error("the signature line is not valid");
    }
    const std::string_view algorithm(reinterpret_cast<const char*>(bytes->data()), kAlgorithmBytes);
    if (algorithm == kPrehashedAlgorithm) {
        signature.algorithm = SignatureAlgorithm::prehashed;
    } else if (algorithm == kLegacyAlgorithm) {
        signature.algorithm = SignatureAlgorithm::legacy;
    } else {
        return make_error("the signature's algorithm is not supported");
    }
    copy_into(signature.key_id, *bytes, kAlgorithmBytes);
    copy_into(signature.signature, *bytes, kAlgorithmBytes + signature.key_id.size());
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != signature.global_signature.size()) {
        return make_error("the global signature line is not valid");
    }
    copy_into(signature.global_signature, *global, 0);
    return signature;
}

Result<MinisignPublicKey> decode_minisign_public_key_base64(std::string_view base64) {
    const auto text = decode_base64(base64);
    if (!text) return make_error("the public key is not valid base64");
    return decode_minisign_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<MinisignSignature> decode_minisign_signature_base64(std::string_view base64) {
    const auto text = decode_base64(base64);
    if (!text) return make_error("the signature is not valid base64");
    return decode_minisign_signature(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data) {
    if (!sodium_ready()) return make_error("the signature library could not start");
    if (signature.key_id != key.key_id) {
        return make_error("the signature's key id " + hex_key_id(signature.key_id) + " is not the public key's " +
                          hex_key_id(key.key_id));
    }
    int verified = -1;
    if (signature.algorithm == SignatureAlgorithm::prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        if (crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0) {
            return make_error("the package could not be hashed");
        }
        verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
    }
    if (verified != 0) {
        return make_error("the signature does not verify");
    }
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
        0) {
        return make_error("the signature's trusted comment does not verify");
    }
    return Status::success();
}

Status verify_signed_version(std::string_view trusted_comment, std::string_view announced_version) {
    std::optional<std::string_view> signed_version;
    for (std::string_view rest = trusted_comment;;) {
        const auto tab = rest.find('\t');
        const std::string_view field = rest.substr(0, tab);
        if (starts_with(field, kVersionField)) {
            signed_version = field.substr(kVersionField.size());
            break;
        }
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
    if (!signed_version) {
        return Status::success();
    }
    const std::string_view signed_text = drop_leading_v(*signed_version);
    const std::string_view announced_text = drop_leading_v(announced_version);
    const auto signed_parsed = context::parse_semantic_version(signed_text);
    const auto announced_parsed = context::parse_semantic_version(announced_text);
    const bool same = signed_parsed && announced_parsed ? *signed_parsed == *announced_parsed
                                                        : signed_text == announced_text;
    if (!same) {
        return make_error("the signature is for version " + std::string(*signed_version) + ", not " +
                          std::string(announced_version));
    }
    return Status::success();
}

Status verify_update_package(std::span<const std::uint8_t> package, std::string_view signature_base64,
                             std::string_view public_key_base64, std::string_view announced_version) {
    const auto key = decode_minisign_public_key_base64(public_key_base64);
    if (!key) return make_error(key.error());
    const auto signature = decode_minisign_signature_base64(signature_base64);
    if (!signature) return make_error(signature.error());
    if (Status verified = verify_minisign(*key, *signature, package); !verified) {
        return verified;
    }
    return verify_signed_version(signature->trusted_comment, announced_version);
}

}  // namespace talvane::updates
