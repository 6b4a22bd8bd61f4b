#include "installer/log/Log.h"
#include "installer/core/Quit.h"
