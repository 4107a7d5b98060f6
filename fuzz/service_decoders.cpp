// The answers the client decodes from the service: the Hello, a login,
// the field errors of a refusal, the ping sites, the domain partition and
// the account service's lists and telemetry token, and dates and
// date-times from text, from arbitrary bodies; each stays inside its text
// and its records.
#include "online/service/AccountService.h"
#include "online/service/Date.h"
#include "online/service/FsysService.h"
#include "online/service/Helpers.h"
#include "online/service/Packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::vector<char> body(data, data + size);
    body.push_back(0);
    const uint32_t length = uint32_t(strnlen(body.data(), size));
    const Zorv::Packet packet = Zorv::Packet::Wrap({0x66737973u, 0x80000001u, body.data(), length, 0, 0, 0});

    Zorv::HelloResponse hello;
    hello.Decode(packet);
    if (hello.tollbrayIp[sizeof(hello.tollbrayIp) - 1] != 0 || hello.serverTime.month < 1 ||
        hello.serverTime.month > 12)
        __builtin_trap();

    Zorv::LoginResponse login;
    login.Decode(packet);
    login.Clear();

    Zorv::FieldErrorList errors(packet);
    char field[128];
    int32_t code = 0;
    for (int i = 0; i < 32 && errors.Next(field, sizeof(field), &code); ++i)
        if (std::strlen(field) >= sizeof(field)) __builtin_trap();

    Zorv::PingSiteList sites;
    sites.Begin(packet);
    char name[64], addr[64];
    int32_t type = 0;
    for (int i = 0; i < 64 && sites.Next(name, addr, sizeof(name), &type); ++i) {
    }

    Zorv::DomainPartition partition = {};
    Zorv::DomainPartition::Decode(partition, packet);
    Zorv::DomainPartition::Parse(partition, body.data());
    for (const char* f : {partition.domain, partition.subDomain, partition.key})
        if (std::memchr(f, 0, 33) == nullptr) __builtin_trap();

    // The account service's lists and its telemetry token.
    Zorv::CountryListReader countries;
    countries.Begin(packet);
    Zorv::CountryInfo country;
    for (int32_t i = 0; i < 64; ++i)
        if (countries.Get(i, &country) && std::memchr(country.isoCode, 0, sizeof(country.isoCode)) == nullptr)
            __builtin_trap();
    Zorv::NameListReader names;
    names.Begin(packet);
    char text[32];
    for (int i = 0; i < 64 && names.Next(text, sizeof(text)); ++i) {
    }
    Zorv::UserInfoListReader users;
    users.Begin(packet);
    Zorv::UserInfoEntry user;
    for (int32_t i = 0; i < 64 && users.Get(i, &user); ++i)
        if (std::memchr(user.nameSpace, 0, sizeof(user.nameSpace)) == nullptr) __builtin_trap();
    Zorv::ExceptionListReader exceptions(packet);
    for (int i = 0; i < 64 && exceptions.Next(text, sizeof(text), &code); ++i) {
    }
    static Zorv::TelemetryToken token;
    token.Decode(packet);
    if (std::memchr(token.enabled, 0, sizeof(token.enabled)) == nullptr) __builtin_trap();
    // Dates and date-times read from the body's text: the fields stay in
    // their ranges whatever the text, and the text form fits its buffer.
    Zorv::ZorvDate date;
    Zorv::ZorvDateTime stamp;
    date.FromText(body.data());
    stamp.FromText(body.data());
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || stamp.hour > 24 ||
        stamp.minute > 59 || stamp.second > 59)
        __builtin_trap();
    char dateText[40];
    if (stamp.ToText(dateText, sizeof dateText) >= int32_t(sizeof dateText) ||
        std::memchr(dateText, 0, sizeof dateText) == nullptr)
        __builtin_trap();
    return 0;
}
