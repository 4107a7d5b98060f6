/*
 * Builds, copies and searches the option nodes that fill the tree menus. A table row passes
 * through one of three makers according to its kind; the slider and list makers also ask the
 * data-access layer for the range or choices and for the current player's value. Each node has
 * private copies of its label and value text, which its destructor frees. Copying goes through the
 * virtual Copy, so a list of base pointers keeps its slider and list nodes intact.
 */
#include "frontend/engine/widgets/FETreeData.h"

#include "core/FastMem.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/Localizer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Answers null for a null text and also when the allocation fails, so labels and value texts may
// be null.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(FastMemAlloc(n, "FETreeDataNode text"));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// The block size is worked out again from the string length, so a stored text must not be
// shortened or extended in place. The pointer is cleared so that a second call does nothing.
void FreeText(char*& text) {
    if (text != nullptr) FastMemFree(text, std::strlen(text) + 1, "FETreeDataNode text");
    text = nullptr;
}

// Without a manager the options are read for player 0.
int CurrentPlayer() {
    FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetCurrentPlayer() : 0;
}

// The option's text for the current player; false when it has none.
bool ReadOptionText(int32_t dalId, char (&text)[FETreeDataNode::kValueTextSize]) {
    // The buffer starts as an empty string, so it can be used even if the read puts nothing in it.
    text[0] = '\0';
    return ScreenDataAccess().GetString(dalId, text, sizeof(text), CurrentPlayer(), -1, -1);
}

// The width of a text in a string object, the object's own text kept.
float WidthIn(FEString* object, const char* text) {
    if (object == nullptr) return 0.0f;
    // The old text is copied out because SetText replaces it before the measurement. A terminator
    // is added in any case, so an object without a text gets an empty one back.
    std::vector<uint16_t> saved;
    if (const uint16_t* old = object->GetText())
        for (const uint16_t* p = old; *p != 0; ++p)
            saved.push_back(*p);
    saved.push_back(0);
    object->SetText(text != nullptr ? text : "");
    float width = 0.0f, height = 0.0f;
    FEngGetObjectSize(object, &width, &height);
    object->SetWideText(saved.data());
    return width;
}

} // namespace

void* FETreeDataNode::operator new(std::size_t size) {
    return FastMemAlloc(size, "FETreeDataNode");
}

// The destructor is virtual, so size is that of the actual class. Slider and list nodes deleted
// through a base pointer therefore return the size they were allocated with.
void FETreeDataNode::operator delete(void* block, std::size_t size) {
    FastMemFree(block, size, "FETreeDataNode");
}

FETreeDataNode::FETreeDataNode(uint32_t id, const char* label, int32_t dalId, uint32_t labelHash)
    : mId(id), mLabelHash(labelHash), mDalId(dalId), mKind(kPlain), mLabel(CopyText(label)) {}

FETreeDataNode::FETreeDataNode(uint32_t id, const char* label, int32_t dalId, int32_t kind, float value,
                               const char* valueText, uint32_t labelHash)
    : mId(id), mLabelHash(labelHash), mDalId(dalId), mValue(value), mKind(kind), mLabel(CopyText(label)),
      mValueText(CopyText(valueText)) {}

FETreeDataNode::FETreeDataNode(const FETreeRow& row)
    : mId(row.id), mLabelHash(row.labelHash), mDalId(row.dalId), mKind(int32_t(row.kind)),
      mLabel(CopyText(GetLocalizedString(row.labelHash))) {}

FETreeDataNode::~FETreeDataNode() {
    FreeText(mLabel);
    FreeText(mValueText);
}

// The old label is freed before the copy is made, so text must not point into this node's own
// label.
void FETreeDataNode::SetLabel(const char* text) {
    FreeText(mLabel);
    mLabel = CopyText(text);
}

// As with SetLabel, text must not be the current value text. Null leaves the node without one.
void FETreeDataNode::SetValueText(const char* text) {
    FreeText(mValueText);
    mValueText = CopyText(text);
}

float FETreeDataNode::MeasureValueWidth(FEString* object) const {
    return WidthIn(object, mValueText);
}

// Passes the stored texts to the constructor, which duplicates them, so original and copy can be
// deleted in either order.
FETreeDataNode* FETreeDataNode::Copy() const {
    return new FETreeDataNode(mId, mLabel, mDalId, mKind, mValue, mValueText, mLabelHash);
}

// --- sliders

FETreeSliderDataNode::FETreeSliderDataNode(const FETreeRow& row, float minimum, float maximum, float step)
    : FETreeDataNode(row), mMinimum(minimum), mMaximum(maximum), mStep(step) {}

// The base class cannot be copied, so its fields go through the value constructor, which
// duplicates both texts.
FETreeSliderDataNode::FETreeSliderDataNode(const FETreeSliderDataNode& other)
    : FETreeDataNode(other.mId, other.mLabel, other.mDalId, other.mKind, other.mValue, other.mValueText,
                     other.mLabelHash),
      mMinimum(other.mMinimum), mMaximum(other.mMaximum), mStep(other.mStep) {}

// Updates the text only; mValue keeps the number it had.
void FETreeSliderDataNode::RefreshValue() {
    char text[kValueTextSize];
    ReadOptionText(mDalId, text);
    SetValueText(text);
}

FETreeDataNode* FETreeSliderDataNode::Copy() const {
    return new FETreeSliderDataNode(*this);
}

// --- lists

FETreeListDataNode::FETreeListDataNode(const FETreeRow& row, float value,
                                       std::vector<FETreeOptionItem> choices)
    : FETreeDataNode(row), mChoices(std::move(choices)) {
    mValue = value;
    const char* name = nullptr;
    // The search does not stop at a match, so the last one wins: with choices valued 0, 1, 1 and a
    // value of 1, the third name is taken. Without a match the name stays null and the node has no
    // value text. The comparison is exact.
    for (const FETreeOptionItem& choice : mChoices)
        if (choice.mValue == value) name = choice.mName.c_str();
    SetValueText(name);
}

FETreeListDataNode::FETreeListDataNode(const FETreeListDataNode& other)
    : FETreeDataNode(other.mId, other.mLabel, other.mDalId, other.mKind, other.mValue, other.mValueText,
                     other.mLabelHash),
      mChoices(other.mChoices) {}

// Goes through all choices rather than the current text, so the result stays the same whichever
// choice is selected. An empty list gives 0.
float FETreeListDataNode::MeasureValueWidth(FEString* object) const {
    float widest = 0.0f;
    for (const FETreeOptionItem& choice : mChoices)
        widest = std::max(widest, WidthIn(object, choice.mName.c_str()));
    return widest;
}

FETreeDataNode* FETreeListDataNode::Copy() const {
    return new FETreeListDataNode(*this);
}

// --- the table

float ReadOptionValue(int32_t dalId) {
    // The float is tried first and the integer only when that fails. The final 0 cannot be told
    // from an option whose value really is 0.
    DALInterface& dal = ScreenDataAccess();
    float value = 0.0f;
    if (dal.GetFloat(dalId, &value, CurrentPlayer(), -1, -1)) return value;
    int v = 0;
    if (dal.GetInt(dalId, &v, CurrentPlayer(), -1, -1)) return float(v);
    return 0.0f;
}

FETreeDataNode* MakeTreeNode(const FETreeRow& row) {
    return new FETreeDataNode(row);
}

FETreeDataNode* MakeTreeSliderNode(const FETreeRow& row) {
    DALOptionsCommands::GetOptionRange range;
    ScreenDataAccess().ExecuteCommand(&range);
    auto* node = new FETreeSliderDataNode(row, range.mMinimum, range.mMaximum, range.mStep);
    if (node == nullptr) return nullptr;
    // The row constructor leaves the value at 0 and the text null, so both are filled in before
    // the node is handed out.
    node->mValue = ReadOptionValue(row.dalId);
    node->RefreshValue();
    return node;
}

// The choices are moved into the node, since the command object is not used again.
FETreeDataNode* MakeTreeListNode(const FETreeRow& row) {
    DALOptionsCommands::GetOptionList list(row.dalId);
    ScreenDataAccess().ExecuteCommand(&list);
    return new FETreeListDataNode(row, ReadOptionValue(row.dalId), std::move(list.mItems));
}

int AddFETreeNodesForGroup(uint32_t parent, FETreeNodeList* list) {
    if (list == nullptr) return 0;
    int added = 0;
    for (const FETreeRow& row : kOptionTreeTable) {
        if (row.parent != parent) continue;
        // Any kind other than slider or list becomes a plain node. The list takes over the new
        // node.
        FETreeDataNode* node = row.kind == FETreeDataNode::kSlider ? MakeTreeSliderNode(row)
                               : row.kind == FETreeDataNode::kList ? MakeTreeListNode(row)
                                                                   : MakeTreeNode(row);
        if (node == nullptr) continue;
        list->AddTail(node);
        ++added;
    }
    return added;
}

int32_t FindOptionTreeGroup(uint32_t id) {
    for (const FETreeRow& row : kOptionTreeTable)
        if (row.id == id) return int32_t(row.parent);
    return -1;
}

FETreeDataNode* FindNodeById(const FETreeNodeList* list, uint32_t id) {
    if (list == nullptr) return nullptr;
    for (FETreeDataNode* node : *list)
        if (node->mId == id) return node;
    return nullptr;
}

// One slider or list node is enough; a null or empty list answers false.
bool NodeListHasOptions(const FETreeNodeList* list) {
    if (list == nullptr) return false;
    for (const FETreeDataNode* node : *list)
        if (node->mKind != FETreeDataNode::kPlain) return true;
    return false;
}

// Copies are added behind whatever the destination already holds; it is not cleared first.
void CopyNodeList(const FETreeNodeList* source, FETreeNodeList* destination) {
    if (source == nullptr || destination == nullptr) return;
    for (const FETreeDataNode* node : *source)
        if (FETreeDataNode* copy = node->Copy()) destination->AddTail(copy);
}

void ClearNodeList(FETreeNodeList* list) {
    if (list != nullptr) DeleteObjectList(list);
}
