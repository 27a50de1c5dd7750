// SPDX-License-Identifier: MIT
// The export table as host programs see it: every name and ordinal of the
// module's one export list resolves to the right operation.
#include "support/module.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace {

struct Row {
    unsigned ordinal;
    std::string name;
    std::string operation;
    unsigned bytes;
};

#define ZORVEK_EXPORT(ordinal, name, operation, bytes) {ordinal, name, #operation, bytes},
const std::vector<Row> kRows = {
#include "exports.inc"
};
#undef ZORVEK_EXPORT

TEST(ExportTable, ListMatchesTheModulesConventions) {
    ASSERT_EQ(kRows.size(), 19u);
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const Row &r = kRows[i];
        EXPECT_EQ(r.ordinal, i + 1) << r.name;
        if (i > 0) {
            EXPECT_LT(kRows[i - 1].name, r.name) << "ordinals follow byte order";
        }
        if (r.name[0] == '_') {
            EXPECT_EQ(r.name, "_" + r.operation + "@" + std::to_string(r.bytes));
        } else {
            EXPECT_EQ(r.name, r.operation);
        }
    }
}

TEST(ExportTable, EveryNameAndOrdinalResolvesToItsOperation) {
    const zt::Module &m = zt::Module::get();
    std::map<std::string, void *> address_of;  // operation -> entry point
    for (const Row &r : kRows) {
        void *by_name = m.by_name(r.name.c_str());
        void *by_ordinal = m.by_ordinal(r.ordinal);
        ASSERT_NE(by_name, nullptr) << r.name;
        EXPECT_EQ(by_ordinal, by_name) << "ordinal " << r.ordinal;
        auto [it, fresh] = address_of.emplace(r.operation, by_name);
        EXPECT_EQ(it->second, by_name) << r.name << " and its twin differ";
        if (r.name == r.operation) {
            EXPECT_EQ(m.by_loader(r.name.c_str()), by_name) << r.name;
        }
    }
    EXPECT_EQ(address_of.size(), 10u);
    EXPECT_EQ(m.by_ordinal(7), m.by_ordinal(16));
}

TEST(ExportTable, NoPlainWepAndNothingBeyondTheTable) {
    const zt::Module &m = zt::Module::get();
    EXPECT_EQ(m.by_loader("WEP"), nullptr);
    EXPECT_EQ(m.by_name("WEP"), nullptr);
    EXPECT_NE(m.by_name("_WEP@4"), nullptr);
    EXPECT_EQ(m.by_ordinal(0), nullptr);
    EXPECT_EQ(m.by_ordinal(20), nullptr);
    EXPECT_EQ(m.by_name("_Pack@12"), nullptr);
}

TEST(Module, VersionIs321OnEveryCall) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zt::api().GetVersionZORVEK(), 321);
}

TEST(Module, WepReturnsOneWhateverItsArgument) {
    for (int32_t arg : {0, 1, -1, 42, INT_MAX, INT_MIN}) EXPECT_EQ(zt::api().WEP(arg), 1) << arg;
}

}  // namespace
