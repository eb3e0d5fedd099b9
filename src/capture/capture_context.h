#pragma once
// Everything the capture commands work with: the platform's services and the process-wide
// tables. The program builds one from the platform adapters and the process's tables
// (process_capture_context); tests build theirs from fakes and tables of their own. It only
// refers: the services and tables outlive every command, session and thread that uses them.

#include "capture/audio_platform.h"
#include "capture/capture_platform.h"
#include "capture/capture_threads.h"

namespace talvane::capture {

class SourceRegistry;
class CaptureSessionTable;
class ThumbnailGate;

struct CaptureContext {
    SourceEnumerator& sources;
    CaptureLayer& layer;
    JpegEncoder& encoder;
    CaptureClock& clock;
    ThreadSpawner spawn_thread;
    SourceRegistry& registry;
    CaptureSessionTable& sessions;
    ThumbnailGate& thumbnails;
    // Source audio's layer; null where there is none (a share with audio then gets "audio-error").
    AudioLayer* audio = nullptr;
};

// The program's context: the given adapters, the steady clock, detached named threads and the
// process's registry, session table and thumbnail gate. The adapters must live for the process.
CaptureContext process_capture_context(SourceEnumerator& sources, CaptureLayer& layer, JpegEncoder& encoder,
                                       AudioLayer* audio = nullptr);

}  // namespace talvane::capture
