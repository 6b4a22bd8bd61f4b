#pragma once
// Puts a host program into the machine as one of its own files (the
// machine's registry editor, its removal utility), so that programs of the
// machine can start it by its Windows name.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/machine/Machine.h"

namespace platform::machine {

// Copies the regular host file binary to winPath of the machine with its mode
// and change time, through a temporary file beside the target that is synced
// and renamed over an older copy (a running copy is never overwritten in
// place). 0, or a Windows error code: 2 when binary is missing or not a
// regular file, 3 when the target's folder is missing, 5 on a read-only
// drive or when the target is a folder, 112 when the disk is full.
uint32_t installHostProgram(const Machine& machine, const std::filesystem::path& binary,
                            std::string_view winPath);

}  // namespace platform::machine
