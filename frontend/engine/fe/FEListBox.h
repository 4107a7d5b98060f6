#pragma once
// The two grid kinds: a list box (kind 4) holds all its cells, authored in
// the package, and scrolls smoothly through them; a code list box (kind 6) is
// a window of visible cells onto a longer list of items the game fills
// through a callback as the window moves. Both take the four scroll messages
// and pulse a highlight phase for the renderer.
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FETypes.h"

#include <cstdint>
#include <vector>

// One cell: twelve words, the same for both kinds. For a text cell word 8
// holds the text instead of the image rectangle.
struct FEListCell {
    uint32_t colour = 0xFFFFFFFFu;
    float scaleX = 1, scaleY = 1;
    uint32_t handle = 0, handle2 = 0;
    uint32_t resourceIndex = 0;
    uint32_t type = 0; // 0 empty, 1 image, 2 text
    uint32_t justification = 0;
    union {
        float rect[4];
        uint16_t* text;
    };
    FEListCell() : rect{0, 0, 1, 1} {}
};
static_assert(sizeof(FEListCell) == 48);

enum FECellType : uint32_t { FECell_Empty = 0, FECell_Image = 1, FECell_Text = 2 };

// A column's width or a row's height, its start (the sizes before it) and
// a word carried from the package.
struct FEListLine {
    float size = 0;
    float start = 0;
    uint32_t extra = 0;
};
static_assert(sizeof(FEListLine) == 12);

namespace FEListMessages {
inline constexpr uint32_t kColumnForward = 0x030471AC;
inline constexpr uint32_t kRowForward = 0xE10814A6;
inline constexpr uint32_t kColumnBack = 0xE10C4AF9;
inline constexpr uint32_t kRowBack = 0xFB814F13;
} // namespace FEListMessages

// The step of a scroll message ({dx, dy}); false for any other message.
bool FEListScrollStep(uint32_t message, int* dx, int* dy);

class FEListBox : public FEObject {
public:
    enum Flags : uint32_t {
        Scrolling = 0x2,
        Clamp = 0x4,
        WrappedX = 0x8,
        WrappedY = 0x10,
        MovingX = 0x20,
        MovingY = 0x40,
    };

    FEListBox() : FEObject(FEObjType_List) {}
    ~FEListBox() override;
    // A copy with its own cells and texts (position and target included).
    FEObject* Clone(bool shareKeys) const override;

    // A package record of the list box; false when it is damaged.
    bool Record(uint16_t tag, const unsigned char* data, uint32_t size);
    // After loading: each column's and row's start.
    void ComputeStarts();
    void ConnectResources(const struct FEResourceRequest* resources, uint32_t count);

    void Scroll(int dx, int dy);
    void Animate(uint32_t elapsed);
    FEListCell* Cell(uint32_t column, uint32_t row);

    uint32_t listFlags = Clamp;
    uint32_t columns = 0, rows = 0;
    float visibleWidth = 0, visibleHeight = 0;
    float currentX = 0, currentY = 0;
    std::vector<FEListLine> columnLines, rowLines;
    float speedX = 1, speedY = 1;
    uint32_t currentColumn = 0, currentRow = 0;
    std::vector<FEListCell> cells;
    float targetX = 0, targetY = 0;
    float directionX = 0, directionY = 0;
    float phase = 1;
    float phaseSpeed = -1.0f / 720;

private:
    void StepAxis(int step, bool vertical);
    void EndMove();
    void FreeText(FEListCell* cell);
    uint32_t mColumnCount = 0, mRowCount = 0, mCellCount = 0;
};

class FECodeListBox;
using FECodeListFill = void (*)(void* user, FECodeListBox* list, uint32_t across, uint32_t down);
using FECodeListHighlight = void (*)(FECodeListBox* list);

class FECodeListBox : public FEObject {
public:
    enum Flags : uint32_t {
        CellsAllocated = 0x1,
        Limited = 0x2,
        Clamp = 0x4,
        Centred = 0x8,
    };

    FECodeListBox() : FEObject(FEObjType_CodeList) {}
    ~FECodeListBox() override;
    FEObject* Clone(bool shareKeys) const override;

    bool Record(uint16_t tag, const unsigned char* data, uint32_t size);
    // After loading: every visible cell filled.
    void FillAll();

    void Scroll(int dx, int dy);
    void Animate(uint32_t elapsed);
    FEListCell* Cell(uint32_t column, uint32_t row);
    // Sets the item counts (the window keeps its place when it still fits).
    void SetItemCounts(uint32_t across, uint32_t down);
    // Writes a text into a cell (a buffer of the text storage, cut to its
    // length); the cell stays empty when the storage has no buffer left.
    void SetCellText(FEListCell* cell, const uint16_t* text);
    // The cell being filled while the fill callback or the game runs.
    FEListCell* filling = nullptr;

    FEGameInterface* game = nullptr;
    uint32_t visibleColumns = 0, visibleRows = 0;
    uint32_t listFlags = Limited;
    uint32_t countAcross = 0, countDown = 0;
    uint32_t firstAcross = 0, firstDown = 0;
    uint32_t selectedAcross = 0, selectedDown = 0;
    uint32_t rendererWords[2] = {0, 0};
    std::vector<FEListCell> cells;
    uint32_t textCount = 0, textLength = 0;
    float phase = 1;
    float phaseSpeed = -1.0f / 720;
    FEColor highlight{255, 255, 255, 255};
    FECodeListHighlight highlightCallback = DefaultHighlight;
    FECodeListFill fill = nullptr;
    void* fillData = nullptr;

    static void DefaultHighlight(FECodeListBox* list);

private:
    // One axis: false when the step was refused; *moved when the window moved.
    bool Step(int step, uint32_t count, uint32_t visible, uint32_t* first, uint32_t* selected, bool* moved);
    void Notify(const char* text);
    void FillCell(uint32_t column, uint32_t row, uint32_t across, uint32_t down);
    void Shift(bool vertical, bool forward);
    void Dimension(uint32_t columns, uint32_t rows);
    void MakeStorage(uint32_t count, uint32_t length);
    uint16_t* TakeText();
    void ReturnText(uint16_t* text);
    uint16_t* mStorage = nullptr;
    std::vector<uint16_t*> mFreeTexts;
};

// The highlight phase: phase += speed x elapsed; leaving [0, 1] it stops at
// the bound and the speed changes sign.
void FEAdvanceHighlight(float* phase, float* speed, uint32_t elapsed);
