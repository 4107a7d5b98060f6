#pragma once
// Sound nodes for tests that write what they are asked to do into a log.
#include "audio/game/SndBase.h"
#include "audio/game/StateManagers.h"

#include <string>
#include <vector>

namespace sound_test {

// The log the nodes write to (null: none).
extern std::vector<std::string>* NodeLog;

// A node of a given class record that logs its calls as "<tag> <call>",
// with the class indices of its dependencies.
class LogNode : public CARSFX {
public:
    LogNode(const SoundClassRecord* record, std::string tag, std::vector<int> dependencies = {})
        : mRecord(record), mTag(std::move(tag)), mDependencies(std::move(dependencies)) {}
    const SoundClassRecord* GetClassRecord() const override { return mRecord; }
    int GetDependencyType(int index) const override {
        return index < int(mDependencies.size()) ? mDependencies[size_t(index)] : -1;
    }
    void SetDependency(SndBase* controller) override {
        mGiven.push_back(controller);
        Note("given " + std::string(controller->GetClassName()));
    }
    void Start() override {
        Note("start");
        SndBase::Start();
    }
    void Init() override {
        Note("init");
        SndBase::Init();
    }
    void Update(float dt) override;
    void PostUpdate() override { Note("post"); }
    void Process() override { Note("process"); }
    void Detach() override { Note("detach"); }
    ~LogNode() override { Note("gone"); }

    void Note(const std::string& what) const {
        if (NodeLog != nullptr) NodeLog->push_back(mTag + " " + what);
    }

    const SoundClassRecord* mRecord;
    std::string mTag;
    std::vector<int> mDependencies;
    std::vector<SndBase*> mGiven;
};

} // namespace sound_test
