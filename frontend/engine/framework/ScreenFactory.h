#pragma once
// The screen factory: a fixed table of 126 rows {package file name, factory}
// that tells which screen class a package gets. Names are compared by their
// upper-case hashes and the first matching row with a factory is used. The
// screens of the later front-end parts register their factories into the
// rows of their packages; a row without a factory gives no screen (and so
// do the rows of packages that never have one).
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

using ScreenFactoryFunction = MenuScreen* (*)(const ScreenConstructorData& data);

struct ScreenFactoryRow {
    const char* packageName;
    ScreenFactoryFunction factory;
};

inline constexpr int kScreenFactoryRows = 126;

// The table, in its fixed order.
ScreenFactoryRow* ScreenFactoryRows();
// The first row whose name hash matches (with or without a factory), or null.
const ScreenFactoryRow* FindScreenFactoryRow(uint32_t nameHash);
// Sets the factory of every row of that package name; false when no row
// names it. Null clears the rows.
bool RegisterScreenFactory(const char* packageName, ScreenFactoryFunction factory);
// The new screen of the first row with the hash and a factory (its Refresh
// run; pushed to the root unless the package is modal or of priority 100 or
// more), or null.
MenuScreen* CreateScreenForPackage(FEPackage* package, uint32_t nameHash, int callerValue);

// The plain screen of the packages that need no screen class of their own.
MenuScreen* CreateDefaultMenuScreen(const ScreenConstructorData& data);
// The black screen's factory, used by "FeBlackScreen.fng" when its caller
// value is 1 (a plain screen otherwise); none until registered.
void RegisterBlackScreenFactory(ScreenFactoryFunction factory);
