// A source that reaches its shell by climbing out of its folder.
#include "capture/capture_platform.h"
#include "../shell/event_loop.h"
