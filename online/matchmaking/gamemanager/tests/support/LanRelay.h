#pragma once
// The local network of the LAN tests whose machines run in processes of
// their own: each machine's broadcasts reach the relay (the socket module's
// address map sends the broadcast address there), and the relay passes each
// datagram on to every other machine that is online, from a socket at the
// sender's own address so that receivers see where it came from.
#include <cstdint>
#include <functional>
#include <vector>

struct Socket;

namespace meshtest {

struct PeerProcess;

class LanRelay {
public:
    struct Machine {
        uint32_t address = 0; // host order
        uint16_t port = 0;    // its LAN port
        bool offline = false;
    };

    LanRelay() = default;
    LanRelay(const LanRelay&) = delete;
    LanRelay& operator=(const LanRelay&) = delete;
    ~LanRelay();

    // Listens at 127.0.0.1 at the port; false when a socket cannot be had.
    // The socket module must have been started.
    bool Open(uint16_t port, const std::vector<Machine>& machines);
    void SetOffline(int machine, bool offline) { machines_[size_t(machine)].offline = offline; }
    // Every waiting datagram passed on.
    void Carry();
    // The sockets closed (before the socket module stops).
    void Close();

private:
    Socket* network_ = nullptr;
    std::vector<Machine> machines_;
    std::vector<Socket*> from_;
};

// Forks count machines running life(machine, in, out) and waits for the
// byte each writes once it is ready; false when one is not ready in time.
bool SpawnReadyMachines(PeerProcess* machines, int count,
                        const std::function<void(int machine, int in, int out)>& life, int timeoutMs);

} // namespace meshtest
