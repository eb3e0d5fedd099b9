#pragma once
// The capture-source registry: lists the screens and windows the page may share, gives each a
// fresh id ("screen-1", "window-3"; numbers never repeat within the process), and remembers what
// each id of the latest listing stood for, so that a thumbnail or a start can resolve the id again
// and refuse it when the list is too old or the source is no longer the one that was listed.
//
// Listing and resolving run on blocking-pool threads and hold the registry's lock for their whole
// length, so they run one after another. The lock is never held together with the session
// table's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/capture_platform.h"
#include "capture/guarded.h"

namespace talvane::capture {

inline constexpr std::chrono::seconds SOURCE_LIST_MAX_AGE{300};

// One entry of the list answered to the page.
struct CaptureSource {
    std::string id;
    std::string name;
    std::string kind;  // "screen" or "window"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const CaptureSource&, const CaptureSource&) = default;
};

// The list as the page gets it: an array of objects with the keys in the order id, name, kind,
// width, height.
[[nodiscard]] nlohmann::ordered_json capture_sources_json(const std::vector<CaptureSource>& sources);

// What the registry keeps for one id.
struct ListedSource {
    SourceKind kind = SourceKind::screen;
    std::uint64_t handle = 0;
    // Screen: the monitor's name at listing (empty when unreadable). Window: the title as listed.
    std::string identity;
    // Window: the owning process at listing, never 0. Screen: 0.
    std::uint32_t process_id = 0;
};

// True when the title is empty once Unicode white space is taken off both ends.
bool is_blank_title(std::string_view title);

// CAPTURE_SOURCES. One per process (capture_sources()); tests make their own.
class SourceRegistry {
public:
    SourceRegistry() = default;
    SourceRegistry(const SourceRegistry&) = delete;
    SourceRegistry& operator=(const SourceRegistry&) = delete;

    // Lists every screen, then every window, numbering each from NEXT_SOURCE_NUMBER, and on
    // success replaces the registry's entries wholesale. A failure leaves the registry as it was;
    // numbers taken by a failed listing stay used. Blocking.
    Result<std::vector<CaptureSource>> collect_capture_sources(SourceEnumerator& enumerator, const CaptureClock& clock);

    // The target of an id of the latest listing, when that listing is at most 300 s old and the
    // source is still the one listed. The entry stays: an id resolves any number of times. Blocking.
    Result<CaptureTarget> resolve_capture_source(std::string_view id, SourceEnumerator& enumerator,
                                                 const CaptureClock& clock);

private:
    struct Listing {
        std::map<std::string, ListedSource, std::less<>> entries;
        // The time of the last successful listing; until then, of the registry's first use.
        std::optional<TimePoint> listed_at;
    };

    Guarded<Listing> m_listing;
    // NEXT_SOURCE_NUMBER: every listed source takes one number; never reset.
    std::atomic<std::uint64_t> m_next_source_number{1};
};

// The process's registry, created on first use.
SourceRegistry& capture_sources();

}  // namespace talvane::capture
