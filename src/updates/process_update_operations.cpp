#include "updates/process_update_operations.h"

namespace talvane::updates {

// Never destroyed: a task thread may still ask it while the process exits.
const std::shared_ptr<UpdateOperations>& process_update_operations() {
    static const auto* operations = new std::shared_ptr<UpdateOperations>(std::make_shared<UpdateOperations>());
    return *operations;
}

}  // namespace talvane::updates
