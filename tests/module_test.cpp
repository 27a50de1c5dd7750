// SPDX-License-Identifier: MIT
// The export table as host programs see it: every name and ordinal of the
// module's one export list resolves to the right operation.
#include "support/module.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <map>
#include <string>

namespace {

namespace op = zt::op;
using zt::call;

using zt::ExportRow;

// Checks the list alone, without asking the module: ordinals count up from 1 without gaps, and
// names are strictly ascending, which also rules out duplicates.
TEST(ExportTable, ListMatchesTheModulesConventions) {
    const auto &rows = zt::kExportRows;
    ASSERT_EQ(std::size(rows), 19u);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const ExportRow &r = rows[i];
        const std::string name = r.name, operation = r.operation;
        EXPECT_EQ(r.ordinal, i + 1) << name;
        if (i > 0) {
            EXPECT_LT(std::string(rows[i - 1].name), name) << "ordinals follow byte order";
        }
        if (name[0] == '_') {
            // For example, operation WEP with 4 bytes must be listed as _WEP@4.
            EXPECT_EQ(name, "_" + operation + "@" + std::to_string(r.bytes));
        } else {
            EXPECT_EQ(name, operation);
        }
    }
}

TEST(ExportTable, EveryNameAndOrdinalResolvesToItsOperation) {
    const zt::Module &m = zt::Module::get();
    std::map<std::string, void *> address_of;  // operation -> entry point
    for (const ExportRow &r : zt::kExportRows) {
        void *by_name = m.by_name(r.name);
        void *by_ordinal = m.by_ordinal(r.ordinal);
        ASSERT_NE(by_name, nullptr) << r.name;
        EXPECT_EQ(by_ordinal, by_name) << "ordinal " << r.ordinal;
        // emplace() keeps an entry that is already there, so the first name of an operation sets
        // the address and each later name is compared with it.
        auto [it, fresh] = address_of.emplace(r.operation, by_name);
        EXPECT_EQ(it->second, by_name) << r.name << " and its twin differ";
        // Only undecorated names are asked of by_loader() here.
        if (std::string(r.name) == r.operation) {
            EXPECT_EQ(m.by_loader(r.name), by_name) << r.name;
        }
    }
    // The 19 rows name 10 operations; ordinals 7 and 16 are two names of one of them.
    EXPECT_EQ(address_of.size(), 10u);
    EXPECT_EQ(m.by_ordinal(7), m.by_ordinal(16));
    // The entry points the other tests call are the table's.
#define ZORVEK_EXPORT(ordinal, name, operation, bytes) \
    EXPECT_EQ(reinterpret_cast<void *>(zt::fn<op::operation>()), m.by_name(name)) << name;
#include "exports.inc"
#undef ZORVEK_EXPORT
}

TEST(ExportTable, NoPlainWepAndNothingBeyondTheTable) {
    const zt::Module &m = zt::Module::get();
    EXPECT_EQ(m.by_loader("WEP"), nullptr);
    EXPECT_EQ(m.by_name("WEP"), nullptr);
    EXPECT_NE(m.by_name("_WEP@4"), nullptr);
    // Ordinals run from 1 to 19, so 0 and 20 are the nearest ones outside the table.
    EXPECT_EQ(m.by_ordinal(0), nullptr);
    EXPECT_EQ(m.by_ordinal(20), nullptr);
    // A decorated name with a byte count that the table does not list must not resolve to a
    // similar entry.
    EXPECT_EQ(m.by_name("_Pack@12"), nullptr);
}

TEST(Module, VersionIs321OnEveryCall) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call<op::GetVersionZORVEK>(), 321);
}

TEST(Module, WepReturnsOneWhateverItsArgument) {
    for (int32_t arg : {0, 1, -1, 42, INT_MAX, INT_MIN}) EXPECT_EQ(call<op::WEP>(arg), 1) << arg;
}

}  // namespace
