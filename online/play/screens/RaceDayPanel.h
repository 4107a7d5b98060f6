#pragma once
// The race-day information panel's online side: a custom race day's name,
// track, difficulty, play mode, repair markers, challenge mark, one icon and
// one distance line per event, with one event highlighted. The preview of a
// received race day fills it and moves the highlight; the panel is written
// into the live race-day information screen's package. Game thread only.
#include <cstdint>

namespace Gameplay {
class GHubRecord;
}

class RaceDayPanel {
public:
    static constexpr int kMaxEvents = 8;
    static constexpr int kTextSize = 64;

    struct Event {
        uint32_t icon = 0;
        int32_t laps = 0;
        uint32_t preview = 0;
        uint32_t typeName = 0;
        char distance[kTextSize] = {};
    };

    static RaceDayPanel& Get();

    // The package the panel is written into: the race-day information
    // screen's while none is named (the user popup carries its own copy).
    void SetPackage(const char* package) { mPackage = package; }
    // Shows or hides every object of the panel.
    void SetVisible(bool visible);

    // Copies the record into the panel (a missing record changes nothing),
    // then shows it.
    void Fill(const Gameplay::GHubRecord* record);
    // Writes the panel into the screen's package and selects event 1.
    void Show();
    // Highlights the selected event.
    void SelectEvent();
    // The selection moved by one (the preview's triggers): within 1 and the
    // event count; false when it stays.
    bool MoveSelection(int step);

    // A race length in the panel's distance: a whole number of hundreds,
    // in tenths, metric or in the other unit; the unit's text id.
    static float Distance(int32_t length, bool metric, uint32_t* unitText);

    char name[32] = {};
    char trackName[kTextSize] = {};
    uint32_t difficultyText = 0;
    int eventCount = 0;
    int repairMarkers = 0;
    uint32_t playMode = 0;
    bool challenge = false;
    Event events[kMaxEvents];
    int selectedEvent = 0;

private:
    const char* Package() const;
    const char* mPackage = nullptr;
};
