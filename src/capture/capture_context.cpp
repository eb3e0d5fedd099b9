#include "capture/capture_context.h"

#include "capture/capture_sessions.h"
#include "capture/capture_sources.h"
#include "capture/steady_capture_clock.h"
#include "capture/thumbnails.h"

namespace talvane::capture {

CaptureContext process_capture_context(SourceEnumerator& sources, CaptureLayer& layer, JpegEncoder& encoder,
                                       AudioLayer* audio) {
    return CaptureContext{
        .sources = sources,
        .layer = layer,
        .encoder = encoder,
        .clock = steady_capture_clock(),
        .spawn_thread = &spawn_detached_thread,
        .registry = capture_sources(),
        .sessions = capture_sessions(),
        .thumbnails = thumbnails_in_flight(),
        .audio = audio,
    };
}

}  // namespace talvane::capture
