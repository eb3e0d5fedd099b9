#include "capture/thumbnail_queue.h"

namespace talvane::capture {

ThumbnailSender::~ThumbnailSender() {
    if (m_slot == nullptr) {
        return;  // moved from, or already sent
    }
    {
        std::lock_guard lock(m_slot->waitable.mutex);
        m_slot->sender_gone = true;
    }
    m_slot->waitable.condition.notify_all();
}

void ThumbnailSender::send(std::vector<std::uint8_t> jpeg) && {
    std::shared_ptr<detail::ThumbnailSlot> slot = std::move(m_slot);
    if (slot == nullptr) {
        return;
    }
    {
        std::lock_guard lock(slot->waitable.mutex);
        slot->jpeg = std::move(jpeg);
        slot->sender_gone = true;
    }
    slot->waitable.condition.notify_all();
}

std::optional<std::vector<std::uint8_t>> ThumbnailReceiver::receive_until(CaptureClock& clock, TimePoint deadline) {
    detail::ThumbnailSlot& slot = *m_slot;
    (void)clock.wait_until(slot.waitable, deadline, [&slot] { return slot.sender_gone; });
    std::lock_guard lock(slot.waitable.mutex);
    return std::exchange(slot.jpeg, std::nullopt);
}

std::pair<ThumbnailSender, ThumbnailReceiver> make_thumbnail_queue() {
    auto slot = std::make_shared<detail::ThumbnailSlot>();
    return {ThumbnailSender(slot), ThumbnailReceiver(slot)};
}

}  // namespace talvane::capture
