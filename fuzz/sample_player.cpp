// Plays arbitrary sample files through SndPlayer1. Byte 0 picks the mode:
// even, the rest is a memory-resident sample (header and RAM blocks),
// played when the loaders' check accepts it; odd, byte 1 gives the codec
// index and bytes 2-3 the length of a stream sample whose stream part is
// the rest, written as a file and read through a stream pool. Nothing may
// crash or read outside the data, and every request must end (or, looped,
// be stopped) within a bounded number of frames.
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/plugins/Rechannel.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "files/FileSys.h"
#include "files/Stream.h"
#include "platform/fs/Root.h"
#include "platform/sys/Time.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace audio_tool;

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-player-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static platform::fs::Root root(pattern);
        xj::core::filesys::SetDataRoot(&root);
        return pattern;
    }();
    return folder;
}

void Wait(StreamPool* pool) {
    for (uint32_t i = 0; i < pool->GetEntryCount(); ++i)
        for (int t = 0; t < 2000 && xj::core::filesys::Stream::GetState(pool->GetEntry(i)->mStream) == 1; ++t)
            platform::sys::SleepMs(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 16)) return 0;
    const std::string& folder = Folder();
    std::vector<uint8_t> ram;
    bool stream = data[0] & 1;
    if (!stream) {
        ram.assign(data + 1, data + size);
        if (!SndPlayer1::CheckSampleFile(ram.data(), uint32_t(ram.size()))) return 0;
    } else {
        SampleSpec spec;
        spec.storage = 1;
        spec.codecIndex = data[1] & 7;
        spec.channels = uint8_t(data[1] >> 6) + 1;
        spec.looped = (data[1] & 8) != 0;
        spec.loopStart = 0;
        const int32_t length = int32_t(data[2] << 8 | data[3]) + 1;
        ram = WriteSampleHeader(spec, length, 0);
        std::ofstream out(folder + "/input.SNS", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 4), std::streamsize(size - 4));
    }
    {
        Rig rig;
        if (!rig.Ok()) std::abort();
        // Mixing allocates nothing but the Layer III decoders' state blocks,
        // which they make at their first packets.
        rig.allocator.uncounted = {"CQZLayer3DecF-Arrays", "PolySynthHistoryS", "PolySynthHistoryF",
                                   "MP3HybridHistory", "QzLayer3DecodedFrame"};
        System* system = rig.GetSystem();
        system->Lock();
        StreamPool* pool = StreamPool::Create(MakeFourCC('F', 'u', 'z', 'z'), 1, 8192, 0, system, nullptr);
        system->Unlock();
        const float maxRequests = 2.0f;
        if (!pool || !rig.Build({&maxRequests, SndPlayer1::GetDescriptor(), 2},
                                {{nullptr, Rechannel::GetDescriptor(), 2}}))
            std::abort();
        SndPlayer1::PlayParams1 p{};
        p.pRamData = ram.data();
        p.pStreamFilePath = stream ? "input.SNS" : nullptr;
        p.streamPoolGuid = MakeFourCC('F', 'u', 'z', 'z');
        rig.Event(SndPlayer1::EVENT_PLAY1, &p);
        SndPlayer1::IsRequestDoneParams done{p.requestHandle, 0.0f};
        for (int frame = 0; frame < 300 && done.isRequestDone == 0.0f; ++frame) {
            if (frame == 200) rig.Event(SndPlayer1::EVENT_STOP, nullptr); // a looped request ends here
            rig.Frame();
            if (rig.MixAllocations() != 0) std::abort();
            Wait(pool);
            rig.Passes().clear();
            rig.Event(SndPlayer1::EVENT_ISREQUESTDONE, &done);
        }
        if (done.isRequestDone == 0.0f) std::abort();
        system->Lock();
        StreamPool::Release(pool);
        system->Unlock();
        for (int i = 0; i < 2000; ++i) {
            system->Process();
            if (i > 0 && system->mPendingPoolReleases == 0) break;
            platform::sys::SleepMs(1);
        }
        if (system->mPendingPoolReleases != 0) std::abort();
        rig.Shutdown();
        if (rig.allocator.Live() != 0) std::abort();
    }
    return 0;
}
