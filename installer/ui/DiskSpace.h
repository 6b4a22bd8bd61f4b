#pragma once
// The disk-space pass moved to the engine; this name is kept for the
// install benchmark, which still includes it.
#include "installer/engine/DiskSpace.h"
