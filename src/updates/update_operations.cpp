/*
 * Keeps the running count and the stop flag. Running's constructor and destructor raise and lower
 * the count; `stop_all` and `start_unless_stopped` share one mutex, so a stop either comes first
 * and refuses the start or waits for it.
 */
#include "updates/update_operations.h"

#include <string>

#include "updates/update_texts.h"

namespace talvane::updates {

UpdateOperations::Running::Running(UpdateOperations& owner) noexcept : m_owner(owner) {
    m_owner.m_running.fetch_add(1, std::memory_order_acq_rel);
}

UpdateOperations::Running::~Running() { m_owner.m_running.fetch_sub(1, std::memory_order_acq_rel); }

void UpdateOperations::stop_all() {
    std::lock_guard lock(m_start_mutex);
    m_stopped.store(true, std::memory_order_release);
}

Status UpdateOperations::start_unless_stopped(const std::function<Status()>& start) {
    std::lock_guard lock(m_start_mutex);
    if (stopped()) return make_error(std::string(texts::kStoppedByQuit));
    return start();
}

}  // namespace talvane::updates
