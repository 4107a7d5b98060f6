// Uploads into numbered slots and downloads of one blob, through the
// service layer's blob service and transaction manager; a small blob store
// answers what the transport is handed.
#include "online/play/ContentTransfers.h"

#include "online/play/Photo.h"

#include "online/service/BlobServices.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"
#include "online/service/tests/support/PacketText.h"
#include "online/service/tests/support/RecordingTransport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Packs the four letters with the first in the top byte, giving 0x626C6F62. Answer hands this word
// to Deliver with each reply it plays back.
constexpr uint32_t kBlob = uint32_t('b') << 24 | uint32_t('l') << 16 | uint32_t('o') << 8 | uint32_t('b');

using Sent = svctest::SentRequest;
using Wire = svctest::RecordingTransport;

// What an upload and a download tell.
struct Photoish final : IUploadable {
    void OnUploadDone(int64_t blobId) override { events.push_back("done " + std::to_string(blobId)); }
    void OnUploadFail(int32_t code) override { events.push_back("fail " + std::to_string(code)); }
    void OnSlotsFull() override { events.push_back("full"); }
    // The limit decides which path a listing takes: four listed blobs leave slot 4 free, while ten
    // make the upload report "full" and wait.
    int32_t GetMaxBlobs() override { return 10; }
    // Four bytes to match GetDataSize; the literal's closing zero is not part of the upload.
    const void* GetData() override { return "JPEG"; }
    const char* GetTitle() override { return "title"; }
    const char* GetDescription() override { return "description"; }
    int32_t GetFormatType() override { return 2; }
    const char* GetLocale() override { return "en_US"; }
    // The prefix of the slot names: the listing asks for PHOTO_* and a new blob in slot 4 is
    // called PHOTO_4.
    const char* GetKindName() override { return "PHOTO"; }
    int32_t GetDataSize() override { return 4; }
    int32_t GetBlobType() override { return 12; }
    int32_t GetStatCount() override { return statCount; }
    // With statCount left at 0 there is no array at all, so a caller has to go by the count before
    // it reads a pair.
    const UploadStatPair* GetStatPairs() override { return statCount > 0 ? stats : nullptr; }
    // Name, type and value in that order. The second pair is the one checked on the wire, as
    // attributes.1.name, attributes.1.type and attributes.1.value.
    UploadStatPair stats[2] = {{"VModel", 0, "42"}, {"VHorsePower", 3, "300@6500"}};
    int32_t statCount = 0;
    std::vector<std::string> events;
};

struct Fetch final : IDownloadable {
    int64_t GetBlobId() override { return 1007; }
    void* GetBuffer() override { return buffer; }
    int32_t GetExpectedSize() override { return 4; }
    // Reads exactly the four expected bytes and does not look for a terminator, as blob content
    // carries none of its own.
    void OnContentReady() override { events.push_back("ready " + std::string(buffer, 4)); }
    void OnDownloadFail(int32_t code) override { events.push_back("fail " + std::to_string(code)); }
    // Starts as zeros, so that a first byte still zero after a refused download shows that nothing
    // was written.
    char buffer[8] = {};
    std::vector<std::string> events;
};

class ContentTransfers : public ::testing::Test {
protected:
    // The order matters: the parameters feed Init, Init brings up the hub, and the manager is
    // asked for only once the service connection exists.
    void SetUp() override {
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        ASSERT_EQ(0, Zorv::Init(t));
        hub = Zorv::GetServiceHub();
        ASSERT_TRUE(hub->CreateServiceConnection());
        // Slot 5 is where TearDown looks the service up again, so the two numbers must stay the
        // same.
        hub->SetService(5, Zorv::BlobService::Create(hub));
        manager = hub->Manager(Zorv::HubConnection::Service);
        // From here requests land in wire.sent instead of on a network. The wire belongs to the
        // fixture, so TearDown must give the manager its own transport back.
        manager->SetTransport(&wire);
        // Set by hand because no greeting is exchanged here; the tests start sending straight
        // away.
        manager->Status()->Set(Zorv::kStatusGreeted, nullptr);
    }
    void TearDown() override {
        manager->SetTransport(hub->GetTransport(Zorv::HubConnection::Service));
        // Destroyed before the slot is cleared and before Shutdown, so the hub is not left holding
        // a pointer to a dead service.
        if (Zorv::Service* blobs = hub->Accessor(5)) blobs->Destroy();
        hub->SetService(5, nullptr);
        Zorv::Shutdown();
    }
    // The answer to the last request, with its transaction id.
    void Answer(const std::string& body, uint32_t code = 0) {
        // Calling back() on an empty vector is undefined, so a missing request must stop the
        // helper here. The assertion leaves only Answer, not the test that called it.
        ASSERT_FALSE(wire.sent.empty());
        // By default the word is the top bit joined with the request's id: id 3 gives 0x80000003.
        // A non-zero code replaces the whole word, id included.
        svctest::Deliver(manager, kBlob, code != 0 ? code : 0x80000000u | wire.sent.back().tid, body);
    }
    // A listing of blobs named PHOTO_0 ... with the given update dates.
    static std::string Listing(const std::vector<std::string>& dates) {
        // The count comes first, then one group of keys per blob. Two dates give blobs.[]=2 with
        // groups blobs.0 and blobs.1.
        std::string body = "TXN=ListBlobInfo\nblobs.[]=" + std::to_string(dates.size()) + "\n";
        for (size_t i = 0; i < dates.size(); ++i) {
            const std::string at = "blobs." + std::to_string(i) + ".";
            // Ids run from 1000 in step with the slot number, so the blob in slot 3 is 1003; the
            // overwrite tests rely on this.
            body += at + "blobId=" + std::to_string(1000 + i) + "\n" + at + "name=PHOTO_" +
                    std::to_string(i) + "\n" + at + "updateDate=" + dates[i] + "\n";
        }
        return body;
    }

    Wire wire;
    Zorv::ServiceHubImpl* hub = nullptr;
    Zorv::TransactionManager* manager = nullptr;
};

TEST_F(ContentTransfers, ANewUploadTakesTheFirstFreeSlot) {
    Photoish photo;
    photo.statCount = 2;
    // Sends only the listing. AddBlob follows from within the handling of its answer, once a free
    // slot is known.
    photo.Upload();
    ASSERT_EQ(1u, wire.sent.size());
    EXPECT_EQ("ListBlobInfo", wire.sent[0].keys["TXN"]);
    EXPECT_EQ("PHOTO_*", wire.sent[0].keys["name"]);
    EXPECT_EQ("12", wire.sent[0].keys["type"]);
    const std::string date = "Jan-01-2026 10:00:00";
    // Four names, PHOTO_0 to PHOTO_3, out of ten allowed, so slot 4 is the first free one.
    Answer(Listing({date, date, date, date}));
    ASSERT_EQ(2u, wire.sent.size());
    std::map<std::string, std::string>& add = wire.sent[1].keys;
    EXPECT_EQ("AddBlob", add["TXN"]);
    EXPECT_EQ("PHOTO_4", add["name"]);
    EXPECT_EQ("1.0", add["version"]);
    EXPECT_EQ("2", add["formatType"]);
    EXPECT_EQ("en_US", add["locale"]);
    EXPECT_EQ("2", add["attributes.[]"]);
    EXPECT_EQ("VHorsePower", add["attributes.1.name"]);
    EXPECT_EQ("3", add["attributes.1.type"]);
    EXPECT_EQ("300@6500", add["attributes.1.value"]);
    // Sending AddBlob is not yet success: the event waits for the service's answer, which also
    // supplies the id 2001.
    EXPECT_TRUE(photo.events.empty());
    Answer("TXN=AddBlob\nblobId=2001\n");
    EXPECT_EQ((std::vector<std::string>{"done 2001"}), photo.events);
}

TEST_F(ContentTransfers, FullSlotsAreReportedAndTheOldestIsOverwritten) {
    Photoish photo;
    photo.Upload();
    // As many dates as GetMaxBlobs allows, which leaves no slot free. Two of them are then made
    // older than the rest.
    std::vector<std::string> dates(10, "Mar-01-2026 10:00:00");
    dates[3] = "Jan-05-2026 10:00:00";
    dates[6] = "Jan-05-2026 10:00:00"; // as old: the first listed stays
    Answer(Listing(dates));
    EXPECT_EQ((std::vector<std::string>{"full"}), photo.events);
    EXPECT_EQ(1003, photo.CandidateId());
    EXPECT_STREQ("PHOTO_3", photo.CandidateName());
    ASSERT_EQ(1u, wire.sent.size()) << "nothing is added";

    // An overwrite takes two requests in turn, content and then info. Neither answer names a blob,
    // so the id in "done 1003" is the candidate's.
    photo.OverwriteOldest();
    ASSERT_EQ(2u, wire.sent.size());
    EXPECT_EQ("UpdateBlobContent", wire.sent[1].keys["TXN"]);
    EXPECT_EQ("1003", wire.sent[1].keys["blobId"]);
    Answer("TXN=UpdateBlobContent\n");
    ASSERT_EQ(3u, wire.sent.size());
    EXPECT_EQ("UpdateBlobInfo", wire.sent[2].keys["TXN"]);
    EXPECT_EQ("PHOTO_3", wire.sent[2].keys["name"]);
    Answer("TXN=UpdateBlobInfo\n");
    EXPECT_EQ((std::vector<std::string>{"full", "done 1003"}), photo.events);
}

// An overwrite needs the oldest blob of a slots-full answer: before any
// listing, after a listing that found a free slot, and a second time for one
// answer, nothing is sent (it used to send an update for blob -1).
TEST_F(ContentTransfers, AnOverwriteWithoutASlotsFullAnswerSendsNothing) {
    Photoish photo;
    // Refused on the spot with -105, the first of the three in the event list at the end of the
    // test.
    photo.OverwriteOldest();
    EXPECT_TRUE(wire.sent.empty());

    photo.Upload();
    const std::string date = "Jan-01-2026 10:00:00";
    Answer(Listing({date, date}));
    Answer("TXN=AddBlob\nblobId=2002\n");
    // Later checks count from here, so they do not depend on how many requests the first upload
    // took.
    const size_t sent = wire.sent.size();
    photo.OverwriteOldest();
    EXPECT_EQ(sent, wire.sent.size()) << "a free slot was found: nothing to overwrite";

    photo.Upload();
    // All ten dates are equal, so the first listed blob, id 1000, is the candidate.
    Answer(Listing(std::vector<std::string>(10, date)));
    photo.OverwriteOldest();
    // The two added since the count are the second listing and the content update.
    ASSERT_EQ(sent + 2, wire.sent.size());
    EXPECT_EQ("UpdateBlobContent", wire.sent.back().keys["TXN"]);
    EXPECT_EQ("1000", wire.sent.back().keys["blobId"]);
    // The first overwrite has used up the candidate although its update is still unanswered, so
    // this one is refused as well.
    photo.OverwriteOldest();
    EXPECT_EQ("UpdateBlobContent", wire.sent.back().keys["TXN"]) << "one overwrite per answer";
    EXPECT_EQ(sent + 2, wire.sent.size());
    EXPECT_EQ((std::vector<std::string>{"fail -105", "done 2002", "fail -105", "full", "fail -105"}),
              photo.events);
}

TEST_F(ContentTransfers, ErrorsAndCancelsReachTheFailure) {
    Photoish photo;
    photo.Upload();
    // The service's errorCode is passed to OnUploadFail unchanged.
    Answer("TXN=ListBlobInfo\nerrorCode=7005\n");
    photo.Upload();
    // Cancelling a pending upload reports -104 itself, without waiting for an answer.
    photo.Cancel();
    photo.Cancel(); // nothing left to withdraw
    EXPECT_EQ((std::vector<std::string>{"fail 7005", "fail -104"}), photo.events);

    // Gone while its list is pending: nothing is reported, and the late
    // answer reaches nobody.
    {
        Photoish gone;
        gone.Upload();
    }
    // This answers the request of the destroyed object, since its id is the last one sent. An
    // empty listing would otherwise lead on to an AddBlob. The check is simply that delivery does
    // not touch the dead object.
    Answer(Listing({}));
}

TEST_F(ContentTransfers, ADownloadMustMatchItsExpectedSize) {
    struct Row {
        const char* body;
        const char* event;
    };
    // The size key is 4 in each row that has one, so it does not decide the result. The second row
    // fails with 7017 because its content comes to 3 bytes against the expected 4; the third has
    // no content and fails with 0.
    const Row rows[] = {
        {"TXN=GetBlobContent\nblobId=1007\nsize=4\nunencodedSize=4\ncontent=SlBFRw==\n", "ready JPEG"},
        {"TXN=GetBlobContent\nblobId=1007\nsize=4\nunencodedSize=3\ncontent=SlBF\n", "fail 7017"},
        {"TXN=GetBlobContent\nblobId=1007\nsize=4\nunencodedSize=4\n", "fail 0"},
        {"TXN=GetBlobContent\nerrorCode=7008\n", "fail 7008"},
    };
    for (const Row& row : rows) {
        // A new object for each row, so neither the buffer nor the events carry over.
        Fetch fetch;
        fetch.Download();
        ASSERT_FALSE(wire.sent.empty());
        EXPECT_EQ("GetBlobContent", wire.sent.back().keys["TXN"]);
        EXPECT_EQ("1007", wire.sent.back().keys["blobId"]);
        Answer(row.body);
        EXPECT_EQ((std::vector<std::string>{row.event}), fetch.events) << row.body;
        if (std::string(row.event) == "fail 7017") {
            EXPECT_EQ(0, fetch.buffer[0]) << "nothing copied";
        }
    }
}

// A drift blueprint's figures and a capture that holds one picture.
struct Figures final : PhotoCarFigures {
    bool Read(int32_t car, int32_t blueprint) override {
        // Kept so that a test can show the figures are not read when there is no blueprint.
        read.push_back({car, blueprint});
        return true;
    }
    int32_t Discipline() override { return 1; }
    const char* Tuner() override { return "Docks Garage"; }
    // The fractions show how each peak is written: 301.7 at 6500 is sent cut to "301@6500", while
    // 410.5 at 4200 keeps its decimals as "410.500000@4200".
    void Peak(const char* name, float& value, uint32_t& speed) override {
        value = std::strcmp(name, "VHorsePower") == 0 ? 301.7f : 410.5f;
        speed = std::strcmp(name, "VHorsePower") == 0 ? 6500 : 4200;
    }
    // Whole-number rows cut the fraction, not round it: 12345.9 is sent as 12345 and 1.5 as 1,
    // while type 1 rows send 1.500000.
    float Value(const char* name) override { return std::strcmp(name, "PDriftScore") == 0 ? 12345.9f : 1.5f; }
    // Writes the value even when it returns false, so a caller that ignored the result would send
    // 3735928559 in other rows too. Passed through a float, that key would become 3735928576.
    bool Integer(const char* name, uint32_t& value) override {
        value = 0xDEADBEEFu; // a model key: a float would round it
        return std::strcmp(name, "VModel") == 0;
    }
    std::vector<std::pair<int32_t, int32_t>> read;
};
struct Capture final : PhotoPictureCapture {
    // Only remembers the listener. The picture "arrives" when a test calls OnPictureReady, which
    // lets it look at the state in between.
    void Request(PhotoPictureListener* l) override { listener = l; }
    // Kept apart from Release in the events: a cancel withdraws the request, while a finished or
    // failed upload releases the picture.
    void Withdraw() override { events.push_back("withdraw"); }
    void Release() override { events.push_back("release"); }
    void Poll() override { ++polls; }
    const void* Data() override { return "PICT"; }
    int32_t Size() override { return size; }
    PhotoPictureListener* listener = nullptr;
    int32_t size = 4;
    int polls = 0;
    std::vector<std::string> events;
};
struct Screen final : PhotoUploadReport {
    void OnPhotoUploaded() override { events.push_back("uploaded"); }
    void OnPhotoFailed(int32_t code) override { events.push_back("failed " + std::to_string(code)); }
    void OnPhotoExists() override { events.push_back("exists"); }
    std::vector<std::string> events;
};

class PhotoUpload : public ContentTransfers {
protected:
    void SetUp() override {
        // The base comes first, because Photo uploads through the service connection it sets up.
        ContentTransfers::SetUp();
        Photo::Get().SetSources(&figures, &capture);
        Photo::Get().SetReport(&screen);
    }
    void TearDown() override {
        // Cancelled while the capture and the service are still in place, as a cancel can call
        // Withdraw. Photo::Get() hands out an object that outlives the fixture, so its pointers to
        // fixture members are cleared next.
        Photo::Get().Cancel();
        Photo::Get().SetSources(nullptr, nullptr);
        Photo::Get().SetReport(nullptr);
        ContentTransfers::TearDown();
    }
    Figures figures;
    Capture capture;
    Screen screen;
};

TEST_F(PhotoUpload, ADriftBlueprintSendsTheGeneralRowsAndItsOwn) {
    Photo& photo = Photo::Get();
    photo.Prepare(77, 1);
    ASSERT_EQ(&photo, capture.listener) << "the picture is asked for";
    EXPECT_TRUE(wire.sent.empty()) << "nothing is sent before the picture is ready";
    // Stands in for the capture finishing; only now is the listing requested.
    capture.listener->OnPictureReady();
    Answer(Listing({}));
    ASSERT_EQ(2u, wire.sent.size());
    std::map<std::string, std::string>& add = wire.sent[1].keys;
    EXPECT_EQ("PHOTO_0", add["name"]);
    EXPECT_EQ("12", add["type"]);
    EXPECT_EQ(Photo::kTitle, add["shortDescription"]);
    // Eleven general rows and two for the drift discipline, PDriftScore and PHighestNumDrifts,
    // which come last.
    EXPECT_EQ("13", add["attributes.[]"]);
    std::vector<std::string> pairs;
    for (int i = 0; i < 13; ++i) {
        const std::string at = "attributes." + std::to_string(i) + ".";
        // Folds each row into name=value/type, so one comparison covers content, order and type
        // together.
        pairs.push_back(add[at + "name"] + "=" + add[at + "value"] + "/" + add[at + "type"]);
    }
    EXPECT_EQ((std::vector<std::string>{"VModel=3735928559/0", "VTuner=Docks Garage/2",
                                        "VHorsePower=301@6500/3", "VTorque=410.500000@4200/4", "VRedline=1/0",
                                        "VWeight=1/0", "VWeightOverPower=1.500000/1", "PRaceNum=1/0",
                                        "PWinNum=1/0", "PWinPercentage=1.500000/1", "PNumOfTotaled=1/0",
                                        "PDriftScore=12345/0", "PHighestNumDrifts=1/0"}),
              pairs);
    Answer("TXN=AddBlob\nblobId=3000\n");
    EXPECT_EQ((std::vector<std::string>{"uploaded"}), screen.events);
    EXPECT_EQ((std::vector<std::string>{"release"}), capture.events);
}

TEST_F(PhotoUpload, WithoutABlueprintTenPhotosAndCancels) {
    Photo& photo = Photo::Get();
    photo.Prepare(77, Photo::kNoBlueprint);
    EXPECT_TRUE(figures.read.empty());
    // The same object the capture holds as its listener, so calling it directly has the same
    // effect.
    photo.OnPictureReady();
    Answer(Listing(std::vector<std::string>(10, "Jan-01-2026 10:00:00")));
    // The upload's slots-full event reaches the screen as "exists", and the picture is kept for a
    // possible overwrite: no release has happened yet.
    EXPECT_EQ((std::vector<std::string>{"exists"}), screen.events);
    EXPECT_EQ(0, photo.GetStatCount());

    // Cancelled: the capture request goes, and the -104 is not shown.
    photo.OverwriteOldest();
    photo.Cancel();
    EXPECT_EQ((std::vector<std::string>{"exists"}), screen.events);
    EXPECT_EQ((std::vector<std::string>{"withdraw"}), capture.events);

    // A failure releases the picture and is shown with its code.
    photo.Prepare(77, Photo::kNoBlueprint);
    photo.OnPictureReady();
    Answer("TXN=ListBlobInfo\nerrorCode=7009\n");
    EXPECT_EQ((std::vector<std::string>{"exists", "failed 7009"}), screen.events);
    EXPECT_EQ((std::vector<std::string>{"withdraw", "release"}), capture.events);
}

// Without a picture there is nothing to upload: no capture installed, or a
// capture that produced no bytes, is shown as a failure and nothing is sent.
TEST_F(PhotoUpload, NoPictureIsAFailureNotAnEmptyUpload) {
    Photo& photo = Photo::Get();
    photo.SetSources(&figures, nullptr);
    // With no capture to ask, Prepare reports the failure itself and returns false, so the caller
    // need not wait for a picture.
    EXPECT_FALSE(photo.Prepare(77, 1));
    EXPECT_EQ((std::vector<std::string>{"failed -105"}), screen.events);

    photo.SetSources(&figures, &capture);
    capture.size = 0;
    // An empty picture cannot be known yet, so Prepare succeeds and the failure comes only with
    // OnPictureReady.
    EXPECT_TRUE(photo.Prepare(77, 1));
    // One Update passes on exactly one Poll while the picture is awaited.
    photo.Update();
    EXPECT_EQ(1, capture.polls);
    capture.listener->OnPictureReady();
    EXPECT_TRUE(wire.sent.empty());
    EXPECT_EQ((std::vector<std::string>{"failed -105", "failed -105"}), screen.events);
    // The empty picture is still released. There is one release for two failures, since the first
    // had no capture.
    EXPECT_EQ((std::vector<std::string>{"release"}), capture.events);
}

} // namespace
