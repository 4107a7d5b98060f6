#pragma once
// The animated tree menu: a menu hierarchy shown as a row of expanding
// columns in one package. Each open level is a column of up to nine items;
// the highlighted item of the front column may show its children beside it
// as a look-ahead preview; accepting moves into the preview, back closes the
// front column. Levels of options edit their values in place with a slider
// or a dropdown list. Choices reach the screen flow through the deepest
// active state manager (ChooseItem with the node id, OnSelectionChanged,
// OnWidgetChanged). Each level on the stack, and each open slider, has
// pushed one interface sound set. Game thread only.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/engine/widgets/FETreeData.h"

#include "core/bList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FEAnimMenu;

// Messages and objects of the menu packages known by hash only.
namespace FEAnimMenuObjects {
inline constexpr uint32_t kItemAppearedBase = 0x4E17B3CBu; // + n for item row n (1-9)
inline constexpr uint32_t kRevealLookAhead = 0xB2951167u;
inline constexpr uint32_t kColumnShown = 0xE4C80BABu;
inline constexpr uint32_t kLookAheadMessage = 0x5DD0AA2Bu;
inline constexpr uint32_t kHoverOn = 0x2FDF2887u;
inline constexpr uint32_t kHoverOff = 0x5E4D9F10u;
inline constexpr uint32_t kContainer = 0x18AF9C2Au;
inline constexpr uint32_t kBackPrompt = 0x780722E7u;
inline constexpr uint32_t kLookAheadColumn = 0x9DD95AA8u;
inline constexpr uint32_t kLookAheadShown = 0xDCF3E0C1u;
inline constexpr uint32_t kOptionsLookAhead = 0xB04669E3u;
inline constexpr uint32_t kHighlightMarker = 0x8324DF29u;
inline constexpr uint32_t kColumnTargets[2] = {0x6E64174Au, 0x5161F04Fu};
inline constexpr uint32_t kLookAheadTargets[2] = {0x1EC25508u, 0x20F70A78u};
inline constexpr uint32_t kOptionsTargets[2] = {0xF7128860u, 0x1C4D2F9Cu};
inline constexpr uint32_t kSliderGroup = 0x4322CEB6u;
inline constexpr uint32_t kSliderBar = 0x1DECFF80u;
inline constexpr uint32_t kSliderFill = 0x4E4963DDu;
inline constexpr uint32_t kDropdownList = 0xDF4DFD48u;
inline constexpr uint32_t kHighlightBaseScript = 0xFC651E20u;
inline constexpr uint32_t kOptionRight = 0x41174459u;
inline constexpr uint32_t kOptionAccept = 0x5FF17D71u;
inline constexpr uint32_t kOptionLeft = 0xBD63B146u;
inline constexpr uint32_t kHelpTexts[2] = {0xBC928EF4u, 0xBC000461u};
inline constexpr uint32_t kMainMenuObjects[4] = {0xCE386166u, 0x32048027u, 0xEAE8B26Du, 0x9A794106u};
inline constexpr int kRows = 9;
} // namespace FEAnimMenuObjects

// One column: its own copy of the node list, the selection and the hover
// flag.
class FEAnimMenuLevel : public bTNode<FEAnimMenuLevel> {
public:
    FEAnimMenuLevel(FEAnimMenu* menu, const FETreeNodeList* nodes);
    // 0: the nodes go with the level.
    virtual ~FEAnimMenuLevel();
    FEAnimMenuLevel(const FEAnimMenuLevel&) = delete;
    FEAnimMenuLevel& operator=(const FEAnimMenuLevel&) = delete;

    // 1.
    virtual void OnMessage(uint32_t message, FEObject* object);
    // 2: every row written and shown, with the appear animation or at once.
    virtual void Show(bool appear);
    // 3, 4.
    virtual void ShowAsLookAhead(int position, bool visible);
    virtual void HideLookAhead();
    // 5: the column leaves towards the look-ahead and the flow hears the
    // choice; an unavailable item plays event sound 18 instead.
    virtual void Choose();
    // 6.
    virtual void Minimise(int /*position*/) {}
    // 7.
    virtual void BeginEnter();
    // 8: the selected node's value.
    virtual float GetSelectedValue() const;
    // 9.
    virtual void HighlightSelected();
    // 10: nothing.
    virtual void AfterSelection() {}
    // 11: the row's text from the node (language hash unless the label hash
    // is -1, then the label).
    virtual void SetItemText(int row, const char* groupFormat, const FETreeDataNode* node);
    // 12, 13.
    virtual void RevealLookAhead(bool visible);
    virtual void UnhighlightSelected();

    // The eight steps of a selection; without force, an index outside the
    // list or already selected does nothing.
    void SelectItem(int index, bool force);
    void OnMouse(uint32_t message, FEObject* object);
    // An item is available unless its "ITEM_DATA_GREY_%d" is visible.
    bool IsSelectedAvailable() const;
    bool HoldsOptions() const { return NodeListHasOptions(&mNodes); }
    // The item count and the selection again after nodes were removed.
    void Recount();

    FETreeNodeList& GetNodes() { return mNodes; }
    const FETreeNodeList& GetNodes() const { return mNodes; }
    int GetCount() const { return mCount; }
    int GetSelected() const { return mSelected; }
    FETreeDataNode* GetSelectedNode() const { return mSelectedNode; }
    bool IsHovered() const { return mHover; }
    void SetHovered(bool hover) { mHover = hover; }

    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

protected:
    FEObject* Object(const char* format, int n) const;
    FEObject* Object(uint32_t hash) const;
    void Play(FEObject* object, const char* script) const;
    FETreeDataNode* NodeAt(int index) const;
    void ClearRows();

    FETreeNodeList mNodes;
    FEAnimMenu* mMenu;
    int mCount = 0;
    int mSelected = -1;
    FETreeDataNode* mSelectedNode = nullptr;
    bool mHover = false;
};

// The dropdown of a list option: a five-row wrapping list.
class FEAnimMenuDropdown : public ArrayScroller {
public:
    static constexpr int kRows = 5;
    explicit FEAnimMenuDropdown(const char* packageName);
    // Lists the choices at position p with the one of the value selected.
    void Fill(int position, float value, const std::vector<FETreeOptionItem>& choices);
    void Close();
    // The value of the selected choice (the value given when none is).
    float GetSelectedValue(float otherwise) const;

    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

private:
    std::vector<float> mValues;
};

// The slider of a slider option.
class FEAnimMenuSlider {
public:
    explicit FEAnimMenuSlider(const char* packageName) : mPackage(packageName) {}
    void Open(uint32_t label, int32_t id, int position, float value, float minimum, float maximum,
              float step);
    void Close();
    void Draw();
    // Left and right step the value within the range.
    void OnMessage(uint32_t message);

    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    float mMinimum = 0.0f, mMaximum = 1.0f, mStep = 0.05f, mValue = 0.0f;
    uint32_t mLabel = 0;
    int32_t mId = 0;

private:
    const char* mPackage;
};

// A column of options.
class FEAnimMenuOptionsLevel : public FEAnimMenuLevel {
public:
    enum Mode { kBrowsing = 0, kSlider = 1, kDropdown = 2 };
    FEAnimMenuOptionsLevel(FEAnimMenu* menu, const FETreeNodeList* nodes);
    ~FEAnimMenuOptionsLevel() override;

    void OnMessage(uint32_t message, FEObject* object) override;
    void Show(bool appear) override;
    void ShowAsLookAhead(int position, bool visible) override;
    void HideLookAhead() override;
    void Choose() override;
    void Minimise(int position) override;
    void BeginEnter() override;
    float GetSelectedValue() const override;
    void HighlightSelected() override;
    void SetItemText(int row, const char* groupFormat, const FETreeDataNode* node) override;
    void RevealLookAhead(bool visible) override;
    void UnhighlightSelected() override;

    Mode GetMode() const { return mMode; }
    float GetRememberedValue() const { return mRemembered; }
    FEAnimMenuSlider* GetSlider() { return mSlider.get(); }
    FEAnimMenuDropdown* GetDropdown() { return mDropdown.get(); }

private:
    void EndEdit();
    void CloseEditor();
    void SetDimmers(const char* script);

    Mode mMode = kBrowsing;
    float mRemembered = 0.0f;
    std::unique_ptr<FEAnimMenuDropdown> mDropdown;
    std::unique_ptr<FEAnimMenuSlider> mSlider;
};

// The saved state of a menu (CopyItems, BuildLevels).
struct FEAnimMenuCopy {
    struct Level {
        FETreeNodeList nodes;
        int selected = -1;
    };
    std::vector<std::unique_ptr<Level>> levels;
    std::unique_ptr<Level> lookAhead;
    int depth = 0;
    bool expandable = true;
    bool inputEnabled = true;
    uint32_t titleHash = 0;
    std::string titleText;
    bool hovered = false;
    ~FEAnimMenuCopy();
};

class FEAnimMenu : public MenuScreen {
public:
    explicit FEAnimMenu(const ScreenConstructorData& data);
    // Closes the look-ahead, pops one sound set per level, frees the levels.
    ~FEAnimMenu() override;

    // 1.
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // The first level appears; with levels already, the root level is
    // replaced without animation.
    void PushLevel(const FETreeNodeList* nodes);
    void PushLevelWrapper(const FETreeNodeList* nodes) { PushLevel(nodes); }
    // The look-ahead of the highlighted item's children (not for an empty
    // list, a menu that is not expandable or when one exists).
    void OpenLevel(const FETreeNodeList* nodes);
    void ReplaceFrontLevel(const FETreeNodeList* nodes, bool force);
    void SetTitleText(const char* text);
    void SetTitleHash(uint32_t hash);
    std::unique_ptr<FEAnimMenuCopy> CopyItems() const;
    void BuildLevels(const FEAnimMenuCopy& copy);
    // The id of the front level's selected node; -1 with none.
    int32_t GetSelectedIndex() const;
    FEAnimMenu* GetCurrentSelection();
    // Removes the nodes whose text (label hash) is the given one from every
    // level and the look-ahead, keeps each selection in range and selects
    // the front level's again.
    void RemoveItemsByText(uint32_t textHash);
    // The values and value texts of the list's nodes go into the front
    // level's nodes of the same ids; with redraw the level is shown again.
    void RefreshLevelValues(const FETreeNodeList* nodes, bool redraw);

    void ShowBackMaster(bool show);
    void ShowBlueprintGroup(bool show);
    void ShowMainMenuObject(int index, bool show);
    void ShowObjectCE386166(bool show) { ShowMainMenuObject(0, show); }
    void SetHelpTexts(const char* text);

    void SetInputEnabled(bool enabled) { mInputEnabled = enabled; }
    bool IsInputEnabled() const { return mInputEnabled; }
    void SetExpandable(bool expandable) { mExpandable = expandable; }
    bool IsExpandable() const { return mExpandable; }
    bool IsBusy() const { return mBusy; }
    void SetBusy(bool busy) { mBusy = busy; }
    int GetDepth() const { return mDepth; }
    FEAnimMenuLevel* GetFrontLevel() const { return mLevels.GetTail(); }
    FEAnimMenuLevel* GetLookAhead() const { return mLookAhead; }
    int CountLevels() const { return mLevels.CountElements(); }
    uint32_t GetTitleHash() const { return mTitleHash; }
    const std::string& GetTitleText() const { return mTitleText; }

    // Shared by the levels.
    void PlayEventSound(int type) const;
    void PushSoundSet(int depth) const;
    void PopSoundSet() const;
    void QueueMessage(uint32_t message, int controller) const;
    FEObject* FindObject(uint32_t hash) const;
    void CloseLookAhead();
    void UpdateLookAheadMarkers();
    static FEStateManager* Flow() { return Deepest(); }

protected:
    FEAnimMenuLevel* MakeLevel(const FETreeNodeList* nodes);
    void EnterLookAhead();
    void GoBack();
    void AnimateDepth(bool appear);

    bTList<FEAnimMenuLevel> mLevels;
    int mDepth = 0;
    uint32_t mTitleHash = 0;
    std::string mTitleText;
    bool mExpandable = true;
    bool mInputEnabled = true;
    bool mBusy = false;
    FEAnimMenuLevel* mLookAhead = nullptr;
};

// The main menu: the global main-menu screen while it lives; it hides object
// 0xCE386166 and asks the music for its front-end track.
class FeMainMenu : public FEAnimMenu {
public:
    explicit FeMainMenu(const ScreenConstructorData& data);
    ~FeMainMenu() override;
    static FeMainMenu* Get();

private:
    uint32_t mWord = 0;
};

MenuScreen* CreateFEAnimMenu(const ScreenConstructorData& data);
MenuScreen* CreateFeMainMenu(const ScreenConstructorData& data);
