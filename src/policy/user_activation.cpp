/*
 * Two flags make a one-shot token: a press arms it and clears the refusal note, a successful use
 * disarms it, and first_refusal_of_burst answers true once until either happens again.
 */
#include "policy/user_activation.h"

namespace talvane::policy {

void UserActivation::note_user_input() noexcept {
    m_unused_press = true;
    m_refusal_reported = false;
}

bool UserActivation::use(UserGesture gesture) noexcept {
    if (gesture != UserGesture::carried || !m_unused_press) {
        return false;
    }
    m_unused_press = false;
    m_refusal_reported = false;
    return true;
}

bool UserActivation::first_refusal_of_burst() noexcept {
    if (m_refusal_reported) {
        return false;
    }
    m_refusal_reported = true;
    return true;
}

}  // namespace talvane::policy
