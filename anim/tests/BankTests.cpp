// Banks and skeletons through their chunks.
#include "AnimFixture.h"

#include "core/Hash.h"

using namespace QZGL4Anim;
using namespace AnimWriters;

namespace {

class AnimBanks : public animtest::AnimTest {};

// Both names share one block that yields the given value, so a test can tell by value which bank
// answered. "Other" has index 1, and 5 is the number GetBankInfo returns.
Bytes BankWith(const char* bankName, const char* anim, float value) {
    ImageWriter w;
    const uint32_t block = WriteRawLinear(w, 0, {0}, {value});
    const uint32_t top = WriteCompound(w, 0, {}, 1, {block});
    WriteBank(w, bankName, {{anim, top}, {"Other", top}}, 5);
    return w.Finish();
}

// Returns -1 for a name that is not found, so test banks must not use -1 as their value.
float ValueOf(const char* anim) {
    CQRVAnimBank* bank = nullptr;
    int index = -1;
    if (!FindAnimation(StringHash(anim), &bank, &index)) return -1;
    FnAnim* a = CreateAnimation(bank, index);
    float v = 0;
    a->Update(0, 0, Out{&v, 1});
    Pool()->DestroyObject(a);
    return v;
}

// Both banks define "A". The earlier one hides the later until it is unloaded, which shows that
// the later entry was kept all along.
TEST_F(AnimBanks, FirstLoadedBankWinsUntilItIsUnloaded) {
    animtest::ChunkBuffer* first = Load(kAnimBankChunk, BankWith("One", "A", 1.0f));
    Load(kAnimBankChunk, BankWith("Two", "A", 2.0f));
    EXPECT_EQ(LoadedBankCount(), 2);
    EXPECT_EQ(ValueOf("A"), 1.0f);
    Unload(first);
    EXPECT_EQ(ValueOf("A"), 2.0f);
    EXPECT_EQ(ValueOf("Missing"), -1.0f);
}

TEST_F(AnimBanks, PoolsComeAndGoWithTheirBanks) {
    animtest::ChunkBuffer* c = Load(kAnimBankChunk, BankWith("One", "A", 1.0f));
    EXPECT_TRUE(BankSlotPoolExists());
    CQRVAnimBank* bank = nullptr;
    int index = -1;
    ASSERT_TRUE(FindAnimation(StringHash("A"), &bank, &index));
    EXPECT_EQ(bank->table->GetBankInfo(), 5u);
    EXPECT_EQ(bank->table->IndexOfName("Other"), 1);
    EXPECT_EQ(bank->table->IndexOfName("Zed"), -1);
    Unload(c);
    EXPECT_FALSE(BankSlotPoolExists());
    // An empty bank answers -1; a payload shorter than the gap is handled.
    ImageWriter w;
    // A bank without animations still counts as loaded and brings the slot pool back.
    WriteBank(w, "Empty", {}, 0);
    Load(kAnimBankChunk, w.Finish());
    EXPECT_TRUE(BankSlotPoolExists());
    int handled = 0;
    // The empty payload is reported as handled but adds no bank, so the count of 1 below is the
    // empty bank alone.
    Load(kAnimBankChunk, {}, &handled);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(LoadedBankCount(), 1);
}

TEST_F(AnimBanks, SkeletonsAreFoundByName) {
    int handled = 0;
    animtest::ChunkBuffer* c = Load(kAnimSkeletonChunk, SampleSkeletonImage(), &handled);
    EXPECT_EQ(handled, 1);
    CAnimSkeleton* s = FindSkeleton(StringHash("ROOT"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->skeleton->boneCount, static_cast<uint32_t>(kSampleBones));
    // A pose takes 12 floats per bone and a matrix 16.
    std::vector<float> pose(kSampleBones * 12), matrices(kSampleBones * 16);
    s->skeleton->FillRestPose(pose.data(), nullptr);
    // Element 14 of a bone's matrix is row 3, column 2, its z translation. The last bone has
    // kSampleBones - 1 steps of 0.25 before it.
    s->skeleton->PoseToMatrices(pose.data(), matrices.data(), nullptr);
    // A chain of bones 0.25 apart along z.
    EXPECT_NEAR(matrices[(kSampleBones - 1) * 16 + 14], 0.25f * (kSampleBones - 1), 1e-5f);
    Unload(c);
    EXPECT_EQ(FindSkeleton(StringHash("ROOT")), nullptr);
    EXPECT_FALSE(SkeletonSlotPoolExists());
}

// Copies the bytes because the offset need not be aligned; the caller must keep at + 4 within the
// image.
uint32_t Word(const Bytes& b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Each image is broken in one way. The loader must report 0 and leave no bank, skeleton or image
// registered, which also keeps one case from affecting the next.
TEST_F(AnimBanks, DamagedBanksAndSkeletonsAreRefused) {
    struct Case {
        const char* what;
        Bytes image;
    };
    std::vector<Case> cases;
    {
        // A compound whose child pointer leaves the image.
        ImageWriter w;
        const uint32_t top = WriteCompound(w, 0, {}, 1, {0});
        // The writer gets a placeholder child, and its pointer is then moved to an offset far
        // beyond this small image.
        w.PatchPointer(top + 12, 0x100000);
        WriteBank(w, "Bad", {{"A", top}}, 0);
        cases.push_back({"child outside the image", w.Finish()});
    }
    {
        // A delta block whose frames run past the image.
        ImageWriter w;
        DeltaFBlock b;
        b.indices = {0};
        b.params.resize(12);
        b.frames = {{0, 0}};
        const uint32_t block = WriteDeltaF(w, b);
        w.PatchU32(block + 12, 60000); // frames 60000, n 0
        // One word packs two 16-bit halves, 1 in the upper and 60000 frames in the lower, while
        // the block holds data for a single frame.
        w.PatchU32(block + 12, (1u << 16) | 60000);
        WriteBank(w, "Bad", {{"A", block}}, 0);
        cases.push_back({"frames past the image", w.Finish()});
    }
    {
        // Frame times that do not rise.
        ImageWriter w;
        StatelessF3Block t;
        t.frames = 3;
        // Two equal times are enough to be refused: the order must be strictly rising.
        t.times = {5, 5};
        t.indices = {0};
        t.scales = {1, 1, 1};
        t.values.assign(9, 0);
        WriteBank(w, "Bad", {{"A", WriteStatelessF3(w, t)}}, 0);
        cases.push_back({"frame times that do not rise", w.Finish()});
    }
    {
        // A skeleton whose parent comes after its child.
        ImageWriter w;
        std::vector<BoneRecord> bones(2);
        // Bone 0 names bone 1 as its parent, whereas a parent must have the lower index.
        bones[0].parent = 1;
        WriteSkeleton(w, "ROOT", bones, {});
        cases.push_back({"parent after child", w.Finish()});
    }
    {
        // A relocation whose offset leaves its section.
        Bytes image = SampleBankImage();
        // The image has the ELF32 layout: the section table's offset is at byte 32, headers are 40
        // bytes long, and a section's file offset is at byte 16 of its header. Header 3, for
        // example, would have it at shoff + 136.
        const uint32_t shoff = Word(image, 32);
        const uint32_t rel = Word(image, shoff + kRelocationSection * 40 + 16);
        const uint32_t bad = 0x7FFFFFF0;
        // Overwrites the first word of the relocation section, which is the first entry's target
        // offset.
        std::memcpy(image.data() + rel, &bad, 4);
        cases.push_back({"relocation outside its section", image});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The label selects the chunk type, so this text must match the skeleton case above;
        // otherwise its image would go to the bank loader.
        const bool skeleton = std::string(c.what) == "parent after child";
        // Starts at 1 so that the check passes only if the loader itself reported 0.
        int handled = 1;
        Load(skeleton ? kAnimSkeletonChunk : kAnimBankChunk, c.image, &handled);
        EXPECT_EQ(handled, 0);
        EXPECT_EQ(LoadedBankCount(), 0);
        EXPECT_EQ(LoadedSkeletonCount(), 0);
        EXPECT_EQ(QZGL4::LoadedImageCount(), 0);
    }
}

TEST_F(AnimBanks, SampleAnimationsEvaluateOnTheSampleSkeleton) {
    Load(kAnimSkeletonChunk, SampleSkeletonImage());
    Load(kAnimBankChunk, SampleBankImage());
    for (const char* name : {"SampleWalk", "SampleIdle", "SampleWave"}) {
        SCOPED_TRACE(name);
        CQRVAnimBank* bank = nullptr;
        int index = -1;
        ASSERT_TRUE(FindAnimation(StringHash(name), &bank, &index));
        FnAnim* a = CreateAnimation(bank, index);
        ASSERT_NE(a, nullptr);
        std::vector<float> pose(kSampleBones * 12, 0.0f);
        // 7.5 falls between two frames. SampleIdle is 4 frames long, so the later times also cover
        // evaluation past an animation's end.
        for (float t : {0.0f, 7.5f, 15.0f, 29.0f}) {
            ASSERT_TRUE(a->Evaluate(t, Out{pose.data(), static_cast<uint32_t>(pose.size())}, nullptr));
            for (int b = 0; b < kSampleBones; ++b) {
                // Floats 4 to 7 of a bone's 12 are its rotation quaternion.
                const float* q = pose.data() + b * 12 + 4;
                const float len = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
                // The pose starts as zeros, so a squared length of 0 means the animation wrote no
                // rotation for this bone. Rotations that were written must be close to unit
                // length.
                if (len != 0) {
                    EXPECT_NEAR(len, 1.0f, 0.05f) << "bone " << b << " t " << t;
                }
            }
        }
        Pool()->DestroyObject(a);
    }
}

} // namespace
