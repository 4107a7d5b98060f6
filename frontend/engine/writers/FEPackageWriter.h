#pragma once
// Builds front-end package images (the format frontend/engine/fe/FEPackageLoader.h
// reads) for the sample data and the tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace FEWriters {

using Bytes = std::vector<unsigned char>;

void PutU32(Bytes* out, uint32_t v);
void PutU16(Bytes* out, uint16_t v);
void PutF32(Bytes* out, float v);
void PutString(Bytes* out, const std::string& s);
// {u16 tag, u16 length, data}; the tag is two characters as stored.
void PutRecord(Bytes* out, const char tag[3], const Bytes& data);
// {u32 id, u32 size, data}.
void PutChunk(Bytes* out, uint32_t id, const Bytes& data);
Bytes U32s(std::initializer_list<uint32_t> values);
Bytes Str(const std::string& s);
// Text as a String stores it ("St"): UCS-2 from 8-bit characters, with its
// terminator.
Bytes WideText(const std::string& s);

// One object: its definition, response and script records.
struct ObjectSpec {
    Bytes definition;           // "ObjD" records
    Bytes responses;            // "MsgR" records (empty: no chunk)
    std::vector<Bytes> scripts; // one "Scrp" chunk each
};

// "Ot", "OP" (and "On" when named) records.
Bytes ObjectHeader(uint32_t kind, uint32_t guid, const std::string& name, uint32_t flags = 0,
                   uint16_t resourceIndex = 0xFFFF);

// The parameters every kind has and an image's source rectangle, as an
// object's data block holds them.
struct ObjectParams {
    uint32_t colour = 0xFFFFFFFFu; // 0xAARRGGBB
    float pivot[3] = {0, 0, 0};
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float size[3] = {1, 1, 1};
    float sourceUpperLeft[2] = {0, 0};
    float sourceLowerRight[2] = {1, 1};
};
// A data block of `bytes` bytes (an "SA" record's data): the parameters at
// their offsets, each only where the block has room for it, zeros after.
Bytes ParamBlock(const ObjectParams& params, uint32_t bytes);

// A script with a name, a length, flags and one linear track per
// {param type, value size, keys (time, values)}; the values of Int and
// Color tracks are written as 32-bit integers, the others as floats.
struct TrackSpec {
    uint8_t type;
    uint8_t size;
    uint8_t interpolation;
    uint8_t loopMode;
    std::vector<std::pair<uint32_t, std::vector<float>>> keys; // the first is the base key
    uint32_t offsetWords = 0xFFFFFFFFu;                        // "To" when set
};
Bytes Script(const std::string& name, uint32_t length, uint32_t flags, const std::vector<TrackSpec>& tracks,
             const std::vector<uint32_t>& events = {});
// A colour track holding one colour (0xAARRGGBB) from time 0; as a
// script's first track it drives the colour at the block's start.
TrackSpec ColourTrack(uint32_t colour);
// An "INIT" script with one position track holding {x, y, 0}.
Bytes InitScript(float x = 0, float y = 0);

struct PackageSpec {
    std::string name = "Test";
    std::string fileName = "./TEST.FNG";
    uint32_t version = 0x00020000;
    std::vector<std::pair<uint32_t, uint32_t>> types = {{1, 84},  {2, 68},   {5, 68},
                                                        {9, 148}, {12, 144}, {3, 68}};
    bool writeTypes = true;
    std::vector<std::string> libraries;
    std::vector<uint32_t> libraryLinks; // triples
    bool writeLinks = true;
    std::vector<std::string> resources;
    // Each resource's request type (1 when not given; 4 names a string).
    std::vector<uint32_t> resourceTypes;
    int buttons = -1; // "Butn" count when >= 0
    std::vector<ObjectSpec> objects;
    Bytes packageResponses;
    Bytes targets;
};

Bytes BuildPackage(const PackageSpec& spec);

} // namespace FEWriters
