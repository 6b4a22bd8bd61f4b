// One QApplication for a test program of the installer (the busy pointer and
// boxes live on it), for programs none of whose files makes one.
#include "tests/support/QtAppEnvironment.h"

static ::testing::Environment* const qtApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment);
