// Verification throughput of update packages, prehashed ("ED") and legacy ("Ed"), as the updater
// checks them: package in memory, signature and key as base64 of their files.
//   minisign_verify_bench make DIR MIB   writes DIR/package.bin (MIB MiB), DIR/test.pub and the
//                                        two signatures DIR/package.bin.ED.minisig / .Ed.minisig
//   minisign_verify_bench verify DIR [RUNS]   reads them and times verify_update_package
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "updates/minisign.h"
#include "minisign_signer.h"

namespace {

using namespace talvane::updates;
using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const void* data, std::size_t size) {
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

int make(const std::string& dir, std::size_t mib) {
    std::vector<std::uint8_t> package(mib * 1024 * 1024);
    static const unsigned char kSeed[randombytes_SEEDBYTES] = {1};
    randombytes_buf_deterministic(package.data(), package.size(), kSeed);
    const testing::MinisignSigner signer;
    const std::string comment = "timestamp:1734393600\tfile:package.bin\tversion:0.1.12";
    const std::string pub = signer.public_key_file();
    const std::string ed = signer.signature_file(package, comment, testing::Algorithm::prehashed);
    const std::string legacy = signer.signature_file(package, comment, testing::Algorithm::legacy);
    write_file(dir + "/package.bin", package.data(), package.size());
    write_file(dir + "/test.pub", pub.data(), pub.size());
    write_file(dir + "/package.bin.ED.minisig", ed.data(), ed.size());
    write_file(dir + "/package.bin.Ed.minisig", legacy.data(), legacy.size());
    return 0;
}

int verify(const std::string& dir, int runs) {
    const auto read_start = Clock::now();
    const std::string text = read_file(dir + "/package.bin");
    const double read_seconds = std::chrono::duration<double>(Clock::now() - read_start).count();
    const std::span<const std::uint8_t> package(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    const std::string pub = testing::to_base64(read_file(dir + "/test.pub"));
    std::printf("package: %.0f MiB, read into memory in %.3f s\n", mib, read_seconds);
    for (const char* algorithm : {"ED", "Ed"}) {
        const std::string sig = testing::to_base64(read_file(dir + "/package.bin." + algorithm + ".minisig"));
        std::vector<double> seconds;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            const talvane::Status verified = verify_update_package(package, sig, pub, "0.1.12");
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (!verified) {
                std::fprintf(stderr, "%s: %s\n", algorithm, verified.error().c_str());
                return 1;
            }
        }
        std::sort(seconds.begin(), seconds.end());
        const double median = seconds[seconds.size() / 2];
        std::printf("talvane %s: median %.3f s of %d runs, %.0f MiB/s\n", algorithm, median, runs, mib / median);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4) return make(argv[2], static_cast<std::size_t>(std::atoi(argv[3])));
    if (mode == "verify" && (argc == 3 || argc == 4)) return verify(argv[2], argc == 4 ? std::atoi(argv[3]) : 5);
    std::fprintf(stderr, "usage: %s make DIR MIB | verify DIR [RUNS]\n", argv[0]);
    return 2;
}
