/*
 * Checks the update package helpers with case tables. package_kind sorts a package by its leading
 * bytes. installer_from_package extracts the single executable regular file from a zip.
 * installer_parameters builds the installer's argument list from an install mode and the program
 * arguments, and parse_install_mode reads the mode names. stored_zip builds archives from names,
 * contents and Unix mode bits, so each case can change one property of an otherwise valid package.
 */
#include "updates/update_package.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/case_printing.h"
#include "stored_zip.h"

namespace talvane::updates {
namespace {

using test_support::PrintTo;

using testing::bytes;
using testing::stored_zip;
using testing::ZipEntry;

struct KindCase {
    const char* name;
    std::vector<std::uint8_t> first_bytes;
    PackageKind kind;
};

// The cases cover each recognised leading signature, a signature cut short (the compound-file case
// needs all eight bytes), and near misses such as other PK pairs, a lower-case mz and empty input.
const KindCase kKindCases[] = {
    {"mz_is_a_windows_executable", {'M', 'Z', 0x90, 0}, PackageKind::windows_executable},
    {"mz_alone_is_a_windows_executable", {'M', 'Z'}, PackageKind::windows_executable},
    {"the_compound_file_signature_is_a_windows_installer_package",
     {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}, PackageKind::windows_installer_package},
    {"a_short_compound_file_signature_is_invalid", {0xD0, 0xCF, 0x11, 0xE0}, PackageKind::invalid},
    {"pk_03_04_is_a_zip", {'P', 'K', 3, 4}, PackageKind::zip_archive},
    {"pk_05_06_is_a_zip", {'P', 'K', 5, 6}, PackageKind::zip_archive},
    {"pk_07_08_is_a_zip", {'P', 'K', 7, 8}, PackageKind::zip_archive},
    {"pk_01_02_is_invalid", {'P', 'K', 1, 2}, PackageKind::invalid},
    {"an_elf_file_is_invalid", {0x7F, 'E', 'L', 'F'}, PackageKind::invalid},
    {"a_lower_case_mz_is_invalid", {'m', 'z'}, PackageKind::invalid},
    {"nothing_is_invalid", {}, PackageKind::invalid},
};

class PackageKindTable : public ::testing::TestWithParam<KindCase> {};

TEST_P(PackageKindTable, decides_the_kind_by_the_first_bytes_alone) {
    EXPECT_EQ(package_kind(GetParam().first_bytes), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PackageKindTable, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdatePackage, the_installer_is_the_one_executable_file_of_the_zip) {
    // The directory entry (040755) and the README without execute bits are passed over, leaving
    // one regular file with execute bits.
    const auto package = stored_zip({
        {"README", bytes("read me"), 0100644},
        {"bin/", {}, 040755},
        {"bin/talvane-setup", bytes("#!/bin/sh\necho setup\n"), 0100755},
    });
    const auto installer = installer_from_package(package);
    // The error is streamed only when the assertion fails.
    ASSERT_TRUE(installer.ok()) << installer.error();
    EXPECT_EQ(*installer, bytes("#!/bin/sh\necho setup\n"));
}

struct RefusedPackageCase {
    const char* name;
    std::vector<std::uint8_t> package;
};

// Each zip case breaks one rule: no executable, two executables (any execute bit counts, 0100700
// included), an executable that is itself a Windows file, a symlink (0120777) as the only entry
// with execute bits, or a zip that ends inside its first header.
const RefusedPackageCase kRefusedPackages[] = {
    {"a_windows_executable", bytes("MZ\x90\x00 rest")},
    {"a_windows_installer_package", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0}},
    {"a_package_of_no_known_kind", bytes("#!/bin/sh\n")},
    {"a_zip_without_an_executable", stored_zip({{"README", bytes("x"), 0100644}})},
    {"a_zip_with_two_executables",
     stored_zip({{"a", bytes("#!/bin/sh\n"), 0100755}, {"b", bytes("#!/bin/sh\n"), 0100700}})},
    {"a_zip_whose_executable_is_a_windows_installer", stored_zip({{"setup.exe", bytes("MZ\x90"), 0100755}})},
    {"a_zip_whose_only_executable_entry_is_a_symlink", stored_zip({{"link", bytes("/bin/sh"), 0120777}})},
    {"a_zip_that_is_cut_short", std::vector<std::uint8_t>{'P', 'K', 3, 4, 20, 0, 0}},
};

class RefusedPackageTable : public ::testing::TestWithParam<RefusedPackageCase> {};

// Only the failure is checked, not which error is returned.
TEST_P(RefusedPackageTable, finds_no_installer_that_linux_can_start) {
    const auto installer = installer_from_package(GetParam().package);
    EXPECT_FALSE(installer.ok());
}

INSTANTIATE_TEST_SUITE_P(Packages, RefusedPackageTable, ::testing::ValuesIn(kRefusedPackages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdatePackage, a_damaged_entry_of_the_zip_is_refused) {
    auto package = stored_zip({{"setup", bytes("#!/bin/sh\necho setup\n"), 0100755}});
    package[30 + 5 + 3] ^= 0x01;  // a byte of the entry's data: its checksum no longer matches
    EXPECT_FALSE(installer_from_package(package).ok());
}

struct ParameterCase {
    const char* name;
    InstallMode mode;
    std::vector<std::string> arguments;
    std::vector<std::string> parameters;
};

// passive puts /P and quiet puts /S before /UPDATE, and basic UI also drops /R. Program arguments
// follow /ARGS one for one, and an argument with a space stays a single element.
const ParameterCase kParameterCases[] = {
    {"passive_without_arguments", InstallMode::passive, {}, {"/P", "/UPDATE", "/R", "/ARGS"}},
    {"quiet_without_arguments", InstallMode::quiet, {}, {"/S", "/UPDATE", "/R", "/ARGS"}},
    {"basic_ui_without_arguments", InstallMode::basic_ui, {}, {"/UPDATE", "/ARGS"}},
    {"passive_with_plain_arguments", InstallMode::passive, {"--minimized", "x"},
     {"/P", "/UPDATE", "/R", "/ARGS", "--minimized", "x"}},
    {"passive_with_an_argument_holding_a_space", InstallMode::passive, {"my file"},
     {"/P", "/UPDATE", "/R", "/ARGS", "my file"}},
};

class InstallerParameterTable : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(InstallerParameterTable, builds_the_installer_parameters_for_the_mode) {
    const ParameterCase& c = GetParam();
    EXPECT_EQ(installer_parameters(c.mode, c.arguments), c.parameters);
}

INSTANTIATE_TEST_SUITE_P(Parameters, InstallerParameterTable, ::testing::ValuesIn(kParameterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdatePackage, reads_the_three_install_modes_and_no_other) {
    EXPECT_EQ(*parse_install_mode("passive"), InstallMode::passive);
    EXPECT_EQ(*parse_install_mode("quiet"), InstallMode::quiet);
    EXPECT_EQ(*parse_install_mode("basicUi"), InstallMode::basic_ui);
    // Names are matched case-sensitively, so Passive with a capital letter is refused.
    EXPECT_FALSE(parse_install_mode("Passive").ok());
}

}  // namespace
}  // namespace talvane::updates
