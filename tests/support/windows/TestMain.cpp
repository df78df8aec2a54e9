// Test main for Windows builds. GoogleTest built with mingw catches no structured exceptions,
// and a crashing process under Wine's default crash handling can end with status 0. An
// unhandled-exception filter that ends the process with a non-zero status makes every crash a
// failed test, whatever the system's crash handling does.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

namespace {

// Distinct from GoogleTest's failure status (1) and abort() (3).
constexpr UINT kCrashExitStatus = 70;

LONG WINAPI ExitOnCrash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "test crashed: exception 0x%08lx at %p\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                 info->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kCrashExitStatus);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ExitOnCrash);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
