/*
 * Runs a tree menu drawn as columns of rows. mLevels holds the open columns from the root at the
 * head to the deepest at the tail, and mLookAhead holds at most one further column that previews
 * what lies behind the selected row. NotificationMessage filters input and passes it to the front
 * column. Selecting a row there closes the old preview and tells the screen flow, and any preview
 * present after that is drawn once a short delay script reports back. Entering the preview moves
 * it onto the tail, and going back takes the tail off. Option columns add a slider or a drop-down
 * that edits the selected row's value in place.
 */
#include "frontend/engine/widgets/FEAnimMenu.h"

#include "attrib/Key.h"
#include "core/FastMem.h"
#include "core/Hash.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The front level is an options level whose option is being changed (its
// slider or drop-down has the pad's left and right).
bool IsEditingOption(FEAnimMenuLevel* front) {
    // The cast relies on HoldsOptions being tested first. A null front level or a plain column
    // gives false without reaching it.
    return front != nullptr && front->HoldsOptions() &&
           static_cast<FEAnimMenuOptionsLevel*>(front)->GetMode() != FEAnimMenuOptionsLevel::kBrowsing;
}

using namespace FEAnimMenuObjects;
namespace Msg = FEStateMessages;

// Builds a numbered object or script name and hashes it: Hash("ITEM_DATA_%d", 3) is the hash of
// ITEM_DATA_3. The numbers in names start at 1 while mSelected starts at 0, hence the many
// "mSelected + 1" below. The format must take exactly one int, and a name over 63 characters is
// cut before hashing.
uint32_t Hash(const char* format, int n) {
    char name[64];
    std::snprintf(name, sizeof(name), format, n);
    return FEHashUpper(name);
}

FeMainMenu* gMainMenu = nullptr;

// The positive modulo of the pad's wrap.
int Wrap(int i, int count) {
    // The remainder of a negative number is negative in C++, so the count is added before the
    // second modulo. Up from row 0 of 5 gives -1 % 5 = -1, then 4 % 5 = 4, the last row; Down from
    // row 4 gives 5 % 5 = 0. An empty list gives 0 instead of dividing by zero.
    return count <= 0 ? 0 : ((i % count) + count) % count;
}

// A row's label: its language text, or its own text, which is marked as set
// so that it shows in place of the language text the row held before (a
// level of the tree-menu table's rows, then a list of saved files).
void SetRowLabel(FEObject* row, const FETreeDataNode* node) {
    if (node->mLabelHash != FETreeDataNode::kNoLabelHash) {
        FEngSetLanguageHash(row, node->mLabelHash);
        return;
    }
    // A node without a text of its own prints as an empty string, which clears what the row showed
    // before.
    FEPrintfObject(row, "{0:s}", node->GetLabel() != nullptr ? node->GetLabel() : "");
    if (row != nullptr && row->type == FEObjType_String) row->flags |= FEObjFlag_TextSet;
}

// The layout flag is set even when no renderer exists; the render objects are released only when
// there is one.
void ReleaseObject(FEObject* object) {
    if (object == nullptr) return;
    object->flags |= kFEngMarkLayout;
    if (cFEngRender* renderer = cFEngRender::Get()) renderer->ReleaseRenderObjects(object);
}

} // namespace

// --- levels

void* FEAnimMenuLevel::operator new(std::size_t size) {
    return FastMemAlloc(size, "FEAnimMenuLevel");
}

// The size and the tag must match those given to FastMemAlloc in operator new, so change both
// operators together.
void FEAnimMenuLevel::operator delete(void* block, std::size_t size) {
    FastMemFree(block, size, "FEAnimMenuLevel");
}

// The level works on its own node list, which the destructor clears, so edits made to it leave the
// caller's list as it was. Nodes beyond kRows stay in the list but can't be shown or selected,
// since mCount bounds both.
FEAnimMenuLevel::FEAnimMenuLevel(FEAnimMenu* menu, const FETreeNodeList* nodes) : mMenu(menu) {
    CopyNodeList(nodes, &mNodes);
    mCount = std::min(mNodes.CountElements(), kRows);
}

FEAnimMenuLevel::~FEAnimMenuLevel() {
    ClearNodeList(&mNodes);
}

FEObject* FEAnimMenuLevel::Object(const char* format, int n) const {
    return mMenu->FindObject(Hash(format, n));
}

FEObject* FEAnimMenuLevel::Object(uint32_t hash) const {
    return mMenu->FindObject(hash);
}

void FEAnimMenuLevel::Play(FEObject* object, const char* script) const {
    FEngSetScript(object, FEHashUpper(script), true);
}

// Walks the list from its head, and gives null for a negative index or one past the end.
FETreeDataNode* FEAnimMenuLevel::NodeAt(int index) const {
    int i = 0;
    for (FETreeDataNode* node : mNodes)
        if (i++ == index) return node;
    return nullptr;
}

// Must follow any removal of nodes, because mSelectedNode may point at a deleted one. The
// selection keeps its index where it can: with index 4 selected and 3 rows left it becomes 2, and
// with no rows left it becomes -1 with a null node.
void FEAnimMenuLevel::Recount() {
    mCount = std::min(mNodes.CountElements(), kRows);
    if (mSelected >= mCount) mSelected = mCount - 1;
    mSelectedNode = mSelected >= 0 ? NodeAt(mSelected) : nullptr;
}

// Covers all kRows rows and not just mCount, because the columns share these package objects and a
// longer column shown earlier may have left more of them visible.
void FEAnimMenuLevel::ClearRows() {
    for (int n = 1; n <= kRows; ++n)
        for (const char* f : {"ITEM_GROUP_%d", "ITEM_DATA_%d", "ITEM_DATA_GREY_%d", "LOOK_AHEAD_%d"})
            FEngSetVisible(Object(f, n), false);
}

// Availability is read from the package and not from the node: a row counts as greyed out while
// its ITEM_DATA_GREY object is visible. With no selection, or no such object, the answer is true.
bool FEAnimMenuLevel::IsSelectedAvailable() const {
    const FEObject* grey = mSelected >= 0 ? Object("ITEM_DATA_GREY_%d", mSelected + 1) : nullptr;
    return grey == nullptr || (grey->flags & FEObjFlag_Hidden) != 0;
}

void FEAnimMenuLevel::SetItemText(int row, const char* groupFormat, const FETreeDataNode* node) {
    (void)groupFormat;
    // Both the normal and the grey text object get the label, so the row reads the same whichever
    // of them is visible.
    for (const char* f : {"ITEM_DATA_%d", "ITEM_DATA_GREY_%d"})
        SetRowLabel(Object(f, row), node);
}

// With appear set, this only fills in the texts and starts the column script, for example APPEAR_3
// for three rows. The rows then become visible one at a time as their messages reach OnMessage.
// Without it, every row is shown at once in its resting, unhighlighted state, and the caller has
// to select a row afterwards to get the highlight back.
void FEAnimMenuLevel::Show(bool appear) {
    ClearRows();
    int n = 1;
    for (const FETreeDataNode* node : mNodes) {
        if (n > mCount) break;
        SetItemText(n++, "ITEM_GROUP_%d", node);
    }
    for (uint32_t target : kColumnTargets)
        FEngSetScript(Object(target), Hash(appear ? "APPEAR_%d" : "STATIC_%d", mCount), true);
    if (appear) {
        // Input is dropped from here until the last row's message makes OnMessage call SelectItem,
        // which clears the busy state.
        mMenu->SetBusy(true);
        return;
    }
    for (int row = 1; row <= mCount; ++row) {
        FEObject* group = Object("ITEM_GROUP_%d", row);
        FEObject* data = Object("ITEM_DATA_%d", row);
        Play(group, "SHOW");
        FEngSetVisible(group, true);
        Play(data, "SHOW");
        Play(data, "UNHIGHLIGHT");
        FEngSetVisible(data, true);
        FEngSetVisible(Object("ITEM_BASE_%d", row), true);
    }
}

// The position is the parent's selected row counted from 1, and places the preview beside that
// row. The labels are filled in while the row groups are hidden; RevealLookAhead shows the groups
// later, when kRevealLookAhead arrives.
void FEAnimMenuLevel::ShowAsLookAhead(int position, bool visible) {
    for (uint32_t target : kLookAheadTargets)
        FEngSetScript(Object(target), Hash("SUB_POS_%d", position), true);
    FEObject* shown = Object(kLookAheadShown);
    Play(shown, "SHOW");
    FEngSetVisible(shown, true);
    for (int n = 1; n <= kRows; ++n)
        FEngSetVisible(Object("SUB_ITEM_GROUP_%d", n), false);
    int n = 1;
    for (const FETreeDataNode* node : mNodes) {
        if (n > mCount) break;
        SetRowLabel(Object("SUB_ITEM_DATA_%d", n), node);
        ++n;
    }
    for (uint32_t target : kLookAheadTargets)
        FEngSetScript(Object(target), Hash("STATIC_%d", mCount), true);
    FEngSetVisible(Object(kLookAheadColumn), visible);
}

// Starts the reveal scripts of the rows in use and then sets the visibility of the four objects
// each row is made of. Rows past mCount are left as ShowAsLookAhead hid them.
void FEAnimMenuLevel::RevealLookAhead(bool visible) {
    for (int n = 1; n <= mCount; ++n) {
        Play(Object("SUB_ITEM_REVEAL_%d", n), "DELAY");
        Play(Object("SUB_ITEM_GROUP_%d", n), "SHOW");
        Play(Object("SUB_ITEM_DATA_%d", n), "APPEAR");
        Play(Object("SUB_ITEM_BASE_%d", n), "APPEAR");
        for (const char* f :
             {"SUB_ITEM_REVEAL_%d", "SUB_ITEM_GROUP_%d", "SUB_ITEM_DATA_%d", "SUB_ITEM_BASE_%d"})
            FEngSetVisible(Object(f, n), visible);
    }
}

// Clears all kRows rows, since the next preview uses the same objects and may be shorter than this
// one.
void FEAnimMenuLevel::HideLookAhead() {
    for (int n = 1; n <= kRows; ++n) {
        FEngSetVisible(Object("SUB_LOOK_AHEAD_%d", n), false);
        FEngSetVisible(Object("SUB_ITEM_GROUP_%d", n), false);
    }
    FEngSetVisible(Object(kLookAheadColumn), false);
    FEngSetVisible(Object(kLookAheadShown), false);
}

// Works on the old mSelected, so it has to run before the index changes. It also hides that row's
// look-ahead marker, which UpdateLookAheadMarkers won't do because it looks at the current row
// alone.
void FEAnimMenuLevel::UnhighlightSelected() {
    if (mSelected < 0) return;
    for (const char* f : {"ITEM_UNHIGHLIGHT_%d", "ITEM_DATA_%d", "ITEM_DATA_GREY_%d"})
        Play(Object(f, mSelected + 1), "UNHIGHLIGHT");
    FEngSetVisible(Object("LOOK_AHEAD_%d", mSelected + 1), false);
}

void FEAnimMenuLevel::HighlightSelected() {
    if (mSelected < 0) return;
    Play(Object("ITEM_DATA_%d", mSelected + 1), "HIGHLIGHT");
    Play(Object("ITEM_DATA_GREY_%d", mSelected + 1), "HIGHLIGHT");
    // The highlight is a single object shared by all rows and placed by script: index 2 plays
    // POS3.
    FEngSetScript(mMenu->FindObject(FEHashUpper("HIGHLIGHT_POSITION")), Hash("POS%d", mSelected + 1), true);
    FEngSetScript(mMenu->FindObject(FEHashUpper("HIGHLIGHT_BASE")), kHighlightBaseScript, true);
    FEngSetVisible(Object(kHighlightMarker), false);
}

// Every change of selection ends up here. Force allows the current row to be selected again, which
// callers need after Show has reset the highlights, but an index out of range is refused even
// then. Without force, selecting the current row does nothing, so Up or Down in a column of one
// row has no effect.
void FEAnimMenuLevel::SelectItem(int index, bool force) {
    if (!force && (index < 0 || index >= mCount || index == mSelected)) return;
    if (index < 0 || index >= mCount) return;
    UnhighlightSelected();
    // The sound follows the index and not the key: Down on the last row wraps to 0, a lower index,
    // and plays 6. Selecting the same row again, or the first selection of a column, is silent.
    if (mSelected >= 0 && index != mSelected) mMenu->PlayEventSound(index < mSelected ? 6 : 5);
    mSelected = index;
    mSelectedNode = NodeAt(index);
    HighlightSelected();
    // The old preview must go before the flow hears of the change, because OpenLevel ignores a
    // request while a look-ahead exists.
    mMenu->CloseLookAhead();
    if (FEStateManager* flow = FEAnimMenu::Flow(); flow != nullptr && mSelectedNode != nullptr)
        flow->OnSelectionChanged(mSelectedNode->mId);
    // A look-ahead found here was opened while the flow handled the change. It isn't drawn yet:
    // the DELAY script on SUB_DELAY runs first, and the SUB_DELAY message handled in
    // NotificationMessage then shows it. Moving quickly through the rows therefore doesn't draw
    // each preview.
    if (mMenu->GetLookAhead() != nullptr) {
        ReleaseObject(Object(kLookAheadColumn));
        ReleaseObject(Object(kOptionsLookAhead));
        FEObject* base = mMenu->FindObject(FEHashUpper("HIGHLIGHT_BASE"));
        Play(base, "APPEAR");
        FEngSetVisible(base, true);
        Play(mMenu->FindObject(FEHashUpper("SUB_DELAY")), "DELAY");
    }
    AfterSelection();
    mMenu->SetBusy(false);
}

void FEAnimMenuLevel::OnMessage(uint32_t message, FEObject* object) {
    // Message kItemAppearedBase + n says that row n, counted from 1, has reached its turn in the
    // APPEAR script. Numbers past mCount hide their row and make no sound.
    if (message > kItemAppearedBase && message <= kItemAppearedBase + kRows) {
        const int n = int(message - kItemAppearedBase);
        const bool used = n <= mCount;
        if (used) PlayFESoundByName("SOUND_COMMON_EXP_TREE_DRAW");
        Play(Object("ITEM_GROUP_%d", n), "SHOW");
        for (const char* f : {"ITEM_GROUP_%d", "ITEM_BASE_%d", "ITEM_DATA_%d"})
            FEngSetVisible(Object(f, n), used);
        FEObject* grey = Object("ITEM_DATA_GREY_%d", n);
        if (grey != nullptr) grey->flags |= kFEngMarkLayout;
        // The last row in use completes the appearance: selecting a row draws the highlight and
        // lets input through again. A column that had no selection starts on row 0.
        if (n == mCount) SelectItem(mSelected < 0 ? 0 : mSelected, true);
        return;
    }
    switch (message) {
    case Msg::kUp:
        SelectItem(Wrap(mSelected - 1, mCount), false);
        return;
    case Msg::kDown:
        SelectItem(Wrap(mSelected + 1, mCount), false);
        return;
    case kRevealLookAhead:
        RevealLookAhead(true);
        return;
    case kColumnShown:
        // Puts the whole column into its finished state at once, whichever rows have already
        // appeared.
        Show(false);
        SelectItem(mSelected < 0 ? 0 : mSelected, true);
        mMenu->SetBusy(false);
        return;
    default:
        OnMouse(message, object);
        return;
    }
}

void FEAnimMenuLevel::OnMouse(uint32_t message, FEObject* object) {
    switch (message) {
    case FEMessages::kMouseWheelUp:
        // The wheel and the right button are queued as pad messages instead of being acted on
        // here, so they pass the same input and busy checks in NotificationMessage as the pad
        // does.
        mMenu->QueueMessage(Msg::kUp, -1);
        return;
    case FEMessages::kMouseWheelDown:
        mMenu->QueueMessage(Msg::kDown, -1);
        return;
    case FEMessages::kMouseRightPressed:
        mMenu->QueueMessage(Msg::kBack, -1);
        return;
    case kHoverOn:
        mHover = true;
        return;
    case kHoverOff:
        mHover = false;
        return;
    case FEMessages::kMouseLeftPressed:
        break;
    default:
        return;
    }
    if (object == nullptr) return;
    // The clicked object is matched to a row by its name hash. An option row counts only while
    // mHover is set, and a click on an item row clears mHover. Clicking the selected row accepts
    // it, while clicking another row just selects it: with index 1 selected, a click on
    // ITEM_GROUP_2 accepts and one on ITEM_GROUP_3 moves the selection to index 2.
    for (int n = 1; n <= mCount; ++n) {
        const bool option = object->nameHash == Hash("OPTION_GROUP_%d", n) && mHover;
        const bool item = object->nameHash == Hash("ITEM_GROUP_%d", n);
        if (!option && !item) continue;
        if (item) mHover = false;
        if (n - 1 == mSelected)
            mMenu->QueueMessage(Msg::kAccept, -1);
        else
            SelectItem(n - 1, true);
        return;
    }
    // A click on the preview acts as an accept of the selected row, which is how the mouse enters
    // the next column.
    if ((object->nameHash == kLookAheadColumn || object->nameHash == kOptionsLookAhead) && !mHover)
        mMenu->QueueMessage(Msg::kAccept, -1);
}

// A greyed-out row plays a sound and stops, and the flow never hears of it. With a preview open,
// the column plays its leave script and hides its rows before the flow is told, since the preview
// is about to take its place.
void FEAnimMenuLevel::Choose() {
    if (!IsSelectedAvailable()) {
        mMenu->PlayEventSound(18);
        return;
    }
    if (mMenu->GetLookAhead() != nullptr) {
        Play(mMenu->FindObject(FEHashUpper("HIGHLIGHT_POSITION")), "HIDE");
        for (uint32_t target : kColumnTargets)
            FEngSetScript(Object(target), Hash("LEAVE_%d", mCount), true);
        ClearRows();
    }
    if (FEStateManager* flow = FEAnimMenu::Flow(); flow != nullptr && mSelectedNode != nullptr)
        flow->ChooseItem(mSelectedNode->mId, 14);
}

// Starts the transition of the preview column. The busy state set here ends in the SelectItem call
// that EnterLookAhead makes.
void FEAnimMenuLevel::BeginEnter() {
    mMenu->SetBusy(true);
    FEObject* column = Object(kLookAheadColumn);
    FEngSetVisible(column, true);
    Play(column, "TRANSITION");
}

float FEAnimMenuLevel::GetSelectedValue() const {
    return mSelectedNode != nullptr ? mSelectedNode->mValue : 0.0f;
}

// --- dropdown and slider

void* FEAnimMenuDropdown::operator new(std::size_t size) {
    return FastMemAlloc(size, "FEAnimMenuDropdown");
}

void FEAnimMenuDropdown::operator delete(void* block, std::size_t size) {
    FastMemFree(block, size, "FEAnimMenuDropdown");
}

FEAnimMenuDropdown::FEAnimMenuDropdown(const char* packageName)
    : ArrayScroller(packageName, 1, kRows, true, false, true, true) {
    for (int n = 1; n <= kRows; ++n)
        AddSlot(new StringArraySlot(FEngFindObject(packageName, Hash("LIST_OPTION_TEXT_1_%d", n))));
}

// A choice's position is at once its datum's value and its index in mValues, so the two lists must
// be filled together. The current value is matched by exact float comparison and the first match
// wins: for choices 0, 1, 1 and value 1, index 1 is selected. Without a match SetSelection isn't
// called. Rows are hidden first, so a short list doesn't show leftovers of a longer one.
void FEAnimMenuDropdown::Fill(int position, float value, const std::vector<FETreeOptionItem>& choices) {
    ClearData();
    mValues.clear();
    for (int n = 1; n <= kRows; ++n) {
        FEngSetVisible(FEngFindObject(GetPackageName(), Hash("LIST_OPTION_TEXT_1_%d", n)), false);
        FEngSetVisible(FEngFindObject(GetPackageName(), Hash("LIST_BACKING_1_%d", n)), false);
    }
    int selected = -1;
    for (size_t i = 0; i < choices.size(); ++i) {
        AddDatum(new StringArrayDatum(choices[i].mName.c_str(), uint32_t(i)));
        mValues.push_back(choices[i].mValue);
        if (choices[i].mValue == value && selected < 0) selected = int(i);
        if (i < size_t(kRows)) {
            FEngSetVisible(FEngFindObject(GetPackageName(), Hash("LIST_OPTION_TEXT_1_%d", int(i) + 1)), true);
            FEngSetVisible(FEngFindObject(GetPackageName(), Hash("LIST_BACKING_1_%d", int(i) + 1)), true);
        }
    }
    if (selected >= 0) SetSelection(selected, selected);
    FEngSetScript(FEngFindObject(GetPackageName(), kDropdownList), Hash("POS%d", position), true);
}

// Only hides the list; the data and the selection stay until the next Fill.
void FEAnimMenuDropdown::Close() {
    FEngSetScript(FEngFindObject(GetPackageName(), kDropdownList), FEHashUpper("HIDE"), true);
}

// Returns the caller's fallback when no choice is selected.
float FEAnimMenuDropdown::GetSelectedValue(float otherwise) const {
    const int i = GetSelectedIndex();
    return i >= 0 && i < int(mValues.size()) ? mValues[i] : otherwise;
}

void* FEAnimMenuSlider::operator new(std::size_t size) {
    return FastMemAlloc(size, "FEAnimMenuSlider");
}

void FEAnimMenuSlider::operator delete(void* block, std::size_t size) {
    FastMemFree(block, size, "FEAnimMenuSlider");
}

// Each Open pushes a sound set that Close pops, so the two must be paired or the menu's own sounds
// end up under the wrong set. The value is shown as given; clamping happens at the first step.
void FEAnimMenuSlider::Open(uint32_t label, int32_t id, int position, float value, float minimum,
                            float maximum, float step) {
    mLabel = label;
    mId = id;
    mValue = value;
    mMinimum = minimum;
    mMaximum = maximum;
    mStep = step;
    FEngSetScript(FEngFindObject(mPackage, kSliderGroup), Hash("POS%d", position), true);
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->Push(Attrib::StringToKey("options_slider"));
    Draw();
}

void FEAnimMenuSlider::Close() {
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->Pop();
    FEngSetScript(FEngFindObject(mPackage, kSliderGroup), FEHashUpper("HIDE"), true);
}

void FEAnimMenuSlider::Draw() {
    FEObject* bar = FEngFindObject(mPackage, kSliderBar);
    FEObject* fill = FEngFindObject(mPackage, kSliderFill);
    if (bar == nullptr || fill == nullptr) return;
    float barWidth = 0.0f, barHeight = 0.0f, fillWidth = 0.0f, fillHeight = 0.0f;
    FEngGetObjectSize(bar, &barWidth, &barHeight);
    FEngGetObjectSize(fill, &fillWidth, &fillHeight);
    // The fill covers the value's share of the range: with minimum 0, maximum 10, value 4 and a
    // bar 200 wide, the fraction is 0.4 and the fill is 80 wide. An empty range gives a fraction
    // of 0 instead of a division by zero.
    const float range = mMaximum - mMinimum;
    const float fraction = range != 0.0f ? (mValue - mMinimum) / range : 0.0f;
    float barLeft = 0.0f, barTop = 0.0f, fillLeft = 0.0f, fillTop = 0.0f;
    FEngGetTopLeft(bar, &barLeft, &barTop);
    FEngGetTopLeft(fill, &fillLeft, &fillTop);
    FEngSetSize(fill, fraction * barWidth, fillHeight);
    // The left edge is pinned to the bar's after the resize, while the fill keeps the top it had
    // before.
    FEngSetTopLeft(fill, barLeft, fillTop);
}

// The sound is picked before the value moves, so the limit sound plays on a press made at the
// limit and not on the one that reaches it. With value 9, step 2 and maximum 10, Right plays 8 and
// clamps 11 to 10; the next Right plays 23. The flow is told in both cases. std::clamp requires
// that the minimum isn't above the maximum.
void FEAnimMenuSlider::OnMessage(uint32_t message) {
    FESoundSetStack* stack = FESoundSetStack::Get();
    if (message == FEStateMessages::kLeft) {
        if (stack != nullptr) stack->PlayEventSound(mValue <= mMinimum ? 22 : 7);
        mValue = std::clamp(mValue - mStep, mMinimum, mMaximum);
    } else if (message == FEStateMessages::kRight) {
        if (stack != nullptr) stack->PlayEventSound(mValue >= mMaximum ? 23 : 8);
        mValue = std::clamp(mValue + mStep, mMinimum, mMaximum);
    } else {
        return;
    }
    Draw();
    if (FEStateManager* flow = FEAnimMenu::Flow()) flow->OnWidgetChanged(mLabel, mId);
}

// --- options levels

FEAnimMenuOptionsLevel::FEAnimMenuOptionsLevel(FEAnimMenu* menu, const FETreeNodeList* nodes)
    : FEAnimMenuLevel(menu, nodes) {}

FEAnimMenuOptionsLevel::~FEAnimMenuOptionsLevel() = default;

// Option rows have their own header and value objects, so both the label and the value text are
// written here. A missing value text prints as empty.
void FEAnimMenuOptionsLevel::SetItemText(int row, const char*, const FETreeDataNode* node) {
    SetRowLabel(Object("OPTION_HEADER_%d", row), node);
    FEPrintfObject(Object("OPTION_DATA_%d", row), "{0:s}",
                   node->GetValueText() != nullptr ? node->GetValueText() : "");
}

void FEAnimMenuOptionsLevel::Show(bool appear) {
    ClearRows();
    int n = 1;
    for (const FETreeDataNode* node : mNodes) {
        if (n > mCount) break;
        SetItemText(n, "OPTION_GROUP_%d", node);
        FEngSetVisible(Object("OPTION_GROUP_%d", n), true);
        ++n;
    }
    for (uint32_t target : kOptionsTargets)
        FEngSetScript(Object(target), Hash(appear ? "APPEAR_%d" : "STATIC_%d", mCount), true);
    if (appear) mMenu->SetBusy(true);
}

// The preview and the entered column use the same OPTION_GROUP objects, so Show can fill them in
// for both; the position script and the visibility of kOptionsLookAhead are what differ.
void FEAnimMenuOptionsLevel::ShowAsLookAhead(int position, bool visible) {
    for (uint32_t target : kLookAheadTargets)
        FEngSetScript(Object(target), Hash("SUB_OPTION_POS_%d", position), true);
    Show(false);
    FEngSetVisible(Object(kOptionsLookAhead), visible);
}

void FEAnimMenuOptionsLevel::HideLookAhead() {
    for (int n = 1; n <= kRows; ++n)
        FEngSetVisible(Object("OPTION_GROUP_%d", n), false);
    FEngSetVisible(Object(kOptionsLookAhead), false);
}

void FEAnimMenuOptionsLevel::RevealLookAhead(bool visible) {
    for (int n = 1; n <= mCount; ++n) {
        Play(Object("OPTION_ITEM_REVEAL_%d", n), "DELAY");
        FEngSetVisible(Object("OPTION_GROUP_%d", n), visible);
    }
}

// Called by GoBack for an option column that is being left: it shrinks back into a preview beside
// its parent's row instead of being deleted.
void FEAnimMenuOptionsLevel::Minimise(int position) {
    for (int n = 1; n <= mCount; ++n)
        Play(Object("MINIMISE_TRANSITION_%d", n), "SHOW");
    ShowAsLookAhead(position, true);
}

void FEAnimMenuOptionsLevel::BeginEnter() {
    mMenu->SetBusy(true);
    FEObject* column = Object(kOptionsLookAhead);
    FEngSetVisible(column, true);
    Play(column, "TRANSITION");
}

// While an editor is open this is the pending value, which the node doesn't have yet. A drop-down
// without a selection gives the value remembered when editing began.
float FEAnimMenuOptionsLevel::GetSelectedValue() const {
    if (mMode == kSlider && mSlider != nullptr) return mSlider->mValue;
    if (mMode == kDropdown && mDropdown != nullptr) return mDropdown->GetSelectedValue(mRemembered);
    return FEAnimMenuLevel::GetSelectedValue();
}

void FEAnimMenuOptionsLevel::HighlightSelected() {
    if (mSelected < 0) return;
    Play(Object("OPTION_DATA_BASE_%d", mSelected + 1), "HIGHLIGHT");
    Play(Object("OPTION_DATA_%d", mSelected + 1), "HIGHLIGHT");
}

void FEAnimMenuOptionsLevel::UnhighlightSelected() {
    if (mSelected < 0) return;
    Play(Object("OPTION_DATA_BASE_%d", mSelected + 1), "UNHIGHLIGHT");
    Play(Object("OPTION_DATA_%d", mSelected + 1), "UNHIGHLIGHT");
}

void FEAnimMenuOptionsLevel::SetDimmers(const char* script) {
    for (int n = 1; n <= mCount; ++n)
        if (n - 1 != mSelected) Play(Object("ITEM_OPTION_DIMMER_%d", n), script);
}

// Reads mMode to know which editor is open, so it must run before EndEdit resets the mode.
// Skipping it would leave the slider's sound set pushed.
void FEAnimMenuOptionsLevel::CloseEditor() {
    if (mMode == kSlider && mSlider != nullptr) mSlider->Close();
    if (mMode == kDropdown && mDropdown != nullptr) mDropdown->Close();
}

// Shared by commit and cancel. The node's mValue must already be final, because the flow is told
// of the change here in both cases.
void FEAnimMenuOptionsLevel::EndEdit() {
    mMode = kBrowsing;
    SetDimmers("HIDE");
    mHover = true;
    HighlightSelected();
    if (FEStateManager* flow = FEAnimMenu::Flow(); flow != nullptr && mSelectedNode != nullptr)
        flow->OnWidgetChanged(mSelectedNode->mId, mSelectedNode->mDalId);
}

// The first call opens the editor for the selected row and the second commits it. On commit the
// order matters: GetSelectedValue depends on mMode, so the value is read before EndEdit returns
// the mode to browsing.
void FEAnimMenuOptionsLevel::Choose() {
    if (mSelectedNode == nullptr) return;
    if (mMode != kBrowsing) {
        mSelectedNode->mValue = GetSelectedValue();
        CloseEditor();
        EndEdit();
        return;
    }
    SetDimmers("SHOW");
    // Kept so that Back can restore the value the option had before editing.
    mRemembered = mSelectedNode->mValue;
    if (FEStateManager* flow = FEAnimMenu::Flow()) flow->ChooseItem(mSelectedNode->mId, 14);
    const char* package = mMenu->GetPackageName();
    if (mSelectedNode->mKind == FETreeDataNode::kSlider) {
        auto* slider = static_cast<FETreeSliderDataNode*>(mSelectedNode);
        // The editors are created on first use and kept for later rows; Open and Fill load each
        // row's state afresh.
        if (mSlider == nullptr) mSlider.reset(new FEAnimMenuSlider(package));
        mMode = kSlider;
        mSlider->Open(slider->mId, slider->mDalId, mSelected + 1, slider->mValue, slider->mMinimum,
                      slider->mMaximum, slider->mStep);
    } else if (mSelectedNode->mKind == FETreeDataNode::kList) {
        auto* list = static_cast<FETreeListDataNode*>(mSelectedNode);
        if (mDropdown == nullptr) mDropdown.reset(new FEAnimMenuDropdown(package));
        mMode = kDropdown;
        mDropdown->Fill(mSelected + 1, list->mValue, list->mChoices);
    }
}

void FEAnimMenuOptionsLevel::OnMessage(uint32_t message, FEObject* object) {
    // While an option is being edited, messages go to its editor and never reach the column, so Up
    // and Down can't move the selection away from the open row.
    if (mMode != kBrowsing) {
        if (message == FEStateMessages::kBack || message == FEMessages::kMouseRightPressed) {
            if (mSelectedNode != nullptr) mSelectedNode->mValue = mRemembered;
            CloseEditor();
            EndEdit();
            mMenu->PlayEventSound(2);
            return;
        }
        if (message == FEMessages::kMouseLeftPressed && object != nullptr) {
            // Clicks on the two arrow objects are turned into the matching pad direction and go on
            // to the editor below. A click on the accept object is queued, and returns through
            // NotificationMessage to Choose, which commits.
            if (object->nameHash == kOptionRight) message = FEStateMessages::kRight;
            if (object->nameHash == kOptionAccept) {
                mMenu->QueueMessage(FEStateMessages::kAccept, -1);
                return;
            }
            if (object->nameHash == kOptionLeft) message = FEStateMessages::kLeft;
            if (mMode == kDropdown && mDropdown != nullptr)
                for (int n = 1; n <= FEAnimMenuDropdown::kRows; ++n) {
                    if (object->nameHash != Hash("LIST_BACKING_1_%d", n)) continue;
                    // Converts a visible row into an index in the whole list: with the top at 4, a
                    // click on backing 2 means index 5. Clicking the selected choice accepts it,
                    // another choice is just selected without scrolling, and a backing past the
                    // last choice does nothing.
                    const int row = mDropdown->GetTopIndex() + n - 1;
                    if (row == mDropdown->GetSelectedIndex()) {
                        mMenu->QueueMessage(FEStateMessages::kAccept, -1);
                    } else if (row < mDropdown->GetDatumCount()) {
                        mMenu->PlayEventSound(row < mDropdown->GetSelectedIndex() ? 6 : 5);
                        mDropdown->SetSelection(row, mDropdown->GetTopIndex());
                    }
                    return;
                }
        }
        if (mMode == kSlider && mSlider != nullptr)
            mSlider->OnMessage(message);
        else if (mMode == kDropdown && mDropdown != nullptr)
            mDropdown->OnMessage(message, object, 0, 0);
        return;
    }
    FEAnimMenuLevel::OnMessage(message, object);
}

// --- the menu

FEAnimMenuCopy::~FEAnimMenuCopy() {
    // A copy has node lists of its own, and BuildLevels makes levels with further lists, so a copy
    // can be destroyed after the rebuild.
    for (auto& level : levels)
        ClearNodeList(&level->nodes);
    if (lookAhead != nullptr) ClearNodeList(&lookAhead->nodes);
}

FEAnimMenu::FEAnimMenu(const ScreenConstructorData& data) : MenuScreen(data) {}

// Each level in mLevels has one pushed sound set, to be popped with it. The look-ahead has none
// until it is entered, so it is closed separately.
FEAnimMenu::~FEAnimMenu() {
    CloseLookAhead();
    while (FEAnimMenuLevel* level = mLevels.RemoveTail()) {
        PopSoundSet();
        delete level;
    }
}

FEObject* FEAnimMenu::FindObject(uint32_t hash) const {
    return mPackage != nullptr ? mPackage->FindObjectByHash(hash) : nullptr;
}

void FEAnimMenu::PlayEventSound(int type) const {
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->PlayEventSound(type);
}

// Depth counts from 0, so the root column uses expanding_tree_0.
void FEAnimMenu::PushSoundSet(int depth) const {
    char name[32];
    std::snprintf(name, sizeof(name), "expanding_tree_%d", depth);
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->Push(Attrib::StringToKey(name));
}

void FEAnimMenu::PopSoundSet() const {
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->Pop();
}

// The controller number, or a negative code such as -1 or -4, travels in the object pointer
// argument, so a receiver must not dereference it as an object.
void FEAnimMenu::QueueMessage(uint32_t message, int controller) const {
    if (cFEng* feng = cFEng::Get())
        feng->QueueMessage(message, mPackageName, reinterpret_cast<FEObject*>(intptr_t(controller)), 255);
}

FEAnimMenuLevel* FEAnimMenu::MakeLevel(const FETreeNodeList* nodes) {
    if (NodeListHasOptions(nodes)) return new FEAnimMenuOptionsLevel(this, nodes);
    return new FEAnimMenuLevel(this, nodes);
}

// With a root already present, only the root is swapped, and its sound set and any deeper columns
// stay. The new level is built before the old root is deleted, so the nodes may come from that
// root. It is drawn just when it is also the front. The first call instead creates the root and
// plays its appearance.
void FEAnimMenu::PushLevel(const FETreeNodeList* nodes) {
    if (FEAnimMenuLevel* root = mLevels.GetHead()) {
        FEAnimMenuLevel* level = MakeLevel(nodes);
        root->Remove();
        delete root;
        mLevels.AddHead(level);
        if (mLevels.GetTail() == level) level->Show(false);
        return;
    }
    FEAnimMenuLevel* level = MakeLevel(nodes);
    mLevels.AddTail(level);
    mDepth = 1;
    PushSoundSet(0);
    FEngSetScript(FindObject(kContainer), FEHashUpper("POS1"), true);
    level->Show(true);
    QueueMessage(FEHashUpper("APPEAR"), -4);
}

// Only prepares the preview; SelectItem starts the delay that leads to drawing it. Requests are
// ignored when the list is null or empty, when a preview is already there or when the menu isn't
// expandable.
void FEAnimMenu::OpenLevel(const FETreeNodeList* nodes) {
    if (nodes == nullptr || nodes->IsEmpty() || mLookAhead != nullptr || !mExpandable) return;
    mLookAhead = MakeLevel(nodes);
}

void FEAnimMenu::CloseLookAhead() {
    if (mLookAhead == nullptr) return;
    // Hidden before deletion, because the package objects outlive the level and would stay on
    // screen.
    mLookAhead->HideLookAhead();
    delete mLookAhead;
    mLookAhead = nullptr;
}

// Swaps the front column and keeps the selected index. The old level is deleted before the new one
// is built, so the nodes must not be that level's own list.
void FEAnimMenu::ReplaceFrontLevel(const FETreeNodeList* nodes, bool force) {
    FEAnimMenuLevel* old = mLevels.RemoveTail();
    const int selected = old != nullptr ? old->GetSelected() : 0;
    if (old != nullptr) {
        PopSoundSet();
        delete old;
    }
    FEAnimMenuLevel* level = MakeLevel(nodes);
    mLevels.AddTail(level);
    PushSoundSet(mDepth - 1);
    level->Show(false);
    level->SelectItem(selected < 0 ? 0 : selected, force || true);
}

void FEAnimMenu::SetTitleText(const char* text) {
    mTitleText = text != nullptr ? text : "";
    FEObject* title = FindObject(FEHashUpper("TITLE_TEXT"));
    FEPrintfObject(title, "{0:s}", mTitleText.c_str());
    FEObject* under = FindObject(FEHashUpper("UNDER_TITLE"));
    if (title == nullptr || under == nullptr) return;
    FEngBounds t{}, u{};
    FEngGetObjectBounds(title, &t);
    FEngGetObjectBounds(under, &u);
    // The line under the title is widened when the title comes within 10 units of its right end,
    // and is never shortened here. With the line from 100 to 290 and a title ending at 300, the
    // width becomes 300 + 10 - 100 = 210, so it ends at 310. The left edge is then put back where
    // it was.
    if (t.right <= u.right - 10.0f) return;
    const float left = u.left;
    FEngSetWidth(under, t.right + 10.0f - u.left);
    FEngSetLeft(under, left);
}

void FEAnimMenu::SetTitleHash(uint32_t hash) {
    mTitleHash = hash;
    FEngSetLanguageHash(FindObject(FEHashUpper("TITLE_TEXT")), hash);
    const char* text = GetLocalizedString(hash);
    SetTitleText(text != nullptr ? text : "");
}

// Takes a snapshot from which BuildLevels can set up a menu again: the nodes and selection of each
// column and of the preview, the depth, the input state and the title. Hover is taken from the
// front column alone.
std::unique_ptr<FEAnimMenuCopy> FEAnimMenu::CopyItems() const {
    auto copy = std::make_unique<FEAnimMenuCopy>();
    for (const FEAnimMenuLevel* level : mLevels) {
        auto saved = std::make_unique<FEAnimMenuCopy::Level>();
        CopyNodeList(&level->GetNodes(), &saved->nodes);
        saved->selected = level->GetSelected();
        copy->levels.push_back(std::move(saved));
    }
    if (mLookAhead != nullptr) {
        copy->lookAhead = std::make_unique<FEAnimMenuCopy::Level>();
        CopyNodeList(&mLookAhead->GetNodes(), &copy->lookAhead->nodes);
        copy->lookAhead->selected = mLookAhead->GetSelected();
    }
    copy->depth = mDepth;
    copy->expandable = mExpandable;
    copy->inputEnabled = mInputEnabled;
    copy->titleHash = mTitleHash;
    copy->titleText = mTitleText;
    copy->hovered = GetFrontLevel() != nullptr && GetFrontLevel()->IsHovered();
    return copy;
}

void FEAnimMenu::BuildLevels(const FEAnimMenuCopy& copy) {
    CloseLookAhead();
    while (FEAnimMenuLevel* level = mLevels.RemoveTail()) {
        PopSoundSet();
        delete level;
    }
    int depth = 0;
    // Rebuilt from the root towards the front, so the sound sets stack in depth order. Each
    // SelectItem closes whatever look-ahead is present, which is why the saved one is handled
    // after the loop.
    for (const auto& saved : copy.levels) {
        FEAnimMenuLevel* level = MakeLevel(&saved->nodes);
        mLevels.AddTail(level);
        PushSoundSet(depth++);
        level->Show(false);
        level->SelectItem(saved->selected < 0 ? 0 : saved->selected, true);
    }
    if (copy.lookAhead != nullptr) mLookAhead = MakeLevel(&copy.lookAhead->nodes);
    mDepth = copy.depth;
    mExpandable = copy.expandable;
    mInputEnabled = copy.inputEnabled;
    if (FEAnimMenuLevel* front = GetFrontLevel()) front->SetHovered(copy.hovered);
    if (mLookAhead != nullptr && GetFrontLevel() != nullptr)
        mLookAhead->ShowAsLookAhead(GetFrontLevel()->GetSelected() + 1, !copy.hovered);
    // A title saved by hash is looked up again, so it follows the language in use now; the saved
    // text serves when there is no hash.
    if (copy.titleHash != 0)
        SetTitleHash(copy.titleHash);
    else
        SetTitleText(copy.titleText.c_str());
    AnimateDepth(true);
}

int32_t FEAnimMenu::GetSelectedIndex() const {
    const FEAnimMenuLevel* front = GetFrontLevel();
    const FETreeDataNode* node = front != nullptr ? front->GetSelectedNode() : nullptr;
    // Despite the name, this is the id of the selected node and not its row number; -1 means
    // nothing is selected.
    return node != nullptr ? int32_t(node->mId) : -1;
}

FEAnimMenu* FEAnimMenu::GetCurrentSelection() {
    FEAnimMenuLevel* front = GetFrontLevel();
    if (front == nullptr) return nullptr;
    // Not a plain getter: it selects the current row again by force, so the flow is notified and
    // the look-ahead is closed and possibly reopened.
    front->SelectItem(front->GetSelected() < 0 ? 0 : front->GetSelected(), true);
    return this;
}

void FEAnimMenu::UpdateLookAheadMarkers() {
    FEAnimMenuLevel* front = GetFrontLevel();
    if (front == nullptr || front->GetSelected() < 0) return;
    char name[32];
    std::snprintf(name, sizeof(name), "LOOK_AHEAD_%d", front->GetSelected() + 1);
    FEngSetVisible(FindObject(FEHashUpper(name)), mLookAhead != nullptr);
}

// The caller must make sure that mLookAhead isn't null. It is cleared before SelectItem runs,
// because SelectItem closes the look-ahead and would otherwise delete the very level being
// entered. With two levels after the push, the sound set is expanding_tree_1.
void FEAnimMenu::EnterLookAhead() {
    FEAnimMenuLevel* level = mLookAhead;
    level->BeginEnter();
    mLevels.AddTail(level);
    mLookAhead = nullptr;
    PushSoundSet(CountLevels() - 1);
    level->Show(false);
    level->SelectItem(0, true);
    AnimateDepth(false);
}

// Any preview of the column being left is closed first, since mLookAhead may be about to take that
// column. An option column becomes its parent's preview. Any other column is deleted and its
// parent is drawn and selected again, which lets the flow open a new preview.
void FEAnimMenu::GoBack() {
    CloseLookAhead();
    FEAnimMenuLevel* level = mLevels.RemoveTail();
    if (level == nullptr) return;
    PopSoundSet();
    FEAnimMenuLevel* front = GetFrontLevel();
    if (level->HoldsOptions() && front != nullptr) {
        mLookAhead = level;
        level->Minimise(front->GetSelected() + 1);
        front->AfterSelection();
    } else {
        delete level;
        if (front != nullptr) {
            front->Show(false);
            front->SelectItem(front->GetSelected() < 0 ? 0 : front->GetSelected(), true);
        }
    }
    AnimateDepth(false);
}

// Call this after mLevels has changed: mDepth still holds the old depth, and comparing it with the
// new count shows that a column was left. Going from 3 columns to 2 hides LOOK_BACK_3, queues
// GOTO2 and shows LOOK_BACK_2. Every depth above 1 uses the same container position, POS2.
void FEAnimMenu::AnimateDepth(bool appear) {
    const int size = CountLevels();
    if (size < mDepth) {
        char name[32];
        std::snprintf(name, sizeof(name), "LOOK_BACK_%d", mDepth);
        FEngSetVisible(FindObject(FEHashUpper(name)), false);
    }
    mDepth = size;
    char name[32];
    std::snprintf(name, sizeof(name), "GOTO%d", mDepth);
    QueueMessage(FEHashUpper(name), -4);
    FEObject* container = FindObject(kContainer);
    FEObject* lookBack1 = FindObject(FEHashUpper("LOOK_BACK_1"));
    if (mDepth <= 1) {
        FEngSetScript(container, FEHashUpper("POS1"), true);
        FEngSetVisible(lookBack1, false);
    } else {
        ReleaseObject(container);
        FEngSetScript(container, FEHashUpper("POS2"), true);
        FEngSetScript(lookBack1, FEHashUpper(appear ? "APPEAR" : "SHOW"), true);
        FEngSetVisible(lookBack1, true);
        std::snprintf(name, sizeof(name), "LOOK_BACK_%d", mDepth);
        FEObject* lookBack = FindObject(FEHashUpper(name));
        FEngSetScript(lookBack, FEHashUpper("SHOW"), true);
        FEngSetVisible(lookBack, true);
    }
    FEObject* prompt = FindObject(kBackPrompt);
    const FEAnimMenuLevel* front = GetFrontLevel();
    // The prompt is hidden when the front column has one row or none. Otherwise it is shown,
    // except on a rebuild, which leaves it as it is.
    if (front != nullptr && front->GetCount() <= 1)
        FEngSetScript(prompt, FEHashUpper("HIDE"), true);
    else if (!appear)
        FEngSetScript(prompt, FEHashUpper("SHOW"), true);
}

void FEAnimMenu::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                     FEPackage* package) {
    FEAnimMenuLevel* front = GetFrontLevel();
    switch (message) {
    case Msg::kAccept: {
        if (!mInputEnabled || mBusy || front == nullptr || front->GetSelectedNode() == nullptr) return;
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
        // Read before Choose, whose call to the flow may change the rows. The look-ahead is tested
        // after Choose for the opposite reason: the flow may have closed it.
        const bool available = front->IsSelectedAvailable();
        front->Choose();
        if (mExpandable && mLookAhead != nullptr && available) {
            EnterLookAhead();
            PlayEventSound(8);
        } else {
            PlayEventSound(1);
        }
        return;
    }
    case kLookAheadMessage:
    case kRevealLookAhead:
        // These two messages belong to the preview, so they go to that level and not to the front
        // column, which handles the same codes.
        if (mLookAhead != nullptr) mLookAhead->OnMessage(message, object);
        return;
    case kHoverOff:
        if (front == nullptr) return;
        // Redraws the column without SelectItem, so the flow isn't told and an open preview
        // survives. The highlight and the marker, which the redraw resets, are put back by hand.
        front->Show(false);
        front->HighlightSelected();
        UpdateLookAheadMarkers();
        mBusy = false;
        return;
    case Msg::kUp:
    case Msg::kDown:
        if (!mInputEnabled || mBusy) return;
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
        if (front != nullptr) front->OnMessage(message, object);
        return;
    case Msg::kBack:
    case Msg::kLeft:
        if (!mInputEnabled || mBusy) return;
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
        // Tested before the tree navigation: while an option is open, Left changes its value and
        // Back cancels it, and neither may leave the column.
        if (IsEditingOption(front)) {
            front->OnMessage(message, object);
            return;
        }
        if (mExpandable) {
            // The root column can't be left this way; at depth 1 Back and Left do nothing more in
            // an expandable menu.
            if (mDepth >= 2) {
                GoBack();
                PlayEventSound(7);
            }
        } else if (front != nullptr) {
            front->OnMessage(message, object);
        }
        return;
    case Msg::kRight:
        if (!mInputEnabled || mBusy) return;
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
        if (IsEditingOption(front)) {
            front->OnMessage(message, object);
            return;
        }
        if (mExpandable) {
            if (front != nullptr && mLookAhead != nullptr && front->IsSelectedAvailable()) {
                // The flow answering the choice may close the look-ahead
                // (a choice that opens a screen instead of a column).
                front->Choose();
                if (mLookAhead != nullptr) EnterLookAhead();
            } else {
                PlayEventSound(23);
            }
        } else if (front != nullptr) {
            front->OnMessage(message, object);
        }
        return;
    default:
        // The delay started by SelectItem has run out. The preview may have been closed in the
        // meantime; then nothing is drawn and the row's marker is hidden.
        if (message == FEHashUpper("SUB_DELAY")) {
            if (mLookAhead != nullptr && front != nullptr)
                mLookAhead->ShowAsLookAhead(front->GetSelected() + 1, true);
            UpdateLookAheadMarkers();
            return;
        }
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
        if (front != nullptr) front->OnMessage(message, object);
        return;
    }
}

// Removes matching rows from every open column and from the preview. Rows with a text of their own
// all carry kNoLabelHash, so passing that value would remove every one of them.
void FEAnimMenu::RemoveItemsByText(uint32_t textHash) {
    auto prune = [textHash](FEAnimMenuLevel* level) {
        FETreeNodeList& nodes = level->GetNodes();
        for (FETreeDataNode* node = nodes.GetHead(); node != nullptr;) {
            // Fetched before the node is unlinked and deleted, after which it can't lead to the
            // next one.
            FETreeDataNode* next = nodes.GetNext(node);
            if (node->mLabelHash == textHash) {
                node->Remove();
                delete node;
            }
            node = next;
        }
        level->Recount();
    };
    for (FEAnimMenuLevel* level : mLevels)
        prune(level);
    if (mLookAhead != nullptr) prune(mLookAhead);
    if (FEAnimMenuLevel* front = GetFrontLevel()) {
        front->Show(false);
        // Skipped when no rows are left, as there is nothing to highlight.
        if (front->GetCount() > 0) front->SelectItem(std::max(front->GetSelected(), 0), true);
    }
}

void FEAnimMenu::RefreshLevelValues(const FETreeNodeList* nodes, bool redraw) {
    FEAnimMenuLevel* front = GetFrontLevel();
    if (front == nullptr || nodes == nullptr) return;
    // Entries are matched by id, so the order of the fresh list doesn't matter. Rows it lacks keep
    // their old values, and no rows are added or removed.
    for (FETreeDataNode* entry : front->GetNodes()) {
        const FETreeDataNode* fresh = FindNodeById(nodes, entry->mId);
        if (fresh == nullptr) continue;
        entry->mValue = fresh->mValue;
        entry->SetValueText(fresh->GetValueText());
    }
    if (!redraw) return;
    front->Show(false);
    // The highlight is restored directly and not through SelectItem, so refreshing values doesn't
    // report a selection change to the flow.
    front->HighlightSelected();
}

void FEAnimMenu::ShowBackMaster(bool show) {
    FEObject* o = FindObject(FEHashUpper("BACK_MASTER"));
    FEngSetScript(o, FEHashUpper(show ? "SHOW" : "HIDE"), true);
}

void FEAnimMenu::ShowBlueprintGroup(bool show) {
    FEObject* o = FindObject(FEHashUpper("BLUEPRINT_GROUP"));
    FEngSetScript(o, FEHashUpper(show ? "SHOW" : "HIDE"), true);
}

void FEAnimMenu::ShowMainMenuObject(int index, bool show) {
    // Any other index is ignored, which keeps the lookup within the four entries used here.
    if (index < 0 || index >= 4) return;
    FEngSetScript(FindObject(kMainMenuObjects[index]), FEHashUpper(show ? "SHOW" : "HIDE"), true);
}

void FEAnimMenu::SetHelpTexts(const char* text) {
    for (uint32_t hash : kHelpTexts)
        FEPrintfObject(FindObject(hash), "{0:s}", text != nullptr ? text : "");
}

// --- the main menu

FeMainMenu::FeMainMenu(const ScreenConstructorData& data) : FEAnimMenu(data) {
    gMainMenu = this;
    ShowObjectCE386166(false);
    const int32_t words[4] = {1, 0, 7, 0};
    Hermes::PostMessage(Hermes::Kinds::kMControlWayreave, Hermes::PortKey("FrontendScreen"), words,
                        sizeof(words));
}

FeMainMenu::~FeMainMenu() {
    // Cleared only when this menu is still the registered one, so a newer main menu created before
    // this one is destroyed stays reachable through Get.
    if (gMainMenu == this) gMainMenu = nullptr;
}

FeMainMenu* FeMainMenu::Get() {
    return gMainMenu;
}

MenuScreen* CreateFEAnimMenu(const ScreenConstructorData& data) {
    return new FEAnimMenu(data);
}

MenuScreen* CreateFeMainMenu(const ScreenConstructorData& data) {
    return new FeMainMenu(data);
}
