#pragma once
// The test car's car-type table loaded for a test's lifetime (the render
// connections draw only car types the table knows).
#include "car/CarTypeDatabase.h"
#include "car/writers/TestCarWriter.h"

#include <cstring>
#include <vector>

namespace DrawTest {

class TestCarTypes {
public:
    explicit TestCarTypes(const std::vector<CarTypeInfo>& more = {}) {
        const TestCarWriter::Bytes table = TestCarWriter::Build(more).carTypes;
        mBytes.assign(table.size() + 16, 0);
        // The table is read in place from the first 16-byte boundary.
        const uintptr_t at = (reinterpret_cast<uintptr_t>(mBytes.data()) + 15u) & ~uintptr_t(15);
        mTable = reinterpret_cast<uint8_t*>(at);
        std::memcpy(mTable, table.data(), table.size());
        CarTypeDatabase::LoadTable(mTable, uint32_t(table.size()));
    }
    ~TestCarTypes() { CarTypeDatabase::UnloadTable(); }
    TestCarTypes(const TestCarTypes&) = delete;
    TestCarTypes& operator=(const TestCarTypes&) = delete;

private:
    std::vector<uint8_t> mBytes;
    uint8_t* mTable = nullptr;
};

} // namespace DrawTest
