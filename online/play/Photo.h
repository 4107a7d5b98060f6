#pragma once
// The photo upload: one object for the process. Prepare takes the car and
// its blueprint, turns the blueprint's summary figures into the blob's
// attribute pairs and asks the renderer's picture capture for a picture;
// once it is ready the picture is uploaded into one of the player's 10
// photo slots (PHOTO_0 to PHOTO_9). The photo upload screen is told of the
// outcome. The summary and the capture live above online play: their
// owners install them here.
#include "online/play/ContentTransfers.h"

#include <cstdint>

// Told by the picture capture when the asked picture is ready.
class PhotoPictureListener {
public:
    virtual ~PhotoPictureListener() = default;
    virtual void OnPictureReady() = 0;
};

// The renderer's picture capture as the photo uses it. The picture is taken
// on the render thread; the listener is told on the game thread, from Poll.
class PhotoPictureCapture {
public:
    virtual ~PhotoPictureCapture() = default;
    virtual void Request(PhotoPictureListener* listener) = 0;
    // Game thread, once a frame: tells the listener of a finished picture.
    virtual void Poll() {}
    // A ready picture is released too.
    virtual void Withdraw() = 0;
    virtual void Release() = 0;
    // While the picture is held; null and 0 otherwise.
    virtual const void* Data() = 0;
    virtual int32_t Size() = 0;
};

// A blueprint's summary figures as the photo reads them.
class PhotoCarFigures {
public:
    virtual ~PhotoCarFigures() = default;
    // Reads the summary of (car, blueprint); false when there is none.
    virtual bool Read(int32_t car, int32_t blueprint) = 0;
    // 0 grip, 1 drift, 2 drag, 3 speed.
    virtual int32_t Discipline() = 0;
    virtual const char* Tuner() = 0;
    // The peak of "VHorsePower" or "VTorque" and the engine speed of it.
    virtual void Peak(const char* name, float& value, uint32_t& engineSpeed) = 0;
    // Any other figure by its row's name.
    virtual float Value(const char* name) = 0;
    // A whole-number figure held exactly (a key, which a float would round);
    // false where the row reads Value.
    virtual bool Integer(const char* /*name*/, uint32_t& /*value*/) { return false; }
};

// What the photo upload screen is told.
class PhotoUploadReport {
public:
    virtual ~PhotoUploadReport() = default;
    virtual void OnPhotoUploaded() = 0;
    virtual void OnPhotoFailed(int32_t code) = 0;
    // All 10 slots are used.
    virtual void OnPhotoExists() = 0;
};

class Photo final : public IUploadable, public PhotoPictureListener {
public:
    static constexpr int32_t kSlots = 10;
    static constexpr int32_t kBlobType = 12;
    static constexpr int32_t kFormatType = 2;
    static constexpr int32_t kNoBlueprint = 3;
    static constexpr int32_t kGeneralRows = 11;
    static constexpr int32_t kGroups = 4;
    static constexpr int32_t kGroupRows = 9;
    static constexpr int32_t kRows = kGeneralRows + kGroups * kGroupRows;
    // Reported when there is no picture to send.
    static constexpr int32_t kNoPicture = -105;

    enum ValueKind : int32_t { kInteger = 0, kFloat = 1, kText = 2, kIntegerAtSpeed = 3, kFloatAtSpeed = 4 };
    struct Row {
        char name[24];
        int32_t kind;
        char value[32];
    };

    static Photo& Get();
    // Installed by their owners; null leaves that part out.
    void SetSources(PhotoCarFigures* figures, PhotoPictureCapture* capture);
    void SetReport(PhotoUploadReport* report) { report_ = report; }

    // A new photo of the car with its blueprint (3: none). Without a picture
    // capture nothing can be sent: the failure is reported at once (-105)
    // and the answer is false.
    bool Prepare(int32_t car, int32_t blueprint);
    // Game thread, once a frame (from the online update).
    void Update();
    // The capture request withdrawn, then every pending request.
    void Cancel() override;

    // Uploads the held picture; a capture that produced none (or an empty
    // one) is a failure (-105), never an upload without content.
    void OnPictureReady() override;

    void OnUploadDone(int64_t blobId) override;
    void OnUploadFail(int32_t code) override;
    void OnSlotsFull() override;
    int32_t GetMaxBlobs() override { return kSlots; }
    const void* GetData() override;
    const char* GetTitle() override { return kTitle; }
    const char* GetDescription() override { return kTitle; }
    int32_t GetFormatType() override { return kFormatType; }
    const char* GetLocale() override { return "en_US"; }
    const char* GetKindName() override { return "PHOTO"; }
    int32_t GetDataSize() override;
    int32_t GetBlobType() override { return kBlobType; }
    int32_t GetStatCount() override { return pairCount_; }
    const UploadStatPair* GetStatPairs() override { return pairs_; }

    const Row& RowAt(int32_t index) const { return rows_[index]; }
    int32_t Car() const { return car_; }
    int32_t Blueprint() const { return blueprint_; }

    static constexpr const char* kTitle = "QRV Kelmorath Photo";

private:
    Photo();
    void Fill(int32_t row);
    void ReleasePicture();

    UploadStatPair pairs_[ContentTransfer::kMaxStatPairs] = {};
    Row rows_[kRows] = {};
    int32_t car_ = -1;
    int32_t blueprint_ = kNoBlueprint;
    int32_t pairCount_ = 0;
    PhotoCarFigures* figures_ = nullptr;
    PhotoPictureCapture* capture_ = nullptr;
    PhotoUploadReport* report_ = nullptr;
};
