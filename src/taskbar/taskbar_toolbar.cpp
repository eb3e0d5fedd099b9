#include "taskbar/taskbar_toolbar.h"

namespace talvane::taskbar {

void report_taskbar_toolbar(std::string_view) {}

}  // namespace talvane::taskbar
