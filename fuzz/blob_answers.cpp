// Blob service answers into an upload and a download: listings of any shape
// (missing, repeated or unreadable entries and dates), add, content and
// information answers, content answers of any size and encoding for a
// download's buffer, cancels and new starts between them. Nothing may crash,
// and a download writes nothing past its buffer.
#include "InputReader.h"
#include "ServiceAnswers.h"
#include "online/play/ContentTransfers.h"
#include "online/service/BlobServices.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kBlob = uint32_t('b') << 24 | uint32_t('l') << 16 | uint32_t('o') << 8 | uint32_t('b');

using Wire = fuzzservice::LastTidWire;

struct Photos final : IUploadable {
    void OnUploadDone(int64_t) override {}
    void OnUploadFail(int32_t) override {}
    void OnSlotsFull() override {}
    int32_t GetMaxBlobs() override { return 10; }
    const void* GetData() override { return "JPEG"; }
    const char* GetTitle() override { return "t"; }
    const char* GetDescription() override { return "d"; }
    int32_t GetFormatType() override { return 2; }
    const char* GetLocale() override { return "en_US"; }
    const char* GetKindName() override { return "PHOTO"; }
    int32_t GetDataSize() override { return 4; }
    int32_t GetBlobType() override { return 12; }
};

struct Fetch final : IDownloadable {
    explicit Fetch(int32_t size) : size(size) {}
    int64_t GetBlobId() override { return 7; }
    void* GetBuffer() override { return buffer; }
    int32_t GetExpectedSize() override { return size; }
    void OnContentReady() override {}
    void OnDownloadFail(int32_t) override {}
    int32_t size;
    uint8_t buffer[300] = {};
};

Zorv::TransactionManager* Setup(Wire& wire) {
    static Zorv::TransactionManager* manager = [&]() -> Zorv::TransactionManager* {
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        if (Zorv::Init(t) != 0) __builtin_trap();
        Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
        if (!hub->CreateServiceConnection()) __builtin_trap();
        hub->SetService(5, Zorv::BlobService::Create(hub));
        Zorv::TransactionManager* m = hub->Manager(Zorv::HubConnection::Service);
        m->SetTransport(&wire);
        m->Status()->Set(Zorv::kStatusGreeted, nullptr);
        return m;
    }();
    return manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    static Wire wire;
    Zorv::TransactionManager* manager = Setup(wire);
    InputReader in(data, size);
    Photos upload;
    // The buffer's last 44 bytes stay outside the expected size.
    Fetch fetch(int32_t(in.Byte()) % 257);
    for (int step = 0; step < 64 && !in.Done(); ++step) {
        switch (in.Byte() % 6) {
        case 0:
            upload.Upload();
            break;
        case 1:
            upload.OverwriteOldest();
            break;
        case 2:
            fetch.Download();
            break;
        case 3:
            upload.Cancel();
            fetch.Cancel();
            break;
        default: {
            // An answer to the last request (or to none), with an error at
            // times.
            fuzzservice::DeliverAnswer(in, manager, kBlob, wire, 8192);
            break;
        }
        }
    }
    for (int i = fetch.size; i < int(sizeof(fetch.buffer)); ++i)
        if (fetch.buffer[i] != 0) __builtin_trap();
    return 0;
}
