#pragma once
// A queue of one slot that carries one JPEG file from a thumbnail's frame handler (on the capture
// thread) to the request that waits for it (on a blocking-pool thread). The request learns
// either the JPEG or that the sending end was let go without one.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "capture/capture_platform.h"

namespace talvane::capture {

namespace detail {
struct ThumbnailSlot {
    Waitable waitable;
    std::optional<std::vector<std::uint8_t>> jpeg;  // under waitable.mutex
    bool sender_gone = false;                       // under waitable.mutex
};
}  // namespace detail

class ThumbnailReceiver;

// The sending end; move-only. Letting it go without a send tells the receiver that no JPEG comes.
class ThumbnailSender {
public:
    ThumbnailSender(ThumbnailSender&&) noexcept = default;
    ThumbnailSender& operator=(ThumbnailSender&&) = delete;
    ThumbnailSender(const ThumbnailSender&) = delete;
    ThumbnailSender& operator=(const ThumbnailSender&) = delete;
    ~ThumbnailSender();

    // Puts the JPEG into the slot, once. When the receiver has gone, the JPEG just goes away.
    void send(std::vector<std::uint8_t> jpeg) &&;

private:
    friend std::pair<ThumbnailSender, ThumbnailReceiver> make_thumbnail_queue();
    explicit ThumbnailSender(std::shared_ptr<detail::ThumbnailSlot> slot) : m_slot(std::move(slot)) {}
    std::shared_ptr<detail::ThumbnailSlot> m_slot;
};

// The receiving end, kept by the waiting request.
class ThumbnailReceiver {
public:
    ThumbnailReceiver(ThumbnailReceiver&&) noexcept = default;
    ThumbnailReceiver(const ThumbnailReceiver&) = delete;
    ThumbnailReceiver& operator=(const ThumbnailReceiver&) = delete;

    // The JPEG, once it has come; nothing when `deadline` passes first or the sender went away
    // without one.
    std::optional<std::vector<std::uint8_t>> receive_until(CaptureClock& clock, TimePoint deadline);

private:
    friend std::pair<ThumbnailSender, ThumbnailReceiver> make_thumbnail_queue();
    explicit ThumbnailReceiver(std::shared_ptr<detail::ThumbnailSlot> slot) : m_slot(std::move(slot)) {}
    std::shared_ptr<detail::ThumbnailSlot> m_slot;
};

std::pair<ThumbnailSender, ThumbnailReceiver> make_thumbnail_queue();

}  // namespace talvane::capture
