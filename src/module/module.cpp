// SPDX-License-Identifier: MIT
// The module's own operations: the version query, the legacy exit stub and,
// where the object format cannot carry the Windows export table, a lookup
// that resolves every exported name and ordinal.
#include "core.h"
#include "zorvek32.h"

#include <cstring>

extern "C" ZV_ENTRY ZORVEK_API int32_t ZORVEK_CALL GetVersionZORVEK(void) {
    return ZORVEK_VERSION;
}

#if !defined(_WIN32)
// Reached only through zorvek32_export_by_name("_WEP@4") on Linux: the
// module has no plain WEP export.
extern "C" int32_t WEP(int32_t parameter);
#endif

extern "C" ZV_ENTRY int32_t ZORVEK_CALL WEP(int32_t parameter) {
    (void)parameter;
    return 1;
}

#if !defined(_WIN32)
namespace {

struct ExportEntry {
    unsigned ordinal;
    const char *name;
    void *address;
};

#define ZORVEK_EXPORT(ordinal, name, operation, bytes) \
    {ordinal, name, reinterpret_cast<void *>(&operation)},
const ExportEntry kExports[] = {
#include "exports.inc"
};
#undef ZORVEK_EXPORT

}  // namespace

extern "C" ZORVEK_API void *zorvek32_export_by_name(const char *name) {
    if (name == nullptr) return nullptr;
    for (const ExportEntry &e : kExports)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

extern "C" ZORVEK_API void *zorvek32_export_by_ordinal(uint32_t ordinal) {
    for (const ExportEntry &e : kExports)
        if (e.ordinal == ordinal) return e.address;
    return nullptr;
}
#endif
