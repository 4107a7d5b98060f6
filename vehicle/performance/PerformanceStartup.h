#pragma once
// Start-up of the performance tables: the designers' metric ranges and class
// thresholds are read once the global bundles (and with them the attribute
// vaults) are loaded, before any car is rated.
//
// Installs the loading on the global-bundles step of start-up, after
// whatever that step already runs.
void InstallPerformanceTables();
