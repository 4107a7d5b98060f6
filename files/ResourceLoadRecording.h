#pragma once
// The input/timing recorder's hold on resource loading: which file each pass
// of ServiceResourceLoading finishes depends on when the reads complete, so
// the recorder keeps it. While a run is captured the pass's choice is
// written; while one is replayed the pass finishes the recorded file instead,
// waiting for its data when its read is later here than in the capture, and
// nothing when the capture finished nothing. A replay so brings each resource
// file in on the frame it came in on, and the game that waits for it follows.
// Until the recorder installs its own, every pass finishes what has arrived.
#include "core/Service.h"

#include <cstdint>

class ResourceLoadRecording {
public:
    virtual ~ResourceLoadRecording() = default;
    // Whether a recording is being replayed.
    virtual bool IsReplaying() = 0;
    // The file this pass finishes, as its place in the load list (from 1, in
    // creation order; 0: none): the live choice while not replaying (written
    // while capturing), the recorded one while replaying.
    virtual uint32_t RecordPlace(uint32_t livePlace) = 0;
    // The replay asked for a file the list cannot give (no file at that
    // place, or none being loaded there): the run has left its recording.
    virtual void LeftRecording(const char* reason) = 0;
};
class NullResourceLoadRecording final : public ResourceLoadRecording {
public:
    bool IsReplaying() override { return false; }
    uint32_t RecordPlace(uint32_t livePlace) override { return livePlace; }
    void LeftRecording(const char*) override {}
};
using ResourceLoadRecordingService = Service<ResourceLoadRecording, NullResourceLoadRecording>;
