// Who may file and rate a blob: the owner of a user's blob is the
// logged-in persona or, for a share, one of its buddies; the rater is the
// logged-in persona, once per blob, with a number in range.
#include "tools/localservice/Body.h"
#include "tools/localservice/Records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using localservice::Body;
using localservice::Caller;

constexpr uint64_t kMe = 5000000001ull, kBuddy = 5000000101ull, kStranger = 5000000201ull;

Caller As(uint64_t id) {
    Caller caller;
    caller.id = id;
    caller.ids = {id};
    return caller;
}

// Serves the request; the answer's error (0 for none) and body.
int Serve(localservice::Records& records, const std::string& txn, const Body& request, const Caller& caller,
          Body* reply = nullptr) {
    Body answer;
    int error = 0;
    EXPECT_TRUE(records.ServeBlob(txn, request, caller, answer, error)) << txn;
    if (reply != nullptr) *reply = answer;
    return error;
}

// A blob of four bytes ("AAAA" in base64) for the owner given, or without
// one.
Body AddRequest(const char* ownerId, int ownerType = 1) {
    Body request;
    if (ownerId != nullptr) request.Set("ownerId", ownerId).Set("ownerType", int64_t(ownerType));
    request.Set("type", int64_t(13)).Set("name", "a share").Set("size", int64_t(3)).Set("content", "AAAA");
    return request;
}

class Blobs : public ::testing::Test {
protected:
    void SetUp() override {
        records.buddies = [](uint64_t user, uint64_t other) {
            return (user == kMe && other == kBuddy) || (user == kBuddy && other == kMe);
        };
    }
    // Adds a blob of the caller's own; its id.
    int64_t Own(uint64_t owner) {
        Body reply;
        EXPECT_EQ(0, Serve(records, "AddBlob", AddRequest(std::to_string(owner).c_str()), As(owner), &reply));
        return reply.GetNumber("blobId", -1);
    }
    // The blob's rating and review count as its info answer gives them.
    std::pair<std::string, int64_t> Rating(int64_t blob) {
        Body request, reply;
        request.Set("blobId", blob);
        EXPECT_EQ(0, Serve(records, "GetBlobInfo", request, As(kMe), &reply));
        return {reply.Get("blobs.0.rating"), reply.GetNumber("blobs.0.reviewCount", -1)};
    }
    int Rate(int64_t blob, const std::string& rating, uint64_t rater, const char* userId = nullptr) {
        Body request;
        request.Set("blobId", blob).Set("rating", rating);
        if (userId != nullptr) request.Set("userId", userId);
        return Serve(records, "UpdateBlobRating", request, As(rater));
    }

    localservice::Records records;
};

TEST_F(Blobs, AUsersBlobIsFiledOnlyAsTheCallersOwnOrForABuddy) {
    struct Case {
        const char* name;
        const char* ownerId;
        int ownerType;
        int error;
    };
    const std::string me = std::to_string(kMe), buddy = std::to_string(kBuddy),
                      stranger = std::to_string(kStranger);
    const Case cases[] = {
        {"its own", me.c_str(), 1, 0},
        {"no owner named: its own", nullptr, 1, 0},
        {"a buddy's, as a share", buddy.c_str(), 1, 0},
        {"a stranger's", stranger.c_str(), 1, localservice::kErrorNotOwner},
    };
    for (const Case& c : cases) {
        Body reply;
        EXPECT_EQ(c.error, Serve(records, "AddBlob", AddRequest(c.ownerId, c.ownerType), As(kMe), &reply))
            << c.name;
        EXPECT_EQ(c.error == 0, reply.Has("blobId")) << c.name;
    }
    // Without the messenger's word nobody is a buddy.
    records.buddies = nullptr;
    EXPECT_EQ(localservice::kErrorNotOwner, Serve(records, "AddBlob", AddRequest(buddy.c_str()), As(kMe)));
    // The stranger's listing holds nothing filed as its own.
    Body search, listing;
    search.Set("ownerId", stranger).Set("ownerType", int64_t(1));
    EXPECT_EQ(0, Serve(records, "ListBlobInfo", search, As(kStranger), &listing));
    EXPECT_FALSE(listing.Has("blobs.0.blobId"));
}

TEST_F(Blobs, ARatingIsTheLoggedInPersonasOncePerBlobAndANumberInRange) {
    const int64_t blob = Own(kMe);
    ASSERT_GE(blob, 0);
    for (const char* refused : {"nan", "NaN", "inf", "-inf", "-0.5", "5.5", "1e9", "four", "", "3x"})
        EXPECT_EQ(localservice::kErrorBadRequest, Rate(blob, refused, kBuddy)) << refused;
    EXPECT_EQ((std::pair<std::string, int64_t>{"0.0000", 0}), Rating(blob)) << "nothing refused counted";
    // One rating per persona: a second replaces the first.
    EXPECT_EQ(0, Rate(blob, "4.0000", kBuddy));
    EXPECT_EQ(0, Rate(blob, "2.0000", kBuddy));
    EXPECT_EQ((std::pair<std::string, int64_t>{"2.0000", 1}), Rating(blob));
    EXPECT_EQ(0, Rate(blob, "5.0000", kStranger, std::to_string(kStranger).c_str()));
    EXPECT_EQ((std::pair<std::string, int64_t>{"3.5000", 2}), Rating(blob));
    // Nobody rates in another's name.
    EXPECT_EQ(localservice::kErrorNotOwner, Rate(blob, "0.0000", kStranger, std::to_string(kMe).c_str()));
    EXPECT_EQ((std::pair<std::string, int64_t>{"3.5000", 2}), Rating(blob));
}

} // namespace
