/*
 * Keeps settings as a vector of keys, each with a vector of items, and hands out numeric handles
 * that stand for a key's index and access. Public calls hold mutex_ while they touch this state,
 * so the Locked helpers and Persist run under it. A change is made in memory first and then
 * persisted; when Persist fails, the former state is put back and the reason goes to lastError_.
 * Handles stay valid because a key keeps its index until ResetLocked clears keys and handles
 * together.
 */
#include "platform/settings/SettingsTree.h"

#include "platform/fs/Path.h"

namespace platform::settings {

namespace {

bool HasLineBreakOrNul(std::string_view text) {
    // The explicit length 3 is needed because the set itself contains a NUL; built from the bare
    // literal, the view would end before it and a NUL in the text would pass.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

// Names must survive a trip through the settings file: no "=", no line
// breaks, and no first character that would make the line a key or comment.
bool StorableName(std::string_view name) {
    if (HasLineBreakOrNul(name) || name.find('=') != name.npos) return false;
    return name.empty() || (name[0] != '[' && name[0] != ';' && name[0] != '#');
}

} // namespace

Key OpenKeyForWriting(ISettingsStore& store, std::string_view path) {
    const Key key = store.OpenKey(path, Access::Full);
    return key != kNoKey ? key : store.CreateKey(path);
}

std::string SettingsTree::NormaliseKeyPath(std::string_view path) {
    std::string out;
    size_t pos = 0;
    // Empty parts add nothing, so "\A\\B\" becomes "A\B". Case is kept as written; FindKeyLocked
    // does the case folding.
    while (pos <= path.size()) {
        size_t end = path.find('\\', pos);
        if (end == path.npos) end = path.size();
        if (end > pos) {
            if (!out.empty()) out += '\\';
            out.append(path.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return out;
}

SettingsTree::KeyData* SettingsTree::FindKeyLocked(std::string_view normalisedPath) {
    // The key with the path "" holds lines found before the first key, so an empty path must not
    // open it.
    if (normalisedPath.empty()) return nullptr;
    for (KeyData& key : keys_)
        if (fs::FoldEqual(key.path, normalisedPath)) return &key;
    return nullptr;
}

SettingsTree::Item* SettingsTree::FindValue(KeyData& key, std::string_view name) {
    // Raw items keep their text in line and leave name empty, so without this test a query for the
    // empty name could hit one.
    for (Item& item : key.items)
        if (!item.raw && fs::FoldEqual(item.name, name)) return &item;
    return nullptr;
}

void SettingsTree::PutValue(KeyData& key, std::string_view name, const Value& value) {
    if (Item* item = FindValue(key, name)) {
        // Only the value changes: the item keeps its place and the spelling of its name, so
        // setting "G_WIDTH" over "g_Width" leaves "g_Width".
        item->value = value;
        return;
    }
    Item item;
    item.name = std::string(name);
    item.value = value;
    key.items.push_back(std::move(item));
}

void SettingsTree::ResetLocked() {
    // Handles are indexes into keys_ and would point at wrong or absent keys if they outlived it.
    // nextHandle_ runs on, so an old handle does not at once match a new one.
    keys_.clear();
    handles_.clear();
}

Key SettingsTree::NewHandle(size_t keyIndex, Access access) {
    Key key = nextHandle_++;
    // After the counter wraps round it yields 0, which means kNoKey, so that number is skipped.
    if (key == kNoKey) key = nextHandle_++;
    handles_[key] = Handle{keyIndex, access};
    return key;
}

Key SettingsTree::OpenKey(std::string_view path, Access access) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!OpenAllowed()) return kNoKey;
    KeyData* key = FindKeyLocked(NormaliseKeyPath(path));
    if (!key) return kNoKey;
    // The handle stores an index because a later push_back on keys_ may move the elements and
    // leave a pointer dangling.
    return NewHandle(static_cast<size_t>(key - keys_.data()), access);
}

Key SettingsTree::CreateKey(std::string_view path) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_.clear();
    const std::string normalised = NormaliseKeyPath(path);
    if (normalised.empty() || HasLineBreakOrNul(normalised)) {
        lastError_ = "settings key name cannot be stored: \"" + normalised + "\"";
        return kNoKey;
    }
    if (!CreateAllowed()) {
        lastError_ = "settings key cannot be created: " + normalised;
        return kNoKey;
    }
    // An existing key is opened without calling Persist, since nothing changes.
    if (KeyData* key = FindKeyLocked(normalised))
        return NewHandle(static_cast<size_t>(key - keys_.data()), Access::Full);
    keys_.push_back(KeyData{normalised, {}});
    std::string error;
    if (!Persist(error)) {
        // The lock is still held, so the key just added is still the last one, and no handle to it
        // has been given out.
        keys_.pop_back();
        lastError_ = error;
        return kNoKey;
    }
    return NewHandle(keys_.size() - 1, Access::Full);
}

bool SettingsTree::QueryDword(Key key, std::string_view name, uint32_t& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto handle = handles_.find(key);
    if (handle == handles_.end()) return false;
    const Item* item = FindValue(keys_[handle->second.keyIndex], name);
    if (!item || item->value.type != ValueType::Dword) return false;
    out = item->value.dword;
    return true;
}

bool SettingsTree::QueryString(Key key, std::string_view name, std::string& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto handle = handles_.find(key);
    if (handle == handles_.end()) return false;
    const Item* item = FindValue(keys_[handle->second.keyIndex], name);
    // The added 1 is the terminator: 255 bytes of text fit, 256 do not.
    if (!item || item->value.type != ValueType::String || item->value.text.size() + 1 > kMaxStringBytes)
        return false;
    out = item->value.text;
    return true;
}

bool SettingsTree::SetDword(Key key, std::string_view name, uint32_t value) {
    Value v;
    v.type = ValueType::Dword;
    v.dword = value;
    return Set(key, name, v);
}

bool SettingsTree::SetString(Key key, std::string_view name, std::string_view value) {
    Value v;
    v.type = ValueType::String;
    v.text = std::string(value);
    return Set(key, name, v);
}

SettingsTree::KeyData* SettingsTree::WritableKeyLocked(Key key) {
    auto handle = handles_.find(key);
    if (handle == handles_.end()) {
        lastError_ = "settings key is not open";
        return nullptr;
    }
    if (handle->second.access != Access::Full) {
        lastError_ = "settings key is open for reading only";
        return nullptr;
    }
    return &keys_[handle->second.keyIndex];
}

bool SettingsTree::Set(Key key, std::string_view name, const Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_.clear();
    KeyData* writable = WritableKeyLocked(key);
    if (writable == nullptr) return false;
    KeyData& data = *writable;
    if (!StorableName(name)) {
        lastError_ = "settings value name cannot be stored";
        return false;
    }
    if (value.type == ValueType::String && HasLineBreakOrNul(value.text)) {
        lastError_ = "settings text with a line break or NUL cannot be stored";
        return false;
    }
    Item* existing = FindValue(data, name);
    const bool had = existing != nullptr;
    // The old value is copied before PutValue overwrites it in place. For a new name PutValue
    // appends, which is why the undo below can simply drop the last item.
    const Value old = had ? existing->value : Value{};
    PutValue(data, name, value);
    std::string error;
    if (Persist(error)) return true;
    // Undo: the stored file still holds the old state.
    if (had)
        FindValue(data, name)->value = old;
    else
        data.items.pop_back();
    lastError_ = error;
    return false;
}

bool SettingsTree::DeleteValue(Key key, std::string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_.clear();
    KeyData* writable = WritableKeyLocked(key);
    if (writable == nullptr) return false;
    KeyData& data = *writable;
    Item* existing = FindValue(data, name);
    if (existing == nullptr) return true;
    // The position serves both the erase and the undo, and the copy must be taken first because
    // erase overwrites or destroys the item that existing points to.
    const size_t at = size_t(existing - data.items.data());
    const Item removed = *existing;
    data.items.erase(data.items.begin() + long(at));
    std::string error;
    if (Persist(error)) return true;
    // Undo: the stored file still holds the value, in its place.
    data.items.insert(data.items.begin() + long(at), removed);
    lastError_ = error;
    return false;
}

void SettingsTree::CloseKey(Key key) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(key);
}

std::string SettingsTree::LastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

} // namespace platform::settings
