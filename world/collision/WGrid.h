#pragma once
// The collision grid: square cells over the x-z plane. The main tree gives
// the grid header and its regions; one region's cell records (a region tree)
// fill the cell table at a time. Cells hold static entry lists from the data
// and dynamic entries added at run time (triggers in list 1, run-time objects
// in list 2).
#include "core/Vector.h"
#include "world/collision/WCollisionData.h"
#include "world/collision/WCollisionTree.h"

#include <cstdint>
#include <vector>

using WGridCellList = std::vector<uint32_t>;

// A circle on the ground plane: x, z centre and radius (y is not read).
struct WGridCircle {
    float x, y, z, radius;
};

class WGridCellTable {
public:
    float originX = 0, originY = 0, originZ = 0, originW = 0;
    float cellSize = 1.0f;
    float invCellSize = 1.0f;
    uint32_t rows = 0;
    uint32_t columns = 0;
    WGridCellRecord** cells = nullptr; // rows * columns, null = empty cell
    bool ownsArray = false;
    bool filled = false;
    uint16_t regionKey = 0;

    uint32_t NumCells() const { return rows * columns; }
    WGridCellRecord* Cell(uint32_t index) const { return index < NumCells() ? cells[index] : nullptr; }

    // The cell of a point, clamped into the table.
    void CellOf(const Vector3& p, int& row, int& column) const;
    // Cells of the box (min x, min z)-(max x, max z); a span over 20 cells in
    // an axis collapses to its lower end.
    void CellsInBox(float minX, float minZ, float maxX, float maxZ, WGridCellList& out) const;
    void CellsNear(const Vector3& p, float r, WGridCellList& out) const;
    // Cells along the segment start..end (x and z); more than 100 cells
    // become the cells within 1.0 of the start.
    void CellsAlong(const Vector3& start, const Vector3& end, WGridCellList& out) const;

    // Removes the value's dynamic entries of `list` from the cells under the
    // old circle and adds one to each cell under the new circle that holds it
    // neither statically nor dynamically. Either circle may be null.
    void MoveEntry(const WGridCircle* oldCircle, const WGridCircle* newCircle, uint32_t list, uint32_t value);

    // Frees every dynamic list and clears the records' links.
    void FreeDynamicLists();
};

// Visits the static entries of one list of a cell, then its dynamic ones.
template <class F> void ForEachCellEntry(const WGridCellRecord* rec, int list, F&& f) {
    if (rec == nullptr) return;
    const uint32_t* e = rec->Entries(list);
    for (uint32_t i = 0; i < rec->counts[list]; ++i)
        f(e[i]);
    if (const WGridDynamicNode* head = rec->dynamic) {
        for (const WGridDynamicNode* n = head->next; n != head; n = n->next)
            if (n->list == uint32_t(list)) f(n->value);
    }
}

// The road segments a cell record lists: its list 3, whose 4-byte entries
// hold the segment index in their low 16 bits (the road network reads them;
// the collision queries do not).
template <class F> void ForEachRoadSegment(const WGridCellRecord* rec, F&& f) {
    if (rec == nullptr) return;
    const uint32_t* e = rec->Entries(3);
    for (uint32_t i = 0; i < rec->counts[3]; ++i)
        f(e[i] & 0xFFFFu);
}

class WGrid {
public:
    using Listener = void (*)();

    // The grid, made empty on first use.
    static WGrid* Get();
    // The grid or null.
    static WGrid* Peek();
    // Destroys the grid: cell table with its dynamic lists, cell array and
    // listeners.
    static void Destroy();

    // Attaches a resolved main tree of `size` bytes (null detaches it and
    // frees the cell table). False, changing nothing, when the tree's grid
    // header or regions fail their checks.
    bool SetMainTree(const CARP::Node* tree, uint32_t size);
    // Attaches a resolved region tree (null: detaches it when `key` is the
    // current key). False, changing nothing, when its cell records fail their
    // checks.
    bool SetRegionTree(const CARP::Node* tree, uint32_t size, uint32_t key);
    // Detaches the region tree when it is `tree`, or when its key is `key`.
    void DetachRegionTree(const CARP::Node* tree, uint32_t key);
    void Refresh();

    const WGridRegion* FindRegion(uint32_t key) const;
    const WGridRegion* FindLargestRegion() const { return mLargest; }

    WGridCellTable* GetCellTable() const { return mTable; }
    const WGridHeader& GetHeader() const { return mHeader; }
    const CARP::Node* GetMainTree() const { return mMainTree; }
    const CARP::Node* GetRegionTree() const { return mRegionTree; }
    int32_t GetRegionKey() const { return mRegionKey; }

    // Listeners run whenever a cell table has been filled; a function is
    // entered once.
    void AddListener(Listener listener);

    // Checks a main tree's grid header and regions; the views are filled on
    // success.
    static bool CheckMainTree(const CARP::Node* tree, uint32_t size, WGridHeader* header,
                              std::vector<const WGridRegion*>* regions);
    // Checks a region tree's cell records against the tree and the grid.
    static bool CheckRegionTree(const CARP::Node* tree, uint32_t size, const uint8_t** records,
                                uint32_t* bytes);

private:
    WGrid() = default;
    ~WGrid();
    void FreeCellTable();
    void BuildCellTable();

    const CARP::Node* mMainTree = nullptr;
    const CARP::Node* mRegionTree = nullptr;
    int32_t mRegionKey = -1;
    const WGridRegion* mRegion = nullptr;
    const WGridRegion* mLargest = nullptr;
    WGridHeader mHeader{};
    std::vector<const WGridRegion*> mRegions;
    const uint8_t* mRecords = nullptr; // the region tree's checked cell records
    uint32_t mRecordBytes = 0;
    WGridCellRecord** mCells = nullptr;
    uint32_t mCellCapacity = 0;
    WGridCellTable* mTable = nullptr;
    std::vector<Listener> mListeners;
};
