/*
 * Words the warnings about unusable data files and sees that each file is named once. A report
 * first claims the file's normalised name in a shared set; the first claim prints the line to the
 * console and passes it to the sink, while later ones return false. One mutex guards both the set
 * and the sink pointer.
 */
#include "files/DataFileReport.h"

#include "core/Console.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>

namespace {

std::mutex gMutex;
std::set<std::string> gReported;
DataFileReportSink gSink = nullptr;

// The name as the file layer matches it: any slash, any case.
std::string Normalised(const char* gamePath) {
    // Null becomes the empty name, so null and empty names share one claim.
    std::string name = gamePath != nullptr ? gamePath : "";
    for (char& c : name)
        c = c == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

std::string DataFileWarning(const char* gamePath, DataFileFault fault, const char* detail,
                            const char* consequence) {
    std::string line = std::string("warning: cannot load ") + (gamePath != nullptr ? gamePath : "") + ": ";
    line += fault == DataFileFault::Empty ? "the file is empty" : "the file is damaged";
    // The detail is used for damage only; an empty file drops it.
    if (fault == DataFileFault::Damaged && detail != nullptr && detail[0] != '\0')
        line += std::string(" (") + detail + ")";
    if (consequence != nullptr && consequence[0] != '\0') line += std::string("; ") + consequence;
    return line;
}

bool ClaimDataFileReport(const char* gamePath) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Testing and adding are one step under the lock, so of two threads naming the same file just
    // one gets true.
    return gReported.insert(Normalised(gamePath)).second;
}

bool WasDataFileReported(const char* gamePath) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gReported.count(Normalised(gamePath)) != 0;
}

bool ReportDataFile(const char* gamePath, const std::string& line) {
    if (!ClaimDataFileReport(gamePath)) return false;
    ConsolePrintf("%s\n", line.c_str());
    DataFileReportSink sink;
    {
        // The sink is copied under the lock but called outside it: std::mutex is not recursive,
        // and a sink that reports another file would otherwise block on itself.
        std::lock_guard<std::mutex> lock(gMutex);
        sink = gSink;
    }
    if (sink != nullptr) sink(line.c_str());
    return true;
}

bool ReportDataFileFault(const char* gamePath, DataFileFault fault, const char* detail,
                         const char* consequence) {
    return ReportDataFile(gamePath, DataFileWarning(gamePath, fault, detail, consequence));
}

bool IsBlankData(const void* data, size_t size) {
    if (size == 0 || data == nullptr) return true;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

bool CheckTextDataFile(const char* gamePath, const void* text, size_t size, const char* consequence) {
    if (size == 0 || text == nullptr) {
        // The result does not depend on the claim: a file named earlier prints nothing but is
        // still refused.
        ReportDataFileFault(gamePath, DataFileFault::Empty, nullptr, consequence);
        return false;
    }
    // The size must not count a terminator added after loading, since a zero in the last byte also
    // refuses the file.
    if (std::memchr(text, 0, size) != nullptr) {
        ReportDataFileFault(gamePath, DataFileFault::Damaged, "it holds zero bytes where its text belongs",
                            consequence);
        return false;
    }
    return true;
}

DataFileReportSink SetDataFileReportSink(DataFileReportSink sink) {
    std::lock_guard<std::mutex> lock(gMutex);
    const DataFileReportSink old = gSink;
    gSink = sink;
    return old;
}

void ForgetDataFileReports() {
    std::lock_guard<std::mutex> lock(gMutex);
    // The installed sink stays in place.
    gReported.clear();
}
