// One QApplication for the engine's tests (the busy pointer and boxes live on it).
#include "tests/support/QtAppEnvironment.h"

static ::testing::Environment* const qtApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment);
