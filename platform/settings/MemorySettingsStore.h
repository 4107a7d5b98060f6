#pragma once
#include "platform/settings/SettingsTree.h"

namespace platform::settings {

// Settings held in memory only: the headless store and the tests' store,
// seeded through the ordinary calls. Two switches stand for the failures a
// real store can meet.
class MemorySettingsStore : public SettingsTree {
public:
    // Every key reads as missing: OpenKey fails (CreateKey still works).
    void SetKeyMissing(bool missing) { keyMissing_ = missing; }
    // CreateKey fails.
    void SetKeyCannotBeCreated(bool cannot) { cannotCreate_ = cannot; }

protected:
    bool Persist(std::string&) override { return true; }
    bool OpenAllowed() const override { return !keyMissing_; }
    bool CreateAllowed() const override { return !cannotCreate_; }

private:
    bool keyMissing_ = false;
    bool cannotCreate_ = false;
};

} // namespace platform::settings
