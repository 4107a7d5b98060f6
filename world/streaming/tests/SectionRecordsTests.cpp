/*
 * Checks that a section's record is shared and counted, goes away with its last release, and that
 * the next one made starts from zero.
 */
#include "world/streaming/SectionRecords.h"

#include <gtest/gtest.h>

namespace {

TEST(SectionRecords, LiveWhileUsedAndMadeZeroedAgain) {
    TrackSectionRecord* r = AcquireSectionRecord(501);
    EXPECT_EQ(AcquireSectionRecord(501), r);
    EXPECT_EQ(r->useCount, 2u);
    int pack = 0;
    // A non-null mark, so that storage reused without being cleared would show in the next record.
    r->lightPack = &pack;
    ReleaseSectionRecord(501);
    EXPECT_EQ(FindSectionRecord(501), r);
    ReleaseSectionRecord(501);
    EXPECT_EQ(FindSectionRecord(501), nullptr);
    ReleaseSectionRecord(501); // nothing left to release
    TrackSectionRecord* again = AcquireSectionRecord(502);
    EXPECT_EQ(again->lightPack, nullptr);
    EXPECT_EQ(again->useCount, 1u);
    EXPECT_NE(AcquireSectionRecord(503), again);
    ReleaseSectionRecord(502);
    ReleaseSectionRecord(503);
}

} // namespace
