#pragma once
// Package images of the sample's screens, built from a few object kinds:
// images, strings and groups with their named scripts (each script empty,
// of 100 ticks; every object has an "INIT" script). The tree-menu package
// holds the objects the animated tree menu drives; the HUD packages the
// objects the HUD frame and its widgets find.
#include "frontend/engine/writers/FEPackageWriter.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace FEWriters {

// An object kind's data block of `bytes` bytes: white, at (x, y, z), of
// size w x h. The engine draws only objects in front of the viewer (z above
// 0).
Bytes ObjectData(uint32_t bytes, float x, float y, float w, float h, float z);

// An image (kind 1), a string (kind 2, room for `capacity` characters) or a
// group (kind 5) at (x, y) and of size w x h, with its scripts; a non-zero
// parent names the group it belongs to (by guid, defined before it).
ObjectSpec PackageImage(uint32_t guid, const std::string& name, float x, float y, float w, float h,
                        std::initializer_list<const char*> scripts, uint32_t flags = 0, uint32_t parent = 0,
                        uint16_t resourceIndex = 0xFFFF);
ObjectSpec PackageString(uint32_t guid, const std::string& name, float x, float y, uint32_t capacity,
                         std::initializer_list<const char*> scripts, uint32_t parent = 0);
ObjectSpec PackageGroup(uint32_t guid, const std::string& name, std::initializer_list<const char*> scripts,
                        uint32_t parent = 0, uint32_t flags = 0);

// The tree menu's package: nine item rows (group, base, data and grey
// strings, unhighlight, look-ahead marker), the look-ahead column, the option
// rows, the dropdown's five rows, the slider, the title and the highlight.
// Given a font, its strings are drawn in it (the title and a row's highlight
// in the title's colour, the grey rows dimmed), and a help line, when given,
// at the foot of the screen.
Bytes TreeMenuPackageImage(const std::string& name, const std::string& font = "",
                           const std::string& help = "");
// The same package before it is built, for a screen that adds objects of
// its own.
PackageSpec TreeMenuPackageSpec(const std::string& name, const std::string& font = "",
                                const std::string& help = "");

// A widget menu's package of `rows` rows, 30 apart: "WIDGET_HIGHLIGHT_n"
// (or, with `groups`, "WIDGET_GROUP_n" instead), the label "OPTION_NAME_n",
// "TEXT_GROUP_n" holding the value text "OPTION_DATA_n", both arrows, the
// blinker, the slider "SLIDER_n" (base, fill bar, value text) and its
// percentage "SLIDER_PERCENT_n". The rows' scripts are "INIT", "HIGHLIGHT",
// "UNHIGHLIGHT", "GREY", "HIDE", "NORMAL", "INACTIVE", "PRESSED", "BLINK"
// and "DISABLE", but even rows' value texts lack "GREY".
Bytes WidgetMenuPackageImage(const std::string& name, int rows, bool groups = false);

// An option ribbon's package: "OPTION_MASTER", the scroll region
// "ICON_SCROLL_REGION" (300 x 40 at the origin), option images "OPTION_1"
// to "OPTION_<options>" (60 x 20) with scripts "INIT", "GREY" and "APPEAR", end pieces
// "OPTION_bookend_1" and "OPTION_bookend_2", the car-part icons of options 1
// and 2 and the X-of-Y strings.
// With a font resource named, the options are strings in that font instead.
Bytes RibbonPackageImage(const std::string& name, int options, const std::string& font = "");

// A HUD package: "MAIN_GROUP" holding the widgets' groups, "MIRROR_FADER",
// "GO_GROUP", the countdown's groups and text and the debug lines; its
// images show the HUD texture pack's "HUD_WHITE".
// With a font resource named, the package is drawn as a player sees it: its
// strings use that font, its images and groups take the colours of a HUD
// (gauge pieces lit, dimmed or off by their scripts, backings translucent,
// faders, flashers and the countdown clear until a script shows them) and
// its scripts carry those colours.
constexpr const char* kHudTextureName = "HUD_WHITE";
Bytes HudPackageImage(const std::string& name, const std::string& font = "");

} // namespace FEWriters
