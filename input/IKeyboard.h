#pragma once
// The PC keyboard's text entry: the front end's text-entry object takes the
// characters typed and the editing keys while a text field is being edited.
// The keyboard device calls it in this slot order. Characters go to OnChar
// whether or not an entry is active (the front end gives 'C' a meaning of its
// own when none is); the editing keys only while one is. Until the front end
// installs its object nothing takes the keys.
#include "core/Service.h"

class IKeyboard {
public:
    virtual ~IKeyboard() = default;
    // 0: a text field is being edited.
    virtual bool IsActive() = 0;
    // 1: a character typed (back-space arrives as 8).
    virtual void OnChar(int character) = 0;
    // 2-6: the editing keys.
    virtual void OnDeleteKey() = 0;
    virtual void OnCursorLeft() = 0;
    virtual void OnCursorRight() = 0;
    virtual void OnHome() = 0;
    virtual void OnEnd() = 0;
    // 7-8: the text accepted or the edit cancelled.
    virtual void Accept() = 0;
    virtual void Close() = 0;
    // 9: one more front-end message seen while the field is open.
    virtual void CountMessage() = 0;
};

class NullKeyboard final : public IKeyboard {
public:
    bool IsActive() override { return false; }
    void OnChar(int) override {}
    void OnDeleteKey() override {}
    void OnCursorLeft() override {}
    void OnCursorRight() override {}
    void OnHome() override {}
    void OnEnd() override {}
    void Accept() override {}
    void Close() override {}
    void CountMessage() override {}
};
using KeyboardService = Service<IKeyboard, NullKeyboard>;

// Hands one key press of the keyboard device (its scan code and the
// character it types, 0 for none) to the installed text entry: a character
// to OnChar, DELETE, LEFT, RIGHT, HOME and END to their slots while an entry
// is active. Other keys are left to the game's controls.
void DeliverKeyPress(int scanCode, int character);
