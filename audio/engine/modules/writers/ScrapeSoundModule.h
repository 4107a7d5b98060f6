#pragma once
// The collision scrape's sound module: one class, "FX_SCRAPE" of the game's
// effect events, whose update routine keeps the scrape speed variable,
// announces it on the scrape event, plays the bank's one sample through
// its sound control, and counts the updates. Shared by tarmac-mkdata and the tests.
#include "audio/engine/modules/writers/UlmaModuleWriter.h"

#include <cstdint>
#include <vector>

constexpr uint16_t kScrapeVriskModule = 3772;
constexpr uint16_t kScrapeClassEntry = 640;
constexpr const char* kScrapeClassName = "FX_SCRAPE";
// The variable the module reads and the event it fires (entries of the
// same module, which the effect events' image must hold).
constexpr uint16_t kScrapeSpeedEntry = 1;
constexpr const char* kScrapeSpeedVariable = "FX_SCRAPE_Speed";
constexpr uint16_t kScrapeEventEntry = 2;
constexpr const char* kScrapeEventSymbol = "FX_SCRAPE_Scraping";

// Where the class keeps its own words (offsets inside an instance).
struct ScrapeModuleLayout {
    uint32_t speed;   // the last speed read
    uint32_t updates; // updates run
    uint32_t status;  // the sound control's last step result
    uint32_t control; // the sound control
    uint32_t fire;    // the fire-event record (its handle first)
};

// A bank of one sample: 12 unused bytes, one big-endian offset, the sample.
std::vector<uint8_t> OneSampleBank(const std::vector<uint8_t>& sample);

UlmaWriterImage WriteScrapeSoundModule(const std::vector<uint8_t>& sample,
                                       ScrapeModuleLayout* layout = nullptr);
