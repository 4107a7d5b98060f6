#pragma once
// The texts the run's screens asked for and the sample's language tables
// lack: each would show as the fallback text or as a blank label. Collected
// from the localiser's missing-text listener (a look-up of key 0, which no
// text could answer, is left out); "--verbose" prints each one on the frame
// it is first met, "--summary" lists them all.
#include <string>

void InstallMissingTextWatch(bool verbose);
// "tarmac: texts missing: none", or the hashes in the order first met.
std::string FormatMissingTexts();
