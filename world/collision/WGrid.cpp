/*
 * Keeps a table of grid cells for one region of the map and answers which cells a box, circle or
 * segment touches. The main tree supplies the grid header and the regions, the region tree
 * supplies the cell records, and Refresh joins the two and then calls the listeners. Moving
 * entries hang in linked lists from the records themselves, inside the region tree's memory. Both
 * trees are used in place, so a tree must stay readable until it has been replaced or detached
 * here, because freeing the table still walks the old records.
 */
#include "world/collision/WGrid.h"

#include "core/Console.h"
#include "core/FastMem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

WGrid* sGrid = nullptr;

constexpr int kMaxBoxSpan = 20; // cells per axis before a box collapses
constexpr size_t kMaxWalkCells = 100;

// trunc() of a float that may be NaN or huge, without an undefined
// conversion: NaN gives `nanValue`, large values saturate.
int SafeTrunc(float v, int nanValue) {
    // The limits of 1e9 either way fit a 32-bit int, so the final cast is defined.
    if (std::isnan(v)) return nanValue;
    if (v >= 1.0e9f) return 1000000000;
    if (v <= -1.0e9f) return -1000000000;
    return static_cast<int>(v);
}

// Needs a count of at least 1: with 0 columns, a v of 0 would come out as -1.
int Clamp(int v, uint32_t count) {
    if (v < 0) return 0;
    if (v >= static_cast<int>(count)) return static_cast<int>(count) - 1;
    return v;
}

// The list is a ring closed by a head node that carries no entry. The head goes last because the
// loop ends by comparing against it.
void FreeDynamicList(WGridCellRecord* rec) {
    WGridDynamicNode* head = rec->dynamic;
    if (head == nullptr) return;
    for (WGridDynamicNode* n = head->next; n != head;) {
        WGridDynamicNode* next = n->next;
        FastMemFree(n, sizeof(WGridDynamicNode));
        n = next;
    }
    FastMemFree(head, sizeof(WGridDynamicNode));
    rec->dynamic = nullptr;
}

} // namespace

// ---- cell table ---------------------------------------------------------------

void WGridCellTable::CellOf(const Vector3& p, int& row, int& column) const {
    // Points beyond the table land in its nearest edge cell, and NaN lands in cell 0. With an
    // origin of 0 and 50 m cells, x = 120 gives 2.4 and so column 2.
    column = Clamp(SafeTrunc((p.x - originX) * invCellSize, 0), columns);
    row = Clamp(SafeTrunc((p.z - originZ) * invCellSize, 0), rows);
}

// Appends the cells from corner to corner, both included, without clearing the output. A cell
// index is column + row * columns.
void WGridCellTable::CellsInBox(float minX, float minZ, float maxX, float maxZ, WGridCellList& out) const {
    if (cells == nullptr || rows == 0 || columns == 0) return;
    int r0, c0, r1, c1;
    CellOf(Vector3{minX, 0.0f, minZ}, r0, c0);
    CellOf(Vector3{maxX, 0.0f, maxZ}, r1, c1);
    // A negative radius from CellsNear turns the box inside out; the swap restores the order.
    if (r0 > r1) std::swap(r0, r1);
    if (c0 > c1) std::swap(c0, c1);
    // An axis that spans too many cells shrinks to its lowest one, independently of the other
    // axis. Rows 3 to 22 are 20 and stay, while rows 3 to 23 are 21 and leave just row 3.
    if (r1 - r0 + 1 > kMaxBoxSpan) r1 = r0;
    if (c1 - c0 + 1 > kMaxBoxSpan) c1 = c0;
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r)
            out.push_back(static_cast<uint32_t>(c) + static_cast<uint32_t>(r) * columns);
}

void WGridCellTable::CellsNear(const Vector3& p, float r, WGridCellList& out) const {
    // The square around the circle is used, so cells touched merely by its corners are included.
    CellsInBox(p.x - r, p.z - r, p.x + r, p.z + r, out);
}

// Appends the cells under a segment in order from its start. The segment is first clipped to the
// table, then followed from one cell boundary to the next until it shares a row or column with the
// end cell, and the rest is a straight run.
void WGridCellTable::CellsAlong(const Vector3& startIn, const Vector3& endIn, WGridCellList& out) const {
    if (cells == nullptr || rows == 0 || columns == 0) return;
    float sx = startIn.x, sz = startIn.z, ex = endIn.x, ez = endIn.z;
    if (!std::isfinite(sx) || !std::isfinite(sz) || !std::isfinite(ex) || !std::isfinite(ez)) return;

    const int numCols = static_cast<int>(columns);
    const int numRows = static_cast<int>(rows);
    // Unclamped cells: the offset is truncated to whole metres first.
    auto colOf = [&](float x) { return SafeTrunc(invCellSize * std::trunc(x - originX), -1); };
    auto rowOf = [&](float z) { return SafeTrunc(invCellSize * std::trunc(z - originZ), -1); };
    // This test needs unclamped cells, which CellOf can't give. Truncation goes toward zero, so
    // with 50 m cells an offset of -30 gives -0.6 and still counts as cell 0.
    auto outside = [&](int c, int r) { return c < 0 || c >= numCols || r < 0 || r >= numRows; };

    int sc = colOf(sx), sr = rowOf(sz), ec = colOf(ex), er = rowOf(ez);
    float dx = ex - sx, dz = ez - sz;
    // Keeps the divisions by dx, dz and length below away from zero. A tiny negative difference
    // also becomes +0.05.
    if (std::fabs(dx) < 0.05f) dx = 0.05f;
    if (std::fabs(dz) < 0.05f) dz = 0.05f;

    const bool startOut = outside(sc, sr), endOut = outside(ec, er);
    const float width = static_cast<float>(columns) * cellSize, depth = static_cast<float>(rows) * cellSize;
    // A segment with both ends outside adds no cells, even if it crosses the table between them.
    if (startOut && endOut) return;
    if (startOut) {
        // X and Z are the borders the segment enters through, taken 0.1 inside so that the clipped
        // point falls within the table. tx and tz are fractions measured back from the end, and
        // the smaller one is the border met first. From x = -100 to 100 with the origin at 0, X is
        // 0.1 and tx is 99.9 / 200 = 0.4995.
        const float X = dx >= 0.0f ? originX + 0.1f : originX + width - 0.1f;
        const float Z = dz >= 0.0f ? originZ + 0.1f : originZ + depth - 0.1f;
        const float tx = (X - ex) / -dx, tz = (Z - ez) / -dz;
        if (tz <= tx) {
            sx = ex - dx * tz;
            sz = Z;
        } else {
            sx = X;
            sz = ez - dz * tx;
        }
        sc = colOf(sx);
        sr = rowOf(sz);
    } else if (endOut) {
        // The mirror case: the borders are those the segment leaves through, and the fractions run
        // forward from the start.
        const float X = dx > 0.0f ? originX + width - 0.1f : originX + 0.1f;
        const float Z = dz > 0.0f ? originZ + depth - 0.1f : originZ + 0.1f;
        const float tx = (X - sx) / dx, tz = (Z - sz) / dz;
        if (tx < tz) {
            ex = X;
            ez = sz + dz * tx;
        } else {
            ex = sx + dx * tz;
            ez = Z;
        }
        ec = colOf(ex);
        er = rowOf(ez);
    }

    // The output may already hold cells from the caller. The walk's limit and its undo count from
    // here.
    const size_t first = out.size();
    auto append = [&](int c, int r) {
        out.push_back(static_cast<uint32_t>(c) + static_cast<uint32_t>(r) * columns);
    };
    // Both ends are clamped, so the walk starts and aims inside the table.
    int cc = Clamp(sc, columns), cr = Clamp(sr, rows);
    ec = Clamp(ec, columns);
    er = Clamp(er, rows);
    append(cc, cr);

    // dx and dz are not recomputed after clipping, so this is the length of the whole segment; the
    // direction is the same either way.
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length <= cellSize) {
        if (cc == ec && cr == er) return;
        // A short segment within one row or column needs just its end cell. A diagonal one may cut
        // through a third cell and goes on to the walk.
        if (cc == ec || cr == er) {
            append(ec, er);
            return;
        }
    }

    const float ux = dx / length, uz = dz / length;
    // The inverses turn a distance in x or z into a distance along the segment, which makes the
    // two boundaries comparable.
    const float invUx = std::fabs(ux) < 0.0001f ? 10000.0f : 1.0f / ux;
    const float invUz = std::fabs(uz) < 0.0001f ? 10000.0f : 1.0f / uz;
    const int stepC = ux > 0.0f ? 1 : -1, stepR = uz > 0.0f ? 1 : -1;
    // Walk in grid-relative coordinates, where boundaries are whole
    // multiples of the cell size.
    float px = sx - originX, pz = sz - originZ;
    // The next boundary ahead on each axis. With 50 m cells and px = 120, it is ceil(2.4) * 50 =
    // 150 going up and floor(2.4) * 50 = 100 going down.
    float bx = (ux > 0.0f ? std::ceil(px * invCellSize) : std::floor(px * invCellSize)) * cellSize;
    float bz = (uz > 0.0f ? std::ceil(pz * invCellSize) : std::floor(pz * invCellSize)) * cellSize;
    bool tooMany = false;
    while (true) {
        if (out.size() - first > kMaxWalkCells) {
            tooMany = true;
            break;
        }
        // Once the column matches, the rest is a straight run of rows. The step comes before the
        // append, so the current cell isn't added twice. Reaching 101 cells counts as too many,
        // even if the end cell was the last.
        if (cc == ec) {
            const int s = er >= cr ? 1 : -1;
            for (int r = cr; r != er && out.size() - first <= kMaxWalkCells;)
                append(cc, r += s);
            tooMany = out.size() - first > kMaxWalkCells;
            break;
        }
        if (cr == er) {
            const int s = ec >= cc ? 1 : -1;
            for (int c = cc; c != ec && out.size() - first <= kMaxWalkCells;)
                append(c += s, cr);
            tooMany = out.size() - first > kMaxWalkCells;
            break;
        }
        // The nearer boundary decides the step, and a tie steps the row. With 30 m to go in x at
        // ux = 0.6 and 20 m in z at uz = 0.8, the distances are 50 and 25, so the row changes and
        // px moves by 15.
        const float tx = (bx - px) * invUx, tz = (bz - pz) * invUz;
        if (tz <= tx) {
            cr += stepR;
            px += ux * tz;
            // Setting the boundary exactly, instead of adding to pz, keeps rounding errors from
            // building up.
            pz = bz;
            bz += static_cast<float>(stepR) * cellSize;
        } else {
            cc += stepC;
            px = bx;
            pz += uz * tx;
            bx += static_cast<float>(stepC) * cellSize;
        }
        // A walk nudged across a corner can head away from its end cell:
        // it ends at the edge of the table.
        if (outside(cc, cr)) break;
        append(cc, cr);
    }
    if (tooMany) {
        // An overlong walk is dropped whole and replaced by the cells within 1 of the start, as
        // clipped above.
        out.resize(first);
        CellsNear(Vector3{sx, 0.0f, sz}, 1.0f, out);
    }
}

// Moves an entry from the cells of its old circle to those of its new one. A null old circle just
// adds and a null new circle just removes. The old circle must be the one used when adding,
// because the cells to clean are found from it again, and other cells would keep their nodes.
void WGridCellTable::MoveEntry(const WGridCircle* oldCircle, const WGridCircle* newCircle, uint32_t list,
                               uint32_t value) {
    WGridCellList cellList;
    if (oldCircle != nullptr) {
        CellsNear(Vector3{oldCircle->x, 0.0f, oldCircle->z}, oldCircle->radius, cellList);
        for (uint32_t index : cellList) {
            WGridCellRecord* rec = Cell(index);
            if (rec == nullptr || rec->dynamic == nullptr) continue;
            WGridDynamicNode* head = rec->dynamic;
            for (WGridDynamicNode* n = head->next; n != head;) {
                // Read before the node may be freed.
                WGridDynamicNode* next = n->next;
                if (n->value == value && n->list == list) {
                    n->prev->next = n->next;
                    n->next->prev = n->prev;
                    FastMemFree(n, sizeof(WGridDynamicNode));
                    --head->value;
                }
                n = next;
            }
        }
    }
    if (newCircle == nullptr) return;
    cellList.clear();
    CellsNear(Vector3{newCircle->x, 0.0f, newCircle->z}, newCircle->radius, cellList);
    for (uint32_t index : cellList) {
        WGridCellRecord* rec = Cell(index);
        if (rec == nullptr) continue;
        bool held = false;
        ForEachCellEntry(rec, static_cast<int>(list), [&](uint32_t v) { held = held || v == value; });
        // A cell that already has the value in this list gets no second node.
        if (held) continue;
        WGridDynamicNode* head = rec->dynamic;
        if (head == nullptr) {
            head = static_cast<WGridDynamicNode*>(FastMemAlloc(sizeof(WGridDynamicNode), "WGridDynamic"));
            // An empty ring is a head linked to itself, so inserting and unlinking need no null
            // cases.
            head->next = head->prev = head;
            rec->dynamic = head;
        }
        WGridDynamicNode* n =
            static_cast<WGridDynamicNode*>(FastMemAlloc(sizeof(WGridDynamicNode), "WGridDynamic"));
        n->value = value;
        n->list = list;
        // Inserting before the head puts the node at the end of the ring. The old last node must
        // be linked through head->prev before that pointer is overwritten.
        n->next = head;
        n->prev = head->prev;
        head->prev->next = n;
        head->prev = n;
        ++head->value;
    }
}

// Reads through the cell pointers, so the records must still be in memory.
void WGridCellTable::FreeDynamicLists() {
    if (cells == nullptr) return;
    for (uint32_t i = 0; i < NumCells(); ++i)
        if (cells[i] != nullptr) FreeDynamicList(cells[i]);
}

// ---- grid ---------------------------------------------------------------------

WGrid* WGrid::Get() {
    if (sGrid == nullptr) sGrid = new WGrid();
    return sGrid;
}

// Doesn't create the grid: null before the first Get and after Destroy.
WGrid* WGrid::Peek() {
    return sGrid;
}

void WGrid::Destroy() {
    delete sGrid;
    sGrid = nullptr;
}

WGrid::~WGrid() {
    // The table points at mCells, so its lists must be freed before the array goes.
    FreeCellTable();
    delete[] mCells;
}

void WGrid::FreeCellTable() {
    if (mTable == nullptr) return;
    mTable->FreeDynamicLists();
    // Tables made by BuildCellTable borrow mCells and leave it alone here, which lets the array
    // serve the next table.
    if (mTable->ownsArray) delete[] mTable->cells;
    delete mTable;
    mTable = nullptr;
}

// Reads a main tree without touching the grid. The header is copied out, but the regions are
// pointers into the tree. The outputs may be partly written when it returns false, so they count
// only on true.
bool WGrid::CheckMainTree(const CARP::Node* tree, uint32_t size, WGridHeader* header,
                          std::vector<const WGridRegion*>* regions) {
    using namespace WCollisionIds;
    WCollisionTree bounds;
    if (!bounds.Init(tree, size)) return false;
    const CARP::Node* cdat = WCollisionTree::Property(tree, kTagCDat);
    if (cdat == nullptr) return false;
    const uint8_t* h = bounds.Data(WCollisionTree::Child(cdat, kTagCGrd), sizeof(WGridHeader));
    if (h == nullptr) return false;
    std::memcpy(header, h, sizeof(WGridHeader));
    const float cell = header->cellSize;
    if (!std::isfinite(cell) || !(cell > 0.0f) || !std::isfinite(header->originX) ||
        !std::isfinite(header->originY) || !std::isfinite(header->originZ) || !std::isfinite(header->originW))
        return false;
    // Cell numbers are 16 bits wide.
    if (header->rows == 0 || header->columns == 0 || uint64_t(header->rows) * header->columns > 0x10000u)
        return false;
    // A tiny positive cell size can still have an infinite inverse: 1e-39 would give 1e39, beyond
    // the range of a float.
    if (!std::isfinite(1.0f / cell) || !std::isfinite(cell * float(header->rows + header->columns)))
        return false;
    regions->clear();
    for (const CARP::Node* c = cdat->ChildrenBegin(); c != cdat->ChildrenEnd(); ++c) {
        if (c->CountingTag() != CARP::MakeTag('c', 'l', ' ', ' ')) continue;
        const auto* r = reinterpret_cast<const WGridRegion*>(bounds.Data(c, sizeof(WGridRegion)));
        if (r == nullptr) return false;
        // A region must be non-empty, since clamping to it needs at least one row and column, and
        // must lie wholly inside the grid.
        if (r->rows == 0 || r->columns == 0 || uint32_t(r->firstRow) + r->rows > header->rows ||
            uint32_t(r->firstColumn) + r->columns > header->columns)
            return false;
        regions->push_back(r);
    }
    // SetMainTree starts from the first region, so an empty list is refused.
    return !regions->empty();
}

// Checks the packed, variable-sized cell records one after another and returns their start and
// total length. Refresh later steps through them by Size() with no checks of its own.
bool WGrid::CheckRegionTree(const CARP::Node* tree, uint32_t size, const uint8_t** records, uint32_t* bytes) {
    using namespace WCollisionIds;
    WCollisionTree bounds;
    if (!bounds.Init(tree, size)) return false;
    *records = nullptr;
    *bytes = 0;
    const CARP::Node* arti = WCollisionTree::Property(tree, kTagArti);
    const CARP::Node* cgcn = WCollisionTree::Child(arti, kTagCGcn);
    if (cgcn == nullptr) return true; // a region without cells
    const uint32_t extent = bounds.Extent(cgcn);
    const uint8_t* data = bounds.Data(cgcn, 0);
    if (data == nullptr) return extent == 0;
    uint32_t at = 0;
    // at never passes extent, because each record is checked against the rest first, so the
    // subtraction can't wrap. A tail shorter than a record header is left out of the length.
    while (extent - at >= sizeof(WGridCellRecord)) {
        const auto* rec = reinterpret_cast<const WGridCellRecord*>(data + at);
        const uint32_t recSize = rec->Size();
        if (recSize > extent - at) return false;
        for (int l = 0; l < 4; ++l) {
            // Offsets are in bytes and counts in 4-byte entries. With 10 entries in total, offset
            // 24 and count 4 end at 40 and fit, while count 5 ends at 44 and fails.
            if ((rec->offsets[l] & 3) != 0 ||
                uint32_t(rec->offsets[l]) + 4u * rec->counts[l] > 4u * rec->TotalEntries())
                return false;
        }
        at += recSize;
    }
    *records = data;
    *bytes = at;
    return true;
}

// Null detaches the main tree but keeps mCells and the region tree for a later one. A tree that
// fails its check leaves the grid as it was.
bool WGrid::SetMainTree(const CARP::Node* tree, uint32_t size) {
    if (tree == nullptr) {
        FreeCellTable();
        mMainTree = nullptr;
        mRegions.clear();
        mRegion = mLargest = nullptr;
        return true;
    }
    WGridHeader header;
    std::vector<const WGridRegion*> regions;
    if (!CheckMainTree(tree, size, &header, &regions)) return false;
    const WGridRegion* largest = regions[0];
    // The array is sized for the region with the most cells, so it can hold whichever region is
    // chosen later.
    for (const WGridRegion* r : regions)
        if (uint32_t(r->columns) * r->rows > uint32_t(largest->columns) * largest->rows) largest = r;

    // A re-attached tree replaces the old one's table; the array grows when
    // the new largest region needs more cells.
    FreeCellTable();
    mMainTree = tree;
    mHeader = header;
    mRegions = std::move(regions);
    mLargest = largest;
    mRegion = nullptr;
    const uint32_t need = uint32_t(largest->columns) * largest->rows;
    if (mCells == nullptr || need > mCellCapacity) {
        // FreeCellTable has walked this array by now, which is why it must run first.
        delete[] mCells;
        mCells = new WGridCellRecord*[need]();
        mCellCapacity = need;
    }
    BuildCellTable();
    Refresh();
    return true;
}

// Attaches or detaches the cell records of one region. Passing the current tree again changes
// nothing, and a failed check keeps the old tree.
bool WGrid::SetRegionTree(const CARP::Node* tree, uint32_t size, uint32_t key) {
    if (tree != nullptr && tree == mRegionTree) return true;
    if (tree == nullptr) {
        // A detach for a region that is no longer current is ignored, so it can't remove its
        // successor.
        if (int32_t(key) != mRegionKey) return true;
    }
    const uint8_t* records = nullptr;
    uint32_t bytes = 0;
    if (tree != nullptr && !CheckRegionTree(tree, size, &records, &bytes)) return false;
    // The dynamic lists hang from the old records and must be freed before mRecords moves on.
    FreeCellTable();
    mRegionTree = tree;
    // With -1, BuildCellTable falls back to the largest region.
    mRegionKey = tree != nullptr ? int32_t(key) : -1;
    mRecords = records;
    mRecordBytes = bytes;
    Refresh();
    return true;
}

// Either a matching tree or a matching key is enough. The key is kept, so the empty table that
// Refresh builds still covers the same region.
void WGrid::DetachRegionTree(const CARP::Node* tree, uint32_t key) {
    if (mRegionTree == nullptr) return;
    if (tree != mRegionTree && int32_t(key) != mRegionKey) return;
    FreeCellTable();
    mRegionTree = nullptr;
    mRecords = nullptr;
    mRecordBytes = 0;
    Refresh();
}

const WGridRegion* WGrid::FindRegion(uint32_t key) const {
    for (const WGridRegion* r : mRegions)
        if (r->key == key) return r;
    return nullptr;
}

// Makes an empty table for the current region, or for the largest when the key is unset or
// unknown. It overwrites mTable, so the old table must have been freed.
void WGrid::BuildCellTable() {
    if (mMainTree == nullptr || mCells == nullptr) return;
    const WGridRegion* region = mRegionKey >= 0 ? FindRegion(uint32_t(mRegionKey)) : nullptr;
    if (region == nullptr) region = mLargest;
    mRegion = region;
    mTable = new WGridCellTable();
    WGridCellTable& t = *mTable;
    t.cellSize = mHeader.cellSize;
    t.invCellSize = 1.0f / mHeader.cellSize;
    // Moves the origin to the region's first cell: a grid origin of -1000 with first column 4 and
    // 50 m cells gives -800.
    t.originX = mHeader.originX + float(region->firstColumn) * mHeader.cellSize;
    t.originZ = mHeader.originZ + float(region->firstRow) * mHeader.cellSize;
    t.originY = mHeader.originY;
    t.originW = mHeader.originW;
    t.rows = region->rows;
    t.columns = region->columns;
    t.regionKey = region->key;
    t.cells = mCells;
    t.ownsArray = false;
    t.filled = false;
    // Clears the full capacity, so no record pointer from an earlier region remains.
    std::memset(mCells, 0, sizeof(WGridCellRecord*) * mCellCapacity);
}

// Fills the table once both trees are there. A filled table is left alone, so the listeners run
// once per fill and not on each call.
void WGrid::Refresh() {
    if (mTable != nullptr && mTable->filled) return;
    if (mTable == nullptr) BuildCellTable();
    if (mTable == nullptr) return;
    if (mRegionTree != nullptr && mRecords != nullptr) {
        WGridCellTable& t = *mTable;
        const WGridRegion& region = *mRegion;
        for (uint32_t at = 0; at < mRecordBytes;) {
            // The const is cast away because the dynamic list pointer is written into the record,
            // so the tree's memory must be writable.
            auto* rec = reinterpret_cast<WGridCellRecord*>(const_cast<uint8_t*>(mRecords) + at);
            at += rec->Size();
            // A table with region key 0xFFFF takes records of every region.
            if (rec->regionKey != t.regionKey && t.regionKey != 0xFFFF) continue;
            // Cell numbers count across the whole grid. With 40 columns, cell 325 is row 8, column
            // 5; in a region starting at row 6, column 2 that becomes row 2, column 3.
            const int row = int(rec->cell / mHeader.columns) - int(region.firstRow);
            const int col = int(rec->cell % mHeader.columns) - int(region.firstColumn);
            if (row < 0 || row >= int(t.rows) || col < 0 || col >= int(t.columns)) continue;
            rec->dynamic = nullptr; // lists of an earlier table went with it
            t.cells[uint32_t(col) + uint32_t(row) * t.columns] = rec;
            t.filled = true;
        }
    }
    if (mTable->filled) {
        // Works on a copy, so a listener may add another without upsetting the loop; the new one
        // waits for the next fill.
        const std::vector<Listener> listeners = mListeners;
        for (Listener l : listeners)
            l();
    }
}

// Adding the same listener twice keeps one. It isn't called at once, even when the table is
// already filled.
void WGrid::AddListener(Listener listener) {
    if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back(listener);
}
