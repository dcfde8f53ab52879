/*
 * Plays a scripted NNTP server on one worker thread: Serve or ServeSessions starts Run, which
 * takes one connection per session from the loopback listener and hands it to RunSession.
 * RunSession sends the greeting, splits incoming bytes at CR LF, records each line under Lock and
 * answers it with the session's next step. The test's thread reads the same record through
 * Received and SawCommand, and reads ClientClosed through WaitClientClosed. Both loops poll in 50
 * ms slices and check Stopping, so the destructor's join returns soon after it sets the flag.
 */
#include "support/scripted_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zorvex::test {

// Each line gets a trailing '\n', so {"a", "b"} gives "a\nb\n"; SendStep turns those into CR LF
// unless the step is Raw.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TScriptedServer::TScriptedServer() {
    if (!Listener.Ok) throw std::runtime_error("no loopback listener");
}

// The join must come before the members go, since the worker reads Listener and writes Lines.
TScriptedServer::~TScriptedServer() {
    Stopping = true;
    if (Worker.joinable()) Worker.join();
}

std::string TScriptedServer::HostString() const {
    return Listener.HostString();
}

void TScriptedServer::Serve(TStep greeting, std::vector<TStep> steps) {
    ServeSessions({TSession{std::move(greeting), std::move(steps)}});
}

void TScriptedServer::ServeSessions(std::vector<TSession> sessions) {
    Worker = std::thread([this, sessions = std::move(sessions)] { Run(sessions); });
}

std::vector<std::string> TScriptedServer::Received() {
    std::lock_guard<std::mutex> guard(Lock);
    return Lines;
}

// rfind with position 0 can only match at the start, so this is a prefix test over every recorded
// line.
bool TScriptedServer::SawCommand(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(Lock);
    for (const auto& l : Lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

// Checks every 5 ms and returns the flag's final value, which is false when the limit passed
// first.
bool TScriptedServer::WaitClientClosed(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ClientClosed && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ClientClosed;
}

void TScriptedServer::SendStep(int fd, const TStep& step) {
    // After 5 s the reply is sent anyway, so a condition that never comes true costs 5 s rather
    // than hanging the test.
    if (step.ReplyWhen) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!step.ReplyWhen() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string bytes;
    if (step.Raw) {
        bytes = step.Reply;
    } else {
        // "200 ok\n" becomes "200 ok\r\n"; a reply that already holds "\r\n" would get "\r\r\n",
        // so such replies need Raw.
        for (char c : step.Reply) {
            if (c == '\n') bytes += '\r';
            bytes += c;
        }
    }
    size_t off = 0;
    while (off < bytes.size()) {
        // Loops because send may take only part of the buffer; MSG_NOSIGNAL makes a closed peer an
        // error instead of SIGPIPE, and on that error the rest of the reply is dropped.
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

void TScriptedServer::Run(std::vector<TSession> sessions) {
    for (const TSession& session : sessions) {
        int fd = -1;
        while (!Stopping) {
            pollfd p{Listener.Fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                fd = Listener.Accept();
                break;
            }
        }
        // When Stopping is set before a client connects, fd stays -1 and the remaining sessions
        // are never served.
        if (fd < 0) return;
        ++AcceptedCount;
        RunSession(fd, session);
        ::close(fd);
    }
}

void TScriptedServer::RunSession(int fd, const TSession& session) {
    SendStep(fd, session.Greeting);
    // A greeting with CloseAfter ends the session before any command is read.
    bool open = !session.Greeting.CloseAfter;
    size_t next = 0;
    std::string pending;
    char buf[4096];
    while (open && !Stopping) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the client closed; an error is treated the same way.
        if (n <= 0) {
            ClientClosed = true;
            break;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        // One recv may carry part of a line or several lines; pending keeps the unfinished tail.
        // Once a CloseAfter step is sent, the lines left in pending are neither recorded nor
        // answered.
        while (open && (nl = pending.find("\r\n")) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 2);
            {
                std::lock_guard<std::mutex> guard(Lock);
                Lines.push_back(line);
            }
            // Lines past the end of the script are recorded but get no reply.
            if (next < session.Steps.size()) {
                const TStep& step = session.Steps[next++];
                SendStep(fd, step);
                if (step.CloseAfter) open = false;
            }
        }
    }
}

}  // namespace zorvex::test
