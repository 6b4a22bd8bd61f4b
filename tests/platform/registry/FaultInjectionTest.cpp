#include "platform/registry/FaultVfs.h"
#include "tests/platform/registry/RegistryFixture.h"
