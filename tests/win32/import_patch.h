// SPDX-License-Identifier: MIT
// Replaces one entry of a loaded module's import address table, so that the
// module's calls to a system DLL function reach a function of the test
// program instead.  Windows only.
#ifndef ZORVEK32_TESTS_WIN32_IMPORT_PATCH_H
#define ZORVEK32_TESTS_WIN32_IMPORT_PATCH_H

namespace zt::win32 {

// In the module loaded as `module` (for example "zorvek32.dll"), points the
// import of `function` from `dll` at `replacement`.  Returns what the entry
// held before, or nullptr (changing nothing) when the module does not import
// that function by name.
void *replace_import(const char *module, const char *dll, const char *function,
                     void *replacement);

}  // namespace zt::win32

#endif
