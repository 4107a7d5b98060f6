#pragma once
// The peers of a test game as processes of their own (the socket library's
// virtual ports belong to a process), each with a pipe to the test and one
// back: the harness's commands down, events and reports up. Peers are made
// before the test starts any thread.
#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace meshtest {

// Reads exactly size bytes from a non-blocking descriptor, waiting at most
// timeoutMs; false when the other end closed or the time ran out.
bool ReadFull(int fd, void* data, size_t size, int timeoutMs);
void WriteFull(int fd, const void* data, size_t size);

struct PeerProcess {
    pid_t pid = -1;
    int in = -1;  // the test reads
    int out = -1; // the test writes
};

// Forks a peer that runs `life` with its ends of the pipes (its input
// non-blocking); `life` never returns.
PeerProcess SpawnPeer(const std::function<void(int in, int out)>& life);
// Sends the quit command, waits for the peer and closes the pipes; the
// peer's wait status.
int EndPeer(PeerProcess& peer, unsigned char quit);

} // namespace meshtest
