#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"

#include "frontend/engine/fe/tests/support/FEPackageWriter.h"
#include "frontend/engine/framework/PackageManager.h"

#include "core/Hash.h"
#include "files/Compression.h"

#include <cstring>

namespace fetest {

ResourceRecord::ResourceRecord(uint32_t kind, const std::vector<unsigned char>& data) {
    mWords.assign(2 + (data.size() + 3) / 4, 0);
    Get()->id = kind;
    Get()->size = static_cast<uint32_t>(data.size());
    if (!data.empty()) std::memcpy(Get()->GetData(), data.data(), data.size());
}

ResourceRecord PlainPackageResource(const std::vector<unsigned char>& image) {
    return ResourceRecord(kFEPackageResourcePlain, image);
}

ResourceRecord CompressedPackageResource(const std::string& name, const std::vector<unsigned char>& image) {
    std::vector<unsigned char> data(4 + CompressBound(image.size()));
    const uint32_t hash = FEHashUpper(name.c_str());
    std::memcpy(data.data(), &hash, 4);
    data.resize(4 + CompressBlock(image.data(), image.size(), data.data() + 4));
    return ResourceRecord(kFEPackageResourceCompressed, data);
}

std::vector<unsigned char> SimplePackageImage(const std::string& name) {
    PackageSpec spec;
    spec.name = name;
    ObjectSpec o;
    o.definition = ObjectHeader(1, 1, "MAIN_GROUP");
    Bytes block(84, 0);
    const float one = 1.0f;
    std::memcpy(&block[52], &one, 4);
    std::memcpy(&block[64], &one, 4);
    PutRecord(&o.definition, "SA", block);
    o.scripts.push_back(Script("INIT", 100, 0, {}));
    spec.objects.push_back(o);
    return BuildPackage(spec);
}

void RecordingManager::PushScreen(MenuScreen* screen) {
    Log(std::string("PushScreen ") + (screen != nullptr ? screen->GetPackageName() : "-"));
    FEStateManager::PushScreen(screen);
}
void RecordingManager::PopScreen() {
    Log("PopScreen");
    FEStateManager::PopScreen();
}
int RecordingManager::FEngMsg(uint32_t, int sound) {
    return sound + soundOffset;
}
void RecordingManager::OnPadButtonPressed(int button) {
    Log("Pressed " + std::to_string(button));
}
void RecordingManager::OnPadButtonReleased(uint32_t button) {
    Log("Released " + std::to_string(button));
}
void RecordingManager::Tick() {
    Log("Tick");
}
void RecordingManager::OnButtonSelected(uint32_t hash) {
    Log("ButtonSelected " + std::to_string(hash));
}
void RecordingManager::OnFocusChanged(uint32_t hash) {
    Log("FocusChanged " + std::to_string(hash));
}
void RecordingManager::OnScreenReady() {
    Log("ScreenReady");
}
void RecordingManager::Slot22() {
    Log("22");
}
void RecordingManager::Slot23() {
    Log("23");
}
void RecordingManager::Slot24() {
    Log("24");
}
void RecordingManager::OnTransitionDone() {
    Log("TransitionDone");
}
void RecordingManager::OnMouseActivity() {
    Log("MouseActivity");
}
void RecordingManager::OnNextAlt() {
    Log("NextAlt");
}
void RecordingManager::OnPreviousAlt() {
    Log("PreviousAlt");
}
void RecordingManager::OnMovieSkipped() {
    Log("MovieSkipped");
}
void RecordingManager::OnSelectionChanged(uintptr_t value) {
    Log("SelectionChanged " + std::to_string(value));
}
void RecordingManager::OnItemChosen(uintptr_t value, int button) {
    Log("ItemChosen " + std::to_string(value) + " " + std::to_string(button));
}
void RecordingManager::OnAccept() {
    Log("Accept");
}
void RecordingManager::OnBack() {
    Log("Back");
}
void RecordingManager::OnDown() {
    Log("Down");
}
void RecordingManager::OnLeft(uint32_t hash) {
    Log("Left " + std::to_string(hash));
}
void RecordingManager::OnUp() {
    Log("Up");
}
void RecordingManager::OnRight(uint32_t hash) {
    Log("Right " + std::to_string(hash));
}
void RecordingManager::OnStart() {
    Log("Start");
}
void RecordingManager::Slot70() {
    Log("70");
}

} // namespace fetest
