// vp6tool: writes the test encoder's streams as packet files with the
// pictures a decoder must show, and decodes a packet file to raw 4:2:0.
//
//   vp6tool write <folder>
//       For each feature stream: <name>.vp6, the packets (per packet a u32
//       little-endian length, then the bytes), <name>.movie, the same packets
//       as the video chunks of a movie file, and <name>.yuv, the encoder's
//       pictures as raw 4:2:0 (Y, then U, then V), one per packet.
//   vp6tool decode <packet or movie file> <output.yuv>
//       Decodes every packet (every video chunk of a movie file, which
//       begins with its "MVhd" chunk) and writes the picture shown after it,
//       one per packet; an empty packet shows the previous picture again.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/CheckedData.h"
#include "movie/player/MovieContainer.h"
#include "movie/writers/MovieFileWriter.h"
#include "movie/writers/Vp6TestEncoder.h"
#include "movie/vp6/Vp6Decoder.h"

namespace {

using movie::vp6::test::Picture;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void AppendPicture(const Picture& p, std::vector<uint8_t>* out) {
    out->insert(out->end(), p.y.begin(), p.y.end());
    out->insert(out->end(), p.u.begin(), p.u.end());
    out->insert(out->end(), p.v.begin(), p.v.end());
}

int Write(const std::string& folder) {
    for (const auto& s : movie::vp6::test::FeatureStreams()) {
        std::vector<uint8_t> raw;
        for (const Picture& p : s.pictures)
            AppendPicture(p, &raw);
        // The movie file carries an audio chunk and a "DATA" chunk besides
        // the video, as real movies do; the decoder skips them.
        movie::test::MovieFileWriter movieFile;
        movieFile.Header(s.pictures[0].width, s.pictures[0].height, static_cast<uint32_t>(s.packets.size()),
                         30, 1);
        movieFile.Audio('H', nullptr, movie::test::PayloadBytes(24, 1));
        movieFile.Chunk("DATA", movie::test::PayloadBytes(5, 2));
        for (const auto& packet : s.packets)
            movieFile.Video(packet);
        std::string base = folder + "/" + s.name;
        if (!WriteFile(base + ".vp6", movie::vp6::test::PacketFile(s.packets)) ||
            !WriteFile(base + ".movie", movieFile.Bytes()) || !WriteFile(base + ".yuv", raw)) {
            std::fprintf(stderr, "vp6tool: cannot write %s\n", base.c_str());
            return 1;
        }
    }
    return 0;
}

// Splits a packet file; false when a length runs past the end of the file.
bool SplitPackets(const std::vector<uint8_t>& file, std::vector<std::vector<uint8_t>>* packets) {
    size_t at = 0;
    while (at < file.size()) {
        if (file.size() - at < 4) return false;
        uint32_t n = static_cast<uint32_t>(file[at]) | static_cast<uint32_t>(file[at + 1]) << 8 |
                     static_cast<uint32_t>(file[at + 2]) << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
        at += 4;
        if (n > file.size() - at) return false;
        packets->emplace_back(file.begin() + static_cast<ptrdiff_t>(at),
                              file.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    }
    return true;
}

bool IsMovieFile(const std::vector<uint8_t>& file) {
    return file.size() >= 4 && std::memcmp(file.data(), "MVhd", 4) == 0;
}

// The video chunks' payloads of a movie file, in file order; false when a
// chunk's size is below its header or runs past the end of the file.
bool MovieVideoPackets(const std::vector<uint8_t>& file, std::vector<std::vector<uint8_t>>* packets) {
    size_t at = 0;
    while (at < file.size()) {
        if (file.size() - at < xj::movie::kMovieChunkHeaderBytes) return false;
        const uint8_t* chunk = file.data() + at;
        uint32_t size = 0;
        CheckedData::ReadU32(chunk, xj::movie::kMovieChunkHeaderBytes, 4, &size);
        if (size < xj::movie::kMovieChunkHeaderBytes || size > file.size() - at) return false;
        bool header = std::memcmp(chunk, "MVhd", 4) == 0;
        bool video = !header && chunk[0] == 'M' && (chunk[1] == 'V' || chunk[1] == 'P');
        if (header && size < xj::movie::kMovieHeaderBytes) return false;
        if (video) packets->emplace_back(chunk + xj::movie::kMovieChunkHeaderBytes, chunk + size);
        at += size;
    }
    return true;
}

int Decode(const std::string& input, const std::string& output) {
    std::vector<uint8_t> file;
    if (!ReadFile(input, &file)) {
        std::fprintf(stderr, "vp6tool: cannot read %s\n", input.c_str());
        return 1;
    }
    std::vector<std::vector<uint8_t>> packets;
    if (IsMovieFile(file)) {
        if (!MovieVideoPackets(file, &packets)) {
            std::fprintf(stderr, "vp6tool: %s is a broken movie file (a chunk size is wrong)\n",
                         input.c_str());
            return 1;
        }
    } else if (!SplitPackets(file, &packets)) {
        std::fprintf(stderr, "vp6tool: %s is not a packet file (a length runs past its end)\n",
                     input.c_str());
        return 1;
    }
    // The first key frame sets the real size.
    movie::vp6::Vp6Decoder* decoder = movie::vp6::Vp6CreateDecoder(16, 16);
    if (!decoder) {
        std::fprintf(stderr, "vp6tool: out of memory\n");
        return 1;
    }
    std::vector<uint8_t> raw;
    for (const auto& packet : packets) {
        if (!packet.empty()) movie::vp6::Vp6DecodeFrame(decoder, packet.data(), packet.size());
        movie::vp6::Vp6Picture p = movie::vp6::Vp6GetPicture(decoder);
        for (int row = 0; row < p.height; ++row)
            raw.insert(raw.end(), p.luma + row * p.lumaStride, p.luma + row * p.lumaStride + p.width);
        for (const uint8_t* plane : {p.u, p.v})
            for (int row = 0; row < p.chromaHeight; ++row)
                raw.insert(raw.end(), plane + row * p.chromaStride,
                           plane + row * p.chromaStride + p.chromaWidth);
    }
    movie::vp6::Vp6DestroyDecoder(decoder);
    if (!WriteFile(output, raw)) {
        std::fprintf(stderr, "vp6tool: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: vp6tool write <folder>\n"
                         "       vp6tool decode <packet or movie file> <output.yuv>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3]);
    return Usage();
}
