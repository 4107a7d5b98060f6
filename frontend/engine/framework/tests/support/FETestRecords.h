#pragma once
// Package records for front-end tests: package images by name, the caller
// values pushers give, loaded packages found in the engine wrapper's engine.
// Tests derive to watch loads, unloads, screen messages and broadcasts.
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/writers/FEPackageWriter.h"

#include <cstdint>
#include <map>
#include <string>

namespace fetest {
// The package writer's names, as the fixtures have always spelled them.
using FEWriters::BuildPackage;
using FEWriters::Bytes;
using FEWriters::InitScript;
using FEWriters::ObjectHeader;
using FEWriters::ObjectSpec;
using FEWriters::PackageSpec;
using FEWriters::PutChunk;
using FEWriters::PutF32;
using FEWriters::PutRecord;
using FEWriters::PutString;
using FEWriters::PutU16;
using FEWriters::PutU32;
using FEWriters::Script;
using FEWriters::Str;
using FEWriters::TrackSpec;
using FEWriters::U32s;

class ImageRecords : public FEPackageRecords {
public:
    bool Exists() override { return true; }
    const unsigned char* GetImage(const char* name, uint32_t* size) override;
    void SetCallerValue(const char* name, uint32_t value) override { callerValues[name] = value; }
    FEPackage* FindLoaded(const char* name) override;
    bool RendersPackage(FEPackage*) override { return true; }
    void PackageLoaded(FEPackage*) override {}
    void PackageUnloaded(FEPackage*) override {}
    void DeliverToScreen(uint32_t, FEObject*, uint32_t, FEPackage*) override {}
    void ScreenSound(uint32_t, FEObject*, uint32_t, FEPackage*) override {}

    std::map<std::string, Bytes> images;
    std::map<std::string, uint32_t> callerValues;
};

// A screen of one plain image object; with outros, either transition
// message makes the package report the end of its transition to the game.
Bytes PlainScreen(const std::string& name, bool outros = false);

// A screen of one image object (GUID 10): white, at the origin, 100 x 60,
// the whole of the texture named by its resource "FRONTEND\<texture>.TGA".
Bytes PhotoScreen(const std::string& name, const std::string& texture);

} // namespace fetest
