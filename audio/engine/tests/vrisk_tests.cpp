/*
 * Exercises the Vrisk runtime on module images built in memory: registering them, resolving names
 * to handles, firing events, setting variables and counting references to instances. The usual
 * path is to build an image, register it in place, resolve a handle from a lookup record and make
 * the remaining calls through that handle. Registration writes addresses into the image, so its
 * buffer must stay where it is while the module is registered. Callback nodes belong to the caller
 * and must live until they are unsubscribed. The runtime's state is shared by the process, so the
 * fixture resets it around each test and sets the allocator before Init.
 */
#include "audio/engine/modules/Vrisk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts blocks; can be told to fail.
class TestAllocator : public QZ::Allocator::ICoreAllocator {
public:
    // The alignment arguments are dropped, so both forms share one count and one failure switch,
    // and blocks have malloc's alignment.
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned, unsigned) override {
        return Alloc(size, name, flags);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        lastName = name;
        lastFlags = flags;
        // The name and flags are already recorded here, but a refused request does not raise the
        // live count.
        if (fail) return nullptr;
        ++live;
        return std::malloc(size);
    }
    void Free(void* block, size_t size) override {
        lastFreeSize = size;
        --live;
        std::free(block);
    }
    bool fail = false;
    int live = 0;
    std::string lastName;
    unsigned lastFlags = 0;
    // Starts at a value other than 0, so that reading 0 later proves that Free was called with
    // size 0.
    size_t lastFreeSize = 99;
};

// Id and name for one table entry; BuildImage uses it for symbols, classes and variables alike.
struct Named {
    uint16_t id;
    std::string name;
};

// A module image as a loader would read it: header, the three tables with
// name offsets, then the names.
struct Image {
    std::vector<uint32_t> words; // keeps the image 4-byte aligned
    uint32_t size = 0;
    void* data() { return words.data(); }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    // The table pointers and name pointers seen through this view are valid only after
    // registration. Before that the name fields hold offsets from the start of the image.
    VriskModuleHeader* header() { return static_cast<VriskModuleHeader*>(data()); }
};

// Lays out a 40-byte header, then the symbol, class and variable tables, then the names. Table
// sizes are known from the counts, so the names can be appended while the entries are filled in.
Image BuildImage(uint16_t moduleId, const std::vector<Named>& symbols, const std::vector<Named>& classes,
                 const std::vector<Named>& variables) {
    std::vector<uint8_t> bytes(40, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    put16(10, uint16_t(symbols.size()));
    put16(12, uint16_t(classes.size()));
    put16(14, uint16_t(variables.size()));
    put16(16, moduleId);
    // Symbol and class entries take 12 bytes and variable entries 16. Three symbols, two classes
    // and one variable give 40 + 36 + 24 + 16 = 116, where the first name starts.
    const size_t tables = 40 + 12 * symbols.size() + 12 * classes.size() + 16 * variables.size();
    bytes.resize(tables, 0);
    size_t at = 40;
    auto entry = [&](const Named& n, size_t nameField, size_t idField, size_t entrySize) {
        // The current end of the bytes is where this name will go, so the offset must be stored
        // before the name is appended.
        put32(at + nameField, uint32_t(bytes.size()));
        put16(at + idField, n.id);
        bytes.insert(bytes.end(), n.name.begin(), n.name.end());
        bytes.push_back(0);
        at += entrySize;
    };
    // The three loops share the running position and must keep this order, which is the order of
    // the tables.
    for (const Named& n : symbols)
        entry(n, 4, 8, 12);
    for (const Named& n : classes)
        entry(n, 4, 8, 12);
    for (const Named& n : variables)
        entry(n, 8, 12, 16);
    Image image;
    image.size = uint32_t(bytes.size());
    // The storage is rounded up to whole words, but size stays the exact byte count. The last
    // counted byte is thus the zero of the last name, when there is one.
    image.words.resize((bytes.size() + 3) / 4);
    std::memcpy(image.words.data(), bytes.data(), bytes.size());
    return image;
}

class VriskTest : public testing::Test {
protected:
    void SetUp() override {
        Vrisk::ResetForTesting();
        // The allocator has to be set before Init; afterwards the call is refused.
        ASSERT_EQ(Vrisk::SetAllocator(&allocator), VRISK_OK);
        ASSERT_EQ(Vrisk::Init(), VRISK_OK);
    }
    void TearDown() override { Vrisk::ResetForTesting(); }

    // The starting state of a handle: no entry, and a negative key that calls return as their
    // error.
    static VriskHandle Unresolved() { return VriskHandle{nullptr, VRISK_UNRESOLVED}; }

    TestAllocator allocator;
};

// Records callback calls.
struct Calls {
    std::vector<std::string> log;
};

// The payload is untyped, so every test that uses this callback must pass the address of an int.
void LogPayload(void* payload, void* userData) {
    auto* calls = static_cast<Calls*>(userData);
    calls->log.push_back("payload " + std::to_string(*static_cast<int*>(payload)));
}

TEST_F(VriskTest, RegistrationFixesNamesAndWrapsGenerations) {
    Image image = BuildImage(7, {{1, "s1"}, {2, "s2"}, {3, "s3"}}, {{1, "c1"}, {2, "c2"}}, {{1, "v1"}});
    // Placed just below the wrap. The first entry gets 32767 and the next one 1, so 0 is skipped
    // and the generation stays within 15 bits.
    Vrisk::SetGenerationForTesting(32766);
    ASSERT_EQ(Vrisk::RegisterModule(image.data(), image.size), VRISK_OK);
    VriskModuleHeader* h = image.header();
    ASSERT_EQ(reinterpret_cast<uint8_t*>(h->symbols), image.bytes() + 40);
    // Three symbols of 12 bytes put the classes 36 bytes after the first table, and two classes of
    // 12 put the variables at 36 + 24 = 60.
    ASSERT_EQ(reinterpret_cast<uint8_t*>(h->classes), image.bytes() + 40 + 36);
    ASSERT_EQ(reinterpret_cast<uint8_t*>(h->variables), image.bytes() + 40 + 60);
    // One counter runs through the symbols, then the classes, then the variables, so the six
    // values are collected in that order.
    std::vector<uint16_t> generations;
    for (int i = 0; i < 3; ++i)
        generations.push_back(h->symbols[i].generation);
    for (int i = 0; i < 2; ++i)
        generations.push_back(h->classes[i].generation);
    generations.push_back(h->variables[0].generation);
    EXPECT_EQ(generations, (std::vector<uint16_t>{32767, 1, 2, 3, 4, 5}));
    EXPECT_STREQ(h->symbols[2].name.name, "s3");
    EXPECT_STREQ(h->classes[1].name.name, "c2");
    EXPECT_STREQ(h->variables[0].name.name, "v1");
}

TEST_F(VriskTest, ResolutionPrefersTheRecordsModuleThenSearchesAll) {
    // Both modules hold the same name and id in every table, so the entry found depends only on
    // the order of the search.
    Image a = BuildImage(1, {{5, "hit"}}, {{5, "hit"}}, {{5, "hit"}});
    Image b = BuildImage(2, {{5, "hit"}}, {{5, "hit"}}, {{5, "hit"}});
    ASSERT_EQ(Vrisk::RegisterModule(a.data(), a.size), VRISK_OK);
    ASSERT_EQ(Vrisk::RegisterModule(b.data(), b.size), VRISK_OK);

    using Resolver = int32_t (*)(VriskHandle*, const VriskLookupRecord*);
    // The resolvers share one signature, so the same checks run on each. The entries are held as
    // void pointers because their types differ.
    struct Table {
        Resolver resolve;
        void* inA;
        void* inB;
    };
    const Table tables[] = {
        {Vrisk::ResolveSymbolHandle, &a.header()->symbols[0], &b.header()->symbols[0]},
        {Vrisk::ResolveSymbolHandleUnlocked, &a.header()->symbols[0], &b.header()->symbols[0]},
        {Vrisk::ResolveClassHandle, &a.header()->classes[0], &b.header()->classes[0]},
        {Vrisk::ResolveClassHandleUnlocked, &a.header()->classes[0], &b.header()->classes[0]},
        {Vrisk::ResolveVariableHandle, &a.header()->variables[0], &b.header()->variables[0]},
    };
    for (const Table& t : tables) {
        VriskHandle handle = Unresolved();
        // No registered module has id 9, so the second record finds nothing in the first pass and
        // falls through to the search of all modules.
        const VriskLookupRecord own{"hit", 1, 5}, unknownModule{"hit", 9, 5};
        ASSERT_EQ(t.resolve(&handle, &own), VRISK_OK);
        EXPECT_EQ(handle.entry, t.inA) << "module 1 is searched first although module 2 is newer";
        ASSERT_EQ(t.resolve(&handle, &unknownModule), VRISK_OK);
        EXPECT_EQ(handle.entry, t.inB) << "the second pass walks every module, newest first";
        EXPECT_GE(handle.key, 0);

        const VriskHandle before = handle;
        // The misses are a wrong id, a different letter case, a mere prefix and a null name. Name
        // and id must both match, and a failed lookup must leave the handle's earlier result in
        // place.
        for (VriskLookupRecord miss : {VriskLookupRecord{"hit", 1, 6}, VriskLookupRecord{"Hit", 1, 5},
                                       VriskLookupRecord{"hi", 1, 5}, VriskLookupRecord{nullptr, 1, 5}}) {
            EXPECT_EQ(t.resolve(&handle, &miss), VRISK_NOT_FOUND);
            EXPECT_EQ(handle.entry, before.entry);
            EXPECT_EQ(handle.key, before.key);
        }
    }
}

TEST_F(VriskTest, HandleChecksInOrderAndStaleHandlesReset) {
    Image image = BuildImage(1, {{3, "boom"}}, {}, {});
    ASSERT_EQ(Vrisk::RegisterModule(image.data(), image.size), VRISK_OK);
    const VriskLookupRecord record{"boom", 1, 3};
    int payload = 4;

    VriskHandle unresolved = Unresolved();
    EXPECT_EQ(Vrisk::FireEvent(&unresolved, &payload), VRISK_UNRESOLVED);
    // A negative key is handed back as it is, even though this handle has a valid entry: the key
    // is checked first.
    VriskHandle otherNegative{&image.header()->symbols[0], -2};
    EXPECT_EQ(Vrisk::FireEvent(&otherNegative, &payload), -2);
    // The key is not negative here, so the check moves on to the entry and finds it null.
    VriskHandle noEntry{nullptr, 0x10003};
    EXPECT_EQ(Vrisk::FireEvent(&noEntry, &payload), VRISK_NO_ENTRY);

    VriskHandle handle = Unresolved();
    ASSERT_EQ(Vrisk::ResolveSymbolHandle(&handle, &record), VRISK_OK);
    EXPECT_EQ(Vrisk::FireEvent(&handle, &payload), VRISK_NO_SUBSCRIBER);
    ASSERT_EQ(Vrisk::UnregisterModule(image.data()), VRISK_OK);
    // Unregistering invalidated the entry's key, so the handle no longer matches. The call reports
    // this and also clears the handle, as the next two checks show.
    EXPECT_EQ(Vrisk::FireEvent(&handle, &payload), VRISK_UNRESOLVED);
    EXPECT_EQ(handle.entry, nullptr);
    EXPECT_EQ(handle.key, VRISK_UNRESOLVED);
    // A cleared handle does not recover by itself; it has to be resolved again, and that works
    // only once a module with the entry is registered.
    EXPECT_EQ(Vrisk::ResolveSymbolHandle(&handle, &record), VRISK_NOT_FOUND);

    // The module loaded again: the handle resolves with a new key.
    Image again = BuildImage(1, {{3, "boom"}}, {}, {});
    // The first image still exists, so the new one has another address, and the entry check below
    // can tell the two apart.
    ASSERT_EQ(Vrisk::RegisterModule(again.data(), again.size), VRISK_OK);
    ASSERT_EQ(Vrisk::ResolveSymbolHandle(&handle, &record), VRISK_OK);
    EXPECT_EQ(handle.entry, &again.header()->symbols[0]);
    EXPECT_EQ(Vrisk::FireEvent(&handle, &payload), VRISK_NO_SUBSCRIBER);
}

void UnsubscribeSelf(void* payload, void* userData);

// Carries the handle along with the node, because the callback needs both to unsubscribe itself.
struct SelfRemoving {
    VriskHandle* handle;
    VriskCallbackNode node;
    int calls = 0;
};

void UnsubscribeSelf(void*, void* userData) {
    auto* self = static_cast<SelfRemoving*>(userData);
    ++self->calls;
    // Removes the node that is being called while the list is still being walked. The walk has to
    // survive this and go on to the remaining subscribers.
    Vrisk::UnsubscribeEventUnlocked(self->handle, &self->node);
}

TEST_F(VriskTest, EventsReachEverySubscriber) {
    Image image = BuildImage(1, {{1, "e"}}, {}, {});
    ASSERT_EQ(Vrisk::RegisterModule(image.data(), image.size), VRISK_OK);
    VriskHandle handle = Unresolved();
    const VriskLookupRecord record{"e", 1, 1};
    ASSERT_EQ(Vrisk::ResolveSymbolHandle(&handle, &record), VRISK_OK);

    Calls first, second;
    VriskCallbackNode a{}, b{};
    a.callback.payload = LogPayload;
    a.userData = &first;
    b.callback.payload = LogPayload;
    b.userData = &second;
    SelfRemoving self{&handle, {}};
    self.node.callback.payload = UnsubscribeSelf;
    self.node.userData = &self;
    ASSERT_EQ(Vrisk::SubscribeEvent(&handle, &a), VRISK_OK);
    // Subscribed between a and b, so a subscriber is left on either side when it removes itself.
    // Whichever way the list is walked, one of them comes after the removal.
    ASSERT_EQ(Vrisk::SubscribeEventUnlocked(&handle, &self.node), VRISK_OK);
    ASSERT_EQ(Vrisk::SubscribeEvent(&handle, &b), VRISK_OK);
    int payload = 11;
    ASSERT_EQ(Vrisk::FireEventLocked(&handle, &payload), VRISK_OK);
    payload = 12;
    // The second event finds only a and b. Both logs hold 11 and 12, while the self-removing
    // callback stays at one call.
    ASSERT_EQ(Vrisk::FireEvent(&handle, &payload), VRISK_OK);
    EXPECT_EQ(first.log, (std::vector<std::string>{"payload 11", "payload 12"}));
    EXPECT_EQ(second.log, first.log);
    EXPECT_EQ(self.calls, 1);

    ASSERT_EQ(Vrisk::UnsubscribeEvent(&handle, &b), VRISK_OK);
    ASSERT_EQ(Vrisk::UnsubscribeEvent(&handle, &a), VRISK_OK);
    // Once the last node is gone the event answers as if nobody had ever subscribed.
    EXPECT_EQ(Vrisk::FireEvent(&handle, &payload), VRISK_NO_SUBSCRIBER);
}

void LogValue(uint32_t* value, void* userData) {
    static_cast<Calls*>(userData)->log.push_back("value " + std::to_string(*value));
}

TEST_F(VriskTest, VariablesNotifyOnChangeOnly) {
    Image image = BuildImage(1, {}, {}, {{2, "speed"}});
    ASSERT_EQ(Vrisk::RegisterModule(image.data(), image.size), VRISK_OK);
    VriskHandle handle = Unresolved();
    const VriskLookupRecord record{"speed", 1, 2};
    ASSERT_EQ(Vrisk::ResolveVariableHandle(&handle, &record), VRISK_OK);

    const uint32_t seven = 7;
    // Stored while nobody listens. The subscriber added later still learns of this 7 through the
    // call made on subscribing.
    ASSERT_EQ(Vrisk::SetVariable(&handle, &seven), VRISK_OK);
    Calls calls;
    VriskCallbackNode node{};
    node.callback.variable = LogValue;
    node.userData = &calls;
    ASSERT_EQ(Vrisk::SubscribeVariable(&handle, &node), VRISK_OK); // called at once
    ASSERT_EQ(Vrisk::SetVariable(&handle, &seven), VRISK_OK);      // unchanged: no call
    const uint32_t nine = 9;
    ASSERT_EQ(Vrisk::SetVariable(&handle, &nine), VRISK_OK);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"value 7", "value 9"}));
    // The value lives in the image itself, so the buffer is written to as long as the module runs.
    EXPECT_EQ(image.header()->variables[0].value, 9u);
    ASSERT_EQ(Vrisk::UnsubscribeVariable(&handle, &node), VRISK_OK);
    // A real change from 9 back to 7, so an unchanged log proves the unsubscribing and not the
    // check for equal values.
    ASSERT_EQ(Vrisk::SetVariable(&handle, &seven), VRISK_OK);
    EXPECT_EQ(calls.log.size(), 2u);
}

// A class constructor that subscribes to every new instance.
struct Constructor {
    // Two nodes are needed because they sit in different lists: this one in the class's list of
    // constructors, the other in the subscriber list of the instance being created.
    VriskCallbackNode node{};
    VriskCallbackNode subscriber{};
    Calls calls;
    VriskInstance* seen = nullptr;
    int lockCount = 0;
};

// Runs inside the creation call, before the payload is sent to the instance's subscribers. A
// subscriber added here therefore still receives the creation payload.
void Construct(VriskInstance* instance, void* payload, void* userData) {
    auto* c = static_cast<Constructor*>(userData);
    c->seen = instance;
    c->calls.log.push_back("construct " + std::to_string(*static_cast<int*>(payload)));
    // The returned depth counts this lock too, so 2 means that the creating call already holds the
    // mutex. Unlocking at once restores the caller's level.
    c->lockCount = Vrisk::LockMutex();
    Vrisk::UnlockMutex();
    // The form without locking is enough, as the creating call holds the mutex. Subscribing also
    // adds a reference to the instance.
    Vrisk::Instance::AddSubscriberUnlocked(instance, &c->subscriber);
}

void LogRelease(VriskInstance*, void* userData) {
    static_cast<Calls*>(userData)->log.push_back("released");
}

TEST_F(VriskTest, InstancesRunConstructorsCountReferencesAndFree) {
    Image image = BuildImage(1, {}, {{4, "engine"}}, {});
    ASSERT_EQ(Vrisk::RegisterModule(image.data(), image.size), VRISK_OK);
    VriskHandle cls = Unresolved();
    const VriskLookupRecord record{"engine", 1, 4};
    ASSERT_EQ(Vrisk::ResolveClassHandle(&cls, &record), VRISK_OK);

    Constructor ctor;
    ctor.node.callback.constructor = Construct;
    ctor.node.userData = &ctor;
    ctor.subscriber.callback.payload = LogPayload;
    ctor.subscriber.userData = &ctor.calls;
    // A constructor is subscribed through the class handle with the same call that events use;
    // only the callback type differs.
    ASSERT_EQ(Vrisk::SubscribeEvent(&cls, &ctor.node), VRISK_OK);

    int payload = 3;
    VriskInstance* instance = nullptr;
    ASSERT_EQ(Vrisk::CreateInstance(&cls, &payload, &instance), VRISK_OK);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ctor.seen, instance);
    EXPECT_EQ(instance->classEntry, &image.header()->classes[0]);
    EXPECT_EQ(allocator.lastName, "VriskAlloc");
    EXPECT_EQ(allocator.lastFlags, 1u);
    // The constructor ran with the mutex held (one level taken by the call).
    EXPECT_EQ(ctor.lockCount, 2);
    // The constructor's subscriber heard the creation payload.
    EXPECT_EQ(ctor.calls.log, (std::vector<std::string>{"construct 3", "payload 3"}));

    int32_t refs = 0;
    Vrisk::Instance::GetRefCount(instance, &refs);
    // One reference belongs to the creator and one to the subscriber that the constructor added.
    EXPECT_EQ(refs, 2);
    payload = 8;
    ASSERT_EQ(Vrisk::Instance::Notify(instance, &payload), VRISK_OK);
    EXPECT_EQ(ctor.calls.log.back(), "payload 8");
    ASSERT_EQ(Vrisk::Instance::RemoveSubscriber(instance, &ctor.subscriber), VRISK_OK);
    // Removing the subscriber gives its reference back, which leaves the creator's.
    Vrisk::Instance::GetRefCount(instance, &refs);
    EXPECT_EQ(refs, 1);

    Calls released;
    VriskCallbackNode listener{};
    listener.callback.release = LogRelease;
    listener.userData = &released;
    // A release listener holds a reference as well, so the count is 2 again and the instance
    // outlives the creator's release.
    ASSERT_EQ(Vrisk::Instance::AddReleaseListener(instance, &listener), VRISK_OK);
    ASSERT_EQ(Vrisk::Instance::Release(instance), VRISK_OK); // listener called; 2 -> 1
    EXPECT_EQ(released.log, (std::vector<std::string>{"released"}));
    // Still allocated after the release, because the listener's node has yet to be removed.
    EXPECT_EQ(allocator.live, 1);
    // Removing the listener drops the last reference and frees the instance, so neither the
    // instance nor the pointer may be used after this.
    ASSERT_EQ(Vrisk::Instance::RemoveReleaseListenerUnlocked(instance, &listener), VRISK_OK); // 1 -> 0
    EXPECT_EQ(allocator.live, 0);
    // The runtime passes 0 as the size when it frees, so an allocator plugged in here cannot rely
    // on being told the block's size.
    EXPECT_EQ(allocator.lastFreeSize, 0u);

    // Out of memory and stale class handles create nothing.
    ASSERT_EQ(Vrisk::UnsubscribeEvent(&cls, &ctor.node), VRISK_OK);
    allocator.fail = true;
    // Any non-null value will do, as it is never dereferenced. It shows that a failed creation
    // writes null instead of leaving the caller's old pointer.
    instance = reinterpret_cast<VriskInstance*>(&payload);
    EXPECT_EQ(Vrisk::CreateInstanceUnlocked(&cls, &payload, &instance), VRISK_NO_MEMORY);
    EXPECT_EQ(instance, nullptr);
    allocator.fail = false;
    // Makes the class handle stale, so the next creation fails on the handle although the
    // allocator works again.
    ASSERT_EQ(Vrisk::UnregisterModule(image.data()), VRISK_OK);
    instance = reinterpret_cast<VriskInstance*>(&payload);
    EXPECT_EQ(Vrisk::CreateInstance(&cls, &payload, &instance), VRISK_UNRESOLVED);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(VriskTest, AllocatorCannotChangeAfterInit) {
    TestAllocator late;
    // The fixture has already run Init, so the refused allocator must receive nothing; the block
    // below is counted by the first one.
    EXPECT_EQ(Vrisk::SetAllocator(&late), VRISK_LATE_ALLOCATOR);
    void* block = Vrisk::Alloc(24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(allocator.live, 1);
    EXPECT_EQ(late.live, 0);
    Vrisk::Free(block);
    EXPECT_EQ(allocator.live, 0);
}

void Touch(void*, void* userData) {
    ++*static_cast<int*>(userData);
}

// Every refusal leaves the image bytes and the module list as they were.
TEST_F(VriskTest, RegisterModuleRefusesBadImagesAndChangesNothing) {
    // Registered before the bad images, so the checks at the end can tell whether a refusal
    // disturbed a module that was already in use.
    Image good = BuildImage(1, {{1, "kept"}}, {}, {});
    ASSERT_EQ(Vrisk::RegisterModule(good.data(), good.size), VRISK_OK);

    struct Case {
        const char* what;
        int32_t expected;
        Image image;
        uint32_t size;  // 0: the image's own
        uint32_t shift; // bytes to misalign the image by
    };
    // Overwrites the name offset of the second symbol, at 40 + 12 + 4 = 56. The first symbol stays
    // valid, so a loader that fixed up entries while still checking would already have changed it
    // and fail the byte comparison.
    auto withSymbolNameOffset = [](uint32_t offset) {
        Image i = BuildImage(2, {{1, "a"}, {2, "b"}}, {}, {});
        std::memcpy(i.bytes() + 40 + 12 + 4, &offset, 4);
        return i;
    };
    Image unterminated = BuildImage(2, {}, {}, {{1, "tail"}});
    std::vector<Case> cases;
    // One byte less than the 40-byte header.
    cases.push_back({"shorter than the header", VRISK_BAD_IMAGE, BuildImage(2, {}, {}, {}), 39, 0});
    cases.push_back({"misaligned", VRISK_BAD_IMAGE, BuildImage(2, {{1, "a"}}, {}, {}), 0, 1});
    // The tables need 40 + 12 + 12 + 16 = 80 bytes and the stated size is 79.
    cases.push_back({"tables past the end", VRISK_BAD_IMAGE,
                     BuildImage(2, {{1, "a"}}, {{1, "b"}}, {{1, "c"}}), 40 + 12 + 12 + 15, 0});
    {
        Image huge = BuildImage(2, {}, {}, {});
        // The largest counts a 16-bit field can hold. Together the tables would need 65535 * (12 +
        // 12 + 16) = 2,621,400 bytes in an image of 40.
        const uint16_t many = 0xFFFF;
        std::memcpy(huge.bytes() + 10, &many, 2);
        std::memcpy(huge.bytes() + 12, &many, 2);
        std::memcpy(huge.bytes() + 14, &many, 2);
        cases.push_back({"counts beyond the image", VRISK_BAD_IMAGE, huge, 0, 0});
    }
    cases.push_back({"name offset at the end", VRISK_BAD_NAME, withSymbolNameOffset(0), 0, 0});
    // The image's size is known only once it is built, so the case is added with offset 0 and then
    // rebuilt with the size as its offset, one past the last byte. The offset does not alter the
    // size.
    cases.back().image = withSymbolNameOffset(cases.back().image.size);
    // So close to the top of 32 bits that adding a small length to it would wrap round to a
    // valid-looking offset.
    cases.push_back({"name offset far outside", VRISK_BAD_NAME, withSymbolNameOffset(0xFFFFFFF0u), 0, 0});
    // Cutting one byte off the stated size drops the zero after the last name, so a search for the
    // end would leave the image.
    cases.push_back({"name without its zero", VRISK_BAD_NAME, unterminated, unterminated.size - 1, 0});
    // Names in bytes that registration or a running module writes: they
    // would change after the check (a variable's value, an entry's name slot
    // and generation, the header's table pointers and links).
    cases.push_back({"name inside the tables", VRISK_BAD_NAME, withSymbolNameOffset(40 + 12 + 8), 0, 0});
    // Offset 36 is inside the image but in the last four bytes of the 40-byte header.
    cases.push_back({"name inside the header's pointers", VRISK_BAD_NAME, withSymbolNameOffset(36), 0, 0});
    {
        // Bytes 18 and 19 follow the module id at 16. The name starts there and finds its zero
        // only at byte 20, among bytes that registration overwrites, so checking the start of a
        // name is not enough.
        Image running = withSymbolNameOffset(18);
        running.bytes()[18] = 'x';
        running.bytes()[19] = 'y';
        cases.push_back({"header name running into its pointers", VRISK_BAD_NAME, running, 0, 0});
    }
    // A list head stored in the image (one flipped bit of a disc copy): the
    // first subscription would link through it.
    for (uint32_t entryStart : {40u, 40u + 12u, 40u + 24u}) {
        // One entry of each kind puts them at 40, 52 and 64, the three starts that the loop goes
        // through.
        Image linked = BuildImage(2, {{1, "a"}}, {{1, "b"}}, {{1, "c"}});
        // Sets a single bit in the entry's first word, which is zero in a sound image.
        linked.bytes()[entryStart + 1] = 0x40;
        cases.push_back({"a symbol, class or variable list head set", VRISK_BAD_LINK, linked, 0, 0});
    }

    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t size = c.size != 0 ? c.size : c.image.size;
        // The two spare words leave room for the shift. The word vector starts aligned, so a shift
        // of 1 is certain to misalign the image.
        std::vector<uint32_t> storage(c.image.words.size() + 2, 0);
        uint8_t* at = reinterpret_cast<uint8_t*>(storage.data()) + c.shift;
        std::memcpy(at, c.image.bytes(), c.image.size);
        // Taken from the shifted copy just before the call, so the comparison covers every byte of
        // the image as the loader saw it.
        const std::vector<uint8_t> before(at, at + c.image.size);
        EXPECT_EQ(Vrisk::RegisterModule(at, size), c.expected);
        EXPECT_EQ(std::memcmp(before.data(), at, before.size()), 0);
    }
    EXPECT_EQ(Vrisk::RegisterModule(nullptr, 100), VRISK_BAD_IMAGE);
    const std::vector<uint8_t> before(good.bytes(), good.bytes() + good.size);
    // The image now holds addresses where it had offsets, so fixing it up a second time would ruin
    // it. The call has to notice this first and change nothing.
    EXPECT_EQ(Vrisk::RegisterModule(good.data(), good.size), VRISK_ALREADY_REGISTERED);
    EXPECT_EQ(std::memcmp(before.data(), good.bytes(), good.size), 0);

    // The registered module is intact and alone in the list.
    VriskHandle handle = Unresolved();
    // No module has id 7, so the lookup has to walk the whole list to reach the entry.
    const VriskLookupRecord kept{"kept", 7, 1};
    ASSERT_EQ(Vrisk::ResolveSymbolHandle(&handle, &kept), VRISK_OK);
    EXPECT_EQ(handle.entry, &good.header()->symbols[0]);
    EXPECT_EQ(good.header()->next, nullptr);
}

TEST_F(VriskTest, UnregisterKeepsTheOtherModulesLinked) {
    Image a = BuildImage(1, {{1, "a"}}, {}, {});
    Image b = BuildImage(2, {{1, "b"}}, {}, {});
    Image c = BuildImage(3, {{1, "c"}}, {}, {});
    // New modules go to the front, so the list reads c, b, a. Removing b tests the middle and
    // removing c then tests the head.
    for (Image* i : {&a, &b, &c})
        ASSERT_EQ(Vrisk::RegisterModule(i->data(), i->size), VRISK_OK);
    EXPECT_EQ(Vrisk::UnregisterModule(b.data()), VRISK_OK);
    // An image that has left the list is reported as such, so unregistering twice does no harm to
    // the links.
    EXPECT_EQ(Vrisk::UnregisterModule(b.data()), VRISK_NOT_REGISTERED);
    EXPECT_EQ(Vrisk::UnregisterModule(c.data()), VRISK_OK); // the head
    for (const char* name : {"a", "b", "c"}) {
        VriskHandle handle = Unresolved();
        // Module id 0 matches none of the three, which forces the search through every module
        // still linked.
        const VriskLookupRecord record{name, 0, 1};
        EXPECT_EQ(Vrisk::ResolveSymbolHandle(&handle, &record), name[0] == 'a' ? VRISK_OK : VRISK_NOT_FOUND)
            << name;
    }
    // The entries of unregistered modules carry the invalid key.
    EXPECT_EQ(b.header()->symbols[0].entryId, 0xFFFF);
    // Generations given out wrap after 32767, so 0xFFFF can never equal one that a resolved handle
    // holds.
    EXPECT_EQ(b.header()->symbols[0].generation, 0xFFFF);
    int count = 0;
    VriskCallbackNode node{};
    node.callback.payload = Touch;
    node.userData = &count;
    VriskHandle handle = Unresolved();
    const VriskLookupRecord record{"a", 1, 1};
    ASSERT_EQ(Vrisk::ResolveSymbolHandle(&handle, &record), VRISK_OK);
    // Subscribing and firing show that the remaining module still works after its neighbours have
    // gone, beyond merely being found.
    ASSERT_EQ(Vrisk::SubscribeEvent(&handle, &node), VRISK_OK);
    int payload = 0;
    ASSERT_EQ(Vrisk::FireEvent(&handle, &payload), VRISK_OK);
    EXPECT_EQ(count, 1);
}

} // namespace
