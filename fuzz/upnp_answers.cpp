// What a gateway answers: SSDP answers, device descriptions and SOAP
// results. The first byte chooses the reader (and for SOAP the action and
// the status); every copy stays inside its field.
#include "net/socket/Socket.h"
#include "net/socket/Upnp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 14) return 0;
    // One object serves every run, so fields not reset below keep what earlier inputs left in
    // them.
    static Upnp* upnp = [] {
        SocketModuleStart(0);
        return UpnpCreate();
    }();
    // The copy adds a terminating zero, which the description and SOAP readers need because they
    // are given no length.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const uint8_t choice = data[0];
    upnp->serviceCount = 1;
    std::strcpy(upnp->services[0].controlUrl, "http://127.0.0.1:9/ctl");
    std::strcpy(upnp->services[0].type, "urn:schemas-upnp-org:service:WANIPConnection:1");
    switch (choice % 3) {
    case 0:
        UpnpParseSsdp(upnp, text.data(), int32_t(text.size()));
        break;
    case 1:
        UpnpParseDescription(upnp, text.c_str());
        break;
    default: {
        static const char* const kCommands[] = {"gadr", "gprt", "ggpt", "dprt", "aprt", "gvar"};
        // Choice 128 gives remainder 2, then 42 % 6 = 0: "gadr", with status 500 from the top bit.
        const char* command = kCommands[(choice / 3) % 6];
        // Packs the four letters with the first in the highest byte; the uint8_t casts stop a
        // signed char from spreading its sign.
        upnp->command = uint32_t(uint8_t(command[0])) << 24 | uint32_t(uint8_t(command[1])) << 16 |
                        uint32_t(uint8_t(command[2])) << 8 | uint8_t(command[3]);
        upnp->state = kUpnpAddMapping;
        UpnpCheckSoapResult(upnp, (choice & 0x80) != 0 ? 500 : 200, text.c_str());
        UpnpControl(upnp, NetCode("abrt"), 0, 0, nullptr);
        break;
    }
    }
    // A nonzero last byte means a copy filled its field without a terminator. The count is checked
    // here first, so the loop below stays inside the services array.
    if (upnp->location[sizeof(upnp->location) - 1] != 0 || upnp->urlBase[sizeof(upnp->urlBase) - 1] != 0 ||
        upnp->deviceName[sizeof(upnp->deviceName) - 1] != 0 || upnp->serviceCount > kUpnpMaxServices)
        __builtin_trap();
    for (int32_t i = 0; i < upnp->serviceCount; ++i)
        if (upnp->services[i].controlUrl[sizeof(upnp->services[i].controlUrl) - 1] != 0) __builtin_trap();
    return 0;
}
