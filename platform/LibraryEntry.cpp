// Entry point of pelvar.dll. The library keeps no global state, so loading it runs nothing of
// its own: on process attach it only asks the system to stop sending per-thread attach and
// detach notifications (no engine needs them, and they cost every thread a call into the DLL).
// Every notification reports success.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
