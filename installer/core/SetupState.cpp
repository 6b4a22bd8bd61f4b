#include "installer/core/SetupState.h"

#include <cstdio>
#include <cstdlib>

namespace installer {

SetupError::SetupError(uint32_t code) : std::runtime_error(ErrorDescription(code)), code_(code) {}

SetupError::SetupError(uint32_t code, const std::string& description)
    : std::runtime_error(description), code_(code) {}

SetupRun::SetupRun(installer::InstallerServices& s) : services(s) {
    endProcess = [](int16_t) {
        std::fflush(nullptr);
        std::_Exit(0);
    };
}

}  // namespace installer
