// SPDX-License-Identifier: MIT
// The version resource of zorvek32.dll, read back the way Windows' file
// properties and installers read it (GetFileVersionInfo, VerQueryValue),
// against the project version and what the loaded module itself answers.
#include "zorvek32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

struct VersionInfo {
    std::vector<char> data;

    const VS_FIXEDFILEINFO *fixed() const {
        void *value = nullptr;
        UINT size = 0;
        if (!VerQueryValueA(data.data(), "\\", &value, &size) || size < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO *>(value);
    }

    // A string of the resource's first translation ("" when absent).
    std::string string(const char *key) const {
        struct Translation {
            WORD language, codepage;
        } *translation = nullptr;
        UINT size = 0;
        if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                            reinterpret_cast<void **>(&translation), &size) ||
            size < sizeof(Translation))
            return "";
        char path[128];
        wsprintfA(path, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                  translation->codepage, key);
        char *value = nullptr;
        if (!VerQueryValueA(data.data(), path, reinterpret_cast<void **>(&value), &size) ||
            size == 0)
            return "";
        return std::string(value);
    }
};

// The resource of the zorvek32.dll this process has loaded.
VersionInfo loaded_module_version() {
    VersionInfo info;
    HMODULE module = GetModuleHandleA("zorvek32.dll");
    if (module == nullptr) return info;
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return info;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return info;
    info.data.resize(size);
    if (!GetFileVersionInfoA(path, 0, size, info.data.data())) info.data.clear();
    return info;
}

TEST(VersionResource, AgreesWithProjectVersionAndGetVersionZORVEK) {
    const int32_t number = GetVersionZORVEK();  // also loads the module
    const VersionInfo info = loaded_module_version();
    ASSERT_FALSE(info.data.empty()) << "zorvek32.dll has no readable version resource";
    const VS_FIXEDFILEINFO *fixed = info.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const DWORD ms = (DWORD{ZORVEK_TEST_VERSION_MAJOR} << 16) | ZORVEK_TEST_VERSION_MINOR;
    const DWORD ls = DWORD{ZORVEK_TEST_VERSION_PATCH} << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    // 3.2.1 is 321: the digits of the resource are the number the module gives.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS) * 100 + LOWORD(fixed->dwFileVersionMS) * 10 +
                  HIWORD(fixed->dwFileVersionLS),
              static_cast<DWORD>(number));
    EXPECT_EQ(number, ZORVEK_VERSION);

    EXPECT_EQ(info.string("FileVersion"), ZORVEK_TEST_VERSION);
    EXPECT_EQ(info.string("ProductVersion"), ZORVEK_TEST_VERSION);
    EXPECT_EQ(info.string("OriginalFilename"), "zorvek32.dll");
    EXPECT_EQ(info.string("ProductName"), "zorvek32");
}

}  // namespace
