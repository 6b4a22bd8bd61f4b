/*
 * Opens a machine's registry file with options taken from that machine, plus trace settings read
 * from the environment.
 */
#include "platform/machine/Machine.h"
#include "platform/registry/Registry.h"

namespace platform::registry {

std::unique_ptr<Registry> openMachineRegistry(const machine::Machine& machine, LONG* error) {
    RegistryOptions options;
    options.readOnlyKeys = machine.readOnlyRegistryKeys();
    options.platform = machine.platform();
    // Platforms other than win95 get the NT seed, nt351 included.
    options.seed = options.platform == "win95" ? Seed::Win95 : Seed::Nt4;
    options.systemDirectory = machine.systemDirectory();
    options.trace = Trace::fromEnvironment();
    return Registry::open(machine.registryFile(), options, error);
}

}  // namespace platform::registry
