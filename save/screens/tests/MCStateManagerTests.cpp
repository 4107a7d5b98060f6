// The memory-card screen base: events go down the chain of active
// memory-card children, and the autosave overlay is shown and hidden once.
#include "save/screens/MCStateManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QZ::Memcard {
namespace {

// Test screen that turns each event reaching its own handlers into one line of text, prefixed with
// its name, so a test can tell which screen of a chain answered and in what order.
class Screen final : public MCStateManager {
public:
    Screen(FEStateManager* parent, const char* name, std::vector<std::string>& heard)
        : MCStateManager(parent, 0), mName(name), mHeard(heard) {}
    void Start() override {}
    bool allowUnplug = false;

protected:
    void OwnSaveDone(const char* entry) override { mHeard.push_back(mName + " saved " + entry); }
    void OwnFailed(int32_t result, int32_t code) override {
        mHeard.push_back(mName + " failed " + std::to_string(result) + " " + std::to_string(code));
    }
    bool OwnUnplugErrorAllowed() override { return allowUnplug; }

private:
    std::string mName;
    // Shared by all screens of a test and held by reference, so the vector is declared before
    // them.
    std::vector<std::string>& mHeard;
};

TEST(MCStateManager, EventsReachTheDeepestMemcardChildOnly) {
    std::vector<std::string> heard;
    Screen top(nullptr, "top", heard);
    auto* middle = new Screen(&top, "middle", heard);
    auto* deepest = new Screen(middle, "deepest", heard);
    // The children already exist with their parents set, yet top answers this itself: a child
    // counts only once StartMemcardChild has run.
    top.OnSaveDone("A");
    top.StartMemcardChild(middle, 3);
    EXPECT_EQ(top.GetSubState(), 3);
    middle->StartMemcardChild(deepest, 4);
    top.OnSaveDone("B");
    top.OnFailed(1, 7);
    // The chain also answers the unplugged-controller question.
    EXPECT_FALSE(top.IsUnplugErrorAllowed());
    // Only the deepest screen's flag changes; top's own stays false, so the true answer comes from
    // the child.
    deepest->allowUnplug = true;
    EXPECT_TRUE(top.IsUnplugErrorAllowed());
    // Comparing the whole list also proves that top and middle heard nothing of B or the failure.
    EXPECT_EQ(heard, (std::vector<std::string>{"top saved A", "deepest saved B", "deepest failed 1 7"}));
}

TEST(MCStateManager, TheOverlayFlagIsSetOnceAndAHideWithoutItDoesNothing) {
    std::vector<std::string> heard;
    Screen screen(nullptr, "screen", heard);
    screen.HideAutosaveOverlay();
    EXPECT_FALSE(screen.IsOverlayShown());
    screen.ShowAutosaveOverlay();
    screen.ShowAutosaveOverlay();
    EXPECT_TRUE(screen.IsOverlayShown());
    // One hide undoes two shows, so shows are not counted.
    screen.HideAutosaveOverlay();
    EXPECT_FALSE(screen.IsOverlayShown());
}

} // namespace
} // namespace QZ::Memcard
