// Article data through the client's line reader: a feeder thread on loopback
// serves one group with one large article; the client walks it and counts
// the body lines. Reports bytes of article data per second.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "library/eventloop.h"
#include "nntp/newsio.h"
#include "support/test_client.h"

namespace {

using namespace zorvex;

// Builds a body of at least `bytes` bytes from one repeated 130-byte line (128 characters plus CR
// LF), so the result overshoots by less than one line.
std::string MakeBody(size_t bytes) {
    // yEnc-like lines of 128 characters.
    std::string line(128, 'x');
    // Each character is '!' plus a value from 0 to 89, so every character lies between '!' and
    // 'z'. For example, i=1 gives '(' and i=13 wraps to '"'. Every line starts with '!', so no
    // body line begins with '.' and the feeder can send the body without dot-stuffing.
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('!' + (i * 7) % 90);
    std::string body;
    // For 64 MiB (67108864 bytes), 516223 lines give 67108990 bytes, an overshoot of 126. The
    // extra 256 covers that, so the string never grows again.
    body.reserve(bytes + 256);
    while (body.size() < bytes) body += line + "\r\n";
    return body;
}

class TFeeder {
  public:
    explicit TFeeder(const std::string& body) : Body(body) {
        // A zeroed sockaddr_in leaves the port at 0, so bind lets the kernel pick a free loopback
        // port, and getsockname then reads it back into Port.
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(Fd, 4);
        socklen_t len = sizeof a;
        getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
        // Started last, so Port and Fd are set before Serve runs.
        Thread = std::thread([this] { Serve(); });
    }
    // The join blocks until Serve returns, which happens only once the client's connection reads
    // end of stream or an error.
    ~TFeeder() {
        Thread.join();
        ::close(Fd);
    }
    int Port = 0;

  private:
    // Loops because send may write only part of the buffer. A zero or failing send ends the write
    // early.
    void Send(int c, const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }
    // Serves a single connection. The greeting goes out first, then every CR LF-terminated command
    // in the buffered input is answered. Commands are matched by exact lowercase text or lowercase
    // prefix, and anything else gets no reply.
    void Serve() {
        int c = ::accept(Fd, nullptr, nullptr);
        Send(c, "200 feeder ready\r\n");
        std::string pending;
        char buf[1024];
        ssize_t n;
        while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
            pending.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = pending.find("\r\n")) != std::string::npos) {
                std::string cmd = pending.substr(0, nl);
                pending.erase(0, nl + 2);
                if (cmd == "mode reader") Send(c, "200 ok\r\n");
                // Reports one article, numbered 1 to 1.
                if (cmd.rfind("group", 0) == 0) Send(c, "211 1 1 1 bench.group\r\n");
                if (cmd.rfind("xover", 0) == 0)
                    Send(c, "224 ok\r\n1\tbig\tposter\td\t<1@b>\t\t1\t1\r\n.\r\n");
                if (cmd.rfind("article", 0) == 0) {
                    Send(c, "220 1 <1@b>\r\nSubject: big\r\n\r\n");
                    Send(c, Body);
                    Send(c, ".\r\n");
                }
            }
        }
        ::close(c);
    }
    int Fd;
    // Held by reference, so the caller's string must outlive the feeder.
    const std::string& Body;
    std::thread Thread;
};

class TCounter : public test::TTestClient {
  public:
    // Xover is set so the client asks for the overview with XOVER, which the feeder answers.
    TCounter(TNewsStore& store, TPlainEventLoop& loop) : TTestClient(store, loop) { Xover = true; }
    // Adds 2 for the CR LF so the total can match body.size(), whose lines each end in CR LF.
    void BodyLine(std::string_view line, int) override { Bytes += line.size() + 2; }
    void AllGroupsDone() override {
        TNewsIo::AllGroupsDone();
        Disconnect();
        Done = true;
    }
    // Ends the wait even when the transfer breaks, so the byte check below reports the loss
    // instead of waiting out the time limit.
    void ConnectionLost(int) override { Done = true; }
    size_t Bytes = 0;
    bool Done = false;
};

void BM_ArticleThroughGetLine(benchmark::State& state) {
    // state.range(0) is in MiB: Arg(64) makes a 64 MiB body.
    std::string body = MakeBody(static_cast<size_t>(state.range(0)) << 20);
    size_t total = 0;
    for (auto _ : state) {
        TPlainEventLoop loop;
        TNewsStore store;
        store.AddGroup("bench.group");
        TFeeder feeder(body);
        TCounter client(store, loop);
        client.Connect("127.0.0.1:" + std::to_string(feeder.Port));
        // Runs the loop until the client finishes or loses the connection, or 120 seconds pass.
        loop.RunUntil([&] { return client.Done; }, std::chrono::seconds(120));
        if (client.Bytes != body.size()) state.SkipWithError("article did not arrive whole");
        total += client.Bytes;
    }
    // The byte total summed over all iterations lets the library report bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
// Real time is used because the feeder thread and the loop's waiting are part of what is measured.
BENCHMARK(BM_ArticleThroughGetLine)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
