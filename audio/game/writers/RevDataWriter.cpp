/*
 * Turns the lists into one byte stream of exactly kActors blocks, each word split low byte first
 * so the result does not depend on the host's byte order.
 */
#include "audio/game/writers/RevDataWriter.h"

namespace RevDataWriter {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> Write(const std::vector<std::vector<Record>>& lists) {
    std::vector<uint8_t> out;
    for (int actor = 0; actor < kActors; ++actor) {
        // Actors past the end of lists still get a zero count.
        const std::vector<Record> none;
        const std::vector<Record>& records =
            std::size_t(actor) < lists.size() ? lists[std::size_t(actor)] : none;
        Put32(out, uint32_t(records.size()));
        for (const Record& r : records)
            for (uint32_t w : r)
                Put32(out, w);
    }
    return out;
}

} // namespace RevDataWriter
