#include "installer/core/Quit.h"
#include "installer/log/Log.h"
