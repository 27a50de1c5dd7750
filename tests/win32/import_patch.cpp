// SPDX-License-Identifier: MIT
#include "import_patch.h"

#include <windows.h>

#include <cstring>

namespace zt::win32 {

// Walks the headers of the module as mapped in memory, where each stored offset is relative to the
// base address. It stops at the first entry that matches.
void *replace_import(const char *module, const char *dll, const char *function,
                     void *replacement) {
    auto *base = reinterpret_cast<BYTE *>(GetModuleHandleA(module));
    if (base == nullptr) return nullptr;
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return nullptr;

    for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
         d->Name != 0; ++d) {
        // DLL names are compared without regard to case, function names exactly.
        if (_stricmp(reinterpret_cast<const char *>(base + d->Name), dll) != 0) continue;
        // The lookup table names the imports; the address table beside it
        // holds what the loader bound them to.
        const auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(
            base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
        // Both tables run in parallel, so they must advance together, also past skipped entries.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name; its value is not an offset and must not be
            // followed as one.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto *by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), function) != 0) continue;
            DWORD old_protection;
            // The table may be mapped read-only, in which case writing without this call would
            // fault.
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function,
                                PAGE_READWRITE, &old_protection))
                return nullptr;
            void *previous = reinterpret_cast<void *>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            // VirtualProtect fails without a place to store the former protection, so the variable
            // is reused.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old_protection,
                           &old_protection);
            return previous;
        }
    }
    return nullptr;
}

}  // namespace zt::win32
