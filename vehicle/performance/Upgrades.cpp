/*
 * Turns the parts fitted to a ride into a derived vehicle collection. Parts are reduced to a map
 * of part key and kit number, that map is summed into blending powers or tuning ranges, and these
 * then drive blending between a stock and a high-end vehicle, or scaling and reshaping of
 * attributes. Other steps go straight from the ride's slots to redirected references, value
 * modifications and stat totals. The steps that change a vehicle first make sure it is writable,
 * then write only to attributes it owns. Two module-wide lists keep alive the curve arrays and
 * runtime collections that derived collections point to, and CollectGarbage must run for their
 * entries to be released.
 */
#include "vehicle/performance/Upgrades.h"

#include "attrib/Database.h"
#include "core/Console.h"
#include "core/Curve.h"
#include "core/Math.h"
#include "vehicle/performance/Curve.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Physics {
namespace Upgrades {

namespace {

// ---- names and numbers ----------------------------------------------------------------

// A collection or attribute key as the messages print it.
struct Hex {
    // Eight hex digits and the terminator fit in the 12 bytes. A temporary Hex lives until the end
    // of the full expression, so its text can be passed straight to a ConsolePrintf call but must
    // not be stored as a pointer.
    explicit Hex(uint32_t key) { std::snprintf(text, sizeof text, "%x", key); }
    char text[12];
};

// x limited to lo..hi; NaN gives lo.
float Limit(float x, float lo, float hi) {
    // The test is negated because a comparison with NaN is false; written as x < lo, it would let
    // NaN through to the second line and out again.
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

// A blended or scaled value as a 32-bit integer: truncated, limited to the
// range, and the old value when it is not a number.
int32_t ToInt32(float v, int32_t old) {
    // Converting a float outside the int32 range is undefined in C++, so the limits are tested
    // before the cast. 2147483520 is the largest float below 2^31. Inside the range the cast drops
    // the fraction: 7.9 gives 7 and -7.9 gives -7.
    if (!std::isfinite(v)) return old;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// Decides how an element's bytes are read and written. kOther matches none of the handled types,
// so the blending, scaling and modifying code leaves such attributes alone.
enum class Kind { kOther, kFloat, kInt32, kAxlePair, kCurve, kReference };

// Type key and element size must both match. The size test is what lets callers copy 4 bytes, 8
// bytes or a whole Curve out of an element without reading past it, so a new kind needs its own
// size test here.
Kind KindOf(const Attrib::Attribute& a) {
    if (!a.IsValid()) return Kind::kOther;
    static const uint32_t kFloat = Attrib::StringToKey("QZ::Reflection::Float");
    static const uint32_t kInt32 = Attrib::StringToKey("QZ::Reflection::Int32");
    static const uint32_t kAxlePair = Attrib::StringToKey("AxlePair");
    const uint32_t type = a.GetTypeKey(), size = ElementSize(a);
    if (type == kFloat && size >= 4) return Kind::kFloat;
    if (type == kInt32 && size >= 4) return Kind::kInt32;
    if (type == kAxlePair && size >= 8) return Kind::kAxlePair;
    if (type == CurveTypeKey() && size >= sizeof(Curve)) return Kind::kCurve;
    if (type == Attrib::RefSpecTypeKey() && size >= sizeof(Attrib::RefSpec)) return Kind::kReference;
    return Kind::kOther;
}

// References are left out because two collection keys have no value in between; they are changed
// through SetReference instead.
bool IsBlended(Kind k) {
    return k == Kind::kFloat || k == Kind::kInt32 || k == Kind::kAxlePair || k == Kind::kCurve;
}

// Calls f(element) for every element of an array attribute whose elements
// hold at least a T.
template <class T, class F> void ForEachElement(const Attrib::Instance& instance, uint32_t key, F&& f) {
    // Elements are copied into a local before f sees them, so their alignment in the collection
    // does not matter and f cannot change the stored data through its argument. Where the stored
    // element is larger than T, just its leading bytes are read. A return inside f skips one
    // element, not the rest of the loop.
    const Attrib::Attribute a = instance.Get(key);
    if (!a.IsValid() || ElementSize(a) < sizeof(T)) return;
    for (uint32_t i = 0; i < a.GetLength(); ++i) {
        const void* p = a.GetElementPointer(i);
        if (p == nullptr) continue;
        T element;
        std::memcpy(static_cast<void*>(&element), p, sizeof element);
        f(element);
    }
}

// The n-th reference of an array attribute; false past its elements.
bool ReferenceAt(const Attrib::Instance& instance, uint32_t key, uint32_t n, Attrib::RefSpec& out) {
    // On false, out keeps its former content, so callers that reuse one RefSpec for several
    // lookups have to test the result before they read it.
    const Attrib::Attribute a = instance.Get(key);
    if (!a.IsValid() || ElementSize(a) < sizeof(Attrib::RefSpec) || n >= a.GetLength()) return false;
    const void* p = a.GetElementPointer(n);
    if (p == nullptr) return false;
    std::memcpy(static_cast<void*>(&out), p, sizeof out);
    return true;
}

uint32_t LengthOf(const Attrib::Instance& instance, uint32_t key) {
    const Attrib::Attribute a = instance.Get(key);
    return a.IsValid() ? a.GetLength() : 0;
}

// ---- what runtime collections hold ------------------------------------------------------

// Curve data written into a runtime collection: the collection holds a curve
// that reads these arrays; they are freed once the collection has gone.
struct HeldCurve {
    // The keys are kept beside the holder pointer so that HolderAlive can look the collection up
    // and compare addresses; the pointer itself may be stale and is not dereferenced for that
    // check.
    uint32_t classKey, collectionKey;
    const Attrib::Collection* holder;
    // Owned through a pointer so that the Curve object stays where it is when the list grows or is
    // compacted.
    std::unique_ptr<Curve> curve;
};
// SetCurve adds or replaces entries and Sweep removes them. Dropping an entry while its holder
// still exists would leave that holder's element reading freed arrays.
std::vector<HeldCurve> gCurves;

// A collection kept alive by a stored reference (element `index` of
// attribute `key`) of a runtime collection.
struct HeldCollection {
    // Together with the holder, key and index name one reference slot. SetReference clears a
    // slot's entry before it adds another, so a slot has at most one.
    uint32_t classKey, collectionKey;
    const Attrib::Collection* holder;
    uint32_t key, index;
    Attrib::Instance held;
};
// Without an entry here, a runtime collection named only by the two keys in a stored reference
// would have nothing in this code to keep it alive.
std::vector<HeldCollection> gHeld;

// A different collection now registered under the same keys also counts as gone, since the
// addresses differ.
bool HolderAlive(uint32_t classKey, uint32_t collectionKey, const Attrib::Collection* holder) {
    return Attrib::FindCollection(classKey, collectionKey) == holder;
}

// Drops what belonged to collections that are gone; whether anything went.
bool Sweep() {
    // Nothing is added between the two counts, so a different total means that something was
    // dropped. Erasing from gHeld destroys Instances, which can make further collections
    // collectable; CollectGarbage uses the result to decide on another round.
    const size_t before = gCurves.size() + gHeld.size();
    gCurves.erase(std::remove_if(
                      gCurves.begin(), gCurves.end(),
                      [](const HeldCurve& h) { return !HolderAlive(h.classKey, h.collectionKey, h.holder); }),
                  gCurves.end());
    gHeld.erase(std::remove_if(gHeld.begin(), gHeld.end(),
                               [](const HeldCollection& h) {
                                   return !HolderAlive(h.classKey, h.collectionKey, h.holder);
                               }),
                gHeld.end());
    return gCurves.size() + gHeld.size() != before;
}

// Writes a curve into element `index` of a writable instance's own attribute:
// the element reads a held clone.
bool SetCurve(const Attrib::Instance& out, uint32_t key, uint32_t index, const Curve& value) {
    // The attribute must already be the instance's own: an inherited one is not mutable and is
    // refused, so callers run OwnAttribute first.
    const Attrib::Attribute a = out.Get(key);
    if (KindOf(a) != Kind::kCurve || !a.IsMutable()) return false;
    void* element = a.GetElementPointer(index);
    if (element == nullptr) return false;
    // A byte copy that shares the element's arrays, taken before the overwrite because the old X
    // pointer is what identifies the held curve to replace. Such copies are cleared before they
    // leave scope throughout this code, as the arrays remain in use elsewhere; a new exit path has
    // to do the same.
    Curve current;
    std::memcpy(static_cast<void*>(&current), element, sizeof current);
    // Cloning comes before any held curve is released, because value may read the very arrays that
    // are about to be freed, as when an element is copied onto itself. It also lets callers pass
    // curves built on local vectors.
    auto clone = std::make_unique<Curve>();
    clone->Clone(value);
    const Curve view = Curve::ViewOf(*clone);
    std::memcpy(element, static_cast<const void*>(&view), sizeof view);
    const Attrib::Collection* holder = out.GetCollection();
    // A curve written before in the same place is replaced.
    for (HeldCurve& h : gCurves)
        if (h.holder == holder && h.collectionKey == out.GetCollectionKey() && current.X != nullptr &&
            h.curve->X == current.X) {
            // The assignment frees the old arrays. The element was pointed at the new clone above,
            // so it is not left reading them.
            h.curve = std::move(clone);
            current.Clear();
            return true;
        }
    current.Clear();
    // Reached on the first write to this element, or when its former arrays were not held here,
    // for example when it was empty.
    gCurves.push_back(HeldCurve{out.GetClassKey(), out.GetCollectionKey(), holder, std::move(clone)});
    return true;
}

// Copies element i of one attribute into the same attribute of a writable
// instance (curves through SetCurve).
void CopyElement(const Attrib::Attribute& from, uint32_t i, const Attrib::Instance& out, uint32_t key) {
    const void* source = from.GetElementPointer(i);
    const Attrib::Attribute to = out.Get(key);
    if (source == nullptr || !to.IsMutable()) return;
    // A plain byte copy of a curve would leave the target reading arrays owned by the source,
    // which may be freed first. SetCurve gives the target its own clone.
    if (KindOf(from) == Kind::kCurve) {
        Curve curve;
        std::memcpy(static_cast<void*>(&curve), source, sizeof curve);
        SetCurve(out, key, i, curve);
        curve.Clear();
        return;
    }
    void* target = to.GetElementPointer(i);
    // The smaller size keeps both the read and the write inside their elements. With 8-byte source
    // and 4-byte target elements, 4 bytes are copied.
    const uint32_t size = std::min(ElementSize(from), ElementSize(to));
    if (target != nullptr && target != source) std::memmove(target, source, size);
}

// Makes attribute `key` the writable instance's own, with the elements it
// reads now (an inherited value is copied in); invalid when the class has no
// such attribute.
Attrib::Attribute OwnAttribute(Attrib::Instance& out, uint32_t key, uint32_t countIfAbsent = 1) {
    // An attribute that is already mutable is returned as it is, whatever its length;
    // countIfAbsent applies just when the attribute cannot be read at all. Callers that need a
    // given length must resize afterwards.
    Attrib::Attribute a = out.Get(key);
    if (a.IsValid() && a.IsMutable()) return a;
    if (!out.IsWritable()) return Attrib::Attribute{};
    if (!a.IsValid()) {
        if (!out.AddAttribute(key, countIfAbsent)) return Attrib::Attribute{};
        return out.Get(key);
    }
    // Keep the inherited elements while the own attribute is added.
    const uint32_t n = a.GetLength(), size = ElementSize(a);
    // Saved as raw bytes because, once the own attribute exists, Get finds that one and no longer
    // the inherited one. Elements are packed: with size 8, element 2 starts at byte 16. An element
    // with no storage stays zero.
    std::vector<uint8_t> saved(size_t(n) * size);
    for (uint32_t i = 0; i < n; ++i)
        if (const void* p = a.GetElementPointer(i)) std::memcpy(&saved[size_t(i) * size], p, size);
    // Taken from the inherited attribute, before AddAttribute, so that it describes the saved
    // bytes.
    const Kind kind = KindOf(a);
    if (!out.AddAttribute(key, n)) return Attrib::Attribute{};
    Attrib::Attribute own = out.Get(key);
    for (uint32_t i = 0; i < n; ++i) {
        void* target = own.GetElementPointer(i);
        if (target == nullptr) continue;
        // The saved bytes still point to the arrays the inherited curve reads. Cloning them lets
        // the new collection outlive the one it inherited from.
        if (kind == Kind::kCurve) {
            Curve curve;
            std::memcpy(static_cast<void*>(&curve), &saved[size_t(i) * size], sizeof curve);
            SetCurve(out, key, i, curve);
            curve.Clear();
        } else {
            std::memcpy(target, &saved[size_t(i) * size], size);
        }
    }
    return out.Get(key);
}

// The keys of every attribute an instance reads from its own collection and
// its parents (nearest first), then its class's layout fields.
std::vector<uint32_t> AttributeKeys(const Attrib::Instance& instance) {
    // The result is a snapshot, so callers may add attributes while they loop over it. A key that
    // a child overrides appears once, and reading it through the instance gives the child's value.
    std::vector<uint32_t> keys;
    for (const Attrib::Collection* c = instance.GetCollection(); c != nullptr; c = c->GetParent())
        for (uint32_t n = 0; n < c->GetNodeCount(); ++n)
            if (std::find(keys.begin(), keys.end(), c->GetNode(n)->mKey) == keys.end())
                keys.push_back(c->GetNode(n)->mKey);
    if (const Attrib::Collection* c = instance.GetCollection())
        if (const Attrib::Class* cls = c->GetClass())
            for (uint32_t d = 0; d < cls->GetDefinitionCount(); ++d) {
                const Attrib::Definition* def = cls->GetDefinition(d);
                if (def->IsLayoutField() && std::find(keys.begin(), keys.end(), def->GetKey()) == keys.end())
                    keys.push_back(def->GetKey());
            }
    return keys;
}

// A new runtime collection of the class under a key made from the prefix,
// whose parent is the given collection.
bool NewChild(Attrib::Instance& out, uint32_t classKey, const char* prefix,
              const Attrib::Collection* parent) {
    // On failure out is left as it was. On success, whatever the child does not own is read
    // through from the parent, so the caller needs to write just the attributes that differ.
    Attrib::Database& db = Attrib::Database::Get();
    Attrib::Class* cls = db.GetClass(classKey);
    if (cls == nullptr) return false;
    Attrib::Collection* created =
        db.CreateRuntimeCollection(cls, Attrib::GenerateUniqueCollectionKey(classKey, prefix), parent);
    if (created == nullptr) return false;
    out.ChangeCollection(created);
    return true;
}

// An invalid instance has no class to give, so the vehicle class is assumed and MakeWritable still
// gets a usable class key.
uint32_t ClassOf(const Attrib::Instance& instance) {
    return instance.IsValid() ? instance.GetClassKey() : kVehicleClassKey;
}

const Attrib::Collection* PartCollection(uint32_t classKey, uint32_t key) {
    return Attrib::FindCollection(classKey, key);
}

// The part physics collection of a fitted car part at its kit number: 0 and
// the kit-number message when the kit is out of range.
uint32_t CarPartPhysics(const Attrib::Instance& part, uint16_t kit, const char* slot, bool* found) {
    *found = false;
    // Kit numbers count from zero: with 3 references, kits 0 to 2 are accepted and kit 3 gets the
    // message. The found flag is the test for success, so that callers need not give the key 0 a
    // special meaning.
    const uint32_t count = LengthOf(part, kPhysicsKey);
    Attrib::RefSpec ref;
    if (kit < count && ReferenceAt(part, kPhysicsKey, kit, ref)) {
        *found = true;
        return ref.GetCollectionKey();
    }
    ConsolePrintf(
        "UPGRADE WARNING : The part in slot %s (%s) has a kit number (%d) higher than the number of "
        "physics references in that part (%d)\n",
        slot, Hex(part.GetCollectionKey()).text, int(kit), int(count));
    return 0;
}

} // namespace

// Replaces each reference attribute of out with the one read through from, including inherited
// ones. Other kinds of attribute are not touched, and keys of out that from lacks keep their
// values.
void CopyReferences(Attrib::Instance& out, const Attrib::Instance& from) {
    for (uint32_t key : AttributeKeys(from)) {
        const Attrib::Attribute source = from.Get(key);
        if (KindOf(source) != Kind::kReference) continue;
        const uint32_t n = source.GetLength();
        Attrib::Attribute own = OwnAttribute(out, key, n);
        if (KindOf(own) != Kind::kReference) continue;
        // OwnAttribute keeps the length of an attribute that out already had, so the lengths can
        // still differ here. If resizing fails, the attribute is skipped as a whole instead of
        // being half filled.
        if (own.GetLength() != n && !own.Resize(n)) continue;
        for (uint32_t i = 0; i < n; ++i) {
            Attrib::RefSpec ref;
            if (!ReferenceAt(from, key, i, ref)) continue;
            // A target that resolves goes through the Instance overload of SetReference, so that a
            // runtime collection is held for out as well. One that does not resolve is copied as
            // bytes, which keeps its keys in place.
            const Attrib::Collection* target = ref.GetCollection();
            if (target != nullptr)
                SetReference(out, key, i, Attrib::Instance(target));
            else if (void* e = out.Get(key).GetElementPointer(i))
                std::memcpy(e, static_cast<const void*>(&ref), sizeof ref);
        }
    }
}

// ---- garbage ----------------------------------------------------------------------------

void CollectGarbage() {
    // Freeing a collection may release what it held, which then goes in the
    // next round.
    for (int round = 0; round < 64; ++round) {
        // The database goes first because Sweep recognises dead holders by looking them up. Take
        // an unused car that held a runtime nos collection: round one frees the car and drops the
        // hold, round two can free the nos collection and its curves, and the loop ends with the
        // first round in which Sweep drops nothing. The limit of 64 bounds the number of rounds.
        Attrib::Database::Get().CollectGarbage();
        if (!Sweep()) break;
    }
}

// An instance that is already writable is kept and changed in place, with no new key; the prefix
// matters just when a copy is made.
bool MakeWritable(Attrib::Instance& instance, uint32_t classKey, const char* prefix) {
    if (instance.IsWritable()) return true;
    return instance.Modify(classKey, Attrib::GenerateUniqueCollectionKey(classKey, prefix));
}

// Stores the keys alone and holds nothing. For a runtime target use the overload that takes an
// Instance, or the target may be collected while the reference still names it.
bool SetReference(Attrib::Instance& instance, uint32_t key, uint32_t index, const Attrib::RefSpec& target) {
    Attrib::Attribute a = OwnAttribute(instance, key, index + 1);
    if (KindOf(a) != Kind::kReference) return false;
    if (index >= a.GetLength()) {
        if (!a.Resize(index + 1)) return false;
        // Fetched again because the handle was taken before the resize.
        a = instance.Get(key);
    }
    void* element = a.GetElementPointer(index);
    if (element == nullptr) return false;
    // Built anew from the two keys, so nothing else that the caller's RefSpec may carry ends up in
    // the collection.
    const Attrib::RefSpec ref(target.GetClassKey(), target.GetCollectionKey());
    std::memcpy(element, static_cast<const void*>(&ref), sizeof ref);
    // The reference replaced lets go of what it held.
    const Attrib::Collection* holder = instance.GetCollection();
    // Done after the new reference is in place, so the slot does not name a collection whose hold
    // has already been dropped.
    gHeld.erase(std::remove_if(gHeld.begin(), gHeld.end(),
                               [&](const HeldCollection& h) {
                                   return h.holder == holder && h.key == key && h.index == index;
                               }),
                gHeld.end());
    return true;
}

// The inner call first clears the slot's old hold, and the new one is added after it; the other
// way round, the fresh entry would be erased at once. A target that is not a runtime collection is
// stored by its keys and gets no entry.
bool SetReference(Attrib::Instance& instance, uint32_t key, uint32_t index, const Attrib::Instance& target) {
    if (!SetReference(instance, key, index, Attrib::RefSpec(target.GetClassKey(), target.GetCollectionKey())))
        return false;
    if (target.GetCollection() != nullptr && target.GetCollection()->IsRuntime())
        gHeld.push_back(HeldCollection{instance.GetClassKey(), instance.GetCollectionKey(),
                                       instance.GetCollection(), key, index,
                                       Attrib::Instance(target.GetCollection())});
    return true;
}

// ---- the part map -----------------------------------------------------------------------

void GetUpgradePartMap(const UpgradeRide& ride, UpgradePartMap& out) {
    // The map is keyed by part, not by slot: when two slots hold the same car part, the later
    // slot's kit number is the one kept. Slots that fail a check print a message and are left out,
    // so a bad part does not stop the others.
    out.clear();
    for (int slot = 0; slot < UpgradeRide::kNumSlots; ++slot) {
        const UpgradeRide::Slot s = ride.GetSlot(slot);
        if (!s.filled) continue;
        const char* name = ride.GetSlotName(slot);
        if (s.part == nullptr) {
            ConsolePrintf("UPGRADE WARNING : the part in slot %s has NULL partAttributes\n", name);
            continue;
        }
        const Attrib::Instance part(s.part);
        const bool hasPhysics = part.Get(kPhysicsKey).IsValid();
        if (s.part->GetClassKey() == kCarPartClassKey && hasPhysics) {
            // Called for its range check and its message; the physics key is looked up again when
            // the map is used.
            bool found;
            CarPartPhysics(part, s.kit, name, &found);
            if (found) out[s.part->GetKey()] = s.kit;
        } else if (s.part->GetClassKey() == kCarKitClassKey && hasPhysics) {
            // A car kit is stored with number 0 whatever the slot says, matching
            // GetUpgradeMapFromUpgradeParts, which reads reference 0 for kits. It needs at least
            // one physics reference.
            const uint32_t count = LengthOf(part, kPhysicsKey);
            if (count > 0)
                out[s.part->GetKey()] = 0;
            else
                ConsolePrintf(
                    "UPGRADE WARNING : The part in slot %s (%s) has a kit number (%d) higher than the "
                    "number of physics references in that part (%d)\n",
                    name, Hex(s.part->GetKey()).text, int(s.kit), int(count));
        } else {
            ConsolePrintf("UPGRADE WARNING : The part in slot %s is not valid\n", name);
        }
    }
    CollectGarbage();
}

// ---- blending powers --------------------------------------------------------------------

void AccumulatePartUpgrade(UpgradeMap& map, uint32_t key) {
    // Walks two levels: the part lists upgrade sets, each with an amount, and a set lists targets,
    // each with a power. The map is added to and not cleared, so calling this once per part sums
    // their contributions.
    const Attrib::Collection* physics = PartCollection(kPartPhysicsClassKey, key);
    const Hex partName(key);
    if (physics == nullptr) {
        ConsolePrintf("UPGRADE WARNING : Physics::Upgrades::AccumulatePartUpgrade : invalid part (%s)\n",
                      partName.text);
        return;
    }
    ConsolePrintf("Accumulating part upgrade %s\n", partName.text);
    const Attrib::Instance part(physics);
    ForEachElement<UpgradeSetElement>(part, kUpgradeSetsKey, [&](const UpgradeSetElement& set) {
        const Attrib::Collection* collection = set.set.GetCollection();
        if (collection == nullptr) {
            ConsolePrintf(
                "UPGRADE WARNING (Physics::Upgrades::AccumulatePartUpgrade) : a physics upgrade set was "
                "invalid in part %s\n",
                partName.text);
            // Leaves the lambda only, so the part's remaining sets are still accumulated.
            return;
        }
        const Attrib::Instance targets(collection);
        ForEachElement<UpgradeTargetElement>(targets, kUpgradeTargetsKey, [&](const UpgradeTargetElement& e) {
            // An amount of 0.5 and a power of 0.6 contribute 0.3. The warning comes before the
            // limit so that it can report the original factors. Negative and NaN products become 0
            // without a message.
            float q = set.amount * e.power;
            if (q > 1.0f)
                ConsolePrintf(
                    "UPGRADE WARNING : AccumulatePartUpgrade had to clamp the blending power of upgrade "
                    "part %s : %f * %f > 1.0\n",
                    partName.text, double(e.power), double(set.amount));
            q = Limit(q, 0.0f, 1.0f);
            const Hex attribute(e.target.attributeKey), cls(e.target.classKey);
            auto it = map.find(e.target);
            if (it == map.end()) {
                map[e.target] = q;
                ConsolePrintf("Created upgrade of %f for attribute %s of class %s from part %s\n", double(q),
                              attribute.text, cls.text, partName.text);
                return;
            }
            // The running total is limited as well: 0.7 so far plus 0.5 prints the warning and
            // stores 1.0. A blend weight above 1 would push values past the high-end vehicle.
            const float old = it->second;
            if (old + q > 1.0f)
                ConsolePrintf(
                    "UPGRADE WARNING : AccumulatePartUpgrade had to clamp the total blending power after "
                    "adding upgrade part %s : %f (so far) + %f > 1.0\n",
                    partName.text, double(old), double(q));
            it->second = Limit(old + q, 0.0f, 1.0f);
            ConsolePrintf("Added %f blending power to %f for attribute %s of class %s from part %s\n",
                          double(q), double(old), attribute.text, cls.text, partName.text);
        });
    });
}

void GetUpgradeMapFromUpgradeParts(const UpgradePartMap& parts, UpgradeMap& out, float shaping) {
    out.clear();
    for (const auto& [key, kit] : parts) {
        // The map has keys but no classes, so a key is tried as a car part first and as a car kit
        // second. The kit number is checked again here because the map itself does not guarantee
        // that it is in range.
        if (const Attrib::Collection* c = PartCollection(kCarPartClassKey, key)) {
            const Attrib::Instance part(c);
            const uint32_t count = LengthOf(part, kPhysicsKey);
            Attrib::RefSpec ref;
            if (kit < count && ReferenceAt(part, kPhysicsKey, kit, ref)) {
                ConsolePrintf("Accumulating physics upgrades from part %s\n", Hex(key).text);
                AccumulatePartUpgrade(out, ref.GetCollectionKey());
            } else {
                ConsolePrintf(
                    "UPGRADE WARNING : (Physics::Upgrades::GetUpgradeMapFromUpgradeParts) trying to "
                    "accumulate a part %s at kit number %d beyond its max kit number %d\n",
                    Hex(key).text, int(kit), int(count));
            }
            continue;
        }
        const Attrib::Collection* c = PartCollection(kCarKitClassKey, key);
        Attrib::RefSpec ref;
        if (c != nullptr && ReferenceAt(Attrib::Instance(c), kPhysicsKey, 0, ref)) {
            AccumulatePartUpgrade(out, ref.GetCollectionKey());
            ConsolePrintf("Accumulating physics upgrades from kit %s\n", Hex(key).text);
        } else {
            ConsolePrintf(
                "UPGRADE WARNING : (Physics::Upgrades::GetUpgradeMapFromUpgradeParts) invalid part or kit "
                "in the upgrade part map\n");
        }
    }
    // Shaping waits until all parts are summed, since shaping each contribution would give another
    // total. The power p becomes p^(1 - p * shaping): 0 and 1 stay put, shaping 0 changes nothing,
    // and with shaping 1 a power of 0.5 becomes 0.5^0.5, about 0.71. Negative shaping lowers the
    // values in between.
    for (auto& entry : out) {
        const float p = entry.second;
        entry.second = Limit(std::pow(p, 1.0f - p * FiniteOrZero(shaping)), 0.0f, 1.0f);
    }
}

// ---- tuning ranges ----------------------------------------------------------------------

void AccumulatePartTuning(TuningMap& map, uint32_t key) {
    // Adds one part's presets and ranges to the map. As with upgrades, the map is not cleared, so
    // ranges from several parts widen the same slider.
    const Attrib::Collection* physics = PartCollection(kPartPhysicsClassKey, key);
    const Hex partName(key);
    if (physics == nullptr) {
        ConsolePrintf("UPGRADE WARNING : Physics::Upgrades::AccumulatePartTuning : invalid part (%s)\n",
                      partName.text);
        return;
    }
    ConsolePrintf("Accumulating tuning range for part %s\n", partName.text);
    const Attrib::Instance part(physics);
    // Presets are read first because the ranges below take their position from them. This table
    // covers the current part alone, while the map covers all parts so far.
    std::map<Attrib::RefSpec, TuningPresetElement> presets;
    ForEachElement<TuningPresetElement>(part, kTuningPresetsKey, [&](const TuningPresetElement& e) {
        presets[e.slider] = e;
        // Inserts the slider if it is new, so a slider with a preset in this part takes the
        // expanding path in the next loop, not the creating one.
        TuningRange& range = map[e.slider];
        // A centred preset shrinks the range to a point and drops the width given by earlier
        // parts, so that the ranges below grow around it: position 0.2 with a range of 0.3 ends as
        // -0.1 to 0.5.
        if (e.centred != 0) range.lower = range.upper = e.position;
        range.preset = e.position;
        ConsolePrintf("Found a preset tuning for slider %s from part %s at position %f (centered = %d)\n",
                      Hex(e.slider.GetCollectionKey()).text, partName.text, double(e.position),
                      int(e.centred));
    });
    ForEachElement<TuningRangeElement>(part, kTuningRangesKey, [&](const TuningRangeElement& e) {
        const auto preset = presets.find(e.slider);
        const float position = preset != presets.end() ? preset->second.position : 0.0f;
        const bool centred = preset != presets.end() && preset->second.centred != 0;
        const Hex slider(e.slider.GetCollectionKey());
        const auto it = map.find(e.slider);
        if (it == map.end()) {
            const float c = centred ? position : 0.0f;
            // The fields are lower, upper and preset. A range of 0.3 around 0 gives -0.3 to 0.3.
            map[e.slider] = TuningRange{c - e.range, e.range + c, position};
            ConsolePrintf("Created tuning range of %f [%f - %f] for tuning slider %s from part %s\n",
                          double(e.range), double(c - e.range), double(e.range + c), slider.text,
                          partName.text);
            return;
        }
        TuningRange& range = it->second;
        // Both tests run before the bounds change, so the messages show the old bound and the
        // amount that took it past the limit.
        if (range.upper + e.range > 1.0f)
            ConsolePrintf("UPGRADE WARNING : AccumulatePartTuning had to clamp the resulting upper bound for "
                          "the tuning "
                          "range of slider %s from part %s because %f + %f > 1.0f\n",
                          slider.text, partName.text, double(range.upper), double(e.range));
        if (range.lower - e.range < -1.0f)
            ConsolePrintf("UPGRADE WARNING : AccumulatePartTuning had to clamp the resulting lower bound for "
                          "the tuning "
                          "range of slider %s from part %s because %f - %f > 1.0f\n",
                          slider.text, partName.text, double(range.lower), double(e.range));
        // Slider positions run from -1 to 1. A range of -0.8 to 0.5 expanded by 0.3 becomes -1.0
        // to 0.8.
        range.lower = Limit(range.lower - e.range, -1.0f, 1.0f);
        range.upper = Limit(range.upper + e.range, -1.0f, 1.0f);
        range.preset = position;
        ConsolePrintf("Tuning range expanded by %f to [%f, %f] for tuning slider %s from part %s\n",
                      double(e.range), double(range.lower), double(range.upper), slider.text, partName.text);
    });
    // Goes through the whole map, sliders of earlier parts included, and widens any range that
    // misses its preset. A preset of 0.5 with a range of -0.3 to 0.3 gives -0.3 to 0.5, so the
    // preset remains reachable.
    for (auto& [slider, range] : map) {
        if (range.preset < range.lower) {
            ConsolePrintf(
                "UPGRADE WARNING : The final lower bound of the tuning range for slider %s had to be "
                "expanded from %f to include the preset position %f, please adjust the range unlocks or "
                "center around the preset\n",
                Hex(slider.GetCollectionKey()).text, double(range.lower), double(range.preset));
            range.lower = range.preset;
        }
        if (range.preset > range.upper) range.upper = range.preset;
    }
}

void GetTuningMapFromUpgradeParts(const UpgradePartMap& parts, TuningMap& out) {
    out.clear();
    for (const auto& [key, kit] : parts) {
        // Looked up in the car part class alone. A key that names just a car kit is not found
        // there, gets the warning and adds no tuning.
        const Attrib::Collection* c = PartCollection(kCarPartClassKey, key);
        if (c == nullptr) {
            ConsolePrintf(
                "UPGRADE WARNING : (Physics::Upgrades::GetTuningMapFromUpgradeParts) invalid part in the "
                "upgrade part map\n");
            continue;
        }
        const Attrib::Instance part(c);
        const uint32_t count = LengthOf(part, kPhysicsKey);
        Attrib::RefSpec ref;
        if (kit < count && ReferenceAt(part, kPhysicsKey, kit, ref)) {
            AccumulatePartTuning(out, ref.GetCollectionKey());
            ConsolePrintf("Accumulating tuning from part %s\n", Hex(key).text);
        } else {
            ConsolePrintf(
                "UPGRADE WARNING : (Physics::Upgrades::GetTuningMapFromUpgradeParts) trying to accumulate a "
                "part %s at kit number %d beyond its max kit number %d\n",
                Hex(key).text, int(kit), int(count));
        }
    }
}

// ---- blending ---------------------------------------------------------------------------

void BlendElement(const Attrib::Attribute& a, const Attrib::Attribute& b, uint32_t i, int component, float x,
                  Attrib::Instance& out, uint32_t key) {
    // The kind of a decides how the element is treated. The destination must already be out's own,
    // mutable and long enough; otherwise nothing is written, so callers prepare it with
    // OwnAttribute or Resized.
    const Kind kind = KindOf(a);
    if (!IsBlended(kind)) return;
    const Attrib::Attribute to = out.Get(key);
    if (!to.IsMutable() || to.GetElementPointer(i) == nullptr) return;
    const void* ea = a.GetElementPointer(i);
    // A b of another kind counts as having no element, which avoids mixing bytes of different
    // types.
    const void* eb = KindOf(b) == kind ? b.GetElementPointer(i) : nullptr;
    if (ea == nullptr && eb == nullptr) return;
    // With one side missing there is nothing to weigh against, so the side that exists is copied
    // whole, whatever x is.
    if (ea == nullptr || eb == nullptr) {
        CopyElement(ea != nullptr ? a : b, i, out, key);
        return;
    }
    void* target = to.GetElementPointer(i);
    switch (kind) {
    case Kind::kFloat: {
        // Both inputs are read into locals before the target is written, because a may be the
        // destination itself: DynamicCarFromUpgrading blends an attribute onto its own current
        // value.
        float va, vb;
        std::memcpy(&va, ea, 4);
        std::memcpy(&vb, eb, 4);
        // x is the weight of b: 0 keeps a and 1 gives b. From 100 to 200 with x = 0.25 the result
        // is 125.
        const float v = (1.0f - x) * va + x * vb;
        std::memcpy(target, &v, 4);
        break;
    }
    case Kind::kInt32: {
        int32_t va, vb;
        std::memcpy(&va, ea, 4);
        std::memcpy(&vb, eb, 4);
        // Blended as floats and then truncated: 4 and 7 with x = 0.5 give 5.5, stored as 5. A
        // result that is not finite keeps a's value.
        const int32_t v = ToInt32((1.0f - x) * float(va) + x * float(vb), va);
        std::memcpy(target, &v, 4);
        break;
    }
    case Kind::kAxlePair: {
        float va[2], vb[2], v[2];
        std::memcpy(va, ea, 8);
        std::memcpy(vb, eb, 8);
        // Component -1 blends both axles; 0 or 1 blends that one and keeps the other from a. With
        // component 1 and x = 0.5, (10, 20) and (30, 40) give (10, 30).
        for (int k = 0; k < 2; ++k)
            v[k] = component == -1 || component == k ? (1.0f - x) * va[k] + x * vb[k] : va[k];
        std::memcpy(target, v, 8);
        break;
    }
    case Kind::kCurve: {
        Curve ca, cb;
        std::memcpy(static_cast<void*>(&ca), ea, sizeof ca);
        std::memcpy(static_cast<void*>(&cb), eb, sizeof cb);
        const int na = ca.PointCount(), nb = cb.PointCount();
        // The output buffers have room for as many points as the longer input, and this capacity
        // is passed on to CurveBlend.
        const int capacity = std::max(na, nb);
        if (capacity > 0 && na > 0 && nb > 0) {
            std::vector<float> X(static_cast<size_t>(capacity)), Y(static_cast<size_t>(capacity)),
                Y2(static_cast<size_t>(capacity));
            const SplineCurveData da{ca.X, ca.Y, ca.Y2, na, ca.xMin, ca.xMax, ca.yMin, ca.yMax};
            const SplineCurveData db{cb.X, cb.Y, cb.Y2, nb, cb.xMin, cb.xMax, cb.yMin, cb.yMax};
            SplineCurveData blended{X.data(), Y.data(), Y2.data(), 0, 0, 0, 0, 0};
            // If the blend reports failure, SetCurve is not called and the element keeps the curve
            // it had.
            if (CurveBlend(da, db, x, blended, capacity)) {
                Curve result;
                result.xMin = blended.xMin;
                result.xMax = blended.xMax;
                result.yMin = blended.yMin;
                result.yMax = blended.yMax;
                // The result only borrows the local vectors. SetCurve clones them, and the result
                // is cleared before they go out of scope.
                result.X = X.data();
                result.Y = Y.data();
                result.Y2 = Y2.data();
                result.xCount = result.yCount = result.y2Count = uint32_t(blended.count);
                SetCurve(out, key, i, result);
                result.Clear();
            }
        } else {
            // A curve without points cannot be weighed, so the other one is copied. If both are
            // empty, b is copied.
            CopyElement(na > 0 ? a : b, i, out, key);
        }
        ca.Clear();
        cb.Clear();
        break;
    }
    default:
        break;
    }
}

namespace {

// The element count of a blend of attributes of |a| and |b| elements.
uint32_t BlendedCount(uint32_t a, uint32_t b, float x) {
    // The count is interpolated like a value and then truncated; the added 0.01 stops a whole
    // number that was rounded slightly low from losing an element. Counts 2 and 4 give 3 at x =
    // 0.5 and 2 at x = 0.25. A NaN weight fails the test below and gives 0, and the upper cap is
    // 65535.
    const float n = (1.0f - x) * float(a) + x * float(b) + 0.01f;
    return n > 0.0f ? uint32_t(std::min(n, 65535.0f)) : 0u;
}

// Sets the own attribute's element count (arrays only; a scalar keeps one).
Attrib::Attribute Resized(Attrib::Instance& out, uint32_t key, uint32_t count) {
    // The count passed here applies to an attribute that was absent; one that already exists is
    // brought to length below.
    Attrib::Attribute a = OwnAttribute(out, key, count);
    if (!a.IsValid()) return a;
    const Attrib::Definition* def = out.GetCollection()->GetClass()->FindDefinition(key);
    if (def != nullptr && def->IsArray() && a.GetLength() != count) {
        // If the attribute cannot be resized, it is added anew with the wanted count. Either way
        // the handle is fetched again.
        if (!a.Resize(count)) out.AddAttribute(key, count);
        a = out.Get(key);
    }
    return a;
}

} // namespace

// Blends the attributes named in the map from their stock values towards highEnd. If no writable
// copy can be made, out is left equal to stock.
Attrib::Instance& DynamicCarFromUpgrading(Attrib::Instance& out, const Attrib::Instance& stock,
                                          const Attrib::Instance& highEnd, const UpgradeMap& map) {
    out = stock;
    if (!MakeWritable(out, ClassOf(stock), "DynamicCarFromUpgrading")) {
        CollectGarbage();
        return out;
    }
    // Makes the blendable attributes the car's own before any blending, with curves cloned, even
    // those that no part upgrades. Later writes then find mutable attributes that already hold the
    // stock values.
    for (uint32_t key : AttributeKeys(stock))
        if (IsBlended(KindOf(stock.Get(key)))) OwnAttribute(out, key);
    for (const auto& [target, x] : map) {
        const uint32_t key = target.attributeKey;
        const Attrib::Attribute b = highEnd.Get(key);
        const uint32_t before = LengthOf(out, key);
        // An attribute missing from highEnd counts as length 0. For a single value at x = 0.5 that
        // gives 0 elements, so the loop below does not run and the stock value stays.
        const uint32_t count = BlendedCount(before, b.IsValid() ? b.GetLength() : 0, x);
        const Attrib::Attribute a = Resized(out, key, count);
        if (!a.IsValid()) continue;
        const uint32_t n = std::min(count, a.GetLength());
        // Each blend starts from out's current value, not from stock. If the map has separate
        // entries for the two components of an axle pair, the second therefore keeps what the
        // first one wrote.
        for (uint32_t i = 0; i < n; ++i)
            BlendElement(out.Get(key), b, i, target.component, x, out, key);
    }
    CollectGarbage();
    return out;
}

// Blends two whole collections with one weight, unlike the per-attribute powers of
// DynamicCarFromUpgrading.
Attrib::Instance& DynamicCollectionFromUpgrading(Attrib::Instance& out, const Attrib::Instance& a,
                                                 const Attrib::Instance& b, float x) {
    // At exactly 0 or 1 the input itself is the answer and no runtime collection is created.
    if (x == 0.0f) {
        out = a;
    } else if (x == 1.0f) {
        out = b;
    } else {
        out = a;
        // The new collection is a child of a, so references and other unblended attributes are
        // read through from it. If the child cannot be created, out remains a.
        if (a.GetCollection() != nullptr &&
            NewChild(out, a.GetClassKey(), "DynamicCollectionFromUpgrading", a.GetCollection())) {
            // The keys come from a, so an attribute found only in b does not appear in the result.
            for (uint32_t key : AttributeKeys(a)) {
                const Attrib::Attribute ea = a.Get(key);
                if (!IsBlended(KindOf(ea))) continue;
                const Attrib::Attribute eb = b.Get(key);
                const uint32_t count = BlendedCount(ea.GetLength(), eb.IsValid() ? eb.GetLength() : 0, x);
                const Attrib::Attribute own = Resized(out, key, count);
                if (!own.IsValid()) continue;
                const uint32_t n = std::min(count, own.GetLength());
                // Component -1 blends both halves of an axle pair. The source is read from a and
                // not from the child being filled, so the order of the keys does not affect the
                // result.
                for (uint32_t i = 0; i < n; ++i)
                    BlendElement(a.Get(key), eb, i, -1, x, out, key);
            }
        }
    }
    CollectGarbage();
    return out;
}

// ---- direct references and value changes ------------------------------------------------

namespace {

// Points a writable vehicle's reference attribute at a collection.
void PointAt(Attrib::Instance& out, uint32_t key, const Attrib::Collection* target) {
    SetReference(out, key, 0, Attrib::Instance(target));
}

// The key comes without a class, so it is tried as a physics part first and as car audio second.
// For a physics part the forced induction and nos references are handled independently: lacking
// one prints a message and leaves that vehicle reference as it was, while the other is still
// applied.
void AlterInto(Attrib::Instance& out, uint32_t key) {
    if (const Attrib::Collection* physics = PartCollection(kPartPhysicsClassKey, key)) {
        const Attrib::Instance part(physics);
        Attrib::RefSpec ref;
        const Attrib::Collection* fi =
            ReferenceAt(part, kForcedInductionPartKey, 0, ref) ? ref.GetCollection() : nullptr;
        if (fi != nullptr) {
            PointAt(out, kForcedInductionRefKey, fi);
            ConsolePrintf("Altering the vehicle to point to forced_induction collection %s\n",
                          Hex(fi->GetKey()).text);
        } else {
            ConsolePrintf(
                "UPGRADE WARNING : Physics::Upgrades::Alter : invalid forced_induction pointed to by part "
                "%s\n",
                Hex(key).text);
        }
        const Attrib::Collection* nos =
            ReferenceAt(part, kNosPartKey, 0, ref) ? ref.GetCollection() : nullptr;
        if (nos != nullptr) {
            PointAt(out, kNosRefKey, nos);
            ConsolePrintf("Altering the vehicle to point to nos collection %s\n", Hex(nos->GetKey()).text);
        } else {
            ConsolePrintf("UPGRADE WARNING : Physics::Upgrades::Alter : invalid nos pointed to by part %s\n",
                          Hex(key).text);
        }
        return;
    }
    if (const Attrib::Collection* audio = PartCollection(kCarAudioClassKey, key)) {
        PointAt(out, kCarAudioRefKey, audio);
        ConsolePrintf("Altering the vehicle to point to caraudio collection %s\n", Hex(key).text);
        return;
    }
    ConsolePrintf("UPGRADE WARNING : Physics::Upgrades::Alter : invalid physics or audio part (%s)\n",
                  Hex(key).text);
}

} // namespace

// If no writable vehicle can be made, out simply equals the input.
Attrib::Instance& Alter(Attrib::Instance& out, const Attrib::Instance& vehicle, uint32_t key) {
    out = vehicle;
    if (MakeWritable(out, ClassOf(vehicle), "DynamicCarFromTuning")) AlterInto(out, key);
    CollectGarbage();
    return out;
}

Attrib::Instance& AlterFromParts(Attrib::Instance& out, const Attrib::Instance& vehicle,
                                 const UpgradeRide& ride) {
    out = vehicle;
    for (int slot = 0; slot < UpgradeRide::kNumSlots; ++slot) {
        const UpgradeRide::Slot s = ride.GetSlot(slot);
        if (!s.filled) continue;
        if (s.part == nullptr) {
            ConsolePrintf("UPGRADE WARNING : the part in slot %s has NULL partAttributes\n",
                          ride.GetSlotName(slot));
            continue;
        }
        if (s.part->GetClassKey() != kCarPartClassKey) continue;
        const Attrib::Instance part(s.part);
        Attrib::RefSpec ref;
        // The slot's kit number indexes both the physics and the audio list of the part. The lists
        // may differ in length, so each has its own check and one can apply without the other.
        if (s.kit < LengthOf(part, kPhysicsKey) && ReferenceAt(part, kPhysicsKey, s.kit, ref)) {
            // Alter takes its input by reference and assigns out before reading further, so the
            // input is given a handle of its own instead of being the same object as out.
            const Attrib::Instance current = out;
            Alter(out, current, ref.GetCollectionKey());
        }
        // The class is tested here because Alter receives the bare key and could not tell that the
        // reference named something else.
        if (s.kit < LengthOf(part, kAudioKey) && ReferenceAt(part, kAudioKey, s.kit, ref) &&
            ref.GetClassKey() == kCarAudioClassKey) {
            const Attrib::Instance current = out;
            Alter(out, current, ref.GetCollectionKey());
        }
    }
    CollectGarbage();
    return out;
}

// Finds the collection that a change to the given class should be written to, and makes it private
// to this vehicle first. Callers have to go by the return value: when the copy step fails, out
// still names the shared collection.
bool ResolveTarget(Attrib::Instance& out, Attrib::Instance& vehicle, uint32_t classKey,
                   uint32_t attributeKey) {
    (void)attributeKey;
    if (classKey == kVehicleClassKey) {
        out = vehicle;
        return true;
    }
    uint32_t refKey, targetClass;
    const char* prefix;
    if (classKey == kForcedInductionClassKey) {
        refKey = kForcedInductionRefKey;
        targetClass = kForcedInductionClassKey;
        prefix = "DynamicForcedInductionFromTuning";
    } else if (classKey == kNosClassKey) {
        refKey = kNosRefKey;
        targetClass = kNosClassKey;
        prefix = "DynamicNOSFromTuning";
    } else {
        ConsolePrintf(
            "UPGRADE WARNING : Couldn't resolve the target attribute %s, %s. Correct the reference or "
            "upgrade code.\n",
            Hex(classKey).text, Hex(attributeKey).text);
        out = Attrib::Instance();
        return false;
    }
    Attrib::RefSpec ref;
    const Attrib::Collection* target = ReferenceAt(vehicle, refKey, 0, ref) ? ref.GetCollection() : nullptr;
    // A vehicle whose reference is missing or does not resolve falls back to the default
    // collection of the target class.
    if (target == nullptr) target = Attrib::FindCollection(targetClass, Attrib::kDefaultCollectionKey);
    if (target == nullptr) {
        out = Attrib::Instance();
        return false;
    }
    out = Attrib::Instance(target);
    // A runtime target is used as it is, so changes add up: the first nos change copies the shared
    // collection and repoints the vehicle, and the second finds that copy and writes to it.
    if (!target->IsRuntime()) {
        if (!MakeWritable(out, targetClass, prefix)) return false;
    }
    // Repointing the vehicle makes the copy take effect, and the Instance overload holds it.
    // Otherwise the vehicle would go on reading the shared collection and the changed copy could
    // be collected.
    if (vehicle.IsWritable()) SetReference(vehicle, refKey, 0, out);
    return true;
}

// Applies the value modifications listed by one physics part. They run in list order, each on the
// result of the one before.
Attrib::Instance& ModifyValues(Attrib::Instance& out, const Attrib::Instance& vehicle, uint32_t key) {
    out = vehicle;
    if (!MakeWritable(out, ClassOf(vehicle), "DynamicCarFromModifying")) {
        CollectGarbage();
        return out;
    }
    const Attrib::Collection* physics = PartCollection(kPartPhysicsClassKey, key);
    if (physics == nullptr) {
        ConsolePrintf("UPGRADE WARNING : (Physics::Upgrades::ModifyValues) invalid part key %s\n",
                      Hex(key).text);
        CollectGarbage();
        return out;
    }
    ForEachElement<ValueModificationElement>(
        Attrib::Instance(physics), kValueModificationsKey, [&](const ValueModificationElement& m) {
            Attrib::Instance holder;
            // A change aimed at forced induction or nos gets a different holder from the vehicle,
            // and may repoint out on the way. An unresolved target skips this modification alone.
            if (!ResolveTarget(holder, out, m.classKey, m.attributeKey)) return;
            const Attrib::Attribute a = OwnAttribute(holder, m.attributeKey);
            if (!a.IsValid()) return;
            if (m.byElement != 0 || m.byMember != 0)
                ConsolePrintf("UPGRADE WARNING (Physics::Upgrades::ModifyValues) : modifying values based on "
                              "element or "
                              "member is not supported yet. Update code.\n");
            // Checked before apply is used, since its default branch treats anything but 0 and 1
            // as a multiplication.
            if (m.operation < 0 || m.operation > 2) {
                ConsolePrintf(
                    "UPGRADE WARNING : (Physics::Upgrades::ModifyValues) unknown value modification type.\n");
                return;
            }
            // The change is made to the first element; further elements of an array keep their
            // values.
            void* e = a.GetElementPointer(0);
            if (e == nullptr) return;
            // With a current value of 10 and m.value 1.5, operation 0 gives 1.5, operation 1 gives
            // 11.5 and operation 2 gives 15.
            auto apply = [&](float v) {
                switch (m.operation) {
                case 0:
                    return m.value;
                case 1:
                    return v + m.value;
                default:
                    return v * m.value;
                }
            };
            switch (KindOf(a)) {
            case Kind::kFloat: {
                float v;
                std::memcpy(&v, e, 4);
                v = apply(v);
                std::memcpy(e, &v, 4);
                break;
            }
            case Kind::kInt32: {
                int32_t v;
                std::memcpy(&v, e, 4);
                // Calculated as a float and truncated: 3 times 1.5 is stored as 4. A result that
                // is not finite leaves the old value.
                v = ToInt32(apply(float(v)), v);
                std::memcpy(e, &v, 4);
                break;
            }
            case Kind::kAxlePair: {
                float v[2];
                std::memcpy(v, e, 8);
                v[0] = apply(v[0]);
                v[1] = apply(v[1]);
                std::memcpy(e, v, 8);
                break;
            }
            // Curves and references have no case here and stay unchanged.
            default:
                break;
            }
        });
    CollectGarbage();
    return out;
}

// Runs ModifyValues for one fitted car part after another. Slot order matters when parts share an
// attribute: starting from 10, adding 5 and then doubling gives 30, while doubling first gives 25.
Attrib::Instance& ModifyFromParts(Attrib::Instance& out, const Attrib::Instance& vehicle,
                                  const UpgradeRide& ride) {
    out = vehicle;
    for (int slot = 0; slot < UpgradeRide::kNumSlots; ++slot) {
        const UpgradeRide::Slot s = ride.GetSlot(slot);
        if (!s.filled || s.part == nullptr || s.part->GetClassKey() != kCarPartClassKey) continue;
        bool found;
        const uint32_t physics =
            CarPartPhysics(Attrib::Instance(s.part), s.kit, ride.GetSlotName(slot), &found);
        if (!found) continue;
        const Attrib::Instance current = out;
        ModifyValues(out, current, physics);
    }
    CollectGarbage();
    return out;
}

// ---- tuning -----------------------------------------------------------------------------

namespace {

// Multiplies element i of a writable instance's own attribute by a factor
// (one component of an axle pair when `component` is 0 or 1).
void Scale(Attrib::Instance& holder, const Attrib::Attribute& a, uint32_t key, uint32_t i, float factor,
           int component) {
    // Scales the value the element holds now, so several sliders on one attribute multiply:
    // factors 1.1 and 0.95 give 1.045.
    void* e = a.GetElementPointer(i);
    if (e == nullptr) return;
    switch (KindOf(a)) {
    case Kind::kFloat: {
        float v;
        std::memcpy(&v, e, 4);
        v *= factor;
        std::memcpy(e, &v, 4);
        break;
    }
    case Kind::kInt32: {
        int32_t v;
        std::memcpy(&v, e, 4);
        v = ToInt32(float(v) * factor, v);
        std::memcpy(e, &v, 4);
        break;
    }
    case Kind::kAxlePair: {
        float v[2];
        std::memcpy(v, e, 8);
        for (int k = 0; k < 2; ++k)
            if (component < 0 || component == k) v[k] *= factor;
        std::memcpy(e, v, 8);
        break;
    }
    case Kind::kCurve: {
        Curve source;
        std::memcpy(static_cast<void*>(&source), e, sizeof source);
        const int n = source.PointCount();
        if (n > 0) {
            // The points are copied before scaling because the source still reads arrays that
            // belong to the stored curve, possibly the one SetCurve is about to replace.
            std::vector<float> X(source.X, source.X + n), Y(source.Y, source.Y + n),
                Y2(static_cast<size_t>(n));
            for (float& y : Y)
                y *= factor;
            // The second derivatives depend on Y, so they are recomputed from the scaled points;
            // keeping the old ones would bend the curve wrongly between its points.
            SplineSecondDerivatives(X.data(), Y.data(), n, 1000.0f, 1000.0f, Y2.data());
            Curve scaled = Curve::ViewOf(source);
            scaled.X = X.data();
            scaled.Y = Y.data();
            scaled.Y2 = Y2.data();
            scaled.xCount = scaled.yCount = scaled.y2Count = uint32_t(n);
            SetCurve(holder, key, i, scaled);
            scaled.Clear();
        }
        source.Clear();
        break;
    }
    default:
        break;
    }
}

// One slider can drive several attributes, and each tuning entry is resolved, weighted and applied
// by itself. An entry that fails a check does not stop those after it.
void TuneSlider(Attrib::Instance& out, const Attrib::Collection* slider, float position) {
    ForEachElement<
        SliderTuningElement>(Attrib::Instance(slider), kTuningsKey, [&](const SliderTuningElement& e) {
        const Attrib::Collection* target = e.target.GetCollection();
        if (target == nullptr) {
            ConsolePrintf("UPGRADE WARNING (Physics::Upgrades::Tune) : Invalid physics tuning reference\n");
            return;
        }
        const Attrib::Instance tuning(target);
        // Starts as zeros and is filled just when the class's layout is large enough to copy from.
        // Otherwise ResolveTarget is asked for class key 0.
        TuningTargetLayout layout{};
        if (target->GetClass() != nullptr && target->GetClass()->GetLayoutSize() >= sizeof layout &&
            tuning.GetLayoutPointer() != nullptr)
            std::memcpy(&layout, tuning.GetLayoutPointer(), sizeof layout);
        Attrib::Instance holder;
        if (!ResolveTarget(holder, out, layout.classKey, layout.attributeKey) ||
            !holder.Get(layout.attributeKey).IsValid()) {
            ConsolePrintf(
                "UPGRADE WARNING (Physics::Upgrades::Tune) : We couldn't resolve the attribute to tune\n");
            return;
        }
        // An entry whose positive flag is 0 reacts the other way round, so one slider movement can
        // raise one attribute and lower another. NaN becomes -1 through Limit.
        const float p = Limit(e.positive != 0 ? position : -position, -1.0f, 1.0f);
        // The percentages give the value at each end of the slider, with 100 at the centre. For
        // lowPercent 90 and highPercent 120, position 0.5 gives 1.10, -0.5 gives 0.95 and 0 gives
        // 1. The two sides may have different slopes.
        const float factor =
            1.0f + (p > 0.0f ? p * (layout.highPercent - 100.0f) : p * (100.0f - layout.lowPercent)) / 100.0f;
        if (!std::isfinite(factor)) return;
        const Attrib::Attribute a = OwnAttribute(holder, layout.attributeKey);
        if (!a.IsValid()) return;
        // Unless singleComponent is 1, both halves of an axle pair are scaled; if it is 1, any
        // component other than 0 selects the second half.
        const int component = layout.singleComponent == 1 ? (layout.component == 0 ? 0 : 1) : -1;
        const void* single = tuning.GetAttributePointer(kSingleElementKey, 0);
        const void* index = tuning.GetAttributePointer(kElementIndexKey, 0);
        if (single != nullptr && *static_cast<const uint8_t*>(single) == 1) {
            // With no index attribute the first element is meant. An index past the end scales
            // nothing.
            uint32_t i = 0;
            if (index != nullptr) std::memcpy(&i, index, 4);
            if (i < a.GetLength()) Scale(holder, a, layout.attributeKey, i, factor, component);
        } else {
            for (uint32_t i = 0; i < a.GetLength(); ++i)
                Scale(holder, holder.Get(layout.attributeKey), layout.attributeKey, i, factor, component);
        }
    });
}

// Reshapes curves by a slider position instead of multiplying them. It works on an attribute of
// the vehicle itself and does not go through ResolveTarget.
void TuneRamp(Attrib::Instance& out, const Attrib::Collection* slider, float position) {
    const Attrib::Instance ramp(slider);
    const void* disabled = ramp.GetAttributePointer(kRampDisabledKey, 0);
    uint32_t off = 0;
    if (disabled != nullptr) std::memcpy(&off, disabled, 4);
    Attrib::RefSpec ref;
    const Attrib::Collection* target =
        ReferenceAt(ramp, kRampTargetKey, 0, ref) ? ref.GetCollection() : nullptr;
    // A nonzero disabled value or an unresolved target leaves the vehicle as it is, without a
    // message.
    if (off != 0 || target == nullptr) return;
    const Attrib::Instance tuning(target);
    TuningTargetLayout layout{};
    if (target->GetClass() == nullptr || target->GetClass()->GetLayoutSize() < sizeof layout ||
        tuning.GetLayoutPointer() == nullptr)
        return;
    std::memcpy(&layout, tuning.GetLayoutPointer(), sizeof layout);
    // A ramp uses just the upper half of the slider's travel: negative positions count as 0.
    const float t = Limit(position, 0.0f, 1.0f);
    // The position moves linearly between the two percentages: low 20 and high 80 at t = 0.5 give
    // w = 0.5. CurveRamp receives w together with 1 - w.
    const float w = (layout.lowPercent + (layout.highPercent - layout.lowPercent) * t) / 100.0f;
    if (!std::isfinite(w)) return;
    const Attrib::Attribute a = OwnAttribute(out, layout.attributeKey, LengthOf(out, layout.attributeKey));
    if (KindOf(a) != Kind::kCurve) return;
    for (uint32_t i = 0; i < a.GetLength(); ++i) {
        const void* e = out.Get(layout.attributeKey).GetElementPointer(i);
        if (e == nullptr) continue;
        Curve source;
        std::memcpy(static_cast<void*>(&source), e, sizeof source);
        const int n = source.PointCount();
        if (n > 0) {
            std::vector<float> X(static_cast<size_t>(n)), Y(static_cast<size_t>(n)),
                Y2(static_cast<size_t>(n));
            SplineCurveData ramped{X.data(), Y.data(), Y2.data(), 0, 0, 0, 0, 0};
            CurveRamp(source.X, source.Y, source.Y2, source.xMin, source.xMax, source.yMin, source.yMax, n, w,
                      1.0f - w, ramped);
            // Starts from the source's other fields, then replaces the arrays, counts and bounds
            // so that they all describe the ramped points. SetCurve clones the result before the
            // local vectors go.
            Curve result = Curve::ViewOf(source);
            result.X = X.data();
            result.Y = Y.data();
            result.Y2 = Y2.data();
            result.xCount = result.yCount = result.y2Count = uint32_t(n);
            result.xMin = ramped.xMin;
            result.xMax = ramped.xMax;
            result.yMin = ramped.yMin;
            result.yMax = ramped.yMax;
            SetCurve(out, layout.attributeKey, i, result);
            result.Clear();
        }
        source.Clear();
    }
}

} // namespace

// Applies one position per slider key. A key is looked up as a tuning slider first and as a curve
// ramp slider second; one found in neither class is ignored without a message.
Attrib::Instance& Tune(Attrib::Instance& out, const Attrib::Instance& vehicle,
                       const TuningSettings& settings) {
    out = vehicle;
    if (!MakeWritable(out, ClassOf(vehicle), "DynamicCarFromTuning")) {
        CollectGarbage();
        return out;
    }
    for (const auto& [sliderKey, position] : settings) {
        if (const Attrib::Collection* slider = Attrib::FindCollection(kTuningSliderClassKey, sliderKey))
            TuneSlider(out, slider, position);
        else if (const Attrib::Collection* ramp = Attrib::FindCollection(kCurveRampSliderClassKey, sliderKey))
            TuneRamp(out, ramp, position);
    }
    CollectGarbage();
    return out;
}

Attrib::Instance& TuneFromMap(Attrib::Instance& out, const Attrib::Instance& vehicle, const TuningMap& map) {
    // Takes the preset position of each range as the setting; the bounds are not needed, because
    // AccumulatePartTuning has already widened them to include it.
    TuningSettings settings;
    for (const auto& [slider, range] : map)
        settings[slider.GetCollectionKey()] = range.preset;
    return Tune(out, vehicle, settings);
}

// ---- part statistics --------------------------------------------------------------------

void GetPartStatTotals(const UpgradeRide& ride, StatTotals& out) {
    // Sums the stat amounts of the fitted car parts by stat. Here empty or unsuitable slots are
    // skipped in silence, while a kit number out of range still prints the message from
    // CarPartPhysics.
    out.clear();
    for (int slot = 0; slot < UpgradeRide::kNumSlots; ++slot) {
        const UpgradeRide::Slot s = ride.GetSlot(slot);
        if (!s.filled || s.part == nullptr || s.part->GetClassKey() != kCarPartClassKey) continue;
        bool found;
        const uint32_t key = CarPartPhysics(Attrib::Instance(s.part), s.kit, ride.GetSlotName(slot), &found);
        const Attrib::Collection* physics = found ? PartCollection(kPartPhysicsClassKey, key) : nullptr;
        if (physics == nullptr) continue;
        ForEachElement<StatAmountElement>(Attrib::Instance(physics), kStatAmountsKey,
                                          [&](const StatAmountElement& e) { out[e.stat] += e.amount; });
    }
    // The curve is applied to the finished sums, so further parts bring diminishing gains and
    // totals approach 1. A sum of 0 stays 0, 0.5 gives 1 - exp(-0.875), about 0.58, and 1 gives 1
    // - exp(-3), about 0.95.
    for (auto& [stat, total] : out) {
        const float s = total;
        total = 1.0f - std::exp(-(s + s * s + s * s * s));
    }
}

} // namespace Upgrades
} // namespace Physics
