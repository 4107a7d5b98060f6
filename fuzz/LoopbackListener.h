#pragma once
// A TCP listener on 127.0.0.1 that the stream fuzz targets open once (with
// the socket module started) and keep for every input: its descriptor, and
// its port through the argument.
#include "net/socket/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

inline int LoopbackListener(uint16_t* port) {
    static int fd = -1;
    static uint16_t bound = 0;
    if (fd < 0) {
        SocketModuleStart(0);
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        bound = ntohs(a.sin_port);
    }
    *port = bound;
    return fd;
}
