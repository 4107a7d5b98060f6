// Damage images (the writer's image read back, the relocation words, the
// loader's checks, the load request through the resource files) and the
// rig's state snapshots.
#include "core/Console.h"
#include "files/DataFileReport.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "physics/damage/MemImage.h"
#include "physics/damage/tests/RigTestCar.h"
#include "physics/damage/writers/DamageImageWriter.h"
#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace DamageTest;
using Bytes = std::vector<uint8_t>;

// Adds two starting points to the rig fixture: an empty rig ready to take an image, and the bytes
// of a good image. The tests write an image from a rig built in memory, load it or a broken copy
// into an empty rig, and compare the two. A loaded rig points into the buffer it was given, so
// that buffer has to outlive the rig.
class DamageImage : public RigTest {
protected:
    // A rig of a new car, unloaded, made through the factory.
    AttachSystemInPhysics& Unloaded(RigCar& car) {
        // The car owns the new rig from here on. The static cast relies on the factory making this
        // very class, as nothing checks it at run time.
        car.rig.reset(static_cast<AttachSystemInPhysics*>(Physics::CreateAttachmentSystem(&car)));
        return *car.rig;
    }
    Bytes SmallCarImage() {
        RigCar source;
        // The source car and its rig end with this method, so what is handed back has to be a
        // self-contained copy of the bytes.
        Bytes image = DamageRig::WriteDamageImage(source.Rig(SmallCar()));
        EXPECT_FALSE(image.empty());
        return image;
    }
};

// Turns a pointer into its place in a list, so that links of two rigs at different addresses can
// be compared.
template <class T> int IndexOf(const AttachArray<T*>& list, const T* p) {
    for (int i = 0; i < list.Size(); ++i)
        if (list.data[i] == p) return i;
    // Null and a pointer that is not in the list give different answers, so a link that was lost
    // does not pass for one that leads astray.
    return p == nullptr ? -1 : -2;
}

TEST_F(DamageImage, WriterImageReadsBackAsTheBuiltRig) {
    RigCar built, read;
    AttachSystemInPhysics& a = built.Rig(SmallCar());
    Bytes image = DamageRig::WriteDamageImage(a);
    ASSERT_FALSE(image.empty());
    uint32_t header[5];
    std::memcpy(header, image.data(), sizeof header);
    EXPECT_EQ(header[0], DamageRig::kDamageImageTag);
    // Word 1 counts the bytes that follow the first two words, hence the 8.
    EXPECT_EQ(header[1] + 8u, image.size());
    // The layout in order: a 20-byte header, two fixed blocks of 936 and 1656 bytes, the data
    // section whose length is word 3, and word 4 relocation words of 4 bytes.
    EXPECT_EQ(20u + 936u + 1656u + header[3] + 4u * header[4], image.size());

    AttachSystemInPhysics& b = Unloaded(read);
    ASSERT_FALSE(b.IsLoaded());
    // The console is captured so that, if the image is refused, the loader's reason appears in the
    // failure message.
    SetConsoleCapture(true);
    ClearConsoleCapture();
    const bool accepted =
        b.AcceptImage(image.data(), uint32_t(image.size()), "CARS\\Damage\\SMALLCAR.damage");
    SetConsoleCapture(false);
    ASSERT_TRUE(accepted) << ConsoleCaptured();
    EXPECT_TRUE(b.IsLoaded());

    const AttachCore &ca = a.Core(), &cb = b.Core();
    ASSERT_EQ(cb.parts.count, ca.parts.count);
    ASSERT_EQ(cb.joints.count, ca.joints.count);
    EXPECT_EQ(cb.models.count, ca.models.count);
    EXPECT_EQ(cb.mounts.count, ca.mounts.count);
    // The root and body are compared by index, because the two rigs hold their parts at different
    // addresses.
    EXPECT_EQ(IndexOf(cb.parts, cb.root), IndexOf(ca.parts, ca.root));
    EXPECT_EQ(IndexOf(cb.parts, cb.body), IndexOf(ca.parts, ca.body));
    EXPECT_EQ(std::memcmp(ca.zones, cb.zones, sizeof ca.zones), 0);
    EXPECT_EQ(std::memcmp(ca.bounds, cb.bounds, sizeof *ca.bounds), 0);
    EXPECT_EQ(std::memcmp(ca.models.data, cb.models.data, size_t(ca.models.count) * sizeof(PartModelEntry)),
              0);
    for (int i = 0; i < ca.parts.count; ++i) {
        const AttachPart &pa = *ca.parts.data[i], &pb = *cb.parts.data[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(pb.flags, pa.flags);
        EXPECT_EQ(std::memcmp(&pa.damage, &pb.damage, sizeof pa.damage), 0);
        EXPECT_EQ(std::memcmp(&pa.world, &pb.world, 2 * sizeof(Matrix4)), 0);
        // The length is the end offset less the start offset of a run of plain fields, 208 bytes.
        // It holds no pointers, which would differ between the rigs; a field added to this stretch
        // of the record means changing the numbers.
        EXPECT_EQ(std::memcmp(&pa.nameKey, &pb.nameKey, 408 - 200), 0) << "name, anchor, bind, counts, local";
        EXPECT_EQ(IndexOf(cb.parts, pb.parent), IndexOf(ca.parts, pa.parent));
        EXPECT_EQ(IndexOf(cb.parts, pb.partner), IndexOf(ca.parts, pa.partner));
        // The address itself differs, so what is compared is whether the part is fitted with
        // itself.
        EXPECT_EQ(pb.fitted == &pb, pa.fitted == &pa);
        for (int k = 0; k < pa.childCount; ++k)
            EXPECT_EQ(IndexOf(cb.parts, pb.children[k]), IndexOf(ca.parts, pa.children[k]));
        for (int k = 0; k < pa.jointCount; ++k)
            EXPECT_EQ(IndexOf(cb.joints, pb.joints[k]), IndexOf(ca.joints, pa.joints[k]));
        for (int k = 0; k < pa.hangingCount; ++k)
            EXPECT_EQ(IndexOf(cb.joints, pb.hanging[k]), IndexOf(ca.joints, pa.hanging[k]));
        // Both or neither must have a mesh. The assertion stops the test before a null mesh is
        // read below.
        ASSERT_EQ(pb.mesh != nullptr, pa.mesh != nullptr);
        if (pa.mesh != nullptr) {
            const DeformMesh &ma = *pa.mesh, &mb = *pb.mesh;
            ASSERT_EQ(mb.pointCount, ma.pointCount);
            ASSERT_EQ(mb.springCount, ma.springCount);
            EXPECT_EQ(std::memcmp(ma.points, mb.points, size_t(ma.pointCount) * sizeof(DeformPoint)), 0);
            EXPECT_EQ(std::memcmp(ma.restPoints, mb.restPoints, size_t(ma.pointCount) * sizeof(DeformPoint)),
                      0);
            // A mesh may have no springs, and memcmp must not be given a null pointer even for
            // zero bytes.
            if (ma.springCount > 0) {
                EXPECT_EQ(std::memcmp(ma.springs, mb.springs, size_t(ma.springCount) * sizeof(DeformSpring)),
                          0);
            }
        }
        ASSERT_EQ(pb.zoneDeforms.count, pa.zoneDeforms.count);
        ASSERT_EQ(pb.zoneMin.count, pa.zoneMin.count);
        // An entry may be null where a zone has no shape for this part. Where there is one, it
        // holds an offset for each mesh point, so the mesh's point count gives its length.
        for (int z = 0; z < pa.zoneDeforms.count; ++z) {
            ASSERT_EQ(pb.zoneDeforms.data[z] != nullptr, pa.zoneDeforms.data[z] != nullptr);
            if (pa.zoneDeforms.data[z] != nullptr) {
                EXPECT_EQ(std::memcmp(pa.zoneDeforms.data[z]->offsets, pb.zoneDeforms.data[z]->offsets,
                                      size_t(pa.mesh->pointCount) * sizeof(Vector3)),
                          0);
            }
        }
        ASSERT_EQ(pb.skin != nullptr, pa.skin != nullptr);
        if (pa.skin != nullptr) {
            ASSERT_EQ(pb.skin->triangleCount, pa.skin->triangleCount);
            // A skin triangle takes 4 bytes.
            EXPECT_EQ(std::memcmp(pa.skin->triangles, pb.skin->triangles, size_t(pa.skin->triangleCount) * 4),
                      0);
        }
        // What the image's arrival leaves: no model, no mount attached, and
        // arrays in the image that are not the rig's to free.
        EXPECT_EQ(pb.model, nullptr);
        EXPECT_FALSE(pb.flags & AttachPart::kMountAttached);
        EXPECT_FALSE(pb.zoneDeforms.owns || pb.zoneMin.owns || pb.zoneMax.owns);
    }
    for (int i = 0; i < ca.joints.count; ++i) {
        const AttachJoint &ja = *ca.joints.data[i], &jb = *cb.joints.data[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(IndexOf(cb.parts, jb.child), IndexOf(ca.parts, ja.child));
        EXPECT_EQ(IndexOf(cb.parts, jb.parent), IndexOf(ca.parts, ja.parent));
        EXPECT_EQ(IndexOf(cb.joints, jb.linked[0]), IndexOf(ca.joints, ja.linked[0]));
        EXPECT_EQ(IndexOf(cb.joints, jb.linked[1]), IndexOf(ca.joints, ja.linked[1]));
        EXPECT_EQ(IndexOf(cb.joints, jb.stateSource), IndexOf(ca.joints, ja.stateSource));
        // Compares the 692 bytes from the mount frame onward; the links were compared by index
        // above, since their raw addresses cannot match.
        EXPECT_EQ(std::memcmp(&ja.mountFrame, &jb.mountFrame, 704 - 12), 0);
    }
    // The lists that fill up at run time start empty, whatever the rig was doing when its image
    // was written.
    EXPECT_EQ(cb.looseParts.Size(), 0);
    EXPECT_EQ(b.Definition().anchors.Size(), 0);
    EXPECT_EQ(cb.requests->dents.Size() + cb.requests->crushes.Size(), 0);
    // The core's arrays lie in the image buffer too, so the rig must not free them.
    EXPECT_FALSE(cb.parts.owns || cb.joints.owns || cb.models.owns || cb.mounts.owns);
    // The back link has to name the rig that loaded the image and not the one that wrote it.
    EXPECT_EQ(cb.stateContext->owner, &b);

    // Both rigs save the same snapshot.
    const int32_t n = a.SaveState(nullptr, 0);
    Bytes sa(static_cast<size_t>(n)), sb(static_cast<size_t>(n));
    EXPECT_EQ(a.SaveState(sa.data(), n), n);
    EXPECT_EQ(b.SaveState(sb.data(), n), n);
    EXPECT_EQ(sa, sb);

    // The loaded rig deforms, grows its run-time lists off the image and is
    // destroyed without freeing anything inside the image (the sanitizer
    // would report it).
    read.Update(Translation(0, 0, 0));
    // A 20 m/s blow on the front of the car, with a second shape set just beyond the contact,
    // enough to raise the damage level and queue crushes.
    Sim::Collision::Info hit = Report(Sim::Collision::Info::kWorldObject, {0, 0, -1}, {0, 0, 20.0f},
                                      {0, 0, 20.0f}, {0, 0, 0}, {0, 0, kCarHalf.z}, read.Handle());
    SetSecondShape(hit, 1, {0, 0, kCarHalf.z + 0.05f}, {3.0f, 1.0f, 0.0f});
    b.OnCollision(hit);
    EXPECT_GT(b.GetDamageLevel(), 0.0f);
    EXPECT_GT(cb.requests->crushes.Size(), 0);
    for (int i = 0; i < 30; ++i)
        read.Update(Translation(0, 0, 0));
    // The image was declared after the car and would be destroyed first. Dropping the rig here
    // lets its destructor run while the bytes it points into still exist.
    read.rig.reset();
}

// A hand-made image: the header, zero blocks, `data` bytes of data section
// and the relocation words.
Bytes HandImage(uint32_t data, const std::vector<uint32_t>& words) {
    // With 16 data bytes and one word the image is 20 + 936 + 1656 + 16 + 4 = 2632 bytes long, and
    // header word 1 becomes 2624.
    Bytes image(20 + 936 + 1656 + data + 4 * words.size(), 0);
    const uint32_t header[5] = {DamageRig::kDamageImageTag, uint32_t(image.size() - 8), 1, data,
                                uint32_t(words.size())};
    std::memcpy(image.data(), header, sizeof header);
    // An empty vector may hand out a null pointer, which memcpy must not be given.
    if (!words.empty())
        std::memcpy(image.data() + image.size() - 4 * words.size(), words.data(), 4 * words.size());
    return image;
}

TEST(MemImageLoadObj, RelocationWordsResolveIntoTheDataSectionOnly) {
    struct Case {
        uint32_t word;
        bool ok;
        int32_t offset; // from the data start; -1 null
    };
    // A word is an offset plus one, which leaves 0 free for null: 9 means byte 8. With 16 data
    // bytes, 17 gives offset 16, the end of the section, and is still accepted; 18 is the first
    // one refused.
    const Case cases[] = {{0, true, -1},  {1, true, 0},   {9, true, 8},
                          {17, true, 16}, {18, false, 0}, {0xFFFFFFFFu, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Bytes image = HandImage(16, {c.word});
        // The image is set on the class first, and the object made afterwards reads from it.
        ASSERT_TRUE(MemImageLoadObj::SetImage(image.data(), uint32_t(image.size())));
        MemImageLoadObj io;
        uint8_t blocks[936 + 1656];
        io.Begin();
        // The contents do not matter here. Reading both fixed blocks moves the position on to the
        // data section, as a real load would.
        io.Transfer(blocks, sizeof blocks);
        EXPECT_FALSE(io.BeginData());
        io.BeginPointers();
        // Starts as a pointer that is neither null nor in the data section, so a null result shows
        // that the transfer really wrote it.
        const uint8_t* pointer = reinterpret_cast<const uint8_t*>(&io);
        io.Transfer(&pointer, 4);
        EXPECT_EQ(!io.HasFailed(), c.ok);
        if (c.ok) {
            EXPECT_EQ(pointer, c.offset < 0 ? nullptr : io.GetDataStart() + c.offset);
        }
        // A refused word is consumed like an accepted one, so the reader ends at the end of the
        // image in both cases.
        EXPECT_EQ(io.GetPosition(), image.size());
    }
    EXPECT_FALSE(MemImageLoadObj::IsLoadInProgress());
}

TEST(MemImageLoadObj, HeadersThatDoNotFitTheirFileAreRefused) {
    Bytes image = HandImage(16, {});
    const uint32_t n = uint32_t(image.size());
    // One byte less than the 20-byte header.
    EXPECT_FALSE(MemImageLoadObj::SetImage(image.data(), 19));
    EXPECT_FALSE(MemImageLoadObj::SetImage(image.data(), n - 1)) << "word 1 past the block";
    // Byte 12 is header word 3, the length of the data section. One megabyte is far more than this
    // image of 2628 bytes holds.
    uint32_t bigData = 1u << 20;
    std::memcpy(image.data() + 12, &bigData, 4);
    EXPECT_FALSE(MemImageLoadObj::SetImage(image.data(), n)) << "data section past the image";
    EXPECT_FALSE(MemImageLoadObj::IsLoadInProgress());
}

// The relocation words the traversal reads, by the address they fill.
class WordLog final : public MemImageInterface {
public:
    // Notes transfers made in the pointer pass and leaves the memory as it is. The byte count is
    // rounded up to whole words, so 1 to 4 bytes count as one word and 5 as two.
    void Transfer(void* data, uint32_t bytes) override {
        if (mMode == kPointers && data != nullptr && bytes > 0) fields.push_back({data, (bytes + 3) / 4});
    }
    // The log watches a live rig whose lists are read again after the walk, so it does not ask for
    // their storage to be given up.
    bool ReleasesStorage() override { return false; }
    // Counts fields by where they start, inside the record's own bytes. Elements of an array kept
    // elsewhere are not counted towards the record that points to them and need a query of their
    // own.
    int WordsWithin(const void* record, size_t size) const {
        int n = 0;
        for (const auto& f : fields)
            if (f.first >= record &&
                static_cast<const uint8_t*>(f.first) < static_cast<const uint8_t*>(record) + size)
                n += int(f.second);
        return n;
    }
    std::vector<std::pair<const void*, uint32_t>> fields;
};

TEST_F(DamageImage, EachRecordTakesItsCountOfRelocationWords) {
    RigBuilder builder;
    PartSpec root;
    root.name = "ROOT";
    builder.AddPart(root);
    PartSpec child;
    child.name = "FLAP";
    child.parent = 0;
    builder.AddPart(child);
    JointSpec joint;
    SetAllFixed(joint);
    builder.AddJoint(joint);
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(builder);
    WordLog log;
    // Walks the rig as a load would, but with the log in place of an image, so the addresses noted
    // are those of the rig's own fields.
    ASSERT_TRUE(rig.TransferImage(log));
    // Every joint: seven words.
    EXPECT_EQ(log.WordsWithin(rig.GetJoint(0), sizeof(AttachJoint)), 7);
    // A rigid part without mesh or skin: its five pointers and its six
    // arrays' pointers, no words for a mesh or skin.
    EXPECT_EQ(log.WordsWithin(rig.GetPart(0), sizeof(AttachPart)), 11);
    // The empty loose-part list: its pointer alone.
    EXPECT_EQ(log.WordsWithin(&rig.Core().looseParts, 16), 1);
    // The storage has room reserved but holds no elements. Words go with the elements in use and
    // not with the capacity.
    EXPECT_EQ(log.WordsWithin(rig.Core().looseParts.data, size_t(rig.Core().looseParts.capacity) * 4), 0);
    // Two parts, so the 8 bytes of pointers in the list take two words.
    EXPECT_EQ(log.WordsWithin(rig.Core().parts.data, 8), 2) << "one word per element";
}

// Copies of the small car's image, each broken one way, and what the loader
// says of them.
TEST_F(DamageImage, ImagesThatDoNotFitAreRefusedNamingTheFile) {
    const Bytes good = SmallCarImage();
    uint32_t header[5];
    std::memcpy(header, good.data(), sizeof header);
    // Where the data section and the relocation words start in the file, worked out from the good
    // image's header, so the cases below can strike exact fields.
    const size_t data = 20 + 936 + 1656, relocations = data + header[3];
    // Copies the value in bytes, so the place written need not be aligned.
    auto word = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // Core offsets are of the rig object; the core block starts at its byte 4.
    auto core = [&](size_t offset) { return 20 + 936 + offset - 4; };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> breakIt;
        const char* message;
    };
    // Each case gets past the earlier checks to reach its own. The first drops 4 bytes and leaves
    // the stated length alone, so the header claims too much. The second writes the data length
    // plus 2, the first value beyond the accepted end.
    const Case cases[] = {
        {"cut short", [](Bytes& b) { b.resize(b.size() - 4); }, "longer than the file"},
        {"relocation past the data", [&](Bytes& b) { word(b, relocations, header[3] + 2); },
         "past the data section"},
        {"part count past its array", [&](Bytes& b) { word(b, core(64), 200); }, "relocation list"},
        {"joint count past its array", [&](Bytes& b) { word(b, core(80), 0x1000000); },
         "outside the data section"},
        {"relocation list cut",
         [&](Bytes& b) {
             // Takes two relocation words off the end and lowers the stated length to match, so
             // the file size check passes and the shortage shows in the relocation list itself.
             b.resize(b.size() - 8);
             word(b, 4, uint32_t(b.size() - 8));
         },
         "relocation list"},
    };
    // Static, so that the report function below can reach it without capturing anything.
    static std::string reported;
    Physics::SetDamageProblemReport([](const char* message) { reported = message; });
    SetConsoleCapture(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        ForgetDataFileReports(); // each case names the same file afresh
        // A new copy for each case, so one case's damage does not carry over into the next.
        Bytes bad = good;
        c.breakIt(bad);
        ClearConsoleCapture();
        RigCar car;
        AttachSystemInPhysics& rig = Unloaded(car);
        EXPECT_FALSE(rig.AcceptImage(bad.data(), uint32_t(bad.size()), "CARS\\Damage\\BROKEN.damage"));
        // A refusal leaves the rig as it was before: not loaded, without parts and without a root.
        EXPECT_FALSE(rig.IsLoaded());
        EXPECT_EQ(rig.GetPartCount(), 0);
        EXPECT_EQ(rig.GetRootPart(), nullptr);
        const std::string said = ConsoleCaptured();
        EXPECT_NE(said.find("CARS\\Damage\\BROKEN.damage"), std::string::npos) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << said << c.message;
        // The player is told too.
        EXPECT_EQ(reported.rfind("damage image CARS\\Damage\\BROKEN.damage is damaged (", 0), 0u) << reported;
        // Another car of the type reading the same image does not name it again.
        reported.clear();
        // The second car gets a buffer of its own, as a second load would.
        Bytes again = bad;
        {
            RigCar other;
            EXPECT_FALSE(Unloaded(other).AcceptImage(again.data(), uint32_t(again.size()),
                                                     "CARS\\Damage\\BROKEN.damage"));
            other.rig.reset();
        }
        // The reports were not forgotten between the two loads, so the file's name is still on
        // record and the second refusal stays silent.
        EXPECT_EQ(reported, "");
        // A refused rig still takes a good image.
        Bytes copy = good;
        EXPECT_TRUE(rig.AcceptImage(copy.data(), uint32_t(copy.size()), "good"));
        // The good copy was declared after the car and would go first, so the rig is dropped while
        // the bytes it uses are still there.
        car.rig.reset();
    }
    SetConsoleCapture(false);
    // The report function and the console capture outlast the test, so both are taken off before
    // other tests run.
    Physics::SetDamageProblemReport(nullptr);
    EXPECT_FALSE(MemImageLoadObj::IsLoadInProgress());
}

// A broken record is made by loading a good image, changing one field of the loaded rig and
// writing it out again. The header, lengths and relocations are therefore consistent, and a
// refusal has to come from the checks on the records themselves.
TEST_F(DamageImage, RecordsThatBreakTheRigsRulesAreRefused) {
    RigCar source;
    AttachSystemInPhysics& built = source.Rig(SmallCar());
    struct Case {
        const char* what;
        std::function<void(AttachSystemInPhysics&)> breakIt;
    };
    const Case cases[] = {
        {"spring past its mesh",
         [](AttachSystemInPhysics& r) {
             for (int i = 0; i < r.GetPartCount(); ++i)
                 if (DeformMesh* m = r.GetPart(i)->mesh; m != nullptr && m->springCount > 0) {
                     // The point count is the first index past the last point: with 8 points the
                     // valid ones are 0 to 7 and this writes 8. The index is a byte, so this holds
                     // for meshes of up to 255 points.
                     m->springs[m->springCount - 1].b = uint8_t(m->pointCount);
                     return;
                 }
             // Without a spring to break, the case would test nothing, so it fails loudly.
             FAIL() << "no springs";
         }},
        {"triangle past its mesh",
         [](AttachSystemInPhysics& r) { r.GetBodyPart()->skin->triangles[0].v[1] = 250; }},
        {"joint state", [](AttachSystemInPhysics& r) { r.GetJoint(0)->state = 7; }},
        {"part index", [](AttachSystemInPhysics& r) { r.GetPart(2)->index = 9; }},
        {"tree loop", [](AttachSystemInPhysics& r) { r.GetRootPart()->parent = r.GetPart(2); }},
        {"car slot", [](AttachSystemInPhysics& r) { r.GetPart(2)->damage.carSlot = 400; }},
        {"mount part", [](AttachSystemInPhysics& r) { r.Core().mounts.data[0].part = 40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the loaded copy keeps its arrays in this buffer and
        // the change is made there.
        Bytes image = DamageRig::WriteDamageImage(built);
        RigCar staging;
        AttachSystemInPhysics& copy = Unloaded(staging);
        // Shows that the image is accepted before the change, so the later refusal is due to that
        // one field.
        ASSERT_TRUE(copy.AcceptImage(image.data(), uint32_t(image.size()), "x"));
        c.breakIt(copy);
        Bytes bad = DamageRig::WriteDamageImage(copy);
        // The writer does not judge the records; it has to produce an image here for the loader to
        // refuse.
        ASSERT_FALSE(bad.empty());
        RigCar car;
        EXPECT_FALSE(Unloaded(car).AcceptImage(bad.data(), uint32_t(bad.size()), "bad"));
        EXPECT_FALSE(car.rig->IsLoaded());
        car.rig.reset();
        staging.rig.reset();
    }
}

TEST_F(DamageImage, TheCarTypesFileIsLoadedThroughTheResourceFiles) {
    platform::fs::testing::TempFolder folder;
    bSetDataFolder(folder.Path().c_str());
    const Bytes image = SmallCarImage();
    // The file name carries the car type, which is how the request below finds it.
    folder.Write("CARS/Damage/SMALLCAR.damage", std::string(image.begin(), image.end()));
    // The pools are made before a rig asks for its file.
    ASSERT_TRUE(Physics::CreateDamagePools());

    RigCar missing;
    // Without a type there is no file name to build, so the request fails and no resource is left
    // behind.
    EXPECT_FALSE(Unloaded(missing).RequestDamageFile()) << "no car type name";
    EXPECT_EQ(missing.rig->GetImageResource(), nullptr);

    RigCar car;
    // Set before the rig is made, because the factory asks for the file at once and takes its name
    // from the type.
    car.carType = SmallCarSlots::kCarType;
    AttachSystemInPhysics& rig = Unloaded(car);
    // A save asked for before the image is asked for again at its arrival.
    struct Store final : Physics::IDamageSnapshots {
        void RestoreAgain(ISimable&) override { ++restores; }
        void StoreAgain(ISimable&) override { ++stores; }
        int restores = 0, stores = 0;
    } store;
    // Declared after the store, so it is removed before the store is destroyed.
    Physics::DamageSnapshotsService::Scoped installed{store};
    // The factory asked for the image; a second request starts nothing.
    void* const file = rig.GetImageResource();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(rig.RequestDamageFile());
    EXPECT_EQ(rig.GetImageResource(), file);
    // The table of damage files holds it under the rig's number (below 1,000).
    EXPECT_EQ(AttachSystemInPhysics::GetDamageFileOfInstance(rig.GetInstanceIndex()),
              rig.GetInstanceIndex() < AttachSystemInPhysics::kDamageFileTableSize ? file : nullptr);
    uint8_t buffer[8];
    // The answer -1 says that nothing can be saved yet. The request is remembered, and the store
    // is called once when the image has arrived.
    EXPECT_EQ(rig.RequestSaveState(buffer, 8, 0, 0), -1);
    EXPECT_FALSE(rig.IsLoaded());
    SetConsoleCapture(true);
    ClearConsoleCapture();
    // Requests are only queued, so the test itself has to service them until none are left.
    while (HasPendingResourceLoads())
        ServiceResourceLoading();
    SetConsoleCapture(false);
    EXPECT_TRUE(rig.IsLoaded()) << ConsoleCaptured();
    EXPECT_EQ(rig.GetPartCount(), int(kSmallCarParts));
    EXPECT_EQ(store.stores, 1);
    // No restore was asked for, so the arrival must not trigger one.
    EXPECT_EQ(store.restores, 0);
    // Read now, because the rig is gone by the time the table is checked.
    const int32_t instance = rig.GetInstanceIndex();
    car.rig.reset();
    EXPECT_EQ(AttachSystemInPhysics::GetDamageFileOfInstance(instance), nullptr) << "forgotten with its file";
    missing.rig.reset();
    bSetDataFolder("");
}

TEST(DamageImageChunk, TheBundleChunkIdIsRegistered) {
    const ChunkLoader* loader = FindChunkLoader(0x3460D);
    ASSERT_NE(loader, nullptr);
    // Both functions must answer 1 without needing a chunk, as they are given null.
    EXPECT_EQ(loader->GetLoadFunction()(nullptr), 1);
    EXPECT_EQ(loader->GetUnloadFunction()(nullptr), 1);
}

// ---- snapshots ------------------------------------------------------------------------------

using Snapshot = DamageImage;

// The size is the fixed 328 bytes, 28 for the part and 64 for a rigid part's own state, with no
// joints: 328 + 28 + 64 = 420.
TEST_F(Snapshot, OneRigidRootIsFourHundredTwentyBytes) {
    RigBuilder builder;
    PartSpec root;
    root.name = "ROOT";
    builder.AddPart(root);
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(builder);
    EXPECT_EQ(rig.SaveState(nullptr, 0), 420);
}

TEST_F(Snapshot, MeasuredSavedAndReadLengthsAgreeAndShortBuffersAreRefused) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    const int32_t n = rig.SaveState(nullptr, 0);
    // Works out the length independently: 328 fixed bytes, 16 for each joint and 28 for each part.
    // A mesh part adds 28 per point and 4 per zone shape it really has, a rigid part adds 64. A
    // mesh part with 10 points and 3 zone shapes comes to 28 + 280 + 12 = 320 bytes.
    int32_t expected = 328 + 16 * rig.GetJointCount();
    for (int i = 0; i < rig.GetPartCount(); ++i) {
        const AttachPart& p = *rig.GetPart(i);
        int records = 0;
        for (PartZoneDeform* z : p.zoneDeforms)
            records += z != nullptr;
        expected += 28 + ((p.flags & AttachPart::kMeshPart) ? 28 * p.mesh->pointCount + 4 * records : 64);
    }
    EXPECT_EQ(n, expected);
    // The 8 spare bytes and the fill value reveal a write past the stated length.
    Bytes buffer(size_t(n) + 8, 0xAB);
    // One byte too few is refused as a whole: the answer is 0 and even the first byte stays as it
    // was.
    EXPECT_EQ(rig.SaveState(buffer.data(), n - 1), 0);
    EXPECT_EQ(buffer[0], 0xAB) << "nothing written";
    EXPECT_EQ(rig.SaveState(buffer.data(), n), n);
    EXPECT_EQ(buffer[size_t(n)], 0xAB);
    // Loading keeps the same rule as saving: a short buffer gives 0, a full one gives the number
    // of bytes read.
    EXPECT_EQ(rig.LoadState(buffer.data(), n - 1), 0);
    EXPECT_EQ(rig.LoadState(buffer.data(), n), n);
}

TEST_F(Snapshot, RestoreBringsBackDamageKeepsMountFlagsAndCarriesLooseParts) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    // A 30 m/s blow on the front, followed by 20 updates, gives the rig damage worth saving.
    Sim::Collision::Info hit = Report(Sim::Collision::Info::kWorldObject, {0, 0, -1}, {0, 0, 30.0f},
                                      {0, 0, 30.0f}, {0, 0, 0}, {0, 0, kCarHalf.z}, car.Handle());
    SetSecondShape(hit, 1, {0, 0, kCarHalf.z + 0.05f}, {3.0f, 1.0f, 0.0f});
    rig.OnCollision(hit);
    for (int i = 0; i < 20; ++i)
        car.Update(Translation(0, 0, 0));
    // A loose part to carry.
    AttachPart& bumper = *rig.GetPart(kBumperFront);
    rig.SetPartLoose(&bumper, true);
    car.Update(Translation(0, 0, 0));
    const float level = rig.GetDamageLevel();
    ASSERT_GT(level, 0.0f);
    // A copy and not a reference, because the part's own matrix changes with the reset, the move
    // and the restore.
    const Matrix4 bumperWorld = bumper.world;
    const int32_t n = rig.SaveState(nullptr, 0);
    Bytes saved(static_cast<size_t>(n));
    ASSERT_EQ(rig.SaveState(saved.data(), n), n);

    // The car moves 10 m along x and the rig is repaired; the plate's mount
    // flag differs from the saved one.
    rig.Reset();
    car.Update(Translation(10, 0, 0));
    // The level is zero at this point, so the value found after the load can only have come from
    // the snapshot.
    EXPECT_EQ(rig.GetDamageLevel(), 0.0f);
    AttachPart& plate = *rig.GetPart(kPlate);
    const uint32_t plateMount = plate.flags & AttachPart::kMountAttached;
    // Turns the one bit over, so the current flag disagrees with the saved one and the test can
    // tell which of the two survives.
    plate.flags ^= AttachPart::kMountAttached;
    const uint32_t flipped = plate.flags & AttachPart::kMountAttached;
    ASSERT_NE(flipped, plateMount);

    EXPECT_EQ(rig.LoadState(saved.data(), n), n);
    // Compared exactly: the level has to come back as the same value, without rounding.
    EXPECT_EQ(rig.GetDamageLevel(), level);
    EXPECT_EQ(plate.flags & AttachPart::kMountAttached, flipped) << "kept through the restore";
    ASSERT_TRUE(bumper.flags & AttachPart::kLoose);
    // Carried by the move of the car: 10 m along x.
    EXPECT_NEAR(bumper.world.m[3][0], bumperWorld.m[3][0] + 10.0f, 1e-3f);
    EXPECT_NEAR(bumper.world.m[3][2], bumperWorld.m[3][2], 1e-3f);
    bool listed = false;
    // The flag alone is not enough; a restored loose part must be back in the rig's list of loose
    // parts as well.
    for (AttachPart* p : rig.Core().looseParts)
        listed = listed || p == &bumper;
    EXPECT_TRUE(listed);
}

TEST_F(Snapshot, HostileBytesLeaveTheRigInRange) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    const int32_t n = rig.SaveState(nullptr, 0);
    // With all bits set, a 32-bit float is not a number and a signed integer is -1, so hardly a
    // field holds a usable value.
    Bytes junk(size_t(n), 0xFF);
    // The length is right, so the load is accepted and reads the full n bytes. It is the values
    // that have to be brought into range.
    EXPECT_EQ(rig.LoadState(junk.data(), n), n);
    EXPECT_TRUE(rig.IsLoaded());
    // A saved state of -1 must end up as one of 0, 1 or 2.
    for (int i = 0; i < rig.GetJointCount(); ++i)
        EXPECT_TRUE(rig.GetJoint(i)->state >= 0 && rig.GetJoint(i)->state < 3);
    // This flag decides whether a part is saved as mesh points or as a rigid body, so it has to go
    // on matching what the part really has.
    EXPECT_EQ(rig.GetBodyPart()->flags & AttachPart::kMeshPart, uint32_t(AttachPart::kMeshPart));
    // The rig must also get through several updates with what the load left in it.
    for (int i = 0; i < 5; ++i)
        car.Update(Translation(0, 0, 0));
}

} // namespace
