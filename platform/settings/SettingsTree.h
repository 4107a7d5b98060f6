#pragma once
#include "platform/settings/ISettingsStore.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::settings {

struct Value {
    ValueType type = ValueType::Dword;
    uint32_t dword = 0;
    std::string text;
};

// The in-memory tree shared by the stores. Keys and values keep the order in
// which they were first seen; lines a file store could not read are kept in
// place as raw lines so that writing the file back loses nothing.
class SettingsTree : public ISettingsStore {
public:
    Key OpenKey(std::string_view path, Access access) override;
    Key CreateKey(std::string_view path) override;
    bool QueryDword(Key key, std::string_view name, uint32_t& out) override;
    bool QueryString(Key key, std::string_view name, std::string& out) override;
    bool SetDword(Key key, std::string_view name, uint32_t value) override;
    bool SetString(Key key, std::string_view name, std::string_view value) override;
    bool DeleteValue(Key key, std::string_view name) override;
    void CloseKey(Key key) override;

    // Why the last change failed ("" after a success).
    std::string LastError() const;

protected:
    struct Item {
        bool raw = false;
        std::string line; // raw lines only
        std::string name;
        Value value;
    };
    struct KeyData {
        std::string path; // "" for lines before the first key
        std::vector<Item> items;
    };

    // Called with the tree locked after every change; false undoes it.
    virtual bool Persist(std::string& error) = 0;
    virtual bool OpenAllowed() const { return true; }
    virtual bool CreateAllowed() const { return true; }

    // Key paths in stored form: "\" separators, no empty parts.
    static std::string NormaliseKeyPath(std::string_view path);
    KeyData* FindKeyLocked(std::string_view normalisedPath);
    static Item* FindValue(KeyData& key, std::string_view name);
    // Sets a value while loading (no persisting); a later value replaces an earlier one.
    static void PutValue(KeyData& key, std::string_view name, const Value& value);
    // Forgets every key and closes every handle.
    void ResetLocked();

    mutable std::mutex mutex_;
    std::vector<KeyData> keys_;
    std::string lastError_;

private:
    struct Handle {
        size_t keyIndex;
        Access access;
    };
    bool Set(Key key, std::string_view name, const Value& value);
    // The key a handle opened for writing, or null with the reason in
    // lastError_ (not open, or open for reading only).
    KeyData* WritableKeyLocked(Key key);
    Key NewHandle(size_t keyIndex, Access access);

    std::map<Key, Handle> handles_;
    Key nextHandle_ = 1;
};

} // namespace platform::settings
