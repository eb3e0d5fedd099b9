#include "updates/update_package.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>

namespace talvane::updates {
namespace {

constexpr std::array<std::uint8_t, 2> kExecutableMagic = {'M', 'Z'};
constexpr std::array<std::uint8_t, 8> kInstallerPackageMagic = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Owners of libzip's handles. A source handed to zip_open_from_source belongs to the archive
// from then on.
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

struct ZipErrorText {
    zip_error_t error;
    ZipErrorText() { zip_error_init(&error); }
    ~ZipErrorText() { zip_error_fini(&error); }
    ZipErrorText(const ZipErrorText&) = delete;
    ZipErrorText& operator=(const ZipErrorText&) = delete;
    std::string text() { return zip_error_strerror(&error); }
};

Result<ZipArchive> open_archive(std::span<const std::uint8_t> package) {
    ZipErrorText error;
    ZipSource source(zip_source_buffer_create(package.data(), package.size(), 0, &error.error));
    if (!source) {
        return make_error("the update archive could not be read: " + error.text());
    }
    ZipArchive archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error.error));
    if (!archive) {
        return make_error("the update archive could not be read: " + error.text());
    }
    static_cast<void>(source.release());
    return archive;
}

bool is_executable_file_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX) {
        return false;
    }
    const auto mode = static_cast<mode_t>(attributes >> 16);
    return S_ISREG(mode) && (mode & S_IXUSR) != 0;
}

Result<std::vector<std::uint8_t>> read_entry(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        stat.size > std::numeric_limits<std::size_t>::max() / 2) {
        return make_error("the installer in the update archive could not be read");
    }
    ZipFile file(zip_fopen_index(archive, index, 0));
    if (!file) {
        return make_error(std::string("the installer in the update archive could not be read: ") +
                          zip_strerror(archive));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.size));
    std::size_t at = 0;
    while (at < bytes.size()) {
        const zip_int64_t read = zip_fread(file.get(), bytes.data() + at, bytes.size() - at);
        if (read <= 0) {
            return make_error(std::string("the installer in the update archive could not be read: ") +
                              zip_file_strerror(file.get()));
        }
        at += static_cast<std::size_t>(read);
    }
    // One more read reaches the end of the entry, where libzip compares its checksum; an entry
    // longer than its directory record says fails here too.
    std::uint8_t beyond = 0;
    if (zip_fread(file.get(), &beyond, 1) != 0) {
        return make_error(std::string("the installer in the update archive is damaged: ") +
                          zip_file_strerror(file.get()));
    }
    return bytes;
}

Result<std::vector<std::uint8_t>> installer_from_archive(std::span<const std::uint8_t> package) {
    auto archive = open_archive(package);
    if (!archive) return make_error(archive.error());
    const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    std::optional<zip_uint64_t> installer;
    for (zip_int64_t i = 0; i < count; ++i) {
        if (!is_executable_file_entry(archive->get(), static_cast<zip_uint64_t>(i))) continue;
        if (installer) {
            return make_error("the update archive holds more than one executable file");
        }
        installer = static_cast<zip_uint64_t>(i);
    }
    if (!installer) {
        return make_error("the update archive holds no executable installer");
    }
    auto bytes = read_entry(archive->get(), *installer);
    if (!bytes) return make_error(bytes.error());
    if (package_kind(*bytes) == PackageKind::windows_executable ||
        package_kind(*bytes) == PackageKind::windows_installer_package) {
        return make_error("the installer in the update archive is a Windows installer, which cannot run on Linux");
    }
    return bytes;
}

}  // namespace

PackageKind package_kind(std::span<const std::uint8_t> package) {
    if (starts_with(package, kExecutableMagic)) return PackageKind::windows_executable;
    if (starts_with(package, kInstallerPackageMagic)) return PackageKind::windows_installer_package;
    if (package.size() >= 4 && package[0] == 'P' && package[1] == 'K' &&
        ((package[2] == 3 && package[3] == 4) || (package[2] == 5 && package[3] == 6) ||
         (package[2] == 7 && package[3] == 8))) {
        return PackageKind::zip_archive;
    }
    return PackageKind::invalid;
}

Result<std::vector<std::uint8_t>> installer_from_package(std::span<const std::uint8_t> package) {
    switch (package_kind(package)) {
        case PackageKind::windows_executable:
            return make_error("the update package is a Windows executable installer, which cannot run on Linux");
        case PackageKind::windows_installer_package:
            return make_error("the update package is a Windows Installer package, which cannot run on Linux");
        case PackageKind::zip_archive:
            return installer_from_archive(package);
        case PackageKind::invalid:
            return make_error("the update package is of no known kind");
    }
    __builtin_unreachable();
}

std::vector<std::string> installer_parameters(InstallMode mode, const std::vector<std::string>& program_arguments) {
    std::vector<std::string> parameters;
    switch (mode) {
        case InstallMode::basic_ui: break;
        case InstallMode::quiet: parameters.emplace_back("/S"); break;
        case InstallMode::passive: parameters.emplace_back("/P"); break;
    }
    parameters.emplace_back("/UPDATE");
    if (mode == InstallMode::passive || mode == InstallMode::quiet) {
        parameters.emplace_back("/R");
    }
    parameters.emplace_back("/ARGS");
    parameters.insert(parameters.end(), program_arguments.begin(), program_arguments.end());
    return parameters;
}

Result<InstallMode> parse_install_mode(std::string_view text) {
    if (text == "basicUi") return InstallMode::basic_ui;
    if (text == "quiet") return InstallMode::quiet;
    if (text == "passive") return InstallMode::passive;
    return make_error("unknown install mode '" + std::string(text) + "'");
}

}  // namespace talvane::updates
