#pragma once
// The controller screen of the options: every remappable control of the
// chosen device (the keyboard or a game controller) with its primary and
// secondary binding ("FEControllerConfig_PC.fng"), the capture of a new
// binding in the remap dialog ("FeControllerConfig_PC_ReMap_Dialog.fng"),
// clearing a binding, restoring the defaults, choosing the device and the
// controller switch. Leaving with edits asks whether to keep them; the
// result tells the options whether anything was kept. Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "input/ControllerConfig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FEControllerStates {
inline constexpr int kEntering = -1, kSwitchRow = 1, kDeviceRow = 2, kRestoreQuestion = 3, kList = 4,
                     kCapture = 5, kDeviceChangeQuestion = 6, kLeaveQuestion = 7;
} // namespace FEControllerStates

// One binding of a control row: the row, which of its two bindings, the
// action's label and the binding's text.
class KeyConfigDatum : public ArrayDatum {
public:
    KeyConfigDatum(int row, bool primary, uint32_t label, const char* text);
    int mRow;
    bool mPrimary;
    char mText[260];
};

// "KEY_BOX_P%d" / "KEY_BOX_S%d" with the action name "KEY_TEXT_%d" and the
// binding "KEY_TEXT_P%d" / "KEY_TEXT_S%d".
class KeyConfigSlot : public ArraySlot {
public:
    KeyConfigSlot(FEObject* box, FEObject* action, FEObject* binding)
        : ArraySlot(box), mAction(action), mBinding(binding) {}
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mAction;
    FEObject* mBinding;
};

class FeControllerConfigPC : public ArrayScrollerMenu {
public:
    static constexpr const char* kPackage = "FEControllerConfig_PC.fng";
    explicit FeControllerConfigPC(const ScreenConstructorData& data);
    ~FeControllerConfigPC() override;
    static FeControllerConfigPC* Get();
};

// The remap dialog's two texts: the binding and the action name.
class FePCControlsDialog : public MenuScreen {
public:
    static constexpr const char* kPackage = "FeControllerConfig_PC_ReMap_Dialog.fng";
    static constexpr uint32_t kBindingObject = 0x8860E4CDu, kActionObject = 0x2DBFFB5Cu;
    explicit FePCControlsDialog(const ScreenConstructorData& data);
    ~FePCControlsDialog() override;
    static FePCControlsDialog* Get();
    void SetBindingText(const char* text);
    void SetActionText(const char* text);
};

class PCFeControllerOptionsStateManager : public FEStateManager {
public:
    static constexpr const char* kFlowName = "PCFeControllerOptionsStateManager";
    static constexpr uint32_t kSwitchObject = 0x5F7515C9u, kDeviceText = 0x6C2F3907u,
                              kSwitchText = 0x5930E151u;
    struct Row {
        uint32_t label;
        std::string primary;
        std::string secondary;
    };

    PCFeControllerOptionsStateManager(FEStateManager* parent, int entryValue);
    ~PCFeControllerOptionsStateManager() override;

    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnUnhandledPadMessage(uint32_t message) override;
    void OnAccept() override;
    void OnBack() override;
    void OnButtonPressed1() override { SetControllerSwitch(!mSwitch); }
    void OnButtonPressed3() override { SetControllerSwitch(!mSwitch); }
    void OnButtonPressed4() override;
    void OnButtonPressed5() override;
    void OnLeftTriggerPressed() override;
    void OnRightTriggerPressed() override;
    void OnActivate() override;
    void Update() override;
    void ShowState() override;
    void OnSubStateChanged() override;

    virtual void RestoreDefaults();
    virtual void Refresh();
    virtual void SelectDevice(int value);
    virtual void SetControllerSwitch(bool on);

    // The device's remappable rows: 25 for the keyboard, 26 for the
    // recognised wheel, 24 for another controller.
    int RowCount() const;
    // Starts the capture of the list's datum (two per row, primary first).
    void BeginCapture(int datum);
    // The datum the list selects (the one tests set without a screen).
    int SelectedDatum() const;
    void SetSelectedDatum(int datum) { mSelectedDatum = datum; }
    bool BindingsChanged() const;

    int GetDeviceKind() const { return mKind; }
    int GetDeviceIndex() const { return mIndex; }
    int GetDeviceEntry() const { return mDeviceEntry; }
    bool ChangesKept() const { return mKept; }
    bool IsCapturing() const { return mCapturing; }
    bool GetSwitch() const { return mSwitch; }
    const std::vector<Row>& GetRows() const { return mRows; }
    const std::vector<std::string>& GetDeviceNames() const { return mDeviceNames; }

private:
    void TakeCopy();
    void PutCopyBack();
    void ReadDevice();
    bool SwitchAvailable() const;
    void Leave();
    void ChooseDevice();

    int mDeviceEntry = 0;
    int mKind = ControllerConfig::kDeviceKeyboard;
    int mIndex = 0;
    std::vector<ControllerBinding> mSaved;
    bool mCapturing = false;
    bool mKept = false;
    bool mSwitch = false;
    bool mSwitchAtEntry = false;
    int mSwitchAtRefresh = 0;
    bool mTakeCopy = true;
    int mSelectedDatum = 0;
    std::vector<Row> mRows;
    std::vector<std::string> mDeviceNames;
};

void RegisterControllerOptions();
