/*
 * Runs test peers as forked processes, each joined to the test by two pipes. SpawnPeer leaves each
 * side only the pipe ends it uses, ReadFull and WriteFull move whole messages over them, and
 * EndPeer stops the peer and collects its status.
 */
#include "online/matchmaking/gamemanager/tests/support/PeerProcess.h"

#include "platform/sys/Clock.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace meshtest {

bool ReadFull(int fd, void* data, size_t size, int timeoutMs) {
    auto* p = static_cast<uint8_t*>(data);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        // A read of 0 means the other end closed. EAGAIN and EINTR are tried again after a 1 ms
        // sleep, until the deadline.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::sys::RealClock::Instance().Sleep(1);
    }
    return true;
}

void WriteFull(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= size_t(n);
    }
}

PeerProcess SpawnPeer(const std::function<void(int in, int out)>& life) {
    int down[2], up[2];
    PeerProcess peer;
    if (pipe(down) != 0) return peer;
    if (pipe(up) != 0) {
        close(down[0]);
        close(down[1]);
        return peer;
    }
    peer.pid = fork();
    if (peer.pid == 0) {
        // If the child kept its copy of the test's write end, it would never read an end of file
        // when the test closes the pipe.
        close(down[1]);
        close(up[0]);
        fcntl(down[0], F_SETFL, O_NONBLOCK);
        life(down[0], up[1]);
        _exit(99); // a life that returns is a fault of the test
    }
    close(down[0]);
    // With this copy closed, the test's reads see the end of file once the peer is gone.
    close(up[1]);
    peer.in = up[0];
    peer.out = down[1];
    fcntl(peer.in, F_SETFL, O_NONBLOCK);
    return peer;
}

int EndPeer(PeerProcess& peer, unsigned char quit) {
    int status = -1;
    // A failed fork leaves pid at -1: there is no process to wait for, but the pipes still get
    // closed below.
    if (peer.pid > 0) {
        WriteFull(peer.out, &quit, 1);
        waitpid(peer.pid, &status, 0);
        peer.pid = -1;
    }
    if (peer.in >= 0) close(peer.in);
    if (peer.out >= 0) close(peer.out);
    peer.in = peer.out = -1;
    return status;
}

} // namespace meshtest
