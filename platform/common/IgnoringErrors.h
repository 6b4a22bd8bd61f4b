#pragma once
// Runs a step whose failure is not the caller's concern: a best-effort
// clean-up or a note whose loss changes nothing the caller decides.
#include <exception>

namespace platform {

template <class F>
void ignoringErrors(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

}  // namespace platform
