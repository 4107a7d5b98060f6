#pragma once
// The event match-up screen ("FeEventMatchup.fng"): before a race it shows
// who races whom, after an ordinary race the finishing order. Its eight rows
// are laid out in one of three ways, chosen by the race type and kept in one
// process-wide value that the flows set before the package comes up: a
// single-line table, pairs of lines (drag races) or two divided tables of
// four. The screen registers itself while it exists; the list never scrolls.
// Game thread only.
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/screens/race/FERegisteredScreen.h"

#include <cstdint>

namespace FEMatchupLayout {
inline constexpr int kSingle = 0;
inline constexpr int kDouble = 1;
inline constexpr int kDivided = 2;
// The layout in force (0 until a flow sets it).
int Get();
void Set(int layout);
} // namespace FEMatchupLayout

// The highlight kinds of a line: 1 the first local player, 2 the second, 3 a
// rival racer, 0 any other.
namespace FEMatchupHighlight {
inline constexpr int kNone = 0;
inline constexpr int kFirstPlayer = 1;
inline constexpr int kSecondPlayer = 2;
inline constexpr int kRival = 3;
} // namespace FEMatchupHighlight

// A line of the single and divided tables: three texts (at most 49
// characters, longer ones cut), its highlight kind and its entry index.
class FEMatchupLineDatum : public FEEventMatchupDatum {
public:
    FEMatchupLineDatum(const char* first, const char* second, const char* third, int highlight, int index);
    int highlight;
    int index;
};

// A pair of the drag table: left name and car text, the middle text, a
// spare text, right name and car text (49 characters each), both sides'
// highlight kinds and grid values.
class FEDoubleLineDatum : public ArrayDatum {
public:
    static constexpr int kTexts = 6;
    static constexpr int kLeftName = 0, kLeftCar = 1, kMiddle = 2, kSpare = 3, kRightName = 4, kRightCar = 5;
    // "" past the texts.
    const char* GetTextAt(int index) const;
    // Ignored past the texts.
    void SetText(int index, const char* text);
    int leftHighlight = 0;
    int rightHighlight = 0;
    int leftGrid = -1;
    int rightGrid = -1;

private:
    char mTexts[kTexts][50] = {};
};

// The row of the single and divided tables: the row object, its background,
// its icon and three column texts.
class FESingleLineMatchupSlot : public ArraySlot {
public:
    FESingleLineMatchupSlot(FEObject* row, FEObject* background, FEObject* icon, FEObject* const columns[3]);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mBackground;
    FEObject* mIcon;
    FEObject* mColumns[3];
};

// The row of the drag table: the row object, both backgrounds and icons and
// six text places (the fourth has no object in this package).
class FEDoubleLineMatchupSlot : public ArraySlot {
public:
    FEDoubleLineMatchupSlot(FEObject* row, FEObject* const backgrounds[2], FEObject* const icons[2],
                            FEObject* const texts[FEDoubleLineDatum::kTexts]);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mBackgrounds[2];
    FEObject* mIcons[2];
    FEObject* mTexts[FEDoubleLineDatum::kTexts];
};

class FEEventMatchup : public ArrayScrollerMenu, public FERegisteredScreen<FEEventMatchup> {
public:
    static constexpr const char* kPackage = "FeEventMatchup.fng";
    static constexpr int kRows = 8;
    // Title objects: single, double, divided top and bottom.
    static constexpr uint32_t kSingleTitle = 0xAD99D3F0u;
    static constexpr uint32_t kDoubleTitle = 0x6C2EF737u;
    static constexpr uint32_t kDividedTitles[2] = {0x38DA1DD1u, 0x38DA1DD2u};
    // The line-count receivers of the single and the other tables.
    static constexpr uint32_t kSingleLines = 0xCA8F8FF7u;
    static constexpr uint32_t kOtherLines = 0x034219D0u;

    explicit FEEventMatchup(const ScreenConstructorData& data);
    // The screen while its package is up, else null.

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // The title of the layout's table (half 1: the divided layout's bottom
    // table).
    void SetTitle(const char* text, int half);
    // "HIGHLIGHT_<row>_P1" to the package (row counted from 1).
    void ShowPlayerHighlight(int row);
    // "SL_LINES_", "DL_LINES_" or "DIV_T_LINES_"/"DIV_B_LINES_" and the
    // count to the package, when its receiver object exists.
    void SetLineCount(int count, int half);
    int GetLayout() const { return mLayout; }

private:
    FEObject* Find(const char* format, int row) const;
    void BuildSingleRows(const char* rowName, const char* background, const char* icon,
                         const char* const columns[3]);
    void BuildDoubleRows();

    int mLayout;
};

MenuScreen* CreateFEEventMatchup(const ScreenConstructorData& data);
