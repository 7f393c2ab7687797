#include "ProcessHardening.h"

#include <windows.h>

void ForbidCoreDumps()
{
    // No crash dialog waiting for a click nobody gives, and no heap (passwords, decrypted
    // scripts) in an error report's memory dump.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    using WerSetFlagsFn = HRESULT(WINAPI*)(DWORD);
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
        if (auto werSetFlags = reinterpret_cast<WerSetFlagsFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "WerSetFlags"))))
            werSetFlags(0x00000001);   // WER_FAULT_REPORTING_FLAG_NOHEAP: no heap (passwords, scripts) in a report
    }
}
