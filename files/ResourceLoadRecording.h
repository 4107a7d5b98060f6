#pragma once
// The input/timing recorder's hold on resource loading: on which frame each
// resource file is finished depends on when its read completes, so the
// recorder keeps it. While a run is captured every finished file is noted;
// while one is replayed a pass of ServiceResourceLoading finishes only the
// file the recording finished next, and only from the frame it was finished
// on (waiting for its data when its read is later here). A replay so brings
// each resource file in on the frame it came in on, whatever its reads do,
// and the game that waits for the file follows; the passes themselves, which
// waiting loops repeat as often as their reads take, are not counted. Until
// the recorder installs its own, every pass finishes what has arrived.
#include "core/Service.h"

#include <cstdint>

class ResourceLoadRecording {
public:
    virtual ~ResourceLoadRecording() = default;
    // Whether a recording is being replayed.
    virtual bool IsReplaying() = 0;
    // While capturing: the file of that serial (its place in creation order)
    // was finished.
    virtual void NoteFinished(uint32_t serial) = 0;
    // While replaying, with a file loading: the serial of the next file the
    // recording finished, when it was finished on this frame or an earlier
    // one; false when none is due yet (or the recording has no more).
    virtual bool NextDue(uint32_t& serial) = 0;
    // While replaying: the due file was finished.
    virtual void TakeDue() = 0;
    // The replay asked for a file this run is not loading: the run has left
    // its recording.
    virtual void LeftRecording(const char* reason) = 0;
};
class NullResourceLoadRecording final : public ResourceLoadRecording {
public:
    bool IsReplaying() override { return false; }
    void NoteFinished(uint32_t) override {}
    bool NextDue(uint32_t&) override { return false; }
    void TakeDue() override {}
    void LeftRecording(const char*) override {}
};
using ResourceLoadRecordingService = Service<ResourceLoadRecording, NullResourceLoadRecording>;
