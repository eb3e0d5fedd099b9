#include "updates/linux/spawn_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

namespace talvane::updates::linux_os {
namespace {

constexpr std::string_view kFolderTemplate = "talvane-update-XXXXXX";
constexpr std::string_view kInstallerName = "talvane-installer";
constexpr mode_t kInstallerMode = S_IRWXU;  // 0700

// Either strerror_r: the GNU one answers a pointer, the XSI one fills the buffer.
[[maybe_unused]] std::string pick_text(const char* text, const char*) { return text; }
[[maybe_unused]] std::string pick_text(int status, const char* buffer) {
    return status == 0 ? std::string(buffer) : std::string("unknown error");
}

struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now and reports how that went.
    int close_now() {
        const int status = ::close(fd);
        fd = -1;
        return status;
    }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    bool ready = false;
    SpawnAttributes() { ready = posix_spawnattr_init(&attributes) == 0; }
    ~SpawnAttributes() {
        if (ready) posix_spawnattr_destroy(&attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Owns the private folder until the installer has started.
class SpawnStagedInstaller final : public StagedInstaller {
public:
    SpawnStagedInstaller(std::string folder, std::string path) : m_folder(std::move(folder)), m_path(std::move(path)) {}
    ~SpawnStagedInstaller() override {
        if (!m_started) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    SpawnStagedInstaller(const SpawnStagedInstaller&) = delete;
    SpawnStagedInstaller& operator=(const SpawnStagedInstaller&) = delete;

    const std::string& path() const override { return m_path; }

    Status start(const std::vector<std::string>& parameters) override {
        std::vector<std::string> arguments;
        arguments.reserve(parameters.size() + 1);
        arguments.push_back(m_path);
        arguments.insert(arguments.end(), parameters.begin(), parameters.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        SpawnAttributes spawn;
        if (!spawn.ready) return make_error("could not start the installer: no spawn attributes");
        // The installer outlives this process: a session of its own, default signal handling,
        // nothing blocked.
        sigset_t none;
        sigset_t defaults;
        sigemptyset(&none);
        sigfillset(&defaults);
        if (posix_spawnattr_setsigmask(&spawn.attributes, &none) != 0 ||
            posix_spawnattr_setsigdefault(&spawn.attributes, &defaults) != 0 ||
            posix_spawnattr_setflags(&spawn.attributes, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                                           POSIX_SPAWN_SETSIGDEF)) != 0) {
            return make_error("could not start the installer: the spawn attributes were refused");
        }
        pid_t child = 0;
        const int status = posix_spawn(&child, m_path.c_str(), nullptr, &spawn.attributes, argv.data(), environ);
        if (status != 0) {
            return make_error("could not start the installer: " + errno_text(status));
        }
        m_started = true;
        return Status::success();
    }

private:
    std::string m_folder;
    std::string m_path;
    bool m_started = false;
};

std::string temporary_root_or_default(const std::string& configured) {
    if (!configured.empty()) return configured;
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && tmpdir[0] == '/' ? std::string(tmpdir) : std::string("/tmp");
}

}  // namespace

std::string errno_text(int error) {
    char buffer[256] = {};
    return pick_text(strerror_r(error, buffer, sizeof buffer), buffer);
}

SpawnLauncher::SpawnLauncher(std::string temporary_root) : m_temporary_root(std::move(temporary_root)) {}

Result<std::unique_ptr<StagedInstaller>> SpawnLauncher::stage(std::span<const std::uint8_t> installer) {
    std::string folder = temporary_root_or_default(m_temporary_root) + "/" + std::string(kFolderTemplate);
    if (::mkdtemp(folder.data()) == nullptr) {
        return make_error("could not make a folder for the installer: " + errno_text(errno));
    }
    // From here the folder is removed again on every failure, with the staged installer.
    auto staged = std::make_unique<SpawnStagedInstaller>(folder, folder + "/" + std::string(kInstallerName));

    FileDescriptor file(::open(staged->path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                               kInstallerMode));
    if (file.fd < 0) {
        return make_error("could not write the installer: " + errno_text(errno));
    }
    std::size_t written = 0;
    while (written < installer.size()) {
        const ssize_t count = ::write(file.fd, installer.data() + written, installer.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return make_error("could not write the installer: " + errno_text(errno));
        }
        written += static_cast<std::size_t>(count);
    }
    // The mode given to open() passes through the umask; the installer must be executable.
    if (::fchmod(file.fd, kInstallerMode) != 0 || ::fsync(file.fd) != 0 || file.close_now() != 0) {
        return make_error("could not write the installer: " + errno_text(errno));
    }
    return std::unique_ptr<StagedInstaller>(std::move(staged));
}

std::vector<std::string> read_own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        arguments.emplace_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());  // the executable's path
    return arguments;
}

}  // namespace talvane::updates::linux_os
