/*
 * Checks a request's fields in a fixed order and reports the first that fails as text, which
 * ErrorStatus can carry as its reason. Numbers must pass IsNumber before their range is tested, so
 * text that is no number is refused whatever GetNumber makes of it. The functions keep no state
 * between calls.
 */
#include "tools/localservice/PlayNowRequests.h"

#include <cstdlib>

namespace localservice {

namespace {

constexpr int64_t kMaxGroup = 32;
const char* const kSessionTypes[] = {"findServer", "assignHost", "resetServer", "listServers"};

} // namespace

bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtoll(text.c_str(), &end, 10);
    // Without digits end stays at the start, so "-" fails here just as "12x" fails at its x; empty
    // text would pass, hence the check above.
    return end != nullptr && *end == '\0';
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(separator, at);
        // The last piece runs to the end of the text, which puts at past the size and ends the
        // loop.
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string UnreadableStart(const Body& request) {
    if (request.Get("partition.partition").empty()) return "missing partition";
    const std::string players = request.Get("players.[]");
    if (!IsNumber(players) || request.GetNumber("players.[]", 0) < 1 ||
        request.GetNumber("players.[]", 0) > kMaxGroup)
        return "bad player count: " + players;
    const std::string type = request.Get("players.0.props.{sessionType}");
    bool known = false;
    for (const char* name : kSessionTypes)
        known = known || type == name;
    if (!known) return "unknown session type: " + type;
    // The time-out may be absent, and zero is accepted.
    if (request.Has("players.0.props.{poolTimeout}")) {
        const std::string timeout = request.Get("players.0.props.{poolTimeout}");
        if (!IsNumber(timeout) || request.GetNumber("players.0.props.{poolTimeout}", -1) < 0)
            return "bad pool timeout: " + timeout;
    }
    return std::string();
}

Body ErrorStatus(int64_t id, const std::string& partition, const std::string& reason) {
    Body status;
    status.Set("TXN", "Status")
        .Set("id.id", id)
        .Set("id.partition", partition)
        .Set("sessionState", "ERROR")
        .Set("props.{reasonString}", reason)
        .Set("props.{}", 1);
    return status;
}

} // namespace localservice
