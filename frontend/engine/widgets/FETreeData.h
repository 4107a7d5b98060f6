#pragma once
// The nodes of the tree menus: plain items, slider options and list options,
// each with an id (handed to the screen flow when chosen), a label (its own
// text, or a language hash) and, for options, the data id of its value, the
// value, its text and its range or choices. Screens build a group's node
// list from the option tree table (AddFETreeNodesForGroup); option nodes
// take their value, text, range and choices from the data-access layer when
// they are built. Lists own their nodes; menus copy the lists they are given.
// Nodes come from the small-block allocator. Game thread only.
#include "core/bList.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/engine/widgets/FEOptionTreeTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class FEString;

class FETreeDataNode : public bTNode<FETreeDataNode> {
public:
    enum Kind : int32_t { kPlain = 0, kSlider = 1, kList = 2 };
    static constexpr uint32_t kNoLabelHash = 0xFFFFFFFFu;
    static constexpr int kValueTextSize = 128;

    // A plain node; the label text is copied.
    FETreeDataNode(uint32_t id, const char* label, int32_t dalId, uint32_t labelHash);
    FETreeDataNode(uint32_t id, const char* label, int32_t dalId, int32_t kind, float value,
                   const char* valueText, uint32_t labelHash);
    // From a table row: id, label hash, data id and kind, value 0, no value
    // text, the label the localised text of the hash (null when even the
    // missing-text fallback is absent).
    explicit FETreeDataNode(const FETreeRow& row);
    // 0: frees the texts.
    virtual ~FETreeDataNode();
    FETreeDataNode(const FETreeDataNode&) = delete;
    FETreeDataNode& operator=(const FETreeDataNode&) = delete;

    // 1: the value text read again; nothing for a plain node.
    virtual void RefreshValue() {}
    // 2: the width the value text takes in the string object (its text is
    // put there, measured and restored); 0 without an object or a font.
    virtual float MeasureValueWidth(FEString* object) const;
    // A node of the same kind with the same fields.
    virtual FETreeDataNode* Copy() const;

    void SetLabel(const char* text);
    void SetValueText(const char* text);
    const char* GetLabel() const { return mLabel; }
    const char* GetValueText() const { return mValueText; }

    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    uint32_t mId;
    uint32_t mLabelHash;
    int32_t mDalId;
    float mValue = 0.0f;
    int32_t mKind;

protected:
    char* mLabel = nullptr;
    char* mValueText = nullptr;
};

class FETreeSliderDataNode : public FETreeDataNode {
public:
    FETreeSliderDataNode(const FETreeRow& row, float minimum, float maximum, float step);
    FETreeSliderDataNode(const FETreeSliderDataNode& other);
    // The option's text read through the data-access layer.
    void RefreshValue() override;
    FETreeDataNode* Copy() const override;

    float mMinimum;
    float mMaximum;
    float mStep;
};

class FETreeListDataNode : public FETreeDataNode {
public:
    // The value text is the name of the last choice of the node's value.
    FETreeListDataNode(const FETreeRow& row, float value, std::vector<FETreeOptionItem> choices);
    FETreeListDataNode(const FETreeListDataNode& other);
    // The width of the widest choice name.
    float MeasureValueWidth(FEString* object) const override;
    FETreeDataNode* Copy() const override;

    std::vector<FETreeOptionItem> mChoices;
};

using FETreeNodeList = bTList<FETreeDataNode>;

// Node makers of a table row.
FETreeDataNode* MakeTreeNode(const FETreeRow& row);
FETreeDataNode* MakeTreeSliderNode(const FETreeRow& row);
FETreeDataNode* MakeTreeListNode(const FETreeRow& row);
// The option's value: the float of its data id for the front end's current
// player, else its integer, else 0.
float ReadOptionValue(int32_t dalId);

// Appends a node for every row of the table under the parent, in table
// order; answers how many.
int AddFETreeNodesForGroup(uint32_t parent, FETreeNodeList* list);
// The parent of the first row with the node id; -1 when none has it.
int32_t FindOptionTreeGroup(uint32_t id);
FETreeDataNode* FindNodeById(const FETreeNodeList* list, uint32_t id);
bool NodeListHasOptions(const FETreeNodeList* list);
// Appends a copy of every source node, of the same kind, to the destination.
void CopyNodeList(const FETreeNodeList* source, FETreeNodeList* destination);
// Deletes every node of the list.
void ClearNodeList(FETreeNodeList* list);
