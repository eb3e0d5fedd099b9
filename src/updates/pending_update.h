#pragma once
// The update found by the last check, shared by the two update commands. One per process: created
// empty at start-up and registered with the shell as shared state. Header-only, so that the
// dispatcher and start-up can hold it without linking the updater.
//
// The lock has one permit and is only ever tried: a try succeeds or fails at once, nobody waits.
// Its holder alone reads or replaces the content. Any thread may try; the permit goes back when
// the guard is destroyed, on whichever thread that happens.

#include <atomic>
#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvane::updates {

// How the installer runs (`installMode` of the updater's `windows` settings).
enum class InstallMode { basic_ui, quiet, passive };

struct HttpHeader {
    std::string name;
    std::string value;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// Everything an install needs of the release that a check found, and of the updater that found
// it. It carries no time-out: the check's time-out does not reach the download.
struct UpdateHandle {
    std::string version;                   // canonical semantic-version text, no leading "v"
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;   // RFC 3339 text as the record gave it
    std::string download_url;
    std::string signature;                 // base64 of a minisign signature file
    std::vector<HttpHeader> headers;       // the updater's extra request headers (none configured)
    std::string pubkey;                    // base64 of a minisign public-key file
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> program_arguments;  // the program's own, after its executable's path
};

class PendingUpdate {
public:
    // Proof of holding the permit; gives the holder the content.
    class Guard {
    public:
        Guard(Guard&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (m_owner != nullptr) {
                m_owner->m_held.store(false, std::memory_order_release);
            }
        }

        std::optional<UpdateHandle>& content() noexcept {
            assert(m_owner != nullptr);
            return m_owner->m_update;
        }

    private:
        friend class PendingUpdate;
        explicit Guard(PendingUpdate& owner) noexcept : m_owner(&owner) {}
        PendingUpdate* m_owner;
    };

    PendingUpdate() = default;
    PendingUpdate(const PendingUpdate&) = delete;
    PendingUpdate& operator=(const PendingUpdate&) = delete;

    // The permit, or nothing when an update operation holds it. Never waits, never fails
    // spuriously.
    [[nodiscard]] std::optional<Guard> try_lock() noexcept {
        bool expected = false;
        if (!m_held.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed)) {
            return std::nullopt;
        }
        return Guard(*this);
    }

private:
    std::atomic<bool> m_held{false};
    std::optional<UpdateHandle> m_update;
};

}  // namespace talvane::updates
