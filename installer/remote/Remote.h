#pragma once
// Remote automation servers: address, protocol and their registration.
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

void RegisterRemoteComponent(SetupRun& run, const std::string& file,
                             const RegistrationEntry& entry);

}  // namespace installer
