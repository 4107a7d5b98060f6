#pragma once
// The chyrons of the sample's front end: "FeChyron.fng", the notification
// ticker, and "QZ_JORVA.fng", the bar that names the music track that
// starts. Each is a dark strip near the top of the screen with a window the
// text line scrolls through, the wider reference line that sizes it, the
// icons and, on the music bar, the artist and album lines. Neither takes
// input.
#include "files/writers/BundleWriter.h"

namespace SampleData {

void AddChyronPackages(FileWriters::BundleWriter& bundle);
// The two packages' images alone.
FileWriters::Bytes ChyronPackage();
FileWriters::Bytes MusicBarPackage();

} // namespace SampleData
