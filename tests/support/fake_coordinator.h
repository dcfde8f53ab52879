// A coordinator the test plays: the three datagram sockets and the lookup
// stream in a directory of the test's own. Datagrams stay queued until the
// test takes them (a send completes into the queue, so nothing is missed);
// a thread answers each process id on the stream as told: a reply word,
// silence, or a closed stream. Die() leaves the socket files behind, as a
// coordinator that was killed does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvex::test {

class TFakeCoordinator {
  public:
    enum class TMode { REPLY, SILENT, CLOSE };

    explicit TFakeCoordinator(std::string dir) : Dir(std::move(dir)) {
        ::mkdir(Dir.c_str(), 0700);
        bool ok = ::pipe2(StopPipe, O_CLOEXEC) == 0;
        const char* names[] = {"zvxdupe", "zvxinfo", "zvxlogs"};
        for (int i = 0; i < 3; ++i) {
            Datagram[i] = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ok = ok && Bind(Datagram[i], names[i]);
        }
        Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = ok && Bind(Listener, "lookup") && ::listen(Listener, 16) == 0;
        Ready = ok;
        if (ok) Responder = std::thread([this] { Respond(); });
    }
    ~TFakeCoordinator() {
        Die();
        for (const char* name : {"zvxdupe", "zvxinfo", "zvxlogs", "lookup"})
            ::unlink(Path(name).c_str());
    }
    TFakeCoordinator(const TFakeCoordinator&) = delete;
    TFakeCoordinator& operator=(const TFakeCoordinator&) = delete;

    bool Ok() const { return Ready; }
    void Answer(uint32_t reply) {
        Reply = reply;
        Mode = TMode::REPLY;
    }
    void SetMode(TMode mode) { Mode = mode; }

    // Every datagram waiting on zvxdupe, zvxinfo or zvxlogs, oldest first.
    std::vector<std::string> Take(const std::string& socket) {
        const int fd = socket == "zvxdupe"   ? Datagram[0]
                       : socket == "zvxinfo" ? Datagram[1]
                                             : Datagram[2];
        std::vector<std::string> got;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0) return got;
            got.emplace_back(buffer, static_cast<size_t>(n));
        }
    }
    // The process ids asked about on the stream, in order.
    std::vector<uint32_t> Asked() {
        std::lock_guard<std::mutex> hold(Lock);
        return Pids;
    }

    // Ends as a killed coordinator does: every socket closed, files left.
    void Die() {
        if (Responder.joinable()) {
            (void)!::write(StopPipe[1], "x", 1);
            Responder.join();
        }
        for (int* fd :
             {&Datagram[0], &Datagram[1], &Datagram[2], &Listener, &StopPipe[0], &StopPipe[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    std::string Path(const char* name) const { return Dir + "/" + name; }

  private:
    bool Bind(int fd, const char* name) {
        const std::string path = Path(name);
        ::unlink(path.c_str());  // stale files of an earlier fake
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (fd < 0 || path.size() >= sizeof a.sun_path) return false;
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }

    void Respond() {
        std::vector<int> streams;
        std::vector<std::string> buffers;
        for (;;) {
            std::vector<pollfd> fds = {{StopPipe[0], POLLIN, 0}, {Listener, POLLIN, 0}};
            for (int s : streams) fds.push_back({s, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) break;
            if (fds[1].revents) {
                const int s = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (s >= 0) {
                    streams.push_back(s);
                    buffers.emplace_back();
                }
            }
            for (size_t i = 0; i + 2 < fds.size(); ++i) {
                if (!fds[i + 2].revents || streams[i] < 0) continue;
                char bytes[16];
                const ssize_t n = ::recv(streams[i], bytes, sizeof bytes, 0);
                if (n <= 0) {
                    ::close(streams[i]);
                    streams[i] = -1;
                    continue;
                }
                buffers[i].append(bytes, static_cast<size_t>(n));
                while (streams[i] >= 0 && buffers[i].size() >= 4) {
                    uint32_t pid = 0;
                    for (int b = 0; b < 4; ++b)
                        pid |= uint32_t{static_cast<unsigned char>(buffers[i][b])} << (8 * b);
                    buffers[i].erase(0, 4);
                    {
                        std::lock_guard<std::mutex> hold(Lock);
                        Pids.push_back(pid);
                    }
                    if (Mode == TMode::REPLY) {
                        unsigned char word[4];
                        for (int b = 0; b < 4; ++b)
                            word[b] = static_cast<unsigned char>(Reply >> (8 * b));
                        (void)!::send(streams[i], word, sizeof word, MSG_NOSIGNAL);
                    } else if (Mode == TMode::CLOSE) {
                        ::close(streams[i]);
                        streams[i] = -1;
                    }
                }
            }
            // Closed streams leave the lists here, not while they are walked.
            for (size_t i = streams.size(); i-- > 0;) {
                if (streams[i] >= 0) continue;
                streams.erase(streams.begin() + static_cast<long>(i));
                buffers.erase(buffers.begin() + static_cast<long>(i));
            }
        }
        for (int s : streams) ::close(s);
    }

    std::string Dir;
    int Datagram[3] = {-1, -1, -1};
    int Listener = -1;
    int StopPipe[2] = {-1, -1};
    bool Ready = false;
    std::atomic<TMode> Mode{TMode::REPLY};
    std::atomic<uint32_t> Reply{2};
    std::mutex Lock;
    std::vector<uint32_t> Pids;
    std::thread Responder;
};

}  // namespace zorvex::test
