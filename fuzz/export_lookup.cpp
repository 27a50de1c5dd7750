// SPDX-License-Identifier: MIT
// The Linux module's lookup of Windows export names and ordinals on
// arbitrary input: a name resolves exactly when it is a row of the export
// list, and then to that row's operation; any other name, and an ordinal
// that is no row's gives NULL.  The name is held on the heap with its NUL
// and nothing after it, so a read past the terminator is caught.
#include "fuzz.h"
#include "zorvek32.h"

#if !defined(_WIN32)
extern "C" int32_t WEP(int32_t);

namespace {
struct Row {
    unsigned ordinal;
    const char *name;
    void *address;
};
#define ZORVEK_EXPORT(ordinal, name, operation, bytes) {ordinal, name, reinterpret_cast<void *>(&operation)},
const Row kRows[] = {
#include "exports.inc"
};
#undef ZORVEK_EXPORT
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::unique_ptr<char[]> name(new char[size + 1]);
    if (size) std::memcpy(name.get(), data, size);
    name[size] = '\0';
    void *expected = nullptr;
    for (const Row &row : kRows)
        if (std::strcmp(row.name, name.get()) == 0) expected = row.address;
    ZF_CHECK(zorvek32_export_by_name(name.get()) == expected);

    std::uint32_t ordinal = 0;
    std::memcpy(&ordinal, data, std::min<std::size_t>(size, sizeof ordinal));
    expected = nullptr;
    for (const Row &row : kRows)
        if (row.ordinal == ordinal) expected = row.address;
    ZF_CHECK(zorvek32_export_by_ordinal(ordinal) == expected);
    return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }
#endif
