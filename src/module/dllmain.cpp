// SPDX-License-Identifier: MIT
// Windows module entry.  The runtime's own start-up runs before this; the
// module itself only asks not to be told of threads starting and ending.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
