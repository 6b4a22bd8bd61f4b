// A self-registering library for the tests: DllRegisterServer appends the
// library's name to the file named by SETUPKIT_SELFREG_MARKER and returns
// SELFREG_RESULT. Built in several variants (see CMakeLists.txt).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef SELFREG_UNRESOLVED
extern "C" int32_t setupkit_test_symbol_nobody_defines();
#endif

#ifndef SELFREG_NO_ENTRY
extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
#ifdef SELFREG_UNRESOLVED
    return setupkit_test_symbol_nobody_defines();
#else
    if (const char* marker = std::getenv("SETUPKIT_SELFREG_MARKER")) {
        if (FILE* f = std::fopen(marker, "a")) {
            std::fputs(SELFREG_NAME "\n", f);
            std::fclose(f);
        }
    }
    return SELFREG_RESULT;
#endif
}
#endif

extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer() {
    return 0;
}
