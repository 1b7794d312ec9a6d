#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace pb::test {

// A listening socket on 127.0.0.1 that never accepts. With fill, its queue is
// filled first, so the kernel drops further connection attempts and they time
// out; without, connections are made but nothing is ever read or answered.
class SilentListener {
public:
    explicit SilentListener(bool fill) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, fill ? 0 : 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
        // A queue of length 0 still takes one connection; the next ones wait in
        // vain for their handshake.
        for (int i = 0; fill && i < 3; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (c < 0)
                throw std::runtime_error("no socket");
            fillers_.push_back(c);
            (void)::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~SilentListener() {
        for (const int c : fillers_)
            ::close(c);
        ::close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

} // namespace pb::test
