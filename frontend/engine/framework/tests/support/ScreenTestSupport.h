#pragma once
// Test helpers of the package manager and the screens: package resource
// records as bundles hold them, and a screen flow whose deepest manager
// records every handler the screens raise.
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include "core/Chunk.h"

#include <string>
#include <vector>

namespace fetest {

// A resource record {kind, size, data} kept 4-byte aligned.
class ResourceRecord {
public:
    ResourceRecord(uint32_t kind, const std::vector<unsigned char>& data);
    ChunkHeader* Get() { return reinterpret_cast<ChunkHeader*>(mWords.data()); }

private:
    std::vector<uint32_t> mWords;
};

// Kind 0x30203: the image itself.
ResourceRecord PlainPackageResource(const std::vector<unsigned char>& image);
// Kind 0x30210: the name hash, then the image packed into one block.
ResourceRecord CompressedPackageResource(const std::string& name, const std::vector<unsigned char>& image);
// A package image named `name` with one image object "MAIN_GROUP".
std::vector<unsigned char> SimplePackageImage(const std::string& name);

// A dialog package "FeDialog.fng": the body and the button-measure Strings
// (wrap widths 200 and 100, font "UTIL"), the six buttons (Strings), the
// entry box and the layout objects with the scripts the dialog plays.
std::vector<unsigned char> DialogPackageImage();

// The package answers the message by sending it on to the game (a package
// response), so that the package's screen hears it.
void ForwardToGame(FEPackage* package, uint32_t message);

// A loaded font "UTIL" whose capitals and space are 10 wide, lines 20 high.
class TestFont {
public:
    TestFont();
    ~TestFont();
    TestFont(const TestFont&) = delete;
    TestFont& operator=(const TestFont&) = delete;

private:
    std::vector<uint32_t> mWords;
    bool mLoaded = false;
};

// A manager that logs the handlers raised on it.
class RecordingManager : public FEStateManager {
public:
    explicit RecordingManager(std::vector<std::string>* log) : FEStateManager(nullptr), mLog(log) {}
    void Start() override {}
    void PushScreen(MenuScreen* screen) override;
    void PopScreen() override;
    int FEngMsg(uint32_t message, int sound) override;
    void OnPadButtonPressed(int button) override;
    void OnPadButtonReleased(uint32_t button) override;
    void Tick() override;
    void OnButtonSelected(uint32_t hash) override;
    void OnFocusChanged(uint32_t hash) override;
    void OnScreenReady() override;
    void OnPackageSignalA() override;
    void OnPackageSignalB() override;
    void OnPackageSignalC() override;
    void OnTransitionDone() override;
    void OnPackageSignalE() override;
    void OnNextAlt() override;
    void OnPreviousAlt() override;
    void OnMovieSkipped() override;
    void OnSelectionChanged(uintptr_t value) override;
    void OnItemChosen(uintptr_t value, int button) override;
    void OnAccept() override;
    void OnBack() override;
    void OnDown() override;
    void OnLeft(uint32_t hash) override;
    void OnUp() override;
    void OnRight(uint32_t hash) override;
    void OnStart() override;
    void OnResume() override;
    void OnEvent(int event) override;
    // Added to every message's sound.
    int soundOffset = 0;

private:
    void Log(const std::string& entry) { mLog->push_back(entry); }
    std::vector<std::string>* mLog;
};

// The root of the screen flow with a recording manager as its active child:
// the deepest manager the screens reach.
class RecordingRoot {
public:
    RecordingRoot();
    std::vector<std::string> log;
    FEManager root;
    RecordingManager& manager;
};

} // namespace fetest
