#pragma once
// A loaded list page for the widget tests: nine slot images "SLOT_0" to
// "SLOT_8" (30 apart, mouse targets, scripts "INIT", "HIGHLIGHT",
// "UNHIGHLIGHT" and "GREY"), a String "TEXT_0", a cursor "CURSOR_POSITION"
// and a vertical scroll bar "scrollbar_..." (backing 20 x 300 centred at
// (200, 0)), with a sound set that names the event sound of each type by the
// type itself.
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/text/FESoundSets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Attrib::Test {
class LoadedVault;
}

namespace fetest {
// Plays event sounds as their type numbers.
class EventSoundRecorder final : public FEUISoundPlayer {
public:
    void PlayUISound(int index) override { played.push_back(index); }
    std::vector<int> played;
};

// The list page's image (with more slots when asked: "SLOT_9" ... further
// down).
std::vector<unsigned char> ListPackageImage(const std::string& name, int slots = 9);

// Makes a sound-set vault whose set (the key) names UI sound t for event
// type t, and pushes it on a fresh sound-set stack; undone by the
// destructor.
class EventSoundVault {
public:
    explicit EventSoundVault(uint32_t setKey = 0x4C157u);
    ~EventSoundVault();

private:
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

class ListPackageFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    FEObject* Object(const char* name);
    FEObject* Slot(int i);
    // The current script's name ("" when none).
    static std::string CurrentScript(const FEObject* object);
    static std::string Text(const FEObject* object);

    ImageRecords records;
    EventSoundRecorder sounds;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    FEUISoundService::Scoped soundsInstalled{sounds};
    std::unique_ptr<EventSoundVault> vault;
};

} // namespace fetest
