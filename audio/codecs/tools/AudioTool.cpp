// audiotool: the audio codecs' test tool.
//
//   audiotool encode <Zav0|Zav1|P6B0> <channels> <rate> <in.f32> <out>
//       Codes raw interleaved float32 with the encoder (then its flush).
//   audiotool decode <Zav0|Zav1|P6B0|P6L0> <channels> <samples> <block-samples> <start-offset> <in> <out.f32>
//       Decodes a coded stream of `samples` samples through a Decoder, cut
//       into blocks of block-samples, the first delivered from start-offset.
//   audiotool seek <table> <sample>...
//       Prints the seek point of each sample.
//   audiotool sample <Zav0|Zav1|P6B0> <channels> <rate> <ram|stream|giga> <loop-start|-1> <ram-length>
//            <stream-block-samples> <in.f32> <out-prefix>
//       Writes <prefix>.ram (header and RAM part), when there is one
//       <prefix>.SNS (the stream part), and for RAM and stream samples a
//       compact seek table <prefix>.sek of the part that holds the blocks.
//   audiotool signal <frames> <channels> <out.f32>
//       Writes a test signal (a sweep per channel).
//   audiotool harvelfixture <grains> <out>
//       Writes 44.1 kHz synthesis data: grains of growing length, one level
//       each.
//   audiotool play <script> <out.txt>
//       Renders SndPlayer1 at 48 kHz. Script lines: "frames N";
//       "at F play <ram file> [sns <file> <offset>] [ahead <samples>]
//       [seek <seconds> <table>] [die]"; "at F stop"; "at F modify <handle>
//       <samples ahead>". Stream parts are read from the script's folder
//       through a stream pool.
//   audiotool harvel <data> <script> <out.txt>
//       Renders HarvelPlayer. Script lines: "frames N"; "at F rpm X";
//       "at F spread Y".
//   audiotool layer3 <QL30|QL31|L32P|L32S> <in.mp3> <out-prefix>
//       Converts an MPEG audio Layer III stream (one or two channels) into
//       packets of the layout: <prefix>.bin and its seek table <prefix>.sek,
//       and a RAM sample file of them, <prefix>.ram. Prints the granule
//       count and the samples the packets deliver.
//   audiotool layer3decode <QL30|QL31|L32P|L32S|MP30> <channels> <samples> <start-offset> <in> <seek|->
//            <out.f32>
//       Decodes one block of packets (or MPEG frames) through a Decoder,
//       from start-offset on (reached through the seek table).
//   The renders write, per pass, "pass <frame> <count> <channels> <rate>"
//   and a line of samples per channel, and after each frame the attributes.
#include "audio/codecs/CodecEncoder.h"
#include "audio/codecs/HarvelPlayer.h"
#include "audio/codecs/Layer3Codecs.h"
#include "audio/codecs/tools/DecodeRun.h"
#include "audio/codecs/tools/HarvelDataWriter.h"
#include "audio/codecs/tools/Layer3Convert.h"
#include "audio/codecs/tools/Layer3Decode.h"
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/codecs/tools/SeekTableWriter.h"
#include "audio/engine/core/SeekTable.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "files/FileSys.h"
#include "files/Stream.h"
#include "platform/fs/Root.h"
#include "platform/sys/Time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace audio_tool;
using namespace xj::audio::core;

// Loads the whole file in binary mode, replacing what was in bytes. Only a failed open is reported
// as false, so an empty file succeeds with an empty vector and callers that need content must
// check for that themselves.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Truncates an existing file before writing, so output from an earlier run does not survive behind
// shorter new data.
bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// The bytes are copied as they are, so the file must hold floats in the machine's own byte order.
// A size that is not a multiple of 4 is refused: 4096 bytes give 1024 floats, 4098 bytes fail.
bool ReadFloats(const std::string& path, std::vector<float>* floats) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes) || bytes.size() % 4) return false;
    floats->resize(bytes.size() / 4);
    std::memcpy(floats->data(), bytes.data(), bytes.size());
    return true;
}

// Packs the four characters in the order they are written and respects case. A name of any other
// length becomes 0, leaving the codec lookup that follows to refuse it.
uint32_t CodecId(const std::string& name) {
    return name.size() == 4 ? MakeFourCC(name[0], name[1], name[2], name[3]) : 0;
}

// Returns 1 so that a command can report and leave in one statement, "return Fail(...)". That
// keeps failed work apart from a wrong command line, for which main returns 2.
int Fail(const char* what) {
    std::fprintf(stderr, "audiotool: %s\n", what);
    return 1;
}

// The array starts at the first argument after the command name, so a[0] is the codec. main has
// already checked the count, which is why the commands index it without a test.
int Encode(char** a) {
    const uint32_t id = CodecId(a[0]);
    const uint32_t channels = uint32_t(std::atoi(a[1]));
    std::vector<float> in;
    if (!FindEncoder(id)) return Fail("no such encoder");
    // The zero test must come first, because the modulo at the end divides by channels. atoi also
    // gives 0 for text that is not a number, so that ends here too. The modulo refuses input that
    // stops partway through an interleaved frame.
    if (channels == 0 || !ReadFloats(a[3], &in) || in.size() % channels) return Fail("bad input");
    const std::vector<uint8_t> out =
        EncodePayload(id, channels, uint32_t(std::atoi(a[2])), in.data(), uint32_t(in.size() / channels));
    // An empty result is an error only when there was something to code. Empty input may lead to
    // an empty output file and still succeed.
    if (out.empty() && !in.empty()) return Fail("the encoder refused the input");
    return WriteFile(a[4], out.data(), out.size()) ? 0 : Fail("cannot write the output");
}

int Decode(char** a) {
    const uint32_t id = CodecId(a[0]);
    const uint32_t channels = uint32_t(std::atoi(a[1]));
    DecodeOptions options;
    const uint32_t samples = uint32_t(std::atoi(a[2]));
    options.blockSamples = uint32_t(std::atoi(a[3]));
    options.startOffset = std::atoi(a[4]);
    std::vector<uint8_t> in;
    if (!ReadFile(a[5], &in)) return Fail("cannot read the input");
    Rig rig;
    std::vector<float> out;
    // The conditions run left to right, so the decoder is tried only on a rig that came up
    // properly.
    if (!rig.Ok() || !DecodeStream(rig, id, channels, in, samples, options, &out))
        return Fail("the stream does not decode");
    return WriteFile(a[6], out.data(), out.size() * 4) ? 0 : Fail("cannot write the output");
}

// Here argc counts the table and the samples but not the program or command name, so a[0] is the
// table and the samples run from a[1] to a[argc - 1].
int Seek(int argc, char** a) {
    std::vector<uint8_t> table;
    if (!ReadFile(a[0], &table)) return Fail("cannot read the table");
    for (int i = 1; i < argc; ++i) {
        const int32_t s = std::atoi(a[i]);
        SeekPoint p;
        // Each sample is looked up with a fresh SeekPoint, so no result depends on the order of
        // the arguments. The data column is the distance of mBlockData from the start of the
        // table, which keeps the output the same wherever the table was loaded; a null pointer
        // prints as 0.
        if (p.Find(table.data(), uint32_t(table.size()), s))
            std::printf("sample %d: start %d drop %d preroll %d offset %d data %u last %u\n", s,
                        p.mStartSample, p.mSamplesToDrop, p.mPreRoll, p.mByteOffset,
                        unsigned(p.mBlockData - (p.mBlockData >= table.data() ? table.data() : nullptr)),
                        unsigned(p.mLastBlock));
        else
            std::printf("sample %d: none\n", s);
    }
    // A sample without a seek point prints "none" and does not count as a failure. Only an
    // unreadable table makes the command fail.
    return 0;
}

int Sample(char** a) {
    SampleSpec spec;
    const std::string codec = a[0];
    // 255 marks a name that matched none of the three codecs, and is tested right below before
    // anything uses the index.
    spec.codecIndex = codec == "Zav0"   ? kCodecZav0
                      : codec == "P6B0" ? kCodecP6B0
                      : codec == "Zav1" ? kCodecZav1
                                        : 255;
    if (spec.codecIndex == 255) return Fail("no such encoder");
    spec.channels = uint8_t(std::atoi(a[1]));
    spec.rate = uint32_t(std::atoi(a[2]));
    const std::string storage = a[3];
    // Maps the storage word to 0, 1 or 2, with 3 standing for an unknown word. The value 2, giga,
    // is tested again further down to leave out the seek table.
    spec.storage = storage == "ram" ? 0 : storage == "stream" ? 1 : storage == "giga" ? 2 : 3;
    if (spec.storage == 3 || spec.channels == 0) return Fail("bad sample description");
    spec.loopStart = std::atoi(a[4]);
    // Any negative loop start means no loop, while 0 is a real loop start: "0" loops from the
    // first sample, "-1" plays once.
    spec.looped = spec.loopStart >= 0;
    spec.ramLength = std::atoi(a[5]);
    spec.streamBlockSamples = uint32_t(std::atoi(a[6]));
    std::vector<float> in;
    if (!ReadFloats(a[7], &in) || in.size() % spec.channels) return Fail("bad input");
    const SampleFile file = WriteSampleFile(spec, in);
    const std::string prefix = a[8];
    if (!WriteFile(prefix + ".ram", file.ram.data(), file.ram.size())) return Fail("cannot write the output");
    // The stream part is written only if the writer produced one. When it did not, an older .SNS
    // file with the same prefix is left as it was.
    if (!file.stream.empty() && !WriteFile(prefix + ".SNS", file.stream.data(), file.stream.size()))
        return Fail("cannot write the output");
    // One record per block, in file order, with its byte size and sample count. Only the last
    // record has its final field set to 1, so three blocks get 0, 0, 1. Giga samples skip this and
    // get no .sek file.
    if (spec.storage != 2) {
        std::vector<SeekRecordSpec> records;
        for (size_t i = 0; i < file.blocks.size(); ++i)
            records.push_back({int32_t(file.blocks[i].bytes), 0, file.blocks[i].samples,
                               i + 1 == file.blocks.size() ? 1 : 0});
        const std::vector<uint8_t> table = WriteSeekTable(true, 0, 0, records);
        if (!WriteFile(prefix + ".sek", table.data(), table.size())) return Fail("cannot write the output");
    }
    return 0;
}

// The phase at frame i is i * (0.01 + 0.00001 * i) radians, so the pitch rises steadily: the step
// is about 0.01 radians per frame at the start and about 0.03 at frame 1000. Channel c multiplies
// the phase by c + 1, which lets a swapped channel be recognised. The peak of 0.5 stays well below
// full scale.
int Signal(char** a) {
    const uint32_t frames = uint32_t(std::atoi(a[0]));
    const uint32_t channels = uint32_t(std::atoi(a[1]));
    // The product is taken in size_t, so a large frame count times the channels does not wrap at
    // 32 bits. The index in the loop is widened for the same reason.
    std::vector<float> out(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            out[size_t(i) * channels + c] =
                0.5f * std::sin(float(i) * (0.01f + 0.00001f * float(i)) * float(c + 1));
    return WriteFile(a[2], out.data(), out.size() * 4) ? 0 : Fail("cannot write the output");
}

int HarvelFixture(char** a) {
    const int32_t grains = std::atoi(a[0]);
    if (grains < 4 || grains > 1000) return Fail("between 4 and 1000 grains");
    HarvelSpec spec = MakeHarvelFixture(grains, 200, 10, 8);
    // Replaces whatever rate the fixture came with, so it has to be set before the spec is turned
    // into bytes.
    spec.sampleRate = 44100;
    const std::vector<uint8_t> data = WriteHarvelData(spec);
    return WriteFile(a[1], data.data(), data.size()) ? 0 : Fail("cannot write the output");
}

// Writes the passes the rig has gathered and then empties the list, so each call prints only what
// was rendered since the one before. Skipping the clear would print old passes again after every
// frame.
void WritePasses(Rig& rig, FILE* out) {
    for (const Pass& p : rig.Passes()) {
        std::fprintf(out, "pass %u %u %u %g\n", p.frame, p.count, unsigned(p.channels), double(p.rate));
        for (const std::vector<float>& channel : p.samples) {
            // Nine significant digits are enough to get the exact 32-bit float back from the text,
            // so two renders can be compared without loss.
            for (size_t i = 0; i < channel.size(); ++i)
                std::fprintf(out, i ? " %.9g" : "%.9g", double(channel[i]));
            std::fputc('\n', out);
        }
    }
    rig.Passes().clear();
}

// One "at" line with the keyword and frame number taken off. "at 12 play a.ram ahead 480" becomes
// frame 12 with the words play, a.ram, ahead, 480, so words[0] is the action. ReadScript refuses a
// line with no action, so words is not empty.
struct ScriptLine {
    uint32_t frame;
    std::vector<std::string> words;
};

// Lines are kept in file order and are not sorted. The renderers scan the whole list each frame,
// so frames may appear in any order, and lines for the same frame run in the order they were
// written. A line whose frame is at or past the frame count has no effect.
bool ReadScript(const std::string& path, uint32_t* frames, std::vector<ScriptLine>* lines) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    *frames = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        // Blank lines are skipped, but any other line must begin with "frames" or "at", so there
        // is no comment syntax.
        if (!(words >> first)) continue;
        if (first == "frames") {
            words >> *frames;
            continue;
        }
        if (first != "at") return false;
        ScriptLine s;
        if (!(words >> s.frame)) return false;
        std::string w;
        while (words >> w)
            s.words.push_back(w);
        if (s.words.empty()) return false;
        lines->push_back(s);
    }
    // A script that gives no frame count, or a count of 0, is refused because there would be
    // nothing to render.
    return *frames > 0;
}

int Play(char** a) {
    uint32_t frames = 0;
    std::vector<ScriptLine> script;
    if (!ReadScript(a[0], &frames, &script)) return Fail("bad script");
    // Made absolute first because a bare name such as "test.txt" has an empty parent path. The
    // same folder serves the RAM files, the seek tables and, as the data root, the stream files.
    const std::filesystem::path folder = std::filesystem::absolute(a[0]).parent_path();
    platform::fs::Root root(folder.string());
    xj::core::filesys::SetDataRoot(&root);
    FILE* out = std::fopen(a[1], "w");
    if (!out) return Fail("cannot write the output");
    int result = 0;
    {
        // The inner scope destroys the rig before the data root is taken away and the output
        // closed.
        Rig rig;
        const float maxRequests = 8.0f;
        if (!rig.Ok() || !rig.Build({&maxRequests, SndPlayer1::GetDescriptor(), 2})) {
            std::fclose(out);
            return Fail("no player");
        }
        System* system = rig.GetSystem();
        // This id ties the two sides together: the pool is created under it, and each play request
        // names it in streamPoolGuid.
        const uint32_t guid = MakeFourCC('T', 'o', 'o', 'l');
        system->Lock();
        StreamPool* pool = StreamPool::Create(guid, 2, 65536, 0, system, nullptr);
        system->Unlock();
        // Keeps every loaded file in memory until the render ends, since the requests hold raw
        // pointers into them. When the outer vector grows it moves the inner ones, and their
        // buffers stay at the same address, so pointers taken earlier remain valid.
        std::vector<std::vector<uint8_t>> memory;
        // A failure in the script ends the render through result. The break leaves only the scan
        // of the script, so the current frame is still rendered and written before this condition
        // stops the loop.
        for (uint32_t f = 0; f < frames && result == 0; ++f) {
            for (const ScriptLine& line : script) {
                if (line.frame != f) continue;
                const std::vector<std::string>& w = line.words;
                // Read before the frame is rendered, so "ahead" and "modify" count from the system
                // time at the start of this frame.
                const double now = system->mTime;
                if (w[0] == "stop") {
                    rig.Event(SndPlayer1::EVENT_STOP, nullptr);
                } else if (w[0] == "modify" && w.size() >= 3) {
                    // The struct takes the time first and the handle second, the reverse of the
                    // script. With now at 1.0, "modify 3 960" moves request 3 to 1.0 + 960 / 48000
                    // = 1.02 seconds. The handle is the number printed on an earlier "handle"
                    // line.
                    SndPlayer1::ModifyStartTimeParams m{now + std::atof(w[2].c_str()) / 48000.0,
                                                        float(std::atof(w[1].c_str()))};
                    rig.Event(SndPlayer1::EVENT_MODIFYSTARTTIME, &m);
                } else if (w[0] == "play" && w.size() >= 2) {
                    memory.emplace_back();
                    // Remembered as an index because "seek" adds another entry: memory.back() is
                    // then the seek table, and a reference to this entry could dangle after the
                    // vector grows.
                    const size_t ram = memory.size() - 1;
                    if (!ReadFile((folder / w[1]).string(), &memory.back())) {
                        result = Fail("cannot read a sample");
                        break;
                    }
                    SndPlayer1::PlayParams1 p{};
                    p.pRamData = memory.back().data();
                    p.streamPoolGuid = guid;
                    // Declared outside the option loop so that its characters are still alive when
                    // the event is sent.
                    std::string sns;
                    // Options may come in any order, and each one steps i over its own arguments.
                    // The size tests keep the reads inside the line: in "play a.ram sns b.SNS 0",
                    // sns is word 2 and word 4 must exist. A word that is unknown, or lacks its
                    // arguments, is passed over silently.
                    for (size_t i = 2; i < w.size(); ++i) {
                        if (w[i] == "sns" && i + 2 < w.size()) {
                            sns = w[i + 1];
                            p.streamFileOffset = std::atof(w[i + 2].c_str());
                            i += 2;
                        } else if (w[i] == "ahead" && i + 1 < w.size()) {
                            p.startTime = now + std::atof(w[++i].c_str()) / 48000.0;
                        } else if (w[i] == "seek" && i + 2 < w.size()) {
                            p.seekTime = std::atof(w[i + 1].c_str());
                            memory.emplace_back();
                            if (!ReadFile((folder / w[i + 2]).string(), &memory.back())) {
                                result = Fail("cannot read a seek table");
                                break;
                            }
                            p.pSeekTable = memory.back().data();
                            p.seekTableBytes = uint32_t(memory.back().size());
                            i += 2;
                        } else if (w[i] == "die") {
                            p.expelMode = 1.0f;
                        }
                    }
                    // The break after an unreadable seek table leaves only the option loop, so
                    // this second one is needed to keep the half-filled request from being sent.
                    if (result != 0) break;
                    // The file is checked against its real size before the player gets the
                    // pointer, because the request carries no length for the RAM data.
                    if (!SndPlayer1::CheckSampleFile(p.pRamData, uint32_t(memory[ram].size()))) {
                        result = Fail("a sample file is damaged");
                        break;
                    }
                    p.pStreamFilePath = sns.empty() ? nullptr : sns.c_str();
                    rig.Event(SndPlayer1::EVENT_PLAY1, &p);
                    // The handle is read back from the parameters after the event, so this line
                    // must follow it. Scripts use the printed number in "modify".
                    std::fprintf(out, "handle %g\n", double(p.requestHandle));
                }
            }
            rig.Frame();
            WritePasses(rig, out);
            // Read after the frame, so the line shows the state the frame left behind. Slot 0 is
            // read as a float and slots 1 and 2 as doubles; the member used must match the
            // attribute's type.
            const ParameterSlot* s = rig.Source()->mParameters;
            std::fprintf(out, "attributes %u %g %.9g %.9g\n", f, double(s[0].mFloat), s[1].mDouble,
                         s[2].mDouble);
            // Stream reads finish before the next frame, so renders repeat.
            if (pool)
                for (uint32_t i = 0; i < pool->GetEntryCount(); ++i)
                    while (xj::core::filesys::Stream::GetState(pool->GetEntry(i)->mStream) ==
                           xj::core::filesys::kStreamReading)
                        platform::sys::SleepMs(1);
        }
        if (pool) {
            system->Lock();
            StreamPool::Release(pool);
            system->Unlock();
            // The command runs at the next frame; the pool goes once its
            // streams are idle.
            for (int i = 0; i < 1000; ++i) {
                // These frames only let the release go through, and their passes are not written.
                // The pending count is believed from the second frame on, since the first one is
                // what runs the command. The loop gives up after 1000 tries so that a stuck stream
                // cannot hang the tool.
                rig.Frame();
                if (i > 0 && system->mPendingPoolReleases == 0) break;
                platform::sys::SleepMs(1);
            }
        }
    }
    // The root is a local of this function, so the file system must let go of it before the
    // function returns.
    xj::core::filesys::SetDataRoot(nullptr);
    std::fclose(out);
    return result;
}

int Harvel(char** a) {
    std::vector<uint8_t> data;
    if (!ReadFile(a[0], &data)) return Fail("cannot read the data");
    // The player is handed a bare pointer without a size, so the data is checked against its real
    // length here. The vector is declared outside the rig's scope and therefore outlives the
    // player that reads it.
    if (!HarvelSynthData::Check(data.data(), uint32_t(data.size())))
        return Fail("the synthesis data is damaged");
    uint32_t frames = 0;
    std::vector<ScriptLine> script;
    if (!ReadScript(a[1], &frames, &script)) return Fail("bad script");
    FILE* out = std::fopen(a[2], "w");
    if (!out) return Fail("cannot write the output");
    {
        Rig rig;
        const HarvelPlayer::CreationParams params{data.data()};
        if (!rig.Ok() || !rig.Build({&params, HarvelPlayer::GetDescriptor(), 1})) {
            std::fclose(out);
            return Fail("no player");
        }
        // Sent once before the first frame, so the player has its start event by the time frame 0
        // is rendered.
        rig.Event(HarvelPlayer::EVENT_START, nullptr);
        for (uint32_t f = 0; f < frames; ++f) {
            for (const ScriptLine& line : script) {
                // Lines with no value are ignored, as are words other than rpm and spread. If two
                // lines set the same parameter in one frame, the later one in the script wins.
                if (line.frame != f || line.words.size() < 2) continue;
                const float v = float(std::atof(line.words[1].c_str()));
                if (line.words[0] == "rpm") rig.SetParameter(HarvelPlayer::ATTRIBUTE_SETRPM, v);
                if (line.words[0] == "spread") rig.SetParameter(HarvelPlayer::ATTRIBUTE_SETGRAINSPREAD, v);
            }
            // The parameters for frame f are set before this call and the attributes are read
            // after it, so each printed line goes with the changes made in the same frame.
            rig.Frame();
            WritePasses(rig, out);
            const ParameterSlot* s = rig.Source()->mParameters;
            std::fprintf(out, "attributes %u %g %g %g %g %g\n", f, double(s[0].mFloat), double(s[1].mFloat),
                         double(s[2].mFloat), double(s[3].mFloat), double(s[4].mFloat));
        }
    }
    std::fclose(out);
    return 0;
}

// Gives the same result as CodecId, including 0 for names that are not four characters long.
uint32_t FourCC(const std::string& s) {
    return s.size() == 4 ? MakeFourCC(s[0], s[1], s[2], s[3]) : 0;
}

int Layer3(char** a) {
    const std::string layout = a[0];
    std::vector<uint8_t> mpeg;
    if (!ReadFile(a[1], &mpeg)) return Fail("cannot read the input");
    QzStream qz;
    if (!SplitMpegStream(mpeg, &qz) || qz.granules.empty()) return Fail("the stream does not convert");
    // The packet writers take a list of streams. This command converts a single one, so the list
    // has one entry, pointing at qz, which must stay alive while the packets are written.
    const std::vector<const QzStream*> one = {&qz};
    const uint32_t granules = uint32_t(qz.granules.size());
    Packets p;
    // A Layer III granule holds 576 samples per channel, so 100 granules stand for 57600 samples
    // before the startup delay is taken off.
    uint32_t delivered = granules * 576;
    // L32P and L32S are packed by the same call and differ only in the codec index put in the RAM
    // sample below. An unknown layout returns here, before any file is written.
    if (layout == "QL31")
        p = WriteQL31Packets(one, 0, granules);
    else if (layout == "QL30")
        p = WriteQL30Packets(one, 0, granules);
    else if (layout == "L32P" || layout == "L32S")
        p = WriteL32Packets(one, 0, granules, true);
    else
        return Fail("no such layout");
    // The count is unsigned, so a stream shorter than the delay would wrap to a huge number in the
    // subtraction. One exactly as long as the delay passes and delivers 0 samples.
    if (delivered < kLayer3StartupDelay) return Fail("the stream is too short");
    delivered -= kLayer3StartupDelay;
    const std::string prefix = a[2];
    const std::vector<uint8_t> seek = SeekTableBytes(p.seekTable);
    SampleSpec spec;
    // The final 7 can only mean L32S, since other names have already been turned away. A new
    // layout needs a branch both here and in the packing above.
    spec.codecIndex = layout == "QL30" ? 1 : layout == "QL31" ? 5 : layout == "L32P" ? 6 : 7;
    spec.channels = uint8_t(qz.channels);
    spec.rate = qz.rate;
    const std::vector<uint8_t> ram = WriteRamSample(spec, p.bytes, int32_t(delivered));
    if (!WriteFile(prefix + ".bin", p.bytes.data(), p.bytes.size()) ||
        !WriteFile(prefix + ".sek", seek.data(), seek.size()) ||
        !WriteFile(prefix + ".ram", ram.data(), ram.size()))
        return Fail("cannot write the output");
    std::printf("granules %u samples %u channels %u rate %u\n", granules, delivered, qz.channels, qz.rate);
    return 0;
}

int Layer3Decode(char** a) {
    const uint32_t id = FourCC(a[0]);
    if (Layer3Descriptor(id) == nullptr) return Fail("no such codec");
    const uint32_t channels = uint32_t(std::atoi(a[1]));
    const int32_t samples = std::atoi(a[2]);
    const int32_t offset = std::atoi(a[3]);
    // The offset must lie below the sample count so that at least one sample is left to deliver:
    // with 1000 samples, 999 is accepted and 1000 is not.
    if (channels < 1 || channels > 6 || samples <= 0 || offset < 0 || offset >= samples)
        return Fail("bad arguments");
    std::vector<uint8_t> in, seek;
    if (!ReadFile(a[4], &in) || in.empty()) return Fail("cannot read the input");
    // "-" leaves the seek vector empty, which becomes a null table in the block below. An empty
    // table file ends up the same way.
    if (std::string(a[5]) != "-" && !ReadFile(a[5], &seek)) return Fail("cannot read the seek table");
    Rig rig;
    if (!rig.Ok()) return Fail("no audio core");
    // The block points straight into the input and seek vectors, so both must stay unchanged until
    // DecodeBlocks returns.
    const std::vector<Layer3Block> blocks = {
        {in.data(), uint32_t(in.size()), samples, 0, offset, seek.empty() ? nullptr : seek.data()}};
    std::vector<float> out;
    if (!DecodeBlocks(rig, id, channels, blocks, 1024, &out)) return Fail("the stream does not decode");
    return WriteFile(a[6], out.data(), out.size() * 4) ? 0 : Fail("cannot write the output");
}

} // namespace

// Each count includes the program and command names: encode takes 5 arguments, so argc is 7. These
// tests are what keep the commands from reading past argv, so a new argument means changing the
// count here too. Only seek takes a varying number and is told how many it has.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "encode" && argc == 7) return Encode(argv + 2);
    if (command == "decode" && argc == 9) return Decode(argv + 2);
    if (command == "seek" && argc >= 4) return Seek(argc - 2, argv + 2);
    if (command == "sample" && argc == 11) return Sample(argv + 2);
    if (command == "play" && argc == 4) return Play(argv + 2);
    if (command == "harvel" && argc == 5) return Harvel(argv + 2);
    if (command == "signal" && argc == 5) return Signal(argv + 2);
    if (command == "harvelfixture" && argc == 4) return HarvelFixture(argv + 2);
    if (command == "layer3" && argc == 5) return Layer3(argv + 2);
    if (command == "layer3decode" && argc == 9) return Layer3Decode(argv + 2);
    std::fputs(
        "usage: audiotool encode|decode|seek|sample|signal|play|harvelfixture|harvel|layer3|layer3decode ... "
        "(see the "
        "source's header)\n",
        stderr);
    // Reached for an unknown command and for a known one with the wrong number of arguments.
    return 2;
}
