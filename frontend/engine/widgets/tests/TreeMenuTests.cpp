/*
 * Covers a menu of expanding columns and the option tree that fills them. The first tests read the
 * tree's table and build node lists from it, with option values supplied by a data interface. The
 * fixture tests hand such lists to a menu as its first column or as the look-ahead of the selected
 * item, send it pad messages directly, and check its columns, the flow's log and the sounds. The
 * last test lets the engine deliver the messages and play the animations, and ends with the
 * package unloading and taking the menu with it.
 */
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/engine/widgets/FETreeData.h"
#include "frontend/engine/widgets/tests/support/FEListPackage.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace fetest;
namespace Msg = FEStateMessages;

// Flattens a list into ids in list order, so that one comparison checks both its members and their
// sequence.
std::vector<uint32_t> Ids(const FETreeNodeList& list) {
    std::vector<uint32_t> ids;
    for (const FETreeDataNode* node : list)
        ids.push_back(node->mId);
    return ids;
}

// Option values the nodes read: floats by data id, texts by data id.
class OptionValues final : public DALInterface {
public:
    // The last three arguments are ignored. An unknown id returns false and leaves the output
    // untouched, which lets the reader try another type.
    bool GetFloat(DALDataId id, float* out, int, int, int) override {
        auto it = floats.find(id);
        if (it == floats.end()) return false;
        *out = it->second;
        return true;
    }
    bool GetInt(DALDataId id, int* out, int, int, int) override {
        auto it = ints.find(id);
        if (it == ints.end()) return false;
        *out = it->second;
        return true;
    }
    bool GetString(DALDataId id, char* buffer, int size, int, int, int) override {
        auto it = texts.find(id);
        // A size of zero or less is refused before the cast to size_t would turn a negative one
        // into a huge limit. Longer texts are cut to the buffer and still terminated.
        if (it == texts.end() || size <= 0) return false;
        std::snprintf(buffer, size_t(size), "%s", it->second.c_str());
        return true;
    }
    std::map<int, float> floats;
    std::map<int, int> ints;
    std::map<int, std::string> texts;
};

TEST(OptionTree, GroupsListTheirChildrenInTableOrder) {
    FETreeNodeList top;
    // The return value is the number of nodes added. Their order is that of the table and not of
    // the ids, which is why 9 comes last.
    EXPECT_EQ(AddFETreeNodesForGroup(0, &top), 6);
    EXPECT_EQ(Ids(top), (std::vector<uint32_t>{1, 3, 22, 30, 118, 9}));
    // Id 1 stands first in these two groups as well as in group 0, so an id alone does not name
    // one parent; FindOptionTreeGroup settles on the first in the table.
    for (uint32_t parent : {6u, 5u}) {
        FETreeNodeList list;
        AddFETreeNodesForGroup(parent, &list);
        EXPECT_EQ(Ids(list).front(), 1u) << parent;
        ClearNodeList(&list);
    }
    EXPECT_EQ(FindOptionTreeGroup(1), 0) << "the first listed parent";
    EXPECT_EQ(FindOptionTreeGroup(56), 51);
    EXPECT_EQ(FindOptionTreeGroup(9999), -1);
    EXPECT_EQ(FindNodeById(&top, 30)->mLabelHash, 0x19A8C0AFu);
    EXPECT_EQ(FindNodeById(&top, 7), nullptr);
    EXPECT_FALSE(NodeListHasOptions(&top));
    ClearNodeList(&top);

    // Each parent's rows stand together, at its first row.
    std::set<uint32_t> done;
    uint32_t current = kOptionTreeTable[0].parent;
    for (const FETreeRow& row : kOptionTreeTable) {
        // A parent is entered in the set when its run of rows ends. With parents 0, 0, 1, 0, 2 the
        // second run of 0 would fail its insert, because 0 was already entered when 1 began.
        if (row.parent == current) continue;
        EXPECT_TRUE(done.insert(current).second) << current;
        current = row.parent;
    }
}

TEST(OptionTree, OptionNodesTakeTheirValuesFromTheData) {
    OptionValues values;
    // 5015 has both a float and a text, 5054 just an integer. The second makes ReadOptionValue
    // fall back from float to integer, and id 1, found nowhere, reads as 0.
    values.floats[5015] = 0.4f;
    values.texts[5015] = "40%";
    values.ints[5054] = 1;
    // Installed before the group is added, because the nodes take their values while they are
    // being built.
    ScopedScreenDataAccess installed(values);
    FETreeNodeList list;
    AddFETreeNodesForGroup(164, &list);
    const auto* slider = static_cast<const FETreeSliderDataNode*>(FindNodeById(&list, 181));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->mKind, FETreeDataNode::kSlider);
    EXPECT_EQ(slider->mValue, 0.4f);
    EXPECT_STREQ(slider->GetValueText(), "40%");
    EXPECT_EQ(slider->mMaximum, 1.0f);
    EXPECT_TRUE(NodeListHasOptions(&list));
    EXPECT_EQ(ReadOptionValue(5054), 1.0f) << "an integer read as a float";
    EXPECT_EQ(ReadOptionValue(1), 0.0f);

    // A list node names its value by the last matching choice, none without.
    const FETreeRow row{241, 169, 0x1234u, 2, 5054};
    // The value 1 matches both "On" and "Also on", and the later one gives the text. A value that
    // matches no choice has no text at all, so a caller must expect null.
    FETreeListDataNode twice(row, 1.0f, {{"Off", 0.0f}, {"On", 1.0f}, {"Also on", 1.0f}});
    EXPECT_STREQ(twice.GetValueText(), "Also on");
    FETreeListDataNode none(row, 5.0f, {{"Off", 0.0f}});
    EXPECT_EQ(none.GetValueText(), nullptr);

    // Copies keep their kinds and fields.
    FETreeNodeList copy;
    // The copy is compared by kind-specific fields, since copying nodes as plain base nodes would
    // lose the step and the value text. Each list is cleared separately because each holds its own
    // nodes.
    CopyNodeList(&list, &copy);
    EXPECT_EQ(Ids(copy), Ids(list));
    const auto* copied = static_cast<const FETreeSliderDataNode*>(FindNodeById(&copy, 181));
    EXPECT_EQ(copied->mStep, slider->mStep);
    EXPECT_STREQ(copied->GetValueText(), "40%");
    ClearNodeList(&copy);
    ClearNodeList(&list);
}

class WidgetLog final : public RecordingManager {
public:
    using RecordingManager::RecordingManager;
    void OnWidgetChanged(uintptr_t id, int dalId) override { changes.push_back({uint32_t(id), dalId}); }
    // A flow that answers a choice by closing the menu's look-ahead.
    void OnItemChosen(uintptr_t value, int button) override {
        RecordingManager::OnItemChosen(value, button);
        if (closeOnChoose != nullptr) closeOnChoose->CloseLookAhead();
    }
    std::vector<std::pair<uint32_t, int>> changes;
    FEAnimMenu* closeOnChoose = nullptr;
};

class TreeMenu : public ::testing::Test {
protected:
    void SetUp() override {
        vault = std::make_unique<EventSoundVault>(Attrib::StringToKey("expanding_tree_0"));
        // Popped before the menu exists, so that the key a test finds on top after PushLevel is
        // the menu's doing.
        FESoundSetStack::Get()->Pop();
        records.images["MENU.FNG"] = FEWriters::TreeMenuPackageImage("MENU.FNG");
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage("MENU.FNG", 0);
        cFEng::Get()->UpdateEngineNow();
        package = cFEng::Get()->FindPackage("MENU.FNG");
        ASSERT_NE(package, nullptr);
        flow = new WidgetLog(&log);
        // The flow has to be in place before the menu is used, since the choices and selections
        // that the tests look for are recorded there.
        rootManager.SetChild(flow);
        menu = std::make_unique<FEAnimMenu>(ScreenConstructorData{"MENU.FNG", package, 0});
    }
    void TearDown() override {
        // The menu goes first, while the package objects and the sound set it works with still
        // exist.
        menu.reset();
        cFEng::DestroyFEng();
        vault.reset();
    }
    // Calls the menu directly, with no engine frame in between. Animations do not advance in these
    // tests, so a menu that has become busy stays busy until the test clears it.
    void Send(uint32_t message, FEObject* object = nullptr) {
        menu->NotificationMessage(message, object, 0, package);
    }
    FEObject* Object(const char* name) { return package->FindObjectByHash(FEHashUpper(name)); }
    static void Plain(FETreeNodeList& list, std::initializer_list<uint32_t> ids) {
        for (uint32_t id : ids)
            list.AddTail(new FETreeDataNode(id, ("item " + std::to_string(id)).c_str(), 0,
                                            FETreeDataNode::kNoLabelHash));
    }
    // A first column of items 11 and 12 on its first item, whose look-ahead
    // holds 21 and 22.
    void OpenWithLookAhead() {
        FETreeNodeList items;
        Plain(items, {11, 12});
        menu->PushLevel(&items);
        // The caller's list is cleared as soon as the level is pushed and the column goes on
        // working, so the menu keeps copies and the caller remains responsible for its own nodes.
        ClearNodeList(&items);
        // An item must be selected before the next list is opened, because the look-ahead belongs
        // to the selected item.
        menu->GetFrontLevel()->SelectItem(0, true);
        FETreeNodeList children;
        Plain(children, {21, 22});
        menu->OpenLevel(&children);
        ClearNodeList(&children);
    }

    ImageRecords records;
    EventSoundRecorder sounds;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    FEUISoundService::Scoped soundsInstalled{sounds};
    std::unique_ptr<EventSoundVault> vault;
    FEPackage* package = nullptr;
    std::vector<std::string> log;
    FEManager rootManager;
    WidgetLog* flow = nullptr;
    std::unique_ptr<FEAnimMenu> menu;
};

TEST_F(TreeMenu, TheFirstLevelWrapsAndBackDoesNothing) {
    FETreeNodeList items;
    Plain(items, {11, 12, 13});
    menu->PushLevel(&items);
    ClearNodeList(&items);
    EXPECT_EQ(menu->GetDepth(), 1);
    EXPECT_EQ(FESoundSetStack::Get()->GetTopKey(), Attrib::StringToKey("expanding_tree_0"));
    FEAnimMenuLevel* level = menu->GetFrontLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetCount(), 3);
    level->SelectItem(0, true);
    EXPECT_EQ(menu->GetSelectedIndex(), 11);
    // The column has three items, so up from 11 lands on 13 and down from there returns to 11.
    // That makes two selections of 11 in the log, the first from SelectItem.
    Send(Msg::kUp);
    EXPECT_EQ(menu->GetSelectedIndex(), 13) << "up on the first item wraps to the last";
    Send(Msg::kDown);
    EXPECT_EQ(menu->GetSelectedIndex(), 11);
    EXPECT_EQ(std::count(log.begin(), log.end(), "SelectionChanged 11"), 2);

    Send(Msg::kBack);
    EXPECT_EQ(menu->CountLevels(), 1) << "back on the first column";
    menu->SetBusy(true);
    Send(Msg::kDown);
    EXPECT_EQ(menu->GetSelectedIndex(), 11) << "busy: pad input dropped";
    // Busy is released before the input switch is tested, so that each of the two is seen to block
    // the pad by itself.
    menu->SetBusy(false);
    menu->SetInputEnabled(false);
    Send(Msg::kDown);
    EXPECT_EQ(menu->GetSelectedIndex(), 11);
}

TEST_F(TreeMenu, AGreyItemPlaysItsSoundsAndIsNotEntered) {
    OpenWithLookAhead();
    ASSERT_NE(menu->GetLookAhead(), nullptr);
    // Whether the item can be entered follows from the visible grey object of its row; the item's
    // node is not changed. Hiding that object below makes the same item available.
    FEngSetVisible(Object("ITEM_DATA_GREY_1"), true);
    sounds.played.clear();
    Send(Msg::kAccept);
    EXPECT_EQ(sounds.played, (std::vector<int>{18, 1}));
    EXPECT_EQ(menu->CountLevels(), 1);

    // An available item enters its look-ahead: a second column.
    FEngSetVisible(Object("ITEM_DATA_GREY_1"), false);
    // Entering turns the look-ahead into the front column: the count goes from 1 to 2 and the
    // look-ahead is empty again.
    Send(Msg::kAccept);
    EXPECT_EQ(menu->CountLevels(), 2);
    EXPECT_EQ(menu->GetDepth(), 2);
    EXPECT_EQ(menu->GetLookAhead(), nullptr);
    EXPECT_NE(std::find(log.begin(), log.end(), "ItemChosen 11 14"), log.end());
    // Entering leaves the menu busy, and no frames run here to end that. Without this line the
    // back message would be dropped.
    menu->SetBusy(false);
    Send(Msg::kBack);
    EXPECT_EQ(menu->CountLevels(), 1) << "a plain column is deleted";
}

// Right chooses the item and enters its look-ahead, unless the flow's answer
// to the choice closed it: the menu then stays on its column.
TEST_F(TreeMenu, RightEntersTheLookAheadOnlyWhileTheChoiceLeavesItOpen) {
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "the flow closes it" : "left open");
        // Each pass needs a fresh menu, as the first one ends inside its second column. The flow's
        // pointer is set afterwards because it must name the new menu.
        menu = std::make_unique<FEAnimMenu>(ScreenConstructorData{"MENU.FNG", package, 0});
        flow->closeOnChoose = closes ? menu.get() : nullptr;
        // Without this the choice recorded in the first pass would satisfy the second pass too.
        log.clear();
        OpenWithLookAhead();
        ASSERT_NE(menu->GetLookAhead(), nullptr);
        Send(Msg::kRight);
        EXPECT_NE(std::find(log.begin(), log.end(), "ItemChosen 11 14"), log.end());
        EXPECT_EQ(menu->CountLevels(), closes ? 1 : 2);
        EXPECT_EQ(menu->GetLookAhead(), nullptr);
    }
    // The flow outlives the menu, which TearDown destroys first, so it must not keep the pointer.
    flow->closeOnChoose = nullptr;
}

// A row drawn with a language text keeps its hash; a plain label written
// there later (a list entered from that row) is marked as set, so it shows
// in place of that text: the renderer prefers the hash otherwise.
TEST_F(TreeMenu, PlainLabelsShowInPlaceOfTheRowsLanguageTexts) {
    // True when the object is a string, is marked as having a set text, and that text matches. The
    // mark is what the first check below turns on: it expects false even though the text compared
    // with is empty.
    const auto shows = [&](const char* name, const std::string& text) {
        const FEObject* o = Object(name);
        if (o == nullptr || o->type != FEObjType_String || (o->flags & FEObjFlag_TextSet) == 0) return false;
        std::string shown;
        for (const uint16_t* t = static_cast<const FEString*>(o)->GetText(); t != nullptr && *t != 0; ++t)
            shown += char(*t);
        return shown == text;
    };
    FETreeNodeList items;
    items.AddTail(new FETreeDataNode(11, "", 0, FEHashUpper("TREE_ITEM_011")));
    menu->PushLevel(&items);
    ClearNodeList(&items);
    menu->GetFrontLevel()->SelectItem(0, true);
    EXPECT_FALSE(shows("ITEM_DATA_1", "")) << "a language text is not a set text";
    FETreeNodeList children;
    Plain(children, {21});
    menu->OpenLevel(&children);
    // The entered column is drawn on the same row object that showed item 11, so this is where a
    // plain label meets the hash left from before.
    Send(Msg::kAccept);
    EXPECT_TRUE(shows("ITEM_DATA_1", "item 21"));
    ClearNodeList(&children);
}

TEST_F(TreeMenu, OptionColumnsReturnToTheLookAheadAndSlidersCancel) {
    FETreeNodeList items;
    Plain(items, {11});
    menu->PushLevel(&items);
    ClearNodeList(&items);
    menu->GetFrontLevel()->SelectItem(0, true);
    FETreeNodeList options;
    const FETreeRow row{181, 164, FETreeDataNode::kNoLabelHash, 1, 5015};
    // The slider runs from 0 to 1 in steps of 0.25. The node starts at 0.5, so one step right
    // gives 0.75 and a cancel has to bring back 0.5.
    auto* slider = new FETreeSliderDataNode(row, 0.0f, 1.0f, 0.25f);
    slider->mValue = 0.5f;
    options.AddTail(slider);
    menu->OpenLevel(&options);
    ClearNodeList(&options);
    Send(Msg::kAccept);
    // Clears the busy state left by entering, so that the accept that starts the editing is not
    // dropped.
    menu->SetBusy(false);
    ASSERT_EQ(menu->CountLevels(), 2);
    auto* level = static_cast<FEAnimMenuOptionsLevel*>(menu->GetFrontLevel());
    ASSERT_TRUE(level->HoldsOptions());

    // Editing: right steps the slider, back restores the value it had.
    Send(Msg::kAccept);
    EXPECT_EQ(level->GetMode(), FEAnimMenuOptionsLevel::kSlider);
    Send(Msg::kRight);
    // During an edit the new value is read from the slider. The selected node is checked after the
    // edit ends, since that is where cancelling and accepting differ.
    EXPECT_EQ(level->GetSlider()->mValue, 0.75f);
    Send(Msg::kBack);
    EXPECT_EQ(level->GetMode(), FEAnimMenuOptionsLevel::kBrowsing);
    EXPECT_EQ(level->GetSelectedNode()->mValue, 0.5f) << "cancelled: the value before editing";
    // The flow was told of a change although the edit was cancelled, so a receiver must not take a
    // notice as a final value.
    ASSERT_FALSE(flow->changes.empty());

    // Accepting an edit keeps the new value.
    Send(Msg::kAccept);
    // The edit starts from the restored 0.5, so one step gives 0.75 again, this time kept by the
    // accept.
    Send(Msg::kRight);
    Send(Msg::kAccept);
    EXPECT_EQ(level->GetSelectedNode()->mValue, 0.75f);

    // Backing out of the entered options column makes it the look-ahead again.
    Send(Msg::kBack);
    EXPECT_EQ(menu->CountLevels(), 1);
    // The same level object is expected, not an equal one: an options column survives backing out,
    // unlike a plain column, so the pointer taken earlier stays valid.
    EXPECT_EQ(menu->GetLookAhead(), level);
}

TEST_F(TreeMenu, CopiesRebuildTheMenuAndTextsRemoveItems) {
    // The first and third items share a text hash, so removing by that hash must take both and
    // leave just item 12.
    FETreeNodeList items;
    items.AddTail(new FETreeDataNode(11, nullptr, 0, 0xAAAAu));
    items.AddTail(new FETreeDataNode(12, nullptr, 0, 0xBBBBu));
    items.AddTail(new FETreeDataNode(13, nullptr, 0, 0xAAAAu));
    menu->PushLevel(&items);
    ClearNodeList(&items);
    // Selects the third position, which no longer exists after two of the three items are removed.
    // The menu then has to move the selection to the one that is left.
    menu->GetFrontLevel()->SelectItem(2, true);
    menu->SetTitleText("Options");
    // Taken before the removal and independent of the menu's later state, so it still lists all
    // three items.
    const std::unique_ptr<FEAnimMenuCopy> copy = menu->CopyItems();

    menu->RemoveItemsByText(0xAAAAu);
    EXPECT_EQ(Ids(menu->GetFrontLevel()->GetNodes()), (std::vector<uint32_t>{12}));
    EXPECT_EQ(menu->GetSelectedIndex(), 12) << "the selection stays in range";

    // Rebuilding replaces the shortened column and brings back the selected position as well, so
    // item 13 is selected and not the first item.
    menu->BuildLevels(*copy);
    EXPECT_EQ(Ids(menu->GetFrontLevel()->GetNodes()), (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_EQ(menu->GetSelectedIndex(), 13);
    EXPECT_EQ(menu->GetTitleText(), "Options");
}

} // namespace

namespace {

// Records that hand the engine's messages for the game to the one menu,
// which goes with its package.
class MenuRecords final : public fetest::ImageRecords {
public:
    // With no menu set the message is dropped, which covers the time before the test creates one
    // and the time after the package has gone.
    void DeliverToScreen(uint32_t message, FEObject* object, uint32_t mask, FEPackage* package) override {
        if (screen != nullptr) screen->NotificationMessage(message, object, mask, package);
    }
    // Deletes the menu when its own package unloads and clears the pointer, so later messages do
    // not reach a dead object. Whoever sets screen therefore must not keep using the menu after
    // the unload.
    void PackageUnloaded(FEPackage* package) override {
        if (screen != nullptr && screen->GetPackage() == package) {
            delete screen;
            screen = nullptr;
        }
    }
    FEAnimMenu* screen = nullptr;
};

// The written tree-menu package as the engine plays it: the first column's
// appear animation says when its rows are up (the menu takes input from then
// on), the pad's messages reach the menu, and a transition sent to the
// package twice ends once.
TEST(TreeMenuPackage, TheAppearAnimationOpensTheMenuAndThePadMessagesReachIt) {
    EventSoundVault vault(Attrib::StringToKey("expanding_tree_0"));
    FESoundSetStack::Get()->Pop();
    MenuRecords records;
    FEPackageRecordsService::Scoped installed{records};
    records.images["MENU.FNG"] = FEWriters::TreeMenuPackageImage("MENU.FNG");
    cFEng::CreateFEng();
    cFEng::Get()->PushPackage("MENU.FNG", 0);
    cFEng::Get()->UpdateEngineNow();
    FEPackage* package = cFEng::Get()->FindPackage("MENU.FNG");
    ASSERT_NE(package, nullptr);
    std::vector<std::string> log;
    FEManager root;
    auto* flow = new WidgetLog(&log);
    root.SetChild(flow);
    records.screen = new FEAnimMenu(ScreenConstructorData{"MENU.FNG", package, 0});
    // This reference is valid until the package unloads near the end of the test; from then on the
    // test looks at records.screen instead.
    FEAnimMenu& menu = *records.screen;
    FETreeNodeList items;
    for (uint32_t id : {11u, 12u, 13u})
        items.AddTail(new FETreeDataNode(id, "item", 0, FETreeDataNode::kNoLabelHash));
    menu.PushLevel(&items);
    ClearNodeList(&items);
    // The column was pushed but no frame has run since, so its appear animation cannot have
    // finished. The frames below play it, and the menu opens without any call to SetBusy.
    EXPECT_TRUE(menu.IsBusy()) << "the column is still appearing";
    for (int frame = 0; frame < 10; ++frame)
        cFEng::Get()->UpdateEngine(1.0f / 60.0f);
    EXPECT_FALSE(menu.IsBusy());
    EXPECT_EQ(menu.GetSelectedIndex(), 11);
    EXPECT_NE(package->inputEnabled, 0) << "the package opens its input";

    // Queues the message and runs one frame, so it travels through the package to the menu instead
    // of being handed over directly.
    auto toPackage = [&](uint32_t message) {
        cFEng::Get()->QueueMessage(message, "MENU.FNG", reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
        cFEng::Get()->UpdateEngine(1.0f / 60.0f);
    };
    toPackage(Msg::kDown);
    EXPECT_EQ(menu.GetSelectedIndex(), 12);
    // The two messages of one transition, in one frame: it ends once, and
    // the package goes.
    cFEng::Get()->QueueMessage(FEStateMessages::kBackTransition, "MENU.FNG",
                               reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
    // Both messages are queued before a frame runs and differ just in the number passed in place
    // of an object.
    cFEng::Get()->QueueMessage(FEStateMessages::kBackTransition, "MENU.FNG",
                               reinterpret_cast<FEObject*>(intptr_t(-1)), 255);
    // Queued messages have not been handled yet, so clearing here loses nothing of the transition
    // and the count below starts from zero.
    log.clear();
    for (int frame = 0; frame < 5; ++frame)
        cFEng::Get()->UpdateEngine(1.0f / 60.0f);
    EXPECT_EQ(std::count(log.begin(), log.end(), "TransitionDone"), 1);
    // The null pointer shows that the package was unloaded and that the menu was deleted along
    // with it.
    EXPECT_EQ(records.screen, nullptr);
    // Normally deletes null, which does nothing. If the check above failed, the menu is still
    // there and is freed before the engine goes.
    delete records.screen;
    cFEng::DestroyFEng();
}

} // namespace
