// SPDX-License-Identifier: MIT
// Loads the zorvek32 module at run time, the way host programs do, and
// resolves its exports by plain name, by decorated name or by ordinal.  On
// Windows that is LoadLibrary/GetProcAddress; on Linux dlopen/dlsym for the
// plain names and the module's own lookup for the rest.
#ifndef ZORVEK32_TESTS_MODULE_H
#define ZORVEK32_TESTS_MODULE_H

#include "zorvek32.h"

#include <string>

namespace zt {

enum class Route { Plain, Decorated, Ordinal };

// The exact type of each exported function.
using EncryptXORBlock_fn = decltype(&::EncryptXORBlock);
using EncryptSubstitutionBlock_fn = decltype(&::EncryptSubstitutionBlock);
using EncryptTranspositionBlock_fn = decltype(&::EncryptTranspositionBlock);
using CRCBlock_fn = decltype(&::CRCBlock);
using Binary3toASCII4_fn = decltype(&::Binary3toASCII4);
using ASCII4toBinary3_fn = decltype(&::ASCII4toBinary3);
using Pack_fn = decltype(&::Pack);
using UnPack_fn = decltype(&::UnPack);
using GetVersionZORVEK_fn = decltype(&::GetVersionZORVEK);
using WEP_fn = int32_t(ZORVEK_CALL *)(int32_t);

// Every operation of the module, as function pointers of their exact types.
struct Api {
    EncryptXORBlock_fn EncryptXORBlock;
    EncryptSubstitutionBlock_fn EncryptSubstitutionBlock;
    EncryptTranspositionBlock_fn EncryptTranspositionBlock;
    CRCBlock_fn CRCBlock;
    Binary3toASCII4_fn Binary3toASCII4;
    ASCII4toBinary3_fn ASCII4toBinary3;
    Pack_fn Pack;
    UnPack_fn UnPack;
    GetVersionZORVEK_fn GetVersionZORVEK;
    WEP_fn WEP;
};

// The loaded module (loaded once, on first use; aborts the test run when it
// cannot be loaded).
class Module {
public:
    static Module &get();
    // The export `name` as the platform's loader resolves it (nullptr if absent).
    void *by_loader(const char *name) const;
    // Any name of the export table, plain or decorated.
    void *by_name(const char *name) const;
    void *by_ordinal(unsigned ordinal) const;
    const std::string &path() const { return path_; }

private:
    Module();
    void *handle_ = nullptr;
    std::string path_;
};

// The operations, resolved through their plain names (WEP, which has none,
// through "_WEP@4").
const Api &api();

}  // namespace zt

#endif
