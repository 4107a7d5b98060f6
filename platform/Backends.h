#pragma once
// The one record of the platform backends the program runs on. The program
// entry builds it once, before anything else, from the environment variable
// TARMAC_BACKEND, and passes it down; tests build their own.
//
//   linux    (default) the real clock, the settings file under the user's
//            config folder, the XDG user folders;
//   headless the real clock, an in-memory settings store and user folders in
//            a fresh temporary folder, so a run leaves nothing behind.
//
// Window, graphics, input, wheel, audio and network backends join this record
// as their areas are built.
#include "platform/fs/Folders.h"
#include "platform/settings/ISettingsStore.h"
#include "platform/sys/Clock.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class BackendKind { Linux, Headless };

struct Backends {
    BackendKind kind = BackendKind::Linux;
    sys::Clock* clock = nullptr;
    settings::ISettingsStore* settings = nullptr;
    fs::Folders folders;
};

// Reads a TARMAC_BACKEND value: null or empty means linux. False, with a
// message, for an unknown name.
bool ParseBackendKind(const char* text, BackendKind& out, std::string& error);

// Owns the objects a Backends record points at.
class BackendSet {
public:
    ~BackendSet();
    BackendSet(const BackendSet&) = delete;
    BackendSet& operator=(const BackendSet&) = delete;

    // Builds the backends of a kind. Null, with a message, when they cannot be
    // set up (no user folder can be made). Problems that leave the program
    // usable (a damaged settings file) go to Warnings().
    static std::unique_ptr<BackendSet> Create(BackendKind kind, std::string& error);
    // The same, with the kind taken from TARMAC_BACKEND.
    static std::unique_ptr<BackendSet> FromEnvironment(std::string& error);

    const Backends& Get() const { return backends_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    BackendSet() = default;

    Backends backends_;
    std::unique_ptr<settings::ISettingsStore> settings_;
    std::string tempRoot_; // headless: removed with the set
    std::vector<std::string> warnings_;
};

} // namespace platform
