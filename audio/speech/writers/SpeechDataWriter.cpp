/*
 * Serialises speech events, phrase banks and their samples into byte vectors. Records nest: a
 * database holds events, an event holds sentences, a sentence holds slots, and each level reaches
 * the next through a table of offsets counted in 4-byte words from the start of its own record.
 * Such a table is reserved as zeros and patched while the records behind it are appended.
 * WriteSpeechData runs the whole chain: it writes the database and the symbol module, lays out
 * each bank's phrases before writing that bank's header, and packs headers, sample tables and
 * streams into three archives in the same bank order.
 */
#include "audio/speech/writers/SpeechDataWriter.h"

#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/game/writers/SoundModuleWriter.h"
#include "files/writers/BigArchiveWriter.h"

#include <cstring>

namespace SpeechDataWriter {

namespace {

// Offsets are stored divided by 4, so a record must start on a multiple of 4 or its offset would
// lose the remainder. A size of 10 grows to 12; a size already on the boundary is left alone.
void Align(Bytes& b) {
    while (b.size() % 4 != 0)
        b.push_back(0);
}
// Overwrites bytes that already exist, low byte first, so the caller must have sized the vector to
// at least at + 2.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Append16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Padding and offsets are relative to the sentence's own start; they stay valid because
// EventRecord appends the result on a word boundary. With two slots, one mask and no variables,
// the head and offset bytes take 10 bytes, padding makes 12, the mask ends at 16, and the first
// slot gets offset 4.
Bytes SentenceRecord(const Sentence& s) {
    Bytes b(8, 0);
    // A slotCount of 0 or more overrides the real count, so a record can declare slots that have
    // no data; their offset bytes stay 0.
    const uint32_t slots = s.slotCount >= 0 ? uint32_t(s.slotCount) : uint32_t(s.slots.size());
    b[0] = s.weight;
    b[1] = s.chance;
    b[2] = uint8_t((slots << 2) | (s.type & 3u));
    b[3] = s.variables;
    b[4] = uint8_t(s.masks.size());
    for (uint32_t k = 0; k < slots; ++k)
        b.push_back(0);
    Align(b);
    for (uint32_t m : s.masks)
        Append32(b, m);
    for (uint32_t w = 0; w < s.variables; ++w)
        Append32(b, 0);
    for (size_t k = 0; k < s.slots.size(); ++k) {
        Align(b);
        b[8 + k] = uint8_t(b.size() / 4);
        const Slot& slot = s.slots[k];
        Append16(b, uint16_t(slot.bank));
        b.push_back(slot.selector);
        b.push_back(slot.mode);
        b.push_back(uint8_t(slot.conditions.size()));
        // Brings the slot head to 8 bytes, which keeps the 8-byte conditions after it on word
        // boundaries.
        b.insert(b.end(), 3, 0);
        for (const Condition& c : slot.conditions) {
            Append32(b, c.allowed);
            b.push_back(c.kind);
            b.push_back(c.output);
            b.push_back(c.variable);
            b.push_back(0);
        }
    }
    Align(b);
    return b;
}

Bytes EventRecord(const Event& e) {
    Bytes b(12, 0);
    Put16(b, 0, e.id);
    Put16(b, 2, e.timeOut);
    Put16(b, 4, e.priority);
    b[6] = uint8_t(e.sentences.size());
    b[7] = uint8_t(e.parameters.size());
    // Two counts share this byte, 4 bits each: a repeat limit of 3 with 2 condition arguments
    // gives 0x23.
    b[8] = uint8_t((e.repeatLimit & 0xFu) | (uint32_t(e.conditionArguments.size()) << 4));
    b[9] = uint8_t(e.chance);
    b[10] = e.flags;
    b[11] = e.arguments;
    const size_t sentenceOffsets = b.size();
    b.resize(b.size() + 2 * e.sentences.size(), 0);
    Align(b);
    for (const Parameter& p : e.parameters) {
        b.push_back(p.id);
        b.push_back(p.argument);
        b.push_back(p.kind);
    }
    Align(b);
    // One bit per parameter, rounded up to whole bytes: 8 parameters need 1 byte, 9 need 2. The
    // expected rows of all sentences come first, then their care rows.
    const uint32_t rowBytes = uint32_t(e.parameters.size() + 7) / 8;
    for (int table = 0; table < 2; ++table)
        for (const Sentence& s : e.sentences) {
            const uint32_t word = table == 0 ? s.expected : s.care;
            // The top byte goes first because parameter i sits in bit 31 - i; parameter 0 thus
            // lands in the highest bit of the row's first byte.
            for (uint32_t i = 0; i < rowBytes; ++i)
                b.push_back(uint8_t(word >> (24 - 8 * i)));
        }
    Align(b);
    for (uint8_t a : e.conditionArguments) {
        b.push_back(0);
        b.push_back(a);
        b.push_back(0);
    }
    Align(b);
    if ((e.flags & 0x08) != 0) {
        Append32(b, e.keyPattern);
        for (const Sentence& s : e.sentences)
            Append16(b, s.key);
        Align(b);
    }
    if ((e.flags & 0x10) != 0) {
        b.push_back(uint8_t(e.followUps.size()));
        // Pads the count to two bytes so that the 16-bit ids start on an even offset.
        b.push_back(0);
        for (uint16_t id : e.followUps)
            Append16(b, id);
        Align(b);
    }
    for (size_t s = 0; s < e.sentences.size(); ++s) {
        Align(b);
        // Patched before the insert, while b.size() is still the sentence's start.
        Put16(b, sentenceOffsets + 2 * s, uint16_t(b.size() / 4));
        const Bytes r = SentenceRecord(e.sentences[s]);
        b.insert(b.end(), r.begin(), r.end());
    }
    Align(b);
    return b;
}

} // namespace

Bytes WriteDatabase(const Database& d) {
    Bytes b(24, 0);
    b[0] = 3;
    b[1] = 21;
    b[8] = d.id8;
    b[9] = d.id9;
    Put16(b, 16, uint16_t(d.events.size()));
    Put16(b, 18, d.variables);
    b.resize(b.size() + 2 * d.events.size(), 0);
    Align(b);
    b.resize(b.size() + d.variables, 0);
    for (size_t i = 0; i < d.events.size(); ++i) {
        Align(b);
        Put16(b, 24 + 2 * i, uint16_t(b.size() / 4));
        const Bytes r = EventRecord(d.events[i]);
        b.insert(b.end(), r.begin(), r.end());
    }
    Align(b);
    // Without a binding table the word at byte 4 stays 0.
    if (d.binding && !d.events.empty()) {
        const size_t table = b.size();
        Put32(b, 4, uint32_t(table));
        b.resize(b.size() + 32 * d.events.size(), 0);
        const size_t tableEnd = b.size();
        for (size_t i = 0; i < d.events.size(); ++i) {
            const Event& e = d.events[i];
            // Name offsets count from the end of the table. If the first name is "abc", its offset
            // is 0 and the second event's is 4, past the terminating zero. An event with no sound
            // object still gets a row and a lone zero byte.
            Put32(b, table + 32 * i, uint32_t(b.size() - tableEnd));
            Put16(b, table + 32 * i + 4, e.moduleId);
            Put16(b, table + 32 * i + 6, e.entryId);
            b.insert(b.end(), e.soundObject.begin(), e.soundObject.end());
            b.push_back(0);
        }
        Align(b);
    }
    return b;
}

Bytes WriteBank(const Bank& k) {
    Bytes b(16, 0);
    Put16(b, 0, k.id);
    b[2] = uint8_t((k.grouped ? 0x80u : 0u) | (k.features & 0x7Fu));
    b[3] = uint8_t(k.entries.size());
    Put32(b, 4, uint32_t(k.version));
    b[8] = k.history;
    b[9] = k.unitMinusOne;
    Put16(b, 10, k.endPosition);
    Put16(b, 12, k.copies);
    for (const BankEntry& e : k.entries) {
        // Positions are stored high byte first, unlike the header's 16-bit fields.
        b.push_back(uint8_t(e.position >> 8));
        b.push_back(uint8_t(e.position));
        // Pads with 0 or cuts the list, so that each entry has the same size, 2 + k.features
        // bytes.
        for (uint32_t f = 0; f < k.features; ++f)
            b.push_back(f < e.features.size() ? e.features[f] : 0);
    }
    Align(b);
    for (uint32_t f = 0; f < k.features; ++f)
        Append32(b, f < k.accepted.size() ? k.accepted[f] : 0xFFFFFFFFu);
    const size_t m = k.entries.size();
    if (k.grouped) {
        b.push_back(k.groups);
        b.resize(b.size() + (m + 7) / 8, 0);
    }
    if (k.history > 0) {
        b.push_back(0);
        b.resize(b.size() + k.history, 0xFF);
    }
    // 0xFFFF goes into the header as it stands but is no count here: no copy bitmap follows.
    const size_t copies = k.copies == 0xFFFF ? 0 : k.copies;
    const size_t at = b.size();
    b.resize(b.size() + (m * copies + 7) / 8, 0);
    // Bits fill each byte from the lowest up. With 5 entries and 2 copies the map takes 2 bytes,
    // and entry 3 of copy 1 is bit 3 + 1 x 5 = 8, the lowest bit of the second byte.
    for (size_t i = 0; i < k.copyBits.size() && i < m * copies; ++i)
        if (k.copyBits[i]) b[at + i / 8] = uint8_t(b[at + i / 8] | (1u << (i % 8)));
    return b;
}

SpeechData WriteSpeechData(const Database& database, std::vector<BankData> banks, uint16_t moduleId) {
    SpeechData out;
    out.events = WriteDatabase(database);
    std::vector<SoundModuleWriter::NamedEntry> symbols;
    for (const Event& e : database.events)
        if (!e.soundObject.empty()) symbols.push_back({e.entryId, e.soundObject});
    out.module = SoundModuleWriter::Write(moduleId, symbols, {});
    std::vector<xj::core::writers::BigArchiveItem> headers, tables, streams;
    for (BankData& data : banks) {
        Bank& bank = data.bank;
        // unit / 256 is unitMinusOne + 1, the table bytes covered by one position step. With
        // unitMinusOne 0 the spacing is 32 positions; with 4 it is 7, which gives 35 bytes to each
        // 32-byte entry.
        const uint32_t unit = (uint32_t(bank.unitMinusOne) + 1u) * 256u;
        // A phrase's table entry lies at (its start / 256): positions are
        // spaced so each entry (the offset and the sample header) fits.
        const uint32_t spacing = (32 + unit / 256 - 1) / (unit / 256);
        Bytes table, stream;
        bank.entries.clear();
        for (size_t j = 0; j < data.phrases.size(); ++j) {
            const Phrase& phrase = data.phrases[j];
            const uint16_t position = uint16_t(j * spacing);
            bank.entries.push_back({position, phrase.features});
            audio_tool::SampleSpec spec;
            spec.codecIndex = audio_tool::kCodecZav1;
            spec.rate = 22050;
            spec.storage = 1;
            const audio_tool::SampleFile file = audio_tool::WriteSampleFile(spec, phrase.samples);
            const size_t at = size_t(position) * (unit / 256);
            if (table.size() < at + 32) table.resize(at + 32, 0);
            // The entry opens with the phrase's start in this bank's stream, so it is taken before
            // the samples are appended below.
            Put32(table, at, uint32_t(stream.size()));
            std::memcpy(table.data() + at + 4, file.ram.data(), file.ram.size() < 28 ? file.ram.size() : 28);
            stream.insert(stream.end(), file.stream.begin(), file.stream.end());
        }
        // One spacing past the last phrase's position; it must be set before WriteBank copies it
        // into the header.
        bank.endPosition = uint16_t(data.phrases.size() * spacing);
        headers.push_back({data.name, WriteBank(bank)});
        tables.push_back({data.name, table});
        std::string streamName = data.name;
        if (streamName.size() >= 3) streamName.replace(streamName.size() - 3, 3, "dat");
        streams.push_back({streamName, stream});
    }
    out.headers = xj::core::writers::WriteBigArchive(headers);
    out.sampleTables = xj::core::writers::WriteBigArchive(tables);
    out.stream = xj::core::writers::WriteBigArchive(streams);
    return out;
}

} // namespace SpeechDataWriter
