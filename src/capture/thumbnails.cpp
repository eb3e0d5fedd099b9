#include "capture/thumbnails.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "capture/capture_sources.h"
#include "capture/capture_texts.h"
#include "capture/control_thread.h"

namespace talvane::capture {
namespace {

// The private session's channel: it belongs to no page, so its statuses go nowhere.
class DiscardChannel final : public PageChannel {
public:
    bool send_bytes(std::vector<std::uint8_t>) override { return true; }
    bool send_json(const nlohmann::json&) override { return true; }
};

// Leaves the gate once, however the request ends.
class GatePass {
public:
    explicit GatePass(ThumbnailGate& gate) : m_gate(gate) {}
    ~GatePass() { m_gate.leave(); }
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;

private:
    ThumbnailGate& m_gate;
};

}  // namespace

bool ThumbnailGate::try_enter() {
    if (m_in_flight.fetch_add(1) >= kMaxInFlight) {
        m_in_flight.fetch_sub(1);
        return false;
    }
    return true;
}

void ThumbnailGate::leave() { m_in_flight.fetch_sub(1); }

ThumbnailGate& thumbnails_in_flight() {
    static ThumbnailGate gate;
    return gate;
}

Result<std::vector<std::uint8_t>> grab_source_thumbnail(const CaptureContext& context, std::string_view source_id) {
    if (!context.thumbnails.try_enter()) {
        return make_error(std::string(text::THUMBNAILS_BUSY));
    }
    const GatePass pass(context.thumbnails);

    Result<CaptureTarget> target = context.registry.resolve_capture_source(source_id, context.sources, context.clock);
    if (!target) {
        return make_error(target.error());
    }

    auto session = std::make_shared<CaptureSession>(std::make_shared<DiscardChannel>(), context.clock.now(),
                                                    THUMBNAIL_LIMITS);
    auto [sender, receiver] = make_thumbnail_queue();
    if (!spawn_capture_thread(context, *target, FrameHandlerFlags{std::move(sender), session})) {
        return make_error(std::string(text::COULD_NOT_START));
    }

    std::optional<std::vector<std::uint8_t>> jpeg =
        receiver.receive_until(context.clock, context.clock.now() + THUMBNAIL_TIMEOUT);
    // Whatever came, the private capture ends now; its control thread stops it within a poll.
    session->stop.store(true);
    if (!jpeg) {
        return make_error(std::string(text::PREVIEW_UNAVAILABLE));
    }
    return std::move(*jpeg);
}

}  // namespace talvane::capture
