/*
 * Constructs the errors and the run, giving each run a windowless seam and a default way to end.
 */
#include "installer/core/SetupState.h"

#include <cstdio>
#include <cstdlib>

#include "installer/core/ServicesUi.h"

namespace installer {

SetupError::SetupError(uint32_t code) : std::runtime_error(ErrorDescription(code)), code_(code) {}

SetupError::SetupError(uint32_t code, const std::string& description)
    : std::runtime_error(description), code_(code) {}

SetupRun::SetupRun(installer::InstallerServices& s)
    : services(s), servicesUi_(std::make_unique<ServicesUi>(s)) {
    endProcess = [](int16_t) {
        // _Exit runs no destructors or exit handlers and flushes nothing, so stdio output is
        // flushed first.
        std::fflush(nullptr);
        std::_Exit(0);
    };
}

SetupRun::~SetupRun() = default;

}  // namespace installer
