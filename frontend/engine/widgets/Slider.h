#pragma once
// A bar drawn from a package's images that shows a value between a minimum
// and a maximum: a base, a fill bar whose length follows the value (its
// texture cropped, not stretched), a fill-bar end at the fill's end and a
// value text; stepped by the pad's left and right. TwoStageSlider adds a
// preview value drawn as a preview bar and a handle. Sliders do not own
// their objects.
#include <cstdint>

class FEObject;

class cSlider {
public:
    cSlider() = default;
    virtual ~cSlider() = default;
    cSlider(const cSlider&) = delete;
    cSlider& operator=(const cSlider&) = delete;

    // 1-8, in slot order. HandleMessage: true when the value changed.
    virtual bool HandleMessage(uint32_t message);
    virtual void Init(const char* packageName, const char* sliderName, float minimum, float maximum,
                      float step, float value);
    virtual void Bind(const char* packageName, const char* sliderName);
    virtual void SetRange(float minimum, float maximum, float step, float value);
    virtual void Show(bool show);
    virtual void Highlight();
    virtual void Unhighlight();
    virtual void Draw();

    // The value as a whole percentage of the range (0 at or below 0).
    int GetPercent();

    float GetValue() const { return mValue; }
    float GetInitialValue() const { return mInitialValue; }
    float GetMinimum() const { return mMinimum; }
    float GetMaximum() const { return mMaximum; }

protected:
    // The range, a zero one made 0 to 1 first.
    float Range();
    // Resizes the fill-like bar to `length` from the left edge x, cropping
    // its texture to that length.
    static void Fill(FEObject* bar, float x, float length);
    void PlayScript(const char* script);

    FEObject* mBase = nullptr;
    FEObject* mFillBar = nullptr;
    FEObject* mFillBarEnd = nullptr;
    FEObject* mHandle = nullptr;
    FEObject* mLeftCap = nullptr;
    FEObject* mRightCap = nullptr;
    FEObject* mValueText = nullptr;
    float mMaximum = 0.0f;
    float mMinimum = 0.0f;
    float mPreviousValue = 0.0f;
    float mValue = 0.0f;
    float mInitialValue = 0.0f;
    float mStep = 0.0f;
    float mBaseWidth = 0.0f;
};

class TwoStageSlider : public cSlider {
public:
    // 9 and 10.
    virtual void Init(const char* packageName, const char* sliderName, float minimum, float maximum,
                      float step, float value, float preview, float offset);
    virtual void SetRange(float minimum, float maximum, float step, float value, float preview);
    using cSlider::Init;
    using cSlider::SetRange;
    void Bind(const char* packageName, const char* sliderName) override;
    void Show(bool show) override;
    void Draw() override;

    float GetPreview() const { return mPreview; }

private:
    FEObject* mPreviewBar = nullptr;
    float mPreview = 0.0f;
    float mOffset = 0.0f;
};
