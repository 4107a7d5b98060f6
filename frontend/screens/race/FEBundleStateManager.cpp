#include "frontend/screens/race/FEBundleStateManager.h"

#include "frontend/engine/framework/cFEng.h"

#include "files/ResourceFile.h"

namespace {
FEBundleStateManager* gRegistered = nullptr;
constexpr int kBundleFile = 3;
} // namespace

FEBundleStateManager* FEBundleStateManager::Registered() {
    return gRegistered;
}

FEBundleStateManager::FEBundleStateManager(FEStateManager* parent, const char* bundle)
    : FEStateManager(parent), mBundle(bundle != nullptr ? bundle : "") {
    gRegistered = this;
}

FEBundleStateManager::~FEBundleStateManager() {
    if (gRegistered == this) gRegistered = nullptr;
    if (mFile != nullptr) {
        UnloadResourceFile(mFile);
        cFEng::MarkAllObjectsDirtyIfCreated();
    }
    // A child never pushed is still ours.
    if (!mChildPushed) delete mChildFlow;
}

void FEBundleStateManager::OnSubStateChanged() {
    if (mSubState != 0) return;
    // A bundle that is there but cannot be used is named once; the flow goes
    // on without its screens.
    mFile = CreateResourceFile(mBundle.c_str(), kBundleFile, 0, 0, 0);
    if (mFile != nullptr) {
        mFile->ReportFailureAs("the game goes on without its screens");
        mFile->BeginLoading(&FEBundleStateManager::OnLoaded, this);
    }
    mBundle.clear();
    mBundle.shrink_to_fit();
    // A name the file system refuses never loads: the flow goes on without
    // its packages rather than waiting for ever.
    if (mFile == nullptr) Completed();
}

void FEBundleStateManager::OnLoaded(void*) {
    if (gRegistered != nullptr) gRegistered->Completed();
}

void FEBundleStateManager::Completed() {
    mLoaded = true;
    cFEng* feng = cFEng::Get();
    if (feng == nullptr || feng->GetModalCount() < 1) {
        if (mChildFlow == nullptr || mChildPushed) return;
        mChildPushed = true;
        PushChild(mChildFlow, 1);
        return;
    }
    if (mSubState != 2) SetSubState(2);
}

void FEBundleStateManager::OnEvent(int event) {
    if (mSubState == 2 && (event == 3 || event == 4)) Completed();
}

void FEBundleStateManager::OnChildFinished(int result) {
    if (mSubState == 1) ExitWithResult(result, false);
}
