#include "updates/minisign.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/case_printing.h"
#include "minisign_signer.h"

namespace talvane::updates {
namespace {

using test_support::PrintTo;

using testing::Algorithm;
using testing::MinisignSigner;
using testing::bytes_of;
using testing::to_base64;

const std::string kData = std::string(TALVANE_TEST_DATA_DIR) + "/minisign/";

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Status verify_files(const std::string& pub, const std::string& data, const std::string& sig) {
    const auto key = decode_minisign_public_key(read_file(kData + pub));
    if (!key) return make_error(key.error());
    const auto signature = decode_minisign_signature(read_file(kData + sig));
    if (!signature) return make_error(signature.error());
    const std::string bytes = read_file(kData + data);
    return verify_minisign(*key, *signature, bytes_of(bytes));
}

struct FileCase {
    const char* name;
    const char* pub;
    const char* data;
    const char* sig;
    bool verifies;
};

const FileCase kFileCases[] = {
    {"prehashed_signature", "test.pub", "payload.txt", "payload.txt.ED.minisig", true},
    {"legacy_signature", "test.pub", "payload.txt", "payload.txt.Ed.minisig", true},
    {"prehashed_signature_of_the_empty_file", "test.pub", "empty.txt", "empty.txt.ED.minisig", true},
    {"legacy_signature_of_the_empty_file", "test.pub", "empty.txt", "empty.txt.Ed.minisig", true},
    {"prehashed_bad_signature", "test.pub", "payload.txt", "payload.txt.ED.bad-signature.minisig", false},
    {"legacy_bad_signature", "test.pub", "payload.txt", "payload.txt.Ed.bad-signature.minisig", false},
    {"prehashed_bad_trusted_comment", "test.pub", "payload.txt", "payload.txt.ED.bad-trusted-comment.minisig", false},
    {"legacy_bad_trusted_comment", "test.pub", "payload.txt", "payload.txt.Ed.bad-trusted-comment.minisig", false},
    {"prehashed_tampered_payload", "test.pub", "payload-tampered.txt", "payload.txt.ED.minisig", false},
    {"legacy_tampered_payload", "test.pub", "payload-tampered.txt", "payload.txt.Ed.minisig", false},
    {"prehashed_other_key", "other.pub", "payload.txt", "payload.txt.ED.minisig", false},
    {"legacy_other_key", "other.pub", "payload.txt", "payload.txt.Ed.minisig", false},
    {"empty_file_with_the_payload_signature", "test.pub", "empty.txt", "payload.txt.ED.minisig", false},
    {"payload_with_the_empty_file_signature", "test.pub", "payload.txt", "empty.txt.Ed.minisig", false},
    {"external_prehashed_test_file", "external/kaito-tokyo-minisign-js/minisign.pub",
     "external/kaito-tokyo-minisign-js/test.dat", "external/kaito-tokyo-minisign-js/test.dat.minisig", true},
    {"external_prehashed_empty_file", "external/kaito-tokyo-minisign-js/minisign.pub",
     "external/kaito-tokyo-minisign-js/empty.dat", "external/kaito-tokyo-minisign-js/empty.dat.minisig", true},
    {"external_signature_with_our_key", "test.pub", "external/kaito-tokyo-minisign-js/test.dat",
     "external/kaito-tokyo-minisign-js/test.dat.minisig", false},
    {"external_key_with_the_wrong_file", "external/kaito-tokyo-minisign-js/minisign.pub",
     "external/kaito-tokyo-minisign-js/empty.dat", "external/kaito-tokyo-minisign-js/test.dat.minisig", false},
};

class MinisignFileTable : public ::testing::TestWithParam<FileCase> {};

TEST_P(MinisignFileTable, verifies_the_shared_minisign_vectors_as_minisign_does) {
    const FileCase& c = GetParam();
    const Status verified = verify_files(c.pub, c.data, c.sig);
    EXPECT_EQ(verified.ok(), c.verifies) << (verified.ok() ? "verified" : verified.error());
}

INSTANTIATE_TEST_SUITE_P(SharedVectors, MinisignFileTable, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Minisign, reads_the_key_id_and_the_trusted_comment_of_the_shared_files) {
    const auto key = decode_minisign_public_key(read_file(kData + "test.pub"));
    ASSERT_TRUE(key.ok());
    // E221D62759219BF4 as minisign prints it, a little-endian number.
    const MinisignKeyId expected = {0xF4, 0x9B, 0x21, 0x59, 0x27, 0xD6, 0x21, 0xE2};
    EXPECT_EQ(key->key_id, expected);
    const auto signature = decode_minisign_signature(read_file(kData + "payload.txt.Ed.minisig"));
    ASSERT_TRUE(signature.ok());
    EXPECT_EQ(signature->algorithm, SignatureAlgorithm::legacy);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1734393600\tfile:payload.txt\tversion:0.1.12");
}

TEST(Minisign, the_other_key_is_refused_for_its_key_id) {
    const Status verified = verify_files("other.pub", "payload.txt", "payload.txt.ED.minisig");
    ASSERT_FALSE(verified.ok());
    EXPECT_NE(verified.error().find("E221D62759219BF4"), std::string::npos) << verified.error();
    EXPECT_NE(verified.error().find("8C31853FE46CCFF6"), std::string::npos) << verified.error();
}

TEST(Minisign, the_base64_forms_of_the_shared_files_verify_with_the_signed_version) {
    const std::string payload = read_file(kData + "payload.txt");
    const std::string pub = to_base64(read_file(kData + "test.pub"));
    for (const char* sig : {"payload.txt.ED.minisig", "payload.txt.Ed.minisig"}) {
        const std::string signature = to_base64(read_file(kData + sig));
        EXPECT_TRUE(verify_update_package(bytes_of(payload), signature, pub, "0.1.12").ok()) << sig;
        EXPECT_FALSE(verify_update_package(bytes_of(payload), signature, pub, "0.1.13").ok()) << sig;
    }
}

TEST(Minisign, text_that_is_not_base64_or_not_a_minisign_file_is_refused) {
    const std::string pub = to_base64(read_file(kData + "test.pub"));
    const std::string sig = to_base64(read_file(kData + "payload.txt.ED.minisig"));
    const std::string payload = read_file(kData + "payload.txt");
    for (const std::string& bad : {std::string("not base64!"), sig.substr(0, sig.size() - 1), std::string(""),
                                   to_base64("untrusted comment: x\n"), sig + "\n"}) {
        EXPECT_FALSE(verify_update_package(bytes_of(payload), bad, pub, "0.1.12").ok()) << bad;
        EXPECT_FALSE(verify_update_package(bytes_of(payload), sig, bad, "0.1.12").ok()) << bad;
    }
    // A public key given where a signature belongs, and the other way round.
    EXPECT_FALSE(verify_update_package(bytes_of(payload), pub, sig, "0.1.12").ok());
}

struct SignedVersionCase {
    const char* trusted_comment;
    const char* announced;
    bool accepted;
};

void PrintTo(const SignedVersionCase& c, std::ostream* out) {
    *out << test_support::listing_text(c.trusted_comment) << (c.accepted ? " names " : " does not name ")
         << test_support::listing_text(c.announced);
}

const SignedVersionCase kSignedVersionCases[] = {
    {"timestamp:1\tfile:p\tversion:0.1.12", "0.1.12", true},
    {"timestamp:1\tfile:p\tversion:0.1.12", "v0.1.12", true},
    {"timestamp:1\tfile:p\tversion:v0.1.12", "0.1.12", true},
    {"timestamp:1\tfile:p\tversion:0.1.13", "0.1.12", false},
    {"timestamp:1\tfile:p", "0.1.12", true},
    {"timestamp:1\tfile:p\thashed", "0.1.12", true},
    {"version:0.1.12+1", "0.1.12", false},
    {"version:0.1.12+1", "0.1.12+1", true},
    {"version:0.1.12\tversion:0.1.13", "0.1.12", true},
    {"version:nightly", "nightly", true},
    {"version:nightly", "0.1.12", false},
    {"file:version:0.1.13", "0.1.12", true},
    {"version:", "0.1.12", false},
};

class SignedVersionTable : public ::testing::TestWithParam<SignedVersionCase> {};

TEST_P(SignedVersionTable, the_first_version_field_must_name_the_announced_version) {
    const SignedVersionCase& c = GetParam();
    EXPECT_EQ(verify_signed_version(c.trusted_comment, c.announced).ok(), c.accepted)
        << c.trusted_comment << " / " << c.announced;
}

INSTANTIATE_TEST_SUITE_P(Comments, SignedVersionTable, ::testing::ValuesIn(kSignedVersionCases),
                         test_support::NumberedCase{});

TEST(Minisign, signatures_made_with_a_fresh_libsodium_key_verify_in_both_algorithms) {
    const MinisignSigner signer;
    const std::string package = "package bytes";
    for (const Algorithm algorithm : {Algorithm::prehashed, Algorithm::legacy}) {
        const std::string sig = signer.signature_file(bytes_of(package), "timestamp:1\tversion:0.1.12", algorithm);
        EXPECT_TRUE(verify_update_package(bytes_of(package), to_base64(sig), to_base64(signer.public_key_file()), "0.1.12")
                        .ok());
    }
}

TEST(Minisign, every_one_of_1000_single_byte_changes_of_a_signed_package_is_rejected) {
    const MinisignSigner signer;
    std::mt19937 random(20241217);
    std::vector<std::uint8_t> package(64 * 1024);
    for (auto& byte : package) byte = static_cast<std::uint8_t>(random());
    const std::string pub = to_base64(signer.public_key_file());
    const std::string sig = to_base64(signer.signature_file(package, "timestamp:1\tversion:0.1.12"));
    ASSERT_TRUE(verify_update_package(package, sig, pub, "0.1.12").ok());

    std::uniform_int_distribution<std::size_t> position(0, package.size() - 1);
    std::uniform_int_distribution<int> flip(1, 255);
    int rejected = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::size_t at = position(random);
        const auto mask = static_cast<std::uint8_t>(flip(random));
        package[at] ^= mask;
        if (!verify_update_package(package, sig, pub, "0.1.12").ok()) ++rejected;
        package[at] ^= mask;
    }
    EXPECT_EQ(rejected, 1000);
    EXPECT_TRUE(verify_update_package(package, sig, pub, "0.1.12").ok());
}

}  // namespace
}  // namespace talvane::updates
