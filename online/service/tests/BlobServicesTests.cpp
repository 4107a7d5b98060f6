// The blob, content and feedback services: every request's keys in order,
// the bounds of a description, the blob listing and content readers.
#include "online/service/BlobServices.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using Zorv::Packet;

// These three wrappers build their services with a null argument. The tests use them just to
// encode requests.
struct Blobs : Zorv::BlobService {
    Blobs() : Zorv::BlobService(nullptr) {}
};
struct Content : Zorv::ContentService {
    Content() : Zorv::ContentService(nullptr) {}
};
struct Feedbacks : Zorv::FeedbackService {
    Feedbacks() : Zorv::FeedbackService(nullptr) {}
};

// All three services write into one packet in turn. Whole bodies are compared, so the order of the
// keys counts as much as their values.
TEST(BlobServices, RequestsWriteTheirKeysInOrder) {
    Blobs blobs;
    Content content;
    Feedbacks feedback;
    char buffer[4096];
    Packet p(buffer, sizeof buffer);
    const Zorv::Owner owner{1, 7};
    // Five more attributes than a description keeps. Their names a0 to a24 show which ones
    // survive.
    Zorv::BlobAttribute pairs[25];
    for (int i = 0; i < 25; ++i)
        std::snprintf(pairs[i].name, sizeof pairs[i].name, "a%d", i);
    // The constructor cuts the 25 attributes to 20, so a20 to a24 never reach the request.
    const Zorv::BlobDescription many(2, 9, "me", "photo", "short", "long", "en", pairs, 25, "1");
    ASSERT_EQ(many.attributeCount, 20);
    const Zorv::BlobDescription one(-1, -1, "me", "day", "s", "l", "en", pairs, 1, "2");
    // Three bytes make exactly four base64 characters, AQID, with no padding.
    const uint8_t bytes[3] = {1, 2, 3};
    const char* const remove[1] = {"old"};
    // Left at its defaults, to show which keys a listing writes when nothing is searched for.
    Zorv::BlobSearch search;
    Zorv::ZorvDateTime since;
    since.SetDateTime(1, 5, 2008, 0, 0, 0);
    Zorv::BlobSearch full;
    full.hasOwner = true;
    full.owner = owner;
    full.type = 13;
    // The search holds the addresses of the date and, below, of the attribute, so both must live
    // until the cases have run.
    full.createDateStart = &since;
    full.name = "rd*";
    full.nameWildcardMatch = true;
    full.sizeMax = 4096;
    const Zorv::BlobSearchAttribute attribute{"hub", "docks", 1};
    full.attributes = &attribute;
    full.attributeCount = 1;
    // The expected body also has a partitionKey of online_content, which is not among the values
    // given here.
    const Zorv::ContentId ids[1] = {{"game", "pc", "pack1", 3}};
    const Zorv::ChatLogLine lines[1] = {{5, "hi"}};
    Zorv::Feedback note;
    note.targetType = 1;
    note.originatorUserId = 42;
    note.message = "cheat";
    note.feedbackType = 2;
    note.chatLog = lines;
    note.chatLogCount = 1;
    note.extraFeedbackDetail = "lap 3";
    // Too large for 32 bits, so that a narrowed id would show in the body.
    const int64_t bigId = 5000000000LL;
    // Spells out the 20 attributes that should remain. Type and value were never set, so they are
    // written as 0 and as an empty text.
    std::string manyAttributes = "attributes.[]=20\n";
    for (int i = 0; i < 20; ++i)
        manyAttributes += "attributes." + std::to_string(i) + ".name=a" + std::to_string(i) +
                          "\nattributes." + std::to_string(i) + ".type=0\nattributes." + std::to_string(i) +
                          ".value=\n";
    // Limits given as -1 leave out their key, except the record limit, which becomes
    // maxRecords=20000. A limit of 0 is a real value and is written. The newest listing leaves out
    // maxRecords at 50 and writes it at 49.
    struct Case {
        const char* name;
        // Run later by the loop. The captures are references, so the values declared above must
        // still be alive then.
        std::function<void()> encode;
        // Stands in each case because the three services stamp their packets with different kinds.
        uint32_t kind;
        // Values with spaces, such as "lap 3" and the search date, are written in quotes. The
        // period argument is translated on the way: 16 becomes periodType=4 and 2 becomes
        // periodType=1. Without a description, AddBlob leaves out size and content too, even
        // though bytes were passed.
        std::string body;
    } cases[] = {
        {"add without a description", [&] { blobs.AddBlob(p, &owner, 13, bytes, 3, nullptr); }, 0x626c6f62u,
         "TXN=AddBlob\nownerId=7\nownerType=1\ntype=13\n"},
        {"add with 25 attributes", [&] { blobs.AddBlob(p, nullptr, 13, bytes, 3, &many); }, 0x626c6f62u,
         "TXN=AddBlob\ntype=13\nformatType=2\niconId=9\ncreator=me\nname=photo\nversion=1\n"
         "shortDescription=short\nlongDescription=long\nlocale=en\nsize=3\ncontent=AQID\n" +
             manyAttributes},
        {"remove", [&] { blobs.RemoveBlob(p, bigId); }, 0x626c6f62u, "TXN=RemoveBlob\nblobId=5000000000\n"},
        {"update info", [&] { blobs.UpdateBlobInfo(p, 3, true, remove, 1, one); }, 0x626c6f62u,
         "TXN=UpdateBlobInfo\nblobId=3\ncreator=me\nname=day\nversion=2\nshortDescription=s\nlongDescription="
         "l\n"
         "locale=en\ndownloadCount=0\nattributes.[]=1\nattributes.0.name=a0\nattributes.0.type=0\n"
         "attributes.0.value=\nremoveAttributes.[]=1\nremoveAttributes.0=old\n"},
        {"update content", [&] { blobs.UpdateBlobContent(p, 3, bytes, 3, "2"); }, 0x626c6f62u,
         "TXN=UpdateBlobContent\nblobId=3\nsize=3\ncontent=AQID\nversion=2\n"},
        {"rating, no user", [&] { blobs.UpdateBlobRating(p, 3, 4.5f, -1); }, 0x626c6f62u,
         "TXN=UpdateBlobRating\nblobId=3\nrating=4.5000\n"},
        {"rating by a user", [&] { blobs.UpdateBlobRating(p, 3, 1.0f, 8); }, 0x626c6f62u,
         "TXN=UpdateBlobRating\nblobId=3\nrating=1.0000\nuserId=8\n"},
        {"info", [&] { blobs.GetBlobInfo(p, 3); }, 0x626c6f62u, "TXN=GetBlobInfo\nblobId=3\n"},
        {"content", [&] { blobs.GetBlobContent(p, 3); }, 0x626c6f62u, "TXN=GetBlobContent\nblobId=3\n"},
        {"listing, nothing searched", [&] { blobs.ListBlobInfo(p, -1.0f, 3.0f, 5, -1, -1, 10, search); },
         0x626c6f62u,
         "TXN=ListBlobInfo\nchunkSize=10\nnameCaseSensitive=0\nnameWildcardMatch=0\nmaxRecords=20000\n"
         "searchAttributes.[]=0\nratingMax=3.0000\ndownloadMin=5\n"},
        {"listing, all searched", [&] { blobs.ListBlobInfo(p, -1.0f, -1.0f, -1, -1, 30, 10, full); },
         0x626c6f62u,
         "TXN=ListBlobInfo\nownerId=7\nownerType=1\nchunkSize=10\ntype=13\n"
         "createDateStart=\"JAN-05-2008 00:00:00 UTC\"\nname=rd*\nnameCaseSensitive=0\nnameWildcardMatch=1\n"
         "sizeMax=4096\nmaxRecords=30\nsearchAttributes.[]=1\nsearchAttributes.0.name=hub\n"
         "searchAttributes.0.value=docks\nsearchAttributes.0.type=1\n"},
        {"top downloads, top 0", [&] { blobs.TopNBlobDownloads(p, -1.0f, -1.0f, 0, 16, 1, 10, search); },
         0x626c6f62u,
         "TXN=TopNBlobDownloads\nchunkSize=10\nnameCaseSensitive=0\nnameWildcardMatch=0\nmaxRecords=0\n"
         "searchAttributes.[]=0\nperiodType=4\nperiodsPast=1\n"},
        {"top ratings, top 0", [&] { blobs.TopNBlobRatings(p, 2, -1, 0, 2, 0, 10, search); }, 0x626c6f62u,
         "TXN=TopNBlobRatings\nchunkSize=10\nnameCaseSensitive=0\nnameWildcardMatch=0\nmaxRecords=0\n"
         "searchAttributes.[]=0\ndownloadMin=2\ntopN=0\nperiodType=1\nperiodsPast=0\n"},
        {"newest, 50", [&] { blobs.ListNewestBlobInfo(p, 13, 50); }, 0x626c6f62u,
         "TXN=ListNewestBlobInfo\ntype=13\n"},
        {"newest, 49", [&] { blobs.ListNewestBlobInfo(p, 13, 49); }, 0x626c6f62u,
         "TXN=ListNewestBlobInfo\ntype=13\nmaxRecords=49\n"},
        {"content definitions", [&] { content.GetContentDefinitions(p, ids, 1); }, 0x66636d73u,
         "TXN=GetContentDefinitions\ncontentIds.[]=1\ncontentIds.0.domainId=game\ncontentIds.0.subdomainId="
         "pc\n"
         "contentIds.0.partitionKey=online_content\ncontentIds.0.contentId=pack1\ncontentIds.0.version=3\n"},
        {"download", [&] { content.InitiateContentDownload(p, nullptr, 0); }, 0x66636d73u,
         "TXN=InitiateContentDownload\ncontentIds.[]=0\n"},
        {"feedback to ids", [&] { feedback.SendFeedbackToIds(p, &bigId, 1, note); }, 0x6664626bu,
         "TXN=SendFeedback\ntargetIds.0=5000000000\ntargetIds.[]=1\ntargetType=1\noriginatorUserId=42\n"
         "message=cheat\nfeedbackType=2\nchatLog.0.userId=5\nchatLog.0.chat=hi\nchatLog.[]=1\n"
         "extraFeedbackDetail=\"lap 3\"\n"},
        {"feedback to names", [&] { feedback.SendFeedbackToNames(p, remove, 1, Zorv::Feedback{}); },
         0x6664626bu,
         "TXN=SendFeedback\ntargetNames.0=old\ntargetNames.[]=1\ntargetType=0\noriginatorUserId=0\nmessage=\n"
         "feedbackType=0\nchatLog.[]=0\nextraFeedbackDetail=\n"},
    };
    for (const Case& c : cases) {
        // An encoder that does not clear the packet first would leave this key in the body and
        // fail the comparison.
        p.SetString("stale", "1");
        c.encode();
        EXPECT_EQ(c.body, svctest::BodyText(p)) << c.name;
        EXPECT_EQ(c.kind, p.kind) << c.name;
        EXPECT_EQ(0, p.error) << c.name;
    }
}

// Reads a listing of blobs and then three answers with content, looking at what fills a field when
// its key is absent.
TEST(BlobServices, ListingsAndContentReadWithTheirDefaults) {
    // Entry 2 has a name but no blob id, so reading stops there and entry 3 is not reached,
    // although it has an id.
    const Packet listing = svctest::WrapText(
        "blobs.0.blobId=5000000000\nblobs.0.ownerType=1\nblobs.0.name=photo\nblobs.0.rating=3.5\n"
        "blobs.0.createDate=\"JAN-05-2008 10:00:00\"\nblobs.1.blobId=2\nblobs.1.ownerType=3\n"
        "blobs.2.name=orphan\nblobs.3.blobId=4\n");
    Zorv::ChunkedListReader reader;
    reader.Begin(listing);
    Zorv::BlobInfo info;
    ASSERT_TRUE(reader.NextBlobInfo(info));
    EXPECT_EQ(info.blobId, 5000000000LL);
    EXPECT_EQ(info.ownerType, 1);
    EXPECT_FLOAT_EQ(info.rating, 3.5f);
    EXPECT_EQ(info.createDate.year, 2008);
    // Counts and ids that the entry does not give read as -1, which keeps them apart from a real
    // 0.
    EXPECT_EQ(info.downloadCount, -1);
    EXPECT_EQ(info.iconId, -1);
    ASSERT_TRUE(reader.NextBlobInfo(info));
    EXPECT_EQ(info.ownerType, 3) << "each entry's own owner type";
    // The record still held 3.5 from the first entry. The second has no rating, so the field must
    // go back to its default.
    EXPECT_EQ(info.rating, -1.0f);
    // The index counts from 0 and matches the number in the packet's keys.
    EXPECT_EQ(info.index, 1);
    EXPECT_FALSE(reader.NextBlobInfo(info)) << "an entry without a blob id ends the list";

    Zorv::BlobContent blob;
    const Packet sized = svctest::WrapText("blobId=9\nsize=1000\n");
    blob.Decode(sized); // the answer is kept: it must outlive the record
    EXPECT_EQ(blob.blobId, 9);
    // Four base64 characters carry three bytes, so a size of 1000 gives 1000 * 3 / 4 = 750. With
    // no unencodedSize in the answer, the plain size takes the same value.
    EXPECT_EQ(blob.encodedSize, 750);
    EXPECT_EQ(blob.size, 750);
    const Packet withContent = svctest::WrapText("blobId=9\nsize=4\nunencodedSize=3\ncontent=AQID\n");
    // Decoding into the same object replaces the earlier answer. Here unencodedSize gives the 3
    // directly, and 4 * 3 / 4 agrees with it.
    blob.Decode(withContent);
    EXPECT_EQ(blob.size, 3);
    uint8_t bytes[3] = {};
    // The buffer is exactly as long as the content, which is enough. AQID decodes to 1, 2, 3, so
    // the last byte proves that the whole group was read.
    ASSERT_TRUE(blob.GetContent(bytes, sizeof bytes));
    EXPECT_EQ(bytes[2], 3);
    Zorv::BlobContent empty;
    const Packet nothing = svctest::WrapText("x=1\n");
    // An answer with none of the expected keys still decodes. It leaves the id at -1, and there is
    // no content to fetch.
    empty.Decode(nothing);
    EXPECT_EQ(empty.blobId, -1);
    EXPECT_FALSE(empty.GetContent(bytes, sizeof bytes));
}

} // namespace
