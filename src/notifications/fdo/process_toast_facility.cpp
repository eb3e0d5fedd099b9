#include "notifications/fdo/process_toast_facility.h"

#include "notifications/fdo/fdo_toast_facility.h"

namespace talvane::notifications::fdo {

ToastFacility& process_toast_facility() {
    // Never destroyed: its listeners hold the application, which the shell has already torn down
    // by the time main() returns and must not be torn down a second time from a static destructor.
    static FdoToastFacility* const facility = new FdoToastFacility();
    return *facility;
}

}  // namespace talvane::notifications::fdo
