/*
 * Implements two grids of cells for menus. FEListBox holds its whole grid and slides the view:
 * Scroll picks a target line, Animate moves towards it and EndMove settles there. FECodeListBox
 * holds only the visible cells of a larger set of items: Scroll lets Step update the first and
 * selected indices, then Shift rolls the cells and has the entering line filled by a callback or
 * the game. Both are loaded through Record, one tagged record at a time, and the record that sets
 * the dimensions must come before those that write to cells.
 */
#include "frontend/engine/fe/FEListBox.h"

#include "frontend/engine/fe/FEGameInterface.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FERecords.h"
#include "frontend/engine/fe/FEUtil.h"

#include "core/Hash.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t Tag(char a, char b) {
    return FERecordTag(a, b);
}

// Grids larger than this are refused as damaged.
constexpr uint32_t kMaxGridSide = 1024;
constexpr uint32_t kMaxGridCells = 65536;
constexpr uint32_t kMaxStorageChars = 1u << 20;

uint32_t U32(const unsigned char* d) {
    return FERecordU32(d);
}

float F32(const unsigned char* d) {
    return FERecordF32(d);
}

// An owned copy of a UCS-2 text terminated inside the record; null when it
// is not.
uint16_t* CopyRecordText(const unsigned char* d, uint32_t n) {
    uint32_t length = 0;
    for (;; ++length) {
        // Both bytes of the next character must lie inside the record: with n = 6, two characters
        // and the terminator fit, and a third character without a terminator gives null.
        if (length * 2 + 1 >= n) return nullptr;
        uint16_t c;
        std::memcpy(&c, d + length * 2, 2);
        if (c == 0) break;
    }
    auto* text = new uint16_t[length + 1];
    std::memcpy(text, d, length * 2);
    text[length] = 0;
    return text;
}

uint32_t Wrap(int64_t v, uint32_t n) {
    // A count of 0 or 1 has only index 0, and testing it first avoids a division by zero. The
    // remainder is taken in 64 bits before the value is narrowed to int.
    return n < 2 ? 0 : static_cast<uint32_t>(WrapIndex(static_cast<int>(v % n), static_cast<int>(n)) % n);
}

} // namespace

bool FEListScrollStep(uint32_t message, int* dx, int* dy) {
    *dx = *dy = 0;
    switch (message) {
    case FEListMessages::kColumnForward:
        *dx = 1;
        return true;
    case FEListMessages::kRowForward:
        *dy = 1;
        return true;
    case FEListMessages::kColumnBack:
        *dx = -1;
        return true;
    case FEListMessages::kRowBack:
        *dy = -1;
        return true;
    default:
        return false;
    }
}

void FEAdvanceHighlight(float* phase, float* speed, uint32_t elapsed) {
    *phase += *speed * static_cast<float>(elapsed);
    if (*phase < 0 || *phase > 1) {
        *phase = *phase < 0 ? 0.0f : 1.0f;
        *speed = -*speed;
    }
}

// --- list boxes --------------------------------------------------------------

FEListBox::~FEListBox() {
    for (FEListCell& c : cells)
        FreeText(&c);
}

void FEListBox::FreeText(FEListCell* cell) {
    // The type is left as it was, so a caller must then retype the cell, give it a new text or
    // drop it; otherwise a second call would delete the same text again.
    if (cell->type == FECell_Text) {
        delete[] cell->text;
        cell->rect[0] = cell->rect[1] = 0;
        cell->rect[2] = cell->rect[3] = 1;
    }
}

FEObject* FEListBox::Clone(bool shareKeys) const {
    auto* copy = new FEListBox();
    copy->CopyFrom(*this, shareKeys);
    copy->listFlags = listFlags;
    copy->columns = columns;
    copy->rows = rows;
    copy->visibleWidth = visibleWidth;
    copy->visibleHeight = visibleHeight;
    copy->currentX = currentX;
    copy->currentY = currentY;
    copy->columnLines = columnLines;
    copy->rowLines = rowLines;
    copy->speedX = speedX;
    copy->speedY = speedY;
    copy->currentColumn = currentColumn;
    copy->currentRow = currentRow;
    // This copies the text pointers too. The loop gives each text cell its own buffer, since both
    // lists delete their texts when destroyed.
    copy->cells = cells;
    for (FEListCell& c : copy->cells)
        if (c.type == FECell_Text && c.text != nullptr) {
            const uint32_t n = FEWideLen(c.text);
            auto* text = new uint16_t[n + 1];
            FEWideCopy(text, c.text);
            c.text = text;
        }
    copy->targetX = targetX;
    copy->targetY = targetY;
    copy->directionX = directionX;
    copy->directionY = directionY;
    copy->phase = phase;
    copy->phaseSpeed = phaseSpeed;
    return copy;
}

FEListCell* FEListBox::Cell(uint32_t column, uint32_t row) {
    return column < columns && row < rows ? &cells[size_t(row) * columns + column] : nullptr;
}

bool FEListBox::Record(uint16_t tag, const unsigned char* d, uint32_t n) {
    // mCellCount is the current cell's index plus one, and 0 before the first colour record. The
    // other cell records act on that cell and are refused while there is none.
    FEListCell* cell = mCellCount > 0 && mCellCount <= cells.size() ? &cells[mCellCount - 1] : nullptr;
    switch (tag) {
    case Tag('L', 'd'): {
        if (n < 8) return false;
        const uint32_t c = U32(d), r = U32(d + 4);
        // The limit on each side keeps the product within 32 bits, so the cell limit sees the true
        // count: 1024 by 64 passes, 1024 by 65 does not.
        if (c > kMaxGridSide || r > kMaxGridSide || c * r > kMaxGridCells) return false;
        for (FEListCell& old : cells)
            FreeText(&old);
        columns = c;
        rows = r;
        cells.assign(size_t(c) * r, FEListCell{});
        columnLines.assign(c, FEListLine{});
        rowLines.assign(r, FEListLine{});
        mColumnCount = mRowCount = mCellCount = 0;
        currentColumn = currentRow = 0;
        return true;
    }
    case Tag('L', 'c'):
    case Tag('L', 'r'): {
        const bool column = tag == Tag('L', 'c');
        std::vector<FEListLine>& lines = column ? columnLines : rowLines;
        uint32_t& count = column ? mColumnCount : mRowCount;
        if (n < 8 || count >= lines.size()) return false;
        lines[count++] = FEListLine{F32(d), 0, U32(d + 4)};
        return true;
    }
    case Tag('C', 'c'):
        if (n < 4 || cells.empty()) return false;
        // The first colour stays on the first cell; each further one moves
        // a column on, wrapping to the next row and back to the first cell.
        mCellCount = mCellCount % static_cast<uint32_t>(cells.size()) + 1;
        cells[mCellCount - 1].colour = U32(d);
        return true;
    case Tag('C', 's'):
        if (n < 8 || cell == nullptr) return false;
        cell->scaleX = F32(d);
        cell->scaleY = F32(d + 4);
        return true;
    case Tag('C', 'i'):
        if (n < 16 || cell == nullptr) return false;
        // FreeText writes a rect of its own, so it has to run before the record's four values are
        // stored.
        FreeText(cell);
        if (cell->type == FECell_Text) cell->type = FECell_Empty;
        for (int i = 0; i < 4; ++i)
            cell->rect[i] = F32(d + 4 * i);
        return true;
    case Tag('C', 'r'):
        if (n < 4 || cell == nullptr) return false;
        cell->resourceIndex = U32(d);
        // The handles belonged to the previous resource; they stay 0 until ConnectResources looks
        // up the new index.
        cell->handle = cell->handle2 = 0;
        return true;
    case Tag('C', 'T'):
        if (n < 4 || cell == nullptr) return false;
        if (U32(d) != FECell_Text) FreeText(cell);
        // A cell turning into text has no text yet. Clearing the pointer keeps FreeText and Clone
        // from following a stale one.
        if (U32(d) == FECell_Text && cell->type != FECell_Text) cell->text = nullptr;
        cell->type = U32(d);
        return true;
    case Tag('C', 't'): {
        if (cell == nullptr) return false;
        // The copy is made first, so a record without a terminator is refused with the cell's old
        // content intact.
        uint16_t* text = CopyRecordText(d, n);
        if (text == nullptr) return false;
        FreeText(cell);
        // The text makes the cell a text cell, so that it is owned and freed.
        cell->type = FECell_Text;
        cell->text = text;
        return true;
    }
    case Tag('L', 's'):
        if (n < 8) return false;
        speedX = F32(d);
        speedY = F32(d + 4);
        return true;
    case Tag('L', 'v'):
        if (n < 8) return false;
        visibleWidth = F32(d);
        visibleHeight = F32(d + 4);
        return true;
    case Tag('L', 'w'):
        if (n < 4) return false;
        // The record says whether the list wraps, while the flag says that it stops at the ends,
        // hence the reversed test.
        if (U32(d) != 0)
            listFlags &= ~Clamp;
        else
            listFlags |= Clamp;
        return true;
    default:
        // Unknown tags are skipped without failing the load.
        return true;
    }
}

void FEListBox::ComputeStarts() {
    // Each start is the sum of the sizes before it: sizes 30, 20 and 50 give 0, 30 and 50.
    // StepAxis takes its targets from these, so this has to run after the line records are read
    // and before any scrolling.
    float sum = 0;
    for (FEListLine& c : columnLines) {
        c.start = sum;
        sum += c.size;
    }
    sum = 0;
    for (FEListLine& r : rowLines) {
        r.start = sum;
        sum += r.size;
    }
}

void FEListBox::ConnectResources(const FEResourceRequest* resources, uint32_t count) {
    for (FEListCell& c : cells) {
        if (c.resourceIndex == 0xFFFFFFFFu || c.resourceIndex >= count) {
            // A cell whose index has no entry loses its handles, so none remain from an earlier
            // connection.
            c.handle = c.handle2 = 0;
            continue;
        }
        c.handle = resources[c.resourceIndex].handle;
        c.handle2 = resources[c.resourceIndex].handle2;
    }
}

void FEListBox::StepAxis(int step, bool vertical) {
    const uint32_t moving = vertical ? MovingY : MovingX;
    const uint32_t wrapped = vertical ? WrappedY : WrappedX;
    std::vector<FEListLine>& lines = vertical ? rowLines : columnLines;
    uint32_t& current = vertical ? currentRow : currentColumn;
    float& target = vertical ? targetY : targetX;
    float& position = vertical ? currentY : currentX;
    const float visible = vertical ? visibleHeight : visibleWidth;
    const int d = static_cast<int>(lines.size());
    // A step on an axis that is still moving is dropped, as its start position would be wrong
    // until EndMove.
    if ((listFlags & moving) != 0 || step == 0 || d == 0) return;
    const int old = static_cast<int>(current);
    const int n = old + step;
    if ((listFlags & Clamp) != 0) {
        const int c = n < 0 ? 0 : n > d - 1 ? d - 1 : n;
        current = static_cast<uint32_t>(c);
        target = lines[c].start;
    } else if (n < 0) {
        const int e = n + d;
        target = lines[e].start;
        float span = 0;
        for (int k = e; k % d != old || k == e; ++k)
            span += lines[k % d].size;
        position = lines[e].start + span;
        listFlags |= wrapped;
        current = static_cast<uint32_t>(e);
    } else if (n >= d) {
        float span = 0;
        for (int k = old; k < n; ++k)
            span += lines[k % d].size;
        target = position + span;
        listFlags |= wrapped;
        current = static_cast<uint32_t>(n % d);
    } else {
        current = static_cast<uint32_t>(n);
        target = lines[n].start;
    }
    // What is left from the current line to the end. In a clamped list with a target of 300, 60
    // left and 100 visible, the target is drawn back to 260.
    float rest = 0;
    for (int k = static_cast<int>(current); k < d; ++k)
        rest += lines[k].size;
    if (visible > rest) {
        if ((listFlags & Clamp) != 0)
            target -= visible - rest; // the view does not run past the end
        else
            listFlags |= wrapped;
    }
    listFlags |= moving;
}

void FEListBox::Scroll(int dx, int dy) {
    // With one axis moving, the other may still start; StepAxis ignores the busy one, and the
    // direction is worked out again from the present position to both targets.
    if ((listFlags & MovingX) != 0 && (listFlags & MovingY) != 0) return;
    StepAxis(dx, false);
    StepAxis(dy, true);
    listFlags |= Scrolling;
    FEVector2 direction{targetX - currentX, targetY - currentY};
    // A distance this short gives no reliable direction to normalise, so the move ends at once.
    if (std::sqrt(direction.x * direction.x + direction.y * direction.y) >= 0.1f) {
        Vector2Normalize(&direction);
        directionX = direction.x;
        directionY = direction.y;
    } else {
        EndMove();
    }
}

void FEListBox::EndMove() {
    // Animate can run past the target; setting the position from it removes the overshoot.
    currentX = targetX;
    currentY = targetY;
    listFlags &= ~(Scrolling | MovingX | MovingY);
    // Back on the first line the view rests at 0; the target rests there too,
    // or the next step along the other axis would slide this one back.
    if (currentColumn == 0) {
        listFlags &= ~WrappedX;
        currentX = targetX = 0;
    }
    if (currentRow == 0) {
        listFlags &= ~WrappedY;
        currentY = targetY = 0;
    }
}

void FEListBox::Animate(uint32_t elapsed) {
    FEAdvanceHighlight(&phase, &phaseSpeed, elapsed);
    if ((listFlags & Scrolling) == 0) return;
    // The two speeds are weighted by the direction, and the absolute value keeps s a forward
    // distance when the direction is negative: direction (-1, 0) with speedX 0.5 over 16 gives 8,
    // taken to the left.
    const float s = static_cast<float>(elapsed) * std::fabs(directionY * speedY + directionX * speedX);
    currentX += directionX * s;
    currentY += directionY * s;
    // Compares target and position along the direction of travel, so one test serves all
    // directions: negative means the target has been passed.
    if ((directionX * targetX + directionY * targetY) - (directionX * currentX + directionY * currentY) < 0)
        EndMove();
}

// --- code lists --------------------------------------------------------------

FECodeListBox::~FECodeListBox() {
    // The cells' texts are slices of this one block, so they are never deleted singly.
    delete[] mStorage;
}

void FECodeListBox::DefaultHighlight(FECodeListBox* list) {
    list->highlight.a = static_cast<int32_t>(list->phase * 255.0f);
}

FEListCell* FECodeListBox::Cell(uint32_t column, uint32_t row) {
    // The array holds just the visible window, so row and column count from its corner and not
    // from the first item.
    return column < visibleColumns && row < visibleRows ? &cells[size_t(row) * visibleColumns + column]
                                                        : nullptr;
}

uint16_t* FECodeListBox::TakeText() {
    // Null means that all buffers are in use; SetCellText and MakeStorage then leave the cell
    // empty.
    if (mFreeTexts.empty()) return nullptr;
    uint16_t* text = mFreeTexts.back();
    mFreeTexts.pop_back();
    text[0] = 0;
    return text;
}

void FECodeListBox::ReturnText(uint16_t* text) {
    if (text != nullptr) mFreeTexts.push_back(text);
}

void FECodeListBox::MakeStorage(uint32_t count, uint32_t length) {
    uint16_t* old = mStorage;
    const uint32_t oldLength = textLength;
    mFreeTexts.clear();
    mStorage = count != 0 && length != 0 ? new uint16_t[size_t(count) * length]() : nullptr;
    textCount = mStorage != nullptr ? count : 0;
    textLength = mStorage != nullptr ? length : 0;
    // Pushed from last to first because TakeText takes from the back, so the first buffer handed
    // out is the start of the block.
    for (uint32_t i = textCount; i-- > 0;)
        mFreeTexts.push_back(mStorage + size_t(i) * length);
    // Text cells move into the new storage, cut to length - 1 characters.
    for (FEListCell& c : cells) {
        if (c.type != FECell_Text) continue;
        uint16_t* text = TakeText();
        if (text != nullptr && c.text != nullptr) {
            uint32_t k = 0;
            // Stops at the end of the new buffer or of the old one, whichever comes first, leaving
            // room for the terminator.
            for (; k + 1 < textLength && k < oldLength && c.text[k] != 0; ++k)
                text[k] = c.text[k];
            text[k] = 0;
        }
        c.text = text;
        if (text == nullptr) c.type = FECell_Empty;
    }
    // Freed last, because the loop above still reads the old texts through the cells.
    delete[] old;
}

void FECodeListBox::Dimension(uint32_t columns, uint32_t rowCount) {
    std::vector<FEListCell> grid(size_t(columns) * rowCount);
    // Cells in both the old and the new grid keep their content. Going from 3 columns to 2, the
    // texts of the third return to the pool; otherwise their buffers would be lost to it.
    for (uint32_t r = 0; r < visibleRows; ++r)
        for (uint32_t c = 0; c < visibleColumns; ++c) {
            FEListCell& old = cells[size_t(r) * visibleColumns + c];
            if (r < rowCount && c < columns)
                grid[size_t(r) * columns + c] = old;
            else if (old.type == FECell_Text)
                ReturnText(old.text);
        }
    cells.swap(grid);
    visibleColumns = columns;
    visibleRows = rowCount;
    // Until told otherwise, the list has exactly as many items as it shows, which also puts the
    // first indices back to 0.
    SetItemCounts(columns, rowCount);
    listFlags |= CellsAllocated;
}

void FECodeListBox::SetItemCounts(uint32_t across, uint32_t down) {
    countAcross = across;
    countDown = down;
    auto fit = [](uint32_t first, uint32_t count, uint32_t visible) {
        // The first index is kept only if a full window still fits behind it: with 10 items and 4
        // visible, 6 stays and 7 goes back to 0.
        return count > visible && first <= count - visible ? first : 0u;
    };
    firstAcross = fit(firstAcross, countAcross, visibleColumns);
    firstDown = fit(firstDown, countDown, visibleRows);
    if (selectedAcross >= countAcross) selectedAcross = 0;
    if (selectedDown >= countDown) selectedDown = 0;
}

bool FECodeListBox::Record(uint16_t tag, const unsigned char* d, uint32_t n) {
    switch (tag) {
    case Tag('L', 'D'): {
        if (n < 8) return false;
        const uint32_t c = U32(d), r = U32(d + 4);
        if (c > kMaxGridSide || r > kMaxGridSide || c * r > kMaxGridCells) return false;
        Dimension(c, r);
        return true;
    }
    case Tag('S', 'I'): {
        if (n < 8) return false;
        const uint32_t count = U32(d), length = U32(d + 4);
        // The product is taken in 64 bits, as two values within their own limits can still exceed
        // 32 bits together.
        if (count > kMaxGridCells || length > kMaxStorageChars || uint64_t(count) * length > kMaxStorageChars)
            return false;
        MakeStorage(count, length);
        return true;
    }
    case Tag('C', 'c'):
        if (n < 4) return false;
        // Here colour, justification and scale apply to the whole grid at once, so they reach only
        // cells that a dimension record has already made.
        for (FEListCell& c : cells)
            c.colour = U32(d);
        return true;
    case Tag('L', 'j'):
        if (n < 4) return false;
        for (FEListCell& c : cells)
            c.justification = U32(d);
        return true;
    case Tag('C', 's'):
        if (n < 8) return false;
        for (FEListCell& c : cells) {
            c.scaleX = F32(d);
            c.scaleY = F32(d + 4);
        }
        return true;
    case Tag('L', 't'):
        if (n < 4) return false;
        // Bit 0 keeps its present state whatever the record holds; the other flags are replaced by
        // the record's.
        listFlags = (listFlags & 1u) | (U32(d) & ~1u);
        return true;
    case Tag('L', 'v'):
        if (n < 8) return false;
        rendererWords[0] = U32(d);
        rendererWords[1] = U32(d + 4);
        return true;
    default:
        return true;
    }
}

void FECodeListBox::FillCell(uint32_t column, uint32_t row, uint32_t across, uint32_t down) {
    if (Cell(column, row) == nullptr) return;
    // Lets the filler know which cell it is writing; it is valid only during the call. A fill
    // callback takes precedence over the game.
    filling = Cell(column, row);
    if (fill != nullptr)
        fill(fillData, this, across, down);
    else if (game != nullptr)
        game->FillCodeListCell(this, across, down);
    filling = nullptr;
}

void FECodeListBox::FillAll() {
    // Cells beyond the item counts are left as they are, not cleared.
    for (uint32_t r = 0; r < visibleRows && r < countDown; ++r)
        for (uint32_t c = 0; c < visibleColumns && c < countAcross; ++c)
            FillCell(c, r, Wrap(int64_t(firstAcross) + c, countAcross),
                     Wrap(int64_t(firstDown) + r, countDown));
}

void FECodeListBox::SetCellText(FEListCell* cell, const uint16_t* text) {
    if (cell == nullptr) return;
    if (cell->type != FECell_Text) {
        // A cell takes a buffer from the pool the first time it gets a text and then reuses it.
        // Text longer than textLength - 1 is cut, and a null text leaves an empty string.
        cell->text = TakeText();
        cell->type = cell->text != nullptr ? FECell_Text : FECell_Empty;
    }
    if (cell->text == nullptr) return;
    uint32_t k = 0;
    for (; text != nullptr && k + 1 < textLength && text[k] != 0; ++k)
        cell->text[k] = text[k];
    cell->text[k] = 0;
}

void FECodeListBox::Notify(const char* text) {
    if (game != nullptr) game->NotificationMessage(FEHashUpper(text), this, 255, nullptr);
}

bool FECodeListBox::Step(int step, uint32_t count, uint32_t visible, uint32_t* first, uint32_t* selected,
                         bool* moved) {
    *moved = false;
    if (step == 0) return true;
    const bool clamp = (listFlags & Clamp) != 0;
    const bool limited = (listFlags & Limited) != 0;
    // Everything is already in view, so the list is at both ends at once and reports both.
    if (clamp && visible >= count) {
        Notify("CLB AT MIN");
        Notify("CLB AT MAX");
        return false;
    }
    if (limited) {
        // A clamped list is limited by its first visible line, others by the selection. The sum is
        // signed and 64 bits wide, so a step below 0 shows up as negative instead of as a huge
        // index.
        const int64_t n = int64_t(clamp ? *first : *selected) + step;
        if (n < 0) {
            Notify("CLB AT MIN");
            return false;
        }
        if (n >= int64_t(count) - int64_t(visible)) {
            Notify("CLB AT MAX");
            return false;
        }
    }
    if ((listFlags & Centred) != 0) {
        *first = Wrap(int64_t(*first) + step, count);
        *selected = Wrap(int64_t(*selected) + step, count);
        *moved = true;
    } else if (clamp && limited) {
        *first = Wrap(int64_t(*first) + step, count);
        *selected = *first;
        *moved = true;
    } else {
        // Here the selection moves inside the window, and the window follows only when it must.
        // With first 2, 3 visible and the selection going from 4 to 5, the distance 3 is outside,
        // so first becomes 3. Going back, it moves only when the selection was on the first line.
        const uint32_t old = *selected;
        *selected = Wrap(int64_t(*selected) + step, count);
        if (step > 0) {
            const uint32_t after = Wrap(int64_t(*selected) - *first, count);
            if (old != *first && after >= visible) {
                *first = Wrap(int64_t(*first) + step, count);
                *moved = true;
            }
        } else if (old == *first) {
            *first = *selected;
            *moved = true;
        }
    }
    return true;
}

void FECodeListBox::Shift(bool vertical, bool forward) {
    // Step has already changed the first index, so the fills below use the new one. The cells roll
    // by a single line whatever the step was, which means callers should step by one; the cells
    // that stay visible are not filled again.
    const uint32_t cols = visibleColumns, rowCount = visibleRows;
    if (cols == 0 || rowCount == 0) return;
    if (!vertical) {
        for (uint32_t r = 0; r < rowCount; ++r) {
            FEListCell* row = &cells[size_t(r) * cols];
            if (forward) {
                FEListCell gone = row[0];
                for (uint32_t c = 0; c + 1 < cols; ++c)
                    row[c] = row[c + 1];
                row[cols - 1] = gone; // its text buffer passes to the new cell
                FillCell(cols - 1, r, Wrap(int64_t(firstAcross) + cols - 1, countAcross),
                         Wrap(int64_t(firstDown) + r, countDown));
            } else {
                FEListCell gone = row[cols - 1];
                for (uint32_t c = cols - 1; c > 0; --c)
                    row[c] = row[c - 1];
                row[0] = gone;
                FillCell(0, r, Wrap(firstAcross, countAcross), Wrap(int64_t(firstDown) + r, countDown));
            }
        }
        return;
    }
    std::vector<FEListCell> line(cols);
    if (forward) {
        // The leaving row is saved and put in at the other end, so each text buffer still belongs
        // to one cell: rows A B C become B C A, and A is then refilled. memmove is needed because
        // source and destination overlap.
        std::memcpy(line.data(), &cells[0], cols * sizeof(FEListCell));
        std::memmove(&cells[0], &cells[cols], size_t(rowCount - 1) * cols * sizeof(FEListCell));
        std::memcpy(&cells[size_t(rowCount - 1) * cols], line.data(), cols * sizeof(FEListCell));
        for (uint32_t c = 0; c < cols; ++c)
            FillCell(c, rowCount - 1, Wrap(int64_t(firstAcross) + c, countAcross),
                     Wrap(int64_t(firstDown) + rowCount - 1, countDown));
    } else {
        std::memcpy(line.data(), &cells[size_t(rowCount - 1) * cols], cols * sizeof(FEListCell));
        std::memmove(&cells[cols], &cells[0], size_t(rowCount - 1) * cols * sizeof(FEListCell));
        std::memcpy(&cells[0], line.data(), cols * sizeof(FEListCell));
        for (uint32_t c = 0; c < cols; ++c)
            FillCell(c, 0, Wrap(int64_t(firstAcross) + c, countAcross), Wrap(firstDown, countDown));
    }
}

void FECodeListBox::Scroll(int dx, int dy) {
    bool moved = false;
    // A refused step, or one that only moved the selection within the window, leaves the cells
    // where they are.
    if (Step(dx, countAcross, visibleColumns, &firstAcross, &selectedAcross, &moved) && moved &&
        countAcross != 0)
        Shift(false, dx > 0);
    if (Step(dy, countDown, visibleRows, &firstDown, &selectedDown, &moved) && moved && countDown != 0)
        Shift(true, dy > 0);
}

void FECodeListBox::Animate(uint32_t elapsed) {
    // The callback runs before the phase advances, so it sees the phase left by the previous call.
    if (highlightCallback != nullptr) highlightCallback(this);
    FEAdvanceHighlight(&phase, &phaseSpeed, elapsed);
}

FEObject* FECodeListBox::Clone(bool shareKeys) const {
    auto* copy = new FECodeListBox();
    copy->CopyFrom(*this, shareKeys);
    copy->game = game;
    // Only the behaviour flags carry over. The first and selected indices are not copied here
    // either, so the copy does not take over the scroll position.
    copy->listFlags = listFlags & (Limited | Clamp | Centred);
    copy->countAcross = countAcross;
    copy->countDown = countDown;
    copy->rendererWords[0] = rendererWords[0];
    copy->rendererWords[1] = rendererWords[1];
    copy->highlightCallback = highlightCallback;
    copy->fill = fill;
    copy->fillData = fillData;
    copy->visibleColumns = visibleColumns;
    copy->visibleRows = visibleRows;
    copy->cells = cells;
    if (!cells.empty()) copy->listFlags |= CellsAllocated;
    // Texts are copied into the copy's own storage.
    for (FEListCell& c : copy->cells)
        if (c.type == FECell_Text) {
            // The copied pointers lead into the original's storage. Emptied, the cells take fresh
            // buffers from the copy's own pool in the loop below, which must follow MakeStorage.
            c.type = FECell_Empty;
            c.text = nullptr;
        }
    copy->MakeStorage(textCount, textLength);
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].type == FECell_Text) copy->SetCellText(&copy->cells[i], cells[i].text);
    return copy;
}
