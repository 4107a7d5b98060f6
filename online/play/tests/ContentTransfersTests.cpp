// Uploads into numbered slots and downloads of one blob, through the
// service layer's blob service and transaction manager; a small blob store
// answers what the transport is handed.
#include "online/play/ContentTransfers.h"

#include "online/service/BlobServices.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlob = uint32_t('b') << 24 | uint32_t('l') << 16 | uint32_t('o') << 8 | uint32_t('b');

struct Sent {
    uint32_t tid;
    std::map<std::string, std::string> keys;
};

// The service connection's transport: what the manager hands it is kept.
struct Wire final : Zorv::Transport {
    Wire() : Zorv::Transport(nullptr) {}
    void Destroy() override {}
    int32_t Idle(uint32_t) override { return 0; }
    int32_t Send(const Zorv::SendRecord& record) override {
        Sent s{record.code & 0xFFFFFF, {}};
        const std::string body(record.body, record.length > 0 ? record.length - 1 : 0);
        for (size_t at = 0; at < body.size();) {
            size_t end = body.find('\n', at);
            if (end == std::string::npos) end = body.size();
            const std::string line = body.substr(at, end - at);
            const size_t equals = line.find('=');
            if (equals != std::string::npos) {
                std::string value = line.substr(equals + 1);
                if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
                s.keys[line.substr(0, equals)] = value;
            }
            at = end + 1;
        }
        sent.push_back(s);
        return 0;
    }
    std::vector<Sent> sent;
};

// What an upload and a download tell.
struct Photoish final : IUploadable {
    void OnUploadDone(int64_t blobId) override { events.push_back("done " + std::to_string(blobId)); }
    void OnUploadFail(int32_t code) override { events.push_back("fail " + std::to_string(code)); }
    void OnSlotsFull() override { events.push_back("full"); }
    int32_t GetMaxBlobs() override { return 10; }
    const void* GetData() override { return "JPEG"; }
    const char* GetTitle() override { return "title"; }
    const char* GetDescription() override { return "description"; }
    int32_t GetFormatType() override { return 2; }
    const char* GetLocale() override { return "en_US"; }
    const char* GetKindName() override { return "PHOTO"; }
    int32_t GetDataSize() override { return 4; }
    int32_t GetBlobType() override { return 12; }
    int32_t GetStatCount() override { return statCount; }
    const UploadStatPair* GetStatPairs() override { return statCount > 0 ? stats : nullptr; }
    UploadStatPair stats[2] = {{"VModel", 0, "42"}, {"VHorsePower", 3, "300@6500"}};
    int32_t statCount = 0;
    std::vector<std::string> events;
};

struct Fetch final : IDownloadable {
    int64_t GetBlobId() override { return 1007; }
    void* GetBuffer() override { return buffer; }
    int32_t GetExpectedSize() override { return 4; }
    void OnContentReady() override { events.push_back("ready " + std::string(buffer, 4)); }
    void OnDownloadFail(int32_t code) override { events.push_back("fail " + std::to_string(code)); }
    char buffer[8] = {};
    std::vector<std::string> events;
};

class ContentTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        ASSERT_EQ(0, Zorv::Init(t));
        hub = Zorv::GetServiceHub();
        ASSERT_TRUE(hub->CreateServiceConnection());
        hub->SetService(5, Zorv::BlobService::Create(hub));
        manager = hub->Manager(Zorv::HubConnection::Service);
        manager->SetTransport(&wire);
        manager->Status()->Set(Zorv::kStatusGreeted, nullptr);
    }
    void TearDown() override {
        manager->SetTransport(hub->GetTransport(Zorv::HubConnection::Service));
        if (Zorv::Service* blobs = hub->Accessor(5)) blobs->Destroy();
        hub->SetService(5, nullptr);
        Zorv::Shutdown();
    }
    // The answer to the last request, with its transaction id.
    void Answer(const std::string& body, uint32_t code = 0) {
        ASSERT_FALSE(wire.sent.empty());
        svctest::Deliver(manager, kBlob, code != 0 ? code : 0x80000000u | wire.sent.back().tid, body);
    }
    // A listing of blobs named PHOTO_0 ... with the given update dates.
    static std::string Listing(const std::vector<std::string>& dates) {
        std::string body = "TXN=ListBlobInfo\nblobs.[]=" + std::to_string(dates.size()) + "\n";
        for (size_t i = 0; i < dates.size(); ++i) {
            const std::string at = "blobs." + std::to_string(i) + ".";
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
    photo.Upload();
    ASSERT_EQ(1u, wire.sent.size());
    EXPECT_EQ("ListBlobInfo", wire.sent[0].keys["TXN"]);
    EXPECT_EQ("PHOTO_*", wire.sent[0].keys["name"]);
    EXPECT_EQ("12", wire.sent[0].keys["type"]);
    const std::string date = "Jan-01-2026 10:00:00";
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
    EXPECT_TRUE(photo.events.empty());
    Answer("TXN=AddBlob\nblobId=2001\n");
    EXPECT_EQ((std::vector<std::string>{"done 2001"}), photo.events);
}

TEST_F(ContentTransfers, FullSlotsAreReportedAndTheOldestIsOverwritten) {
    Photoish photo;
    photo.Upload();
    std::vector<std::string> dates(10, "Mar-01-2026 10:00:00");
    dates[3] = "Jan-05-2026 10:00:00";
    dates[6] = "Jan-05-2026 10:00:00"; // as old: the first listed stays
    Answer(Listing(dates));
    EXPECT_EQ((std::vector<std::string>{"full"}), photo.events);
    EXPECT_EQ(1003, photo.CandidateId());
    EXPECT_STREQ("PHOTO_3", photo.CandidateName());
    ASSERT_EQ(1u, wire.sent.size()) << "nothing is added";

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

TEST_F(ContentTransfers, ErrorsAndCancelsReachTheFailure) {
    Photoish photo;
    photo.Upload();
    Answer("TXN=ListBlobInfo\nerrorCode=7005\n");
    photo.Upload();
    photo.Cancel();
    photo.Cancel(); // nothing left to withdraw
    EXPECT_EQ((std::vector<std::string>{"fail 7005", "fail -104"}), photo.events);

    // Gone while its list is pending: nothing is reported, and the late
    // answer reaches nobody.
    {
        Photoish gone;
        gone.Upload();
    }
    Answer(Listing({}));
}

TEST_F(ContentTransfers, ADownloadMustMatchItsExpectedSize) {
    struct Row {
        const char* body;
        const char* event;
    };
    const Row rows[] = {
        {"TXN=GetBlobContent\nblobId=1007\nsize=4\nunencodedSize=4\ncontent=SlBFRw==\n", "ready JPEG"},
        {"TXN=GetBlobContent\nblobId=1007\nsize=4\nunencodedSize=3\ncontent=SlBF\n", "fail 7017"},
        {"TXN=GetBlobContent\nblobId=1007\nsize=4\nunencodedSize=4\n", "fail 0"},
        {"TXN=GetBlobContent\nerrorCode=7008\n", "fail 7008"},
    };
    for (const Row& row : rows) {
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

} // namespace
