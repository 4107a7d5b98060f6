// The front end's per-frame work on a 300-object screen, half of them
// strings of 40 glyphs: the engine update, the render pass and the
// front-end renderer filling the quad ring. "Cached" redraws every object
// from its kept quads; "AllDirty" marks every object changed first, so every
// quad is built again.
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/framework/tests/support/FETestTextures.h"
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/engine/widgets/tests/support/FEListPackage.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "frontend/engine/writers/FontWriter.h"

#include "core/Hash.h"
#include "render/frame/QuadRing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class Game final : public cFEngGameInterface {
public:
    Game() : image(FEWriters::BuildPackage(FEWriters::PackageSpec{})) {}
    const unsigned char* GetPackageData(const char*, bool* owned, uint32_t* size) override {
        *owned = false;
        *size = static_cast<uint32_t>(image.size());
        return image.data();
    }
    // The screen has no package record: it is drawn all the same.
    void BeginPackageRender(FEPackage* package) override {
        cFEngGameInterface::BeginPackageRender(package);
        renderingOn = true;
    }
    fetest::Bytes image;
};

FEWriters::FontSpec Font() {
    FEWriters::FontSpec f;
    f.name = "BENCH";
    f.textureName = "BENCHFONT";
    f.lineHeight = 20;
    for (uint16_t c = 32; c < 128; ++c)
        f.glyphs.push_back({c, 10, 16, uint16_t((c % 16) * 16), uint16_t((c / 16) * 16), 0, 0, 10});
    return f;
}

struct Screen {
    Screen() {
        textures.Add("BENCHIMAGE", 100, 60);
        textures.Add("BENCHFONT", 256, 128);
        const fetest::Bytes data = FEWriters::FontResource(Font());
        record.resize((data.size() + 8) / 4 + 1);
        auto* header = reinterpret_cast<ChunkHeader*>(record.data());
        header->id = kFontResourceKind;
        header->size = static_cast<uint32_t>(data.size());
        std::memcpy(header->GetData(), data.data(), data.size());
        LoadFontResource(header);
        render::DestroyQuadRing();
        render::CreateQuadRing(8000, 2000);
        engine.SetGameInterface(&game);
        FEPackage* package = engine.PushPackage("BENCH.FNG", 0, 1, false);
        for (int i = 0; i < 300; ++i) {
            const bool text = i % 2 == 1;
            FEObject* o = FECreateObject(text ? FEObjType_String : FEObjType_Image);
            o->AllocateData(84);
            o->SetColor(FEColor{255, 255, 255, 255}, false);
            o->SetRotation({0, 0, 0, 1}, false);
            o->SetSize(text ? FEVector3{1, 1, 1} : FEVector3{100, 60, 1}, false);
            o->Write(FEParamOffset::SourceLowerRight, FEVector2{1, 1});
            o->SetPosition({float(i % 20) * 30 - 300, float(i / 20) * 30 - 220, 1 + float(i % 7)}, false);
            if (text) {
                o->handle = FEHashUpper("BENCH");
                o->flags |= 0x2; // the text as set
                static_cast<FEString*>(o)->SetText("The quick brown fox jumps over the lazy");
            } else {
                o->handle = StringHash("BENCHIMAGE");
            }
            package->objects.Append(o);
        }
    }
    ~Screen() {
        for (FEMinNode* n = engine.GetPackages().GetHead(); n != nullptr; n = n->next) {
            auto* package = static_cast<FEPackage*>(n);
            for (FEMinNode* o = package->objects.GetHead(); o != nullptr; o = o->next)
                renderer.ReleaseRenderObjects(static_cast<FEObject*>(o));
        }
        UnloadFontResource(reinterpret_cast<ChunkHeader*>(record.data()));
        render::DestroyQuadRing();
    }
    void Frame(bool dirty) {
        if (dirty)
            for (FEMinNode* o =
                     engine.GetPackages().GetHead() != nullptr
                         ? static_cast<FEPackage*>(engine.GetPackages().GetHead())->objects.GetHead()
                         : nullptr;
                 o != nullptr; o = o->next)
                static_cast<FEObject*>(o)->flags |= FEObjFlag_Dirty;
        engine.Update(20);
        engine.Render();
        const uint32_t slot = render::RotateQuadRing();
        quads = 0;
        for (uint32_t c = 0; c < render::QuadRingCommandCount(slot); ++c)
            quads += render::QuadRingCommand(slot, c)->quadCount;
    }
    uint32_t quads = 0;
    fetest::TestTextures textures;
    cFEngRender renderer;
    std::vector<uint32_t> record;
    Game game;
    FEngine engine;
};

void BM_FrontEndFrameCached(benchmark::State& state) {
    Screen screen;
    screen.Frame(true);
    for (auto _ : state)
        screen.Frame(false);
    state.counters["quads"] = screen.quads;
}
BENCHMARK(BM_FrontEndFrameCached)->Unit(benchmark::kMicrosecond);

void BM_FrontEndFrameAllDirty(benchmark::State& state) {
    Screen screen;
    for (auto _ : state)
        screen.Frame(true);
    state.counters["quads"] = screen.quads;
}
BENCHMARK(BM_FrontEndFrameAllDirty)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The root's frame with a two-button dialog up and a 12-row list of 40
// items whose selection walks down and back up, one step a frame.
void BM_FrontEndRootUpdateWithDialogAndList(benchmark::State& state) {
    FEPackageManager& manager = FEPackageManager::Get();
    FEPackageRecordsService::Scoped installed(manager);
    cFEng::CreateFEng();
    {
        fetest::TestFont font;
        FEManager root;
        fetest::ResourceRecord dialogPackage = fetest::PlainPackageResource(fetest::DialogPackageImage());
        fetest::ResourceRecord listPackage =
            fetest::PlainPackageResource(fetest::ListPackageImage("LIST.FNG", 12));
        manager.AddPackageData(dialogPackage.Get());
        manager.AddPackageData(listPackage.Get());
        cFEng::Get()->PushPackage("LIST.FNG", 0);
        const uint16_t body[] = {'S', 'A', 'V', 'E', '?', 0}, yes[] = {'Y', 'E', 'S', 0},
                       no[] = {'N', 'O', 0};
        ShowDialog(body, yes, no, nullptr, true);
        cFEng::Get()->UpdateEngineNow();
        auto list = std::make_unique<ArrayScroller>("LIST.FNG", 1, 12, true, false, false, true);
        FEPackage* package = cFEng::Get()->FindPackage("LIST.FNG");
        for (int i = 0; i < 12; ++i)
            list->AddSlot(new StringArraySlot(
                package->FindObjectByHash(FEHashUpper(("SLOT_" + std::to_string(i)).c_str()))));
        for (int i = 0; i < 40; ++i)
            list->AddDatum(new StringArrayDatum("ITEM", static_cast<uint32_t>(i)));
        list->SetSelection(0, -1);
        int step = 0;
        for (auto _ : state) {
            const bool down = (step++ / 39) % 2 == 0;
            list->OnMessage(down ? FEStateMessages::kDown : FEStateMessages::kUp, nullptr, 1, 0);
            root.Update(1.0f / 60.0f);
        }
        benchmark::DoNotOptimize(list->GetSelectedIndex());
        list.reset();
        manager.Clear();
    }
    cFEng::DestroyFEng();
}
BENCHMARK(BM_FrontEndRootUpdateWithDialogAndList)->Unit(benchmark::kMicrosecond);

} // namespace

// One HUD frame's reads of the data-access layer: 40 racer, vehicle and
// option ids in an eight-racer race whose first racer is the local player's
// car (with every vehicle interface). The HUD polls these every frame.
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"

namespace {

void BM_HudFrameDataReads(benchmark::State& state) {
    DALManager& dal = DALManager::Get();
    dal.Init();
    CreateUserProfiles();
    ResetProfileOptions();
    RaceRecord record{};
    GRaceParameters race(0x5AAA0001u, &record);
    record = RaceRecord{};
    record.raceType = 6;
    record.numLaps = 3;
    GRaceStatus* status = GRaceStatus::CreateInstance();
    status->SetRaceParameters(&race);
    DALTest::TestCar car;
    status->AddRacer(car.Handle());
    for (int i = 1; i < 8; ++i)
        status->AddRacer(nullptr);
    for (int i = 0; i < 8; ++i) {
        status->Slot(i).place = 8 - i;
        status->Slot(i).completion = float(10 * i);
    }
    const DALDataId playerFloats[] = {1000, 1007, 1008, 1015, 1016, 1017, 2000, 2002, 2003, 2004};
    const DALDataId playerInts[] = {1055, 1056, 2013, 2014, 2015, 2019, 2020,
                                    2035, 5025, 5029, 5031, 5032, 5039, 5052};
    for (auto _ : state) {
        float f = 0.0f;
        int v = 0;
        for (int row = 2; row <= 9; ++row) {
            dal.GetInt(1054, &v, row, -1, -1);
            dal.GetFloat(1002, &f, row, -1, -1);
        }
        for (DALDataId id : playerFloats)
            dal.GetFloat(id, &f, 0, -1, -1);
        for (DALDataId id : playerInts)
            dal.GetInt(id, &v, 0, -1, -1);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(v);
    }
    GRaceStatus::DestroyInstance();
}
BENCHMARK(BM_HudFrameDataReads)->Unit(benchmark::kMicrosecond);

} // namespace

// One HUD frame of a single race in progress: the HUD's masks and widgets
// (the car gauges reading the player's car, the message flashers, the
// countdown, and the others showing and hiding their objects), its main
// group's scale and one HUD action, then the engine update and the render pass over the HUD package
// into the quad ring. The data reads of a grip race (six racers, the
// widgets' options on) are answered from a table. The HUD runs this every
// frame of a race.
#include "files/ResourceFile.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/hud/FEngHud.h"
#include "frontend/engine/hud/tests/HudTestDoubles.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "input/ActionID.h"
#include "input/ActionQueue.h"

namespace {

void BM_HudFrame(benchmark::State& state) {
    hudtest::HudValues values;
    hudtest::SetRaceValues(values);
    ScopedScreenDataAccess valuesInstalled(values);
    RaceRecord record{};
    GRaceParameters race(0x5AAA0001u, &record);
    GRaceStatus* status = GRaceStatus::CreateInstance();
    status->SetRaceParameters(&race);
    status->SetRaceActive(true);

    fetest::ImageRecords records;
    records.images["HUD_SingleRace.fng"] = FEWriters::HudPackageImage("HUD_SingleRace.fng");
    FEPackageRecordsService::Scoped installed(records);
    cFEng::CreateFEng();
    {
        fetest::TestTextures textures;
        textures.Add(FEWriters::kHudTextureName, 8, 8);
        render::DestroyQuadRing();
        render::CreateQuadRing(2000, 500);
        cFEngRender renderer;
        hudtest::TestPlayer player;
        FEngHud* hud = CreateHud(1, &player, 0);
        for (int i = 0; i < 100 && HasPendingResourceLoads(); ++i)
            ServiceResourceLoading();
        hud->StartRace();
        uint32_t quads = 0;
        for (auto _ : state) {
            hud->GetActionQueue()->Enqueue(QueuedAction{HUDACTION_TOGGLE_LEADERBOARD, 0, 1.0f}, false);
            hud->Update(&player);
            cFEng::Get()->UpdateEngineNow();
            cFEng::Get()->GetEngine()->Render();
            const uint32_t slot = render::RotateQuadRing();
            quads = 0;
            for (uint32_t c = 0; c < render::QuadRingCommandCount(slot); ++c)
                quads += render::QuadRingCommand(slot, c)->quadCount;
        }
        state.counters["quads"] = quads;
        state.counters["widgets"] = double(__builtin_popcountll(hud->GetVisibleMask()));
        hud->Release();
        for (int i = 0; i < 100 && HasPendingResourceLoads(); ++i)
            ServiceResourceLoading();
        render::DestroyQuadRing();
    }
    cFEng::DestroyFEng();
    GRaceStatus::DestroyInstance();
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

} // namespace

// One HUD frame with every widget of the single race live: eight racers
// (the player's car and seven racing cars, all on the vehicle list), the
// full leaderboard shown and the minimap on its map with an icon for every
// racer and every listed vehicle (the vehicle list holds twelve, so 19 icons
// of the 20), then the engine update and the render pass.
#include "files/bFile.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/engine/hud/HudServices.h"
#include "frontend/engine/hud/HudWidgets.h"
#include "gameplay/GRacerInfo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class EveryVehicle final : public HudServices {
public:
    bool IsMinimapExtraVehicle(const IVehicle*) override { return true; }
};

// A racing car that joins the list of every vehicle.
class ListedCar final : public UCOM::Object, public StubVehicle {
public:
    explicit ListedCar(const Vector3& at) : UCOM::Object(1), StubVehicle(this), position(at) {
        JoinAllVehicles();
    }
    ISimable* GetSimable() override { return nullptr; }
    const ISimable* GetSimable() const override { return nullptr; }
    const Vector3& GetPosition() const override { return position; }
    const Attrib::Instance& GetVehicleAttributes() const override { return attributes; }
    Vector3 position;
    Attrib::Instance attributes;
};

void BM_HudFrameEveryWidget(benchmark::State& state) {
    char folder[] = "/tmp/tarmac-hudbench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::create_directories(std::string(folder) + "/MINI_MAPS");
    std::ofstream(std::string(folder) + "/MINI_MAPS/MinimapOffsets.moo") << "MINIMAP_0: 0 0 0 4\n";
    std::ofstream(std::string(folder) + "/MINI_MAPS/MinimapFlip.hoo") << "\n";
    bSetDataFolder(folder);

    hudtest::HudValues values;
    hudtest::SetRaceValues(values);
    values.ints[{5043, -2}] = 1; // the leaderboard shown
    values.ints[{5054, -2}] = 1; // the minimap shown
    values.ints[{3023, -1}] = 1;
    values.strings[{3068, 1}] = "MINIMAP_0";
    ScopedScreenDataAccess valuesInstalled(values);
    EveryVehicle services;
    HudServicesService::Scoped servicesInstalled(services);
    RaceRecord record{};
    GRaceParameters race(0x5AAA0001u, &record);
    GRaceStatus* status = GRaceStatus::CreateInstance();
    status->SetRaceParameters(&race);
    status->SetRaceActive(true);
    DALTest::TestCar own;
    std::vector<std::unique_ptr<DALTest::TestCar>> cars;
    std::vector<std::unique_ptr<ListedCar>> listed;
    status->AddRacer(own.Handle())->place = 1;
    for (int i = 0; i < 7; ++i) {
        cars.push_back(std::make_unique<DALTest::TestCar>());
        cars.back()->vehicle->driverClass = DRIVER_RACER;
        cars.back()->simable.position = Vector3{float(i) * 10.0f, 0.0f, 5.0f};
        GRacerInfo* r = status->AddRacer(cars.back()->Handle());
        std::snprintf(r->name, sizeof(r->name), "Racer %d", i + 2);
        r->place = i + 2;
    }
    for (int i = 0; i < 12; ++i)
        listed.push_back(std::make_unique<ListedCar>(Vector3{float(i), 0.0f, float(-i)}));

    fetest::ImageRecords records;
    records.images["HUD_SingleRace.fng"] = FEWriters::HudPackageImage("HUD_SingleRace.fng");
    FEPackageRecordsService::Scoped installed(records);
    cFEng::CreateFEng();
    {
        fetest::TestTextures textures;
        textures.Add(FEWriters::kHudTextureName, 8, 8);
        render::DestroyQuadRing();
        render::CreateQuadRing(2000, 500);
        cFEngRender renderer;
        hudtest::TestPlayer player;
        player.simable = &own.simable;
        FEngHud* hud = CreateHud(1, &player, 0);
        for (int i = 0; i < 100 && HasPendingResourceLoads(); ++i)
            ServiceResourceLoading();
        hud->StartRace();
        uint32_t quads = 0;
        float t = 0.0f;
        for (auto _ : state) {
            t += 1.0f / 60.0f;
            own.simable.position = Vector3{t, 0.0f, t * 2.0f};
            hud->Update(&player);
            cFEng::Get()->UpdateEngineNow();
            cFEng::Get()->GetEngine()->Render();
            const uint32_t slot = render::RotateQuadRing();
            quads = 0;
            for (uint32_t c = 0; c < render::QuadRingCommandCount(slot); ++c)
                quads += render::QuadRingCommand(slot, c)->quadCount;
        }
        int icons = 0;
        auto* map = static_cast<Minimap*>(hud->GetWidget(HudSlots::kMinimap));
        for (int i = 0; map != nullptr && i < Minimap::kOpponentIcons; ++i)
            icons += (map->GetOpponentIcon(i)->flags & FEObjFlag_Hidden) == 0 ? 1 : 0;
        state.counters["quads"] = quads;
        state.counters["widgets"] = double(__builtin_popcountll(hud->GetVisibleMask()));
        state.counters["map_icons"] = icons;
        hud->Release();
        for (int i = 0; i < 100 && HasPendingResourceLoads(); ++i)
            ServiceResourceLoading();
        render::DestroyQuadRing();
    }
    cFEng::DestroyFEng();
    GRaceStatus::DestroyInstance();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HudFrameEveryWidget)->Unit(benchmark::kMicrosecond);

} // namespace

// One HUD frame's display commands in an eight-racer circuit race whose
// first racer is the local player's car: race information, split, lap,
// leaderboard, position and tachometer, kept from frame to frame as the
// widgets keep them, while the racers move on. Label texts are named after
// their keys and formatted by the tests' formatter.
#include "frontend/dal/race/DALRacerCommands.h"
#include "frontend/dal/tests/DALRaceData.h"
#include "frontend/dal/tests/DALWorld.h"
#include "gameplay/GRacerInfo.h"

namespace {

void BM_HudFrameDisplayCommands(benchmark::State& state) {
    DALManager::Get().Init();
    CreateUserProfiles();
    ResetProfileOptions();
    DALTest::KeyTexts texts;
    texts.formats[0xD87B77D5] = "{0:d}/{1:d}";
    DALTextsService::Scoped textsInstalled(texts);
    DALTest::LiveRace live(6); // a circuit of three laps
    GRaceStatus* status = live.status;
    status->SetRaceActive(true);
    status->raceLength = 3000.0f;
    status->lapLength = 1000.0f;
    DALTest::TestCar car;
    car.vehicle->speed = 30.0f;
    live.AddRacers(car.Handle(), 7);
    for (int i = 0; i < 8; ++i) {
        GRacerInfo& r = status->Slot(i);
        std::snprintf(r.name, sizeof(r.name), "Racer %d", i);
        for (int c = 0; c < GRacerInfo::kCompletionSlots; ++c)
            r.completionTimes[c] = float(c) * (1.0f + 0.01f * float(i));
    }
    using namespace DALRacerCommands;
    RaceInformationCmd info;
    SplitTimeCmd split;
    LapTimeCmd lap;
    LeaderboardCmd board;
    PositionCmd position;
    TachCmd tach;
    IPlayer* player = car.player.get();
    info.Init(player, 0);
    split.Init(player);
    lap.Init(player);
    board.Init(player);
    position.Init(player);
    tach.Init(player);
    float completion = 0.0f;
    for (auto _ : state) {
        // The racers move on a little each frame; a lap ends every 1000.
        completion = completion < 99.0f ? completion + 0.1f : 0.0f;
        for (int i = 0; i < 8; ++i) {
            GRacerInfo& r = status->Slot(i);
            r.completion = completion * (1.0f - 0.01f * float(i));
            r.lapCompletion = r.completion * 3.0f - float(int(r.completion * 3.0f / 100.0f)) * 100.0f;
            r.results.lapsCompleted = int(r.completion * 3.0f / 100.0f);
        }
        info.Execute();
        split.Execute();
        if (lap.Execute()) lap.BuildMessage();
        board.Execute();
        position.Execute();
        tach.Execute();
        benchmark::DoNotOptimize(info.mTexts);
        benchmark::DoNotOptimize(board.mRows);
    }
    int named = 0;
    for (int i = 0; i < LeaderboardCmd::kRows; ++i)
        named += board.GetRacerName(i)[0] != '\0' ? 1 : 0;
    state.counters["leaderboard_rows"] = named;
    state.counters["lap_shown"] = info.mTexts[RaceInformationCmd::kLap][0] != '\0' ? 1 : 0;
}
BENCHMARK(BM_HudFrameDisplayCommands)->Unit(benchmark::kMicrosecond);

} // namespace

// An option ribbon of 20 options laid out every frame: fading, shrinking,
// clipping and colouring by distance while it eases, with a wrapped step
// every eight frames so that it never comes to rest.
#include "frontend/engine/widgets/VectorScroller.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"

namespace {

void BM_RibbonOf20Options(benchmark::State& state) {
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped installed(records);
    records.images["RIBBON.FNG"] = FEWriters::RibbonPackageImage("RIBBON.FNG", 20);
    cFEng::CreateFEng();
    {
        cFEng::Get()->PushPackage("RIBBON.FNG", 0);
        cFEng::Get()->UpdateEngineNow();
        VectorScroller ribbon("RIBBON.FNG", "OPTION_MASTER", "OPTION_", "ICON_SCROLL_REGION", 0,
                              VectorScroller::kFadeAndShrink | VectorScroller::kAlphaByDistance |
                                  VectorScroller::kSmoothSlide,
                              1);
        ribbon.SetupRegion();
        for (int i = 0; i < 20; ++i)
            ribbon.AddOption(new TextOption(0, uint32_t(i), true, false), i);
        ribbon.SetCurrent(ribbon.GetOption(0));
        uint32_t ticks = 1000;
        int frame = 0;
        for (auto _ : state) {
            if (frame++ % 8 == 0) ribbon.StepWrapped(1);
            ribbon.UpdateAt(ticks += 67);
        }
        benchmark::DoNotOptimize(ribbon.Offset().value);
        state.counters["options"] = ribbon.GetCount();
    }
    cFEng::DestroyFEng();
}
BENCHMARK(BM_RibbonOf20Options)->Unit(benchmark::kMicrosecond);

// A chyron's text line each frame while it is up: a 300-character message
// scrolling at 52.5 units a second through a 240-unit window at 60 frames a
// second, the shown characters found and copied as the line shows them.
void BM_ChyronScroll300(benchmark::State& state) {
    float advances[300];
    for (float& a : advances)
        a = 8.0f;
    TextScroll scroll;
    scroll.Start(advances, 300, 0, 240, 245.25f);
    char text[301];
    std::memset(text, 'a', 300);
    text[300] = '\0';
    char shown[301];
    for (auto _ : state) {
        scroll.Step(52.5f / 60.0f);
        const int n = scroll.Last() - scroll.First();
        std::memcpy(shown, text + scroll.First(), size_t(n));
        shown[n] = '\0';
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_ChyronScroll300)->Unit(benchmark::kMicrosecond);

} // namespace
