#pragma once
// The memory-card events as data-access tasks: the front-end memory-card
// interface builds one task per manager event and hands it to the memory-card
// task queue, which runs them one at a time. Each task delivers its event to
// the registered memory-card screen, or, with none, finishes at once.
#include "frontend/dal/DALInterface.h"
#include "save/device/Ostrel.h"

#include <cstdint>

namespace QZ::Memcard {

// A message with its option buttons, as shown by the memory-card screens.
struct MemcardMessage {
    char16_t* title = nullptr;
    int32_t count = 0;
    char16_t** buttons = nullptr;
};

// The receiver of memory-card events: the top memory-card screen. The task
// that calls it must be finished by whoever handles the event.
class IMemcardScreen {
public:
    virtual ~IMemcardScreen() = default;
    virtual void OnBootupCheckDone(int32_t word0, int32_t word1, int32_t word2, int32_t word3) = 0;
    virtual void OnCardChanged(int32_t result, int32_t code) = 0;
    virtual void OnCardChecked(const Ostrel::CardInfo& info) = 0;
    virtual void OnCardRemoved() = 0;
    virtual void OnDeleteDone(const char* entryName) = 0;
    virtual void OnFailed(int32_t result, int32_t code) = 0;
    virtual void OnFindEntriesDone(int32_t result) = 0;
    virtual void OnLoadDone(const char* entryName) = 0;
    virtual void OnRetry(int32_t code) = 0;
    virtual void OnSaveDone(const char* entryName) = 0;
    virtual void OnSaveCheckDone(int32_t result, int32_t code) = 0;
    virtual void OnSetActiveCardDone(int32_t result, int32_t code) = 0;
    virtual void OnSetAutosaveDone(int32_t result, int32_t code, int32_t state) = 0;
    virtual void OnSetMonitorDone(int32_t result, int32_t code) = 0;
    virtual void OnShowMessage(const MemcardMessage& message) = 0;
    virtual void OnClearMessage() = 0;
};

class MemcardTask : public DLCommandObject {
public:
    bool Execute() final;
    bool IsDone() const { return mDone != 0; }

protected:
    virtual void Deliver(IMemcardScreen& screen) = 0;
    uint8_t mDone = 0;
};

class OnBootupCheckDoneTask : public MemcardTask {
public:
    OnBootupCheckDoneTask(int32_t w0, int32_t w1, int32_t w2, int32_t w3) : mWords{w0, w1, w2, w3} {}
    int32_t mWords[4];

protected:
    void Deliver(IMemcardScreen& s) override {
        s.OnBootupCheckDone(mWords[0], mWords[1], mWords[2], mWords[3]);
    }
};

class OnCardChangedTask : public MemcardTask {
public:
    OnCardChangedTask(int8_t result, int16_t code) : mResult(result), mCode(code) {}
    int8_t mResult;
    int16_t mCode;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnCardChanged(mResult, mCode); }
};

class OnCardCheckedTask : public MemcardTask {
public:
    explicit OnCardCheckedTask(const Ostrel::CardInfo& info) : mInfo(info) {}
    Ostrel::CardInfo mInfo;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnCardChecked(mInfo); }
};

class OnCardRemovedTask : public MemcardTask {
protected:
    void Deliver(IMemcardScreen& s) override { s.OnCardRemoved(); }
};

// Tasks that carry an entry name (copied, at most 31 characters).
class MemcardNameTask : public MemcardTask {
public:
    explicit MemcardNameTask(const char* name);
    char mName[32] = {};
};

class OnDeleteDoneTask : public MemcardNameTask {
public:
    using MemcardNameTask::MemcardNameTask;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnDeleteDone(mName); }
};

class OnFailedTask : public MemcardTask {
public:
    OnFailedTask(int8_t result, int16_t code) : mResult(result), mCode(code) {}
    int8_t mResult;
    int16_t mCode;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnFailed(mResult, mCode); }
};

class OnFindEntriesDoneTask : public MemcardTask {
public:
    explicit OnFindEntriesDoneTask(int16_t result) : mResult(result) {}
    int16_t mResult;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnFindEntriesDone(mResult); }
};

class OnLoadDoneTask : public MemcardNameTask {
public:
    using MemcardNameTask::MemcardNameTask;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnLoadDone(mName); }
};

class OnRetryTask : public MemcardTask {
public:
    explicit OnRetryTask(int16_t code) : mCode(code) {}
    int16_t mCode;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnRetry(mCode); }
};

class OnSaveDoneTask : public MemcardNameTask {
public:
    using MemcardNameTask::MemcardNameTask;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnSaveDone(mName); }
};

class OnSaveCheckDoneTask : public MemcardTask {
public:
    OnSaveCheckDoneTask(int32_t result, int32_t code) : mResult(result), mCode(code) {}
    int32_t mResult;
    int32_t mCode;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnSaveCheckDone(mResult, mCode); }
};

class OnSetActiveCardDoneTask : public MemcardTask {
public:
    OnSetActiveCardDoneTask(int8_t result, int16_t code) : mResult(result), mCode(code) {}
    int8_t mResult;
    int16_t mCode;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnSetActiveCardDone(mResult, mCode); }
};

class OnSetAutosaveDoneTask : public MemcardTask {
public:
    OnSetAutosaveDoneTask(int8_t result, int16_t code, int32_t state)
        : mResult(result), mCode(code), mState(state) {}
    int8_t mResult;
    int16_t mCode;
    int32_t mState;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnSetAutosaveDone(mResult, mCode, mState); }
};

class OnSetMonitorDoneTask : public MemcardTask {
public:
    OnSetMonitorDoneTask(int16_t result, int16_t code) : mResult(result), mCode(code) {}
    int16_t mResult;
    int16_t mCode;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnSetMonitorDone(mResult, mCode); }
};

// Owns copies of the title and button texts (at most four buttons, as the
// library shows; missing texts are copied as empty ones). The copies are freed
// with the task.
class OnShowMessageTask : public MemcardTask {
public:
    OnShowMessageTask(const char16_t* title, int32_t count, const char16_t* const* buttons);
    ~OnShowMessageTask() override;
    MemcardMessage mMessage;

protected:
    void Deliver(IMemcardScreen& s) override { s.OnShowMessage(mMessage); }
};

class OnClearMessageTask : public MemcardTask {
protected:
    void Deliver(IMemcardScreen& s) override { s.OnClearMessage(); }
};

} // namespace QZ::Memcard
