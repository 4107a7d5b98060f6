// The lobby server's answers and pushed messages from arbitrary bodies
// through every record decoder and the attribute view: texts stay
// terminated inside their fields, lists hold exactly their counts, and the
// view's keys are never longer than its limit.
#include "online/service/LobbyService.h"
#include "online/service/Packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Taking the array by reference fixes N at the declared field size, so the search for the NUL
// covers the whole field and stops at its end.
template <size_t N> void Terminated(const char (&text)[N]) {
    if (std::memchr(text, 0, N) == nullptr) __builtin_trap();
}

// Reads each key the iterator yields back through the three getters. A key fits in kLimit bytes
// with its NUL, while the 64-byte value buffer makes GetText cut longer texts.
void Walk(const Zorv::PacketAttributeView& view) {
    char key[Zorv::PacketAttributeView::kLimit];
    char value[64];
    Zorv::AttributeIterator at = view.Begin();
    int32_t keys = 0;
    while (view.Next(at, key, sizeof key)) {
        Terminated(key);
        view.GetText(key, value, sizeof value);
        Terminated(value);
        view.GetInt64(key, 0);
        view.GetFloat(key, 0.0f);
        // Checked inside the loop so an iterator that never ends is stopped: with a Count() of 2,
        // the third key traps.
        if (++keys > view.Count()) __builtin_trap();
    }
    // The loop traps on too many keys; this catches too few.
    if (keys != view.Count()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::vector<char> body(data, data + size);
    body.push_back(0);
    // The length ends at the first NUL: the five bytes "A=1", NUL, "B" give 3. Empty input gives
    // 0, since only the added NUL is there.
    const uint32_t length = uint32_t(strnlen(body.data(), size));
    const Zorv::Packet packet = Zorv::Packet::Wrap({0x47444154u, 0, body.data(), length, 0, 0, 0});

    // Every record below decodes this same packet, so the decoders also meet bodies that lack
    // their keys.
    Zorv::LobbyGame game;
    game.Decode(packet);
    Terminated(game.name), Terminated(game.type), Terminated(game.i), Terminated(game.hn);
    Terminated(game.v), Terminated(game.version), Terminated(game.pl), Terminated(game.platformId);
    Walk(game.attributes);
    Zorv::LobbyGameDetails details;
    details.Decode(packet);
    if (std::strlen(details.ugid) > 36) __builtin_trap();
    Walk(details.details);
    Zorv::LobbyPlayer player;
    player.Decode(packet);
    Terminated(player.name);
    Walk(player.attributes);
    Zorv::LobbyCreateAnswer create;
    create.Decode(packet);
    Terminated(create.secret), Terminated(create.ekey);
    Zorv::LobbyQueueStatus queue;
    queue.Decode(packet);
    Zorv::LobbyPlayerRef ref;
    ref.Decode(packet);
    Zorv::LobbyGameReset reset;
    reset.Decode(packet);
    Terminated(reset.rt);
    // The list is read before Release, which is this function's last use of the record.
    for (int32_t i = 0; i < reset.reserveCount; ++i)
        (void)reset.reserveIds[i];
    Walk(reset.attributes);
    reset.Release();
    Zorv::LobbyHostTransfer transfer;
    transfer.Decode(packet);
    Terminated(transfer.secret), Terminated(transfer.ugid);
    Zorv::LobbyEnterGame enter;
    enter.Decode(packet);
    Terminated(enter.pl), Terminated(enter.internalIp), Terminated(enter.ticket), Terminated(enter.ekey);
    Zorv::LobbyEnterRequest request;
    request.Decode(packet);
    Terminated(request.name), Terminated(request.ticket), Terminated(request.rUser);
    // The cap bounds the work rather than the list: a groupCount of 1000 costs 64 calls.
    for (int32_t i = 0; i < request.groupCount && i < 64; ++i)
        request.GetGroup(i);
    Walk(request.attributes);
    Zorv::LobbyQueueEntry entry;
    entry.Decode(packet);
    for (int32_t i = 0; i < entry.groupCount; ++i)
        (void)entry.group[i];
    Walk(entry.attributes);
    entry.Release();
    Zorv::LobbyReservation reservation;
    reservation.Decode(packet);
    for (int32_t i = 0; i < reservation.reserveCount; ++i)
        (void)reservation.reserve[i];
    for (int32_t i = 0; i < reservation.cancelCount; ++i)
        (void)reservation.cancel[i];
    reservation.Release();
    Zorv::LobbyReservationCancel cancel;
    cancel.Decode(packet);
    cancel.Release();
    // Views with a suffix as well as without.
    Zorv::PacketAttributeView view(packet, "R-", "-U");
    // This view is built straight from the packet, so Walk's count checks are also applied to keys
    // selected by both a prefix and a suffix.
    Walk(view);
    return 0;
}
