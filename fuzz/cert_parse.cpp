// Server certificates as they arrive in a handshake: parsed with every
// length checked against its container, then judged against an empty
// authority table and a server name.
#include "net/socket/Cert.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    // A copy of exactly the input's size, so reads past it are caught.
    std::vector<uint8_t> der(data, data + size);
    CertInfo info;
    if (SslParseCertificate(der.data(), int(der.size()), &info)) {
        if (info.signedPart < der.data() || info.signedPart + info.signedLength > der.data() + der.size())
            __builtin_trap();
        if (info.modulusLength > 128 || info.exponentLength > 128 || info.signatureLength > 128)
            __builtin_trap();
        SslCheckCertificate(info, "test.server", 1700000000);
    }
    return 0;
}
