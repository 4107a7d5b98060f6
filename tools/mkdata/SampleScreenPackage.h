#pragma once
// A plain front-end package for the sample's screens: strings of the body
// font and hidden images the code runs scripts on, each with colour scripts
// that keep its colour. A package that takes input answers the pad and
// transition messages, and its first string's opening script enables its
// input.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "tools/mkdata/SampleFrontEnd.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace SampleData {

class SampleScreenPackage {
public:
    SampleScreenPackage(const char* name, bool takesInput);
    // Objects added to a package built elsewhere (its first resource the
    // font, none meaning the sample's); the package opens its input itself.
    explicit SampleScreenPackage(FEWriters::PackageSpec base);
    // A string centred at (x, y) with its text, `boxWidth` wide, and scripts
    // that keep its colour.
    void Text(uint32_t hash, float x, float y, float scale, uint32_t colour, const std::string& text,
              std::vector<std::string> scripts = {}, uint32_t boxWidth = 96);
    // A string centred at (x, y) that starts hidden: each of its scripts
    // gives it that script's colour (a clear one hides it).
    void Label(uint32_t hash, float x, float y, float scale, const std::string& text,
               const std::vector<std::pair<std::string, uint32_t>>& scripts, uint32_t boxWidth = 96);
    // The framed panel of the screens' backdrop over `area` (canvas
    // pixels), behind every text of the package: a screen drawn over
    // another (the main menu stays up below the screens it opens) hides what
    // lies under it.
    void Panel(const SampleFrontEnd::Rect& area);
    // A hidden image the code runs scripts on.
    void Marker(uint32_t hash, std::vector<std::string> scripts);
    // The same, centred at (x, y): a place the code reads.
    void MarkerAt(uint32_t hash, float x, float y, std::vector<std::string> scripts);
    // A visible w x h image of the white texture at (x, y) in a colour the
    // code may change: its scripts hold no colour of their own.
    void Box(uint32_t hash, float x, float y, float w, float h, uint32_t colour,
             std::vector<std::string> scripts);
    // A group at the middle of the screen holding one w x h image, drawn
    // behind every other object, whose texture the code gives it (it has
    // none of its own). Called before any other object, so that the group
    // comes first.
    void Backdrop(uint32_t groupHash, uint32_t imageHash, float w, float h);
    // A w x h image at (x, y) that starts hidden and shows the texture the
    // code gives it (it has none of its own).
    void Picture(uint32_t hash, float x, float y, float w, float h);
    // As the package opens it also tells the game this message (called
    // before the first string).
    void TellOnOpening(uint32_t message) { mOpeningMessages.push_back(message); }
    // A hidden image at (x, y) that takes the focus as one of the package's
    // buttons: accept on it sends each message of `sent` to the game. The
    // engine moves the focus between buttons by their places, so buttons
    // sharing one place cannot be reached by the pad.
    // It shows whether it has the focus: gaining it plays "HIGHLIGHT",
    // losing it "UNHIGHLIGHT". With a bar given, it is drawn as that bar
    // behind the texts of its row while highlighted (clear otherwise).
    struct Bar {
        float width, height;
        uint32_t colour;
    };
    void Button(uint32_t hash, float x, float y, std::vector<std::string> scripts,
                const std::vector<uint32_t>& sent, const Bar* bar = nullptr);
    // The package also answers this message (beyond the pad and
    // transition messages).
    void Answer(uint32_t message);
    // The string added last breaks its lines at the spaces before a word
    // that would pass `pixels` (its centre stays where it was).
    void WrapLast(float pixels);
    // The object added last, for scripts and responses of its own, and its
    // guid.
    FEWriters::ObjectSpec& Last() { return mSpec.objects.back(); }
    uint32_t LastGuid() const { return mGuid - 1; }
    // A message for the package is handed on to the object `guid` too
    // (after the package's own responses).
    void Route(uint32_t message, uint32_t guid) { mRoutes.push_back({message, guid}); }
    // The object answers `message` with the commands {opcode, argument,
    // target} in order.
    struct Command {
        uint32_t opcode, argument;
        int32_t target = -1;
    };
    static void OnMessage(FEWriters::ObjectSpec& object, uint32_t message,
                          const std::vector<Command>& commands);
    FileWriters::Bytes Build() const;

private:
    FEWriters::ObjectSpec& StringObject(uint32_t hash, float x, float y, float scale, uint32_t colour,
                                        const std::string& text, uint32_t initColour, uint32_t boxWidth);
    void TexturedImage(uint32_t hash, float x, float y, float w, float h, uint32_t flags, float depth,
                       uint32_t parent);
    FEWriters::ObjectSpec& MarkerObject(uint32_t hash, std::vector<std::string> scripts, uint32_t flags,
                                        float x = 320, float y = 240);

    FEWriters::PackageSpec mSpec;
    std::vector<uint32_t> mOpeningMessages;
    std::vector<std::pair<uint32_t, uint32_t>> mRoutes;
    uint32_t mGuid = 1;
    float mLastScale = 1;
    bool mOpened = false;
};

} // namespace SampleData
