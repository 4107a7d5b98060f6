#include "online/service/MessageServices.h"

#include "net/socket/Socket.h"

#include <cstddef>

namespace Zorv {

namespace {

constexpr uint32_t Kind(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// One descriptor per message kind, in table order.
const TransactionDescriptor kLobby[] = {
    {"tlby", "", Kind("CONN")}, {"tlby", "", Kind("USER")}, {"tlby", "", Kind("RLST")},
    {"tlby", "", Kind("RDAT")}, {"tlby", "", Kind("LLST")}, {"tlby", "", Kind("LDAT")},
    {"tlby", "", Kind("GLST")}, {"tlby", "", Kind("GDAT")}, {"tlby", "", Kind("GDET")},
    {"tlby", "", Kind("PDAT")}, {"tlby", "", Kind("CGAM")}, {"tlby", "", Kind("UGAM")},
    {"tlby", "", Kind("UGDE")}, {"tlby", "", Kind("UPLA")}, {"tlby", "", Kind("UBRA")},
    {"tlby", "", Kind("EGAM")}, {"tlby", "", Kind("EGEG")}, {"tlby", "", Kind("ECNL")},
    {"tlby", "", Kind("EGRQ")}, {"tlby", "", Kind("EGRS")}, {"tlby", "", Kind("QLEN")},
    {"tlby", "", Kind("PENT")}, {"tlby", "", Kind("PLVT")}, {"tlby", "", Kind("RGAM")},
    {"tlby", "", Kind("PING")}, {"tlby", "", Kind("HOMG")}, {"tlby", "", Kind("HMRQ")},
    {"tlby", "", Kind("KICK")}, {"tlby", "", Kind("GREM")}, {"tlby", "", Kind("KGAM")},
    {"tlby", "", Kind("ABUS")}, {"tlby", "", Kind("DISC")}, {"tlby", "", Kind("RESV")},
    {"tlby", "", Kind("KEEP")}, {"tlby", "", Kind("HGAM")}, {"tlby", "", Kind("GRST")},
    {"tlby", "", Kind("RCLM")}, {"tlby", "", Kind("PCNT")}, {"tlby", "", Kind("HLST")},
    {"tlby", "", Kind("HACK")}, {"tlby", "", Kind("HXFR")}, {"tlby", "", Kind("HTSN")},
    {"tlby", "", Kind("HTRS")}, {"tlby", "", Kind("HTFN")}, {"tlby", "", Kind("RSRQ")},
    {"tlby", "", Kind("RSCL")}, {"tlby", "", Kind("QENT")}, {"tlby", "", Kind("QLVT")},
    {"tlby", "", Kind("DQEG")}, {"tlby", "", Kind("QKCK")}, {"tlby", "", Kind("UQUE")},
};

const TransactionDescriptor kMessenger[] = {
    {"msgr", "", Kind("AUTH")}, {"msgr", "", Kind("DISC")}, {"msgr", "", Kind("USCH")},
    {"msgr", "", Kind("USER")}, {"msgr", "", Kind("PADD")}, {"msgr", "", Kind("PDEL")},
    {"msgr", "", Kind("PSET")}, {"msgr", "", Kind("PGET")}, {"msgr", "", Kind("RADD")},
    {"msgr", "", Kind("RADM")}, {"msgr", "", Kind("RRSP")}, {"msgr", "", Kind("RDEL")},
    {"msgr", "", Kind("RDEM")}, {"msgr", "", Kind("RNOT")}, {"msgr", "", Kind("RGET")},
    {"msgr", "", Kind("ROST")}, {"msgr", "", Kind("MLST")}, {"msgr", "", Kind("TCKL")},
    {"msgr", "", Kind("GINV")}, {"msgr", "", Kind("GRSP")}, {"msgr", "", Kind("GRVK")},
    {"msgr", "", Kind("GNOT")}, {"msgr", "", Kind("SEND")}, {"msgr", "", Kind("RECV")},
    {"msgr", "", Kind("BRDC")}, {"msgr", "", Kind("EPST")}, {"msgr", "", Kind("EPGT")},
    {"msgr", "", Kind("ADMN")}, {"msgr", "", Kind("PING")},
};

template <size_t N> struct List {
    const TransactionDescriptor* items[N + 1];
    explicit constexpr List(const TransactionDescriptor (&table)[N]) : items{} {
        for (size_t i = 0; i < N; ++i)
            items[i] = &table[i];
        items[N] = nullptr;
    }
};

const List kLobbyList(kLobby);
const List kMessengerList(kMessenger);

} // namespace

MessengerService::MessengerService(ServiceHubImpl* hub)
    : KindService(hub, HubConnection::Messenger, kMessengerList.items) {}

MessengerService* MessengerService::Create(ServiceHubImpl* hub) {
    return Make<MessengerService>(hub);
}

TollbrayService::TollbrayService(ServiceHubImpl* hub)
    : KindService(hub, HubConnection::Lobby, kLobbyList.items) {}

TollbrayService* TollbrayService::Create(ServiceHubImpl* hub) {
    return Make<TollbrayService>(hub);
}

} // namespace Zorv
