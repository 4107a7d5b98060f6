#pragma once
// The PC keyboard's text entry: the front end's text-entry object takes the
// characters typed and the editing keys while a text field is being edited.
// The game window's key messages reach it in this slot order. Characters go
// to OnChar whether or not an entry is active (the front end gives 'C' a
// meaning of its own when none is); the editing keys only while one is.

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
