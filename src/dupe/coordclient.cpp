/*
 * Links this process to a local coordinator through four Unix sockets in a per-user directory: a
 * stream socket for lookup replies, and datagram sockets for dupe records, status info and log
 * lines. Connect checks the directory's owner and mode before opening anything, and counts as
 * connected only when all four sockets open and the first info record goes out. Lock guards the
 * sockets and flags; Add, Announce and Lookup hold it around the private helpers. Any failed send
 * or empty reply calls Lose, which closes every socket, so a later Refresh or Connect starts over.
 */
#include "dupe/coordclient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "library/format.h"

namespace zorvex {
namespace {

using Clock = std::chrono::steady_clock;

// Fails when the path plus its terminating NUL would not fit in sun_path.
bool UnixAddress(const std::string& path, sockaddr_un* address) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) return false;
    // The size + 1 copies the NUL too.
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connected, non-blocking socket of type to path; -1 when nobody listens.
int ConnectTo(const std::string& path, int type) {
    sockaddr_un address;
    if (!UnixAddress(path, &address)) return -1;
    // Non-blocking, so neither connect nor send can stall the caller; close-on-exec keeps the
    // socket out of child processes.
    const int fd = ::socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A Unix socket connects at once or not at all (EAGAIN: backlog full).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Clamped at 0, because poll would wait forever on a negative timeout.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Resetting to -1 makes a second close harmless, and Send refuses an fd below 0.
void CloseFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

}  // namespace

// Without XDG_RUNTIME_DIR, a trailing slash on the temp directory is trimmed and the effective uid
// appended, e.g. "/tmp/" becomes "/tmp/zorvex-coordinator-1000".
std::string CoordinatorDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/zorvex-coordinator";
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) temp = "/tmp";
    if (temp.back() == '/') temp.pop_back();
    return temp + "/zorvex-coordinator-" + std::to_string(::geteuid());
}

// lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test. Any
// group or other bit fails: 0750 is refused, 0700 passes.
bool CoordinatorDirectoryPrivate(const std::string& dir, std::string* why) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        *why = Format("%s: %s", dir.c_str(), std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = Format("%s is not a directory", dir.c_str());
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = Format("%s belongs to user %u, not to this user (%u)", dir.c_str(),
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(::geteuid()));
        return false;
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        *why = Format("%s has mode %04o: group and others must have no access (chmod 700)",
                      dir.c_str(), static_cast<unsigned>(st.st_mode & 07777));
        return false;
    }
    return true;
}

// A failed Connect here only leaves the client unconnected.
TCoordClient::TCoordClient(std::string serverName, TCoordClientOptions options)
    : Server(std::move(serverName)), Options(std::move(options)), Pid(::getpid()) {
    Connect();
}

TCoordClient::~TCoordClient() {
    std::lock_guard<std::mutex> hold(Lock);
    CloseAll();
}

std::string TCoordClient::SocketPath(const char* name) const {
    return Options.Directory + "/" + name;
}

void TCoordClient::CloseAll() {
    CloseFd(&StreamFd);
    CloseFd(&DupeFd);
    CloseFd(&InfoFd);
    CloseFd(&LogsFd);
}

// A missing directory fails quietly; only a directory that exists but is not private sets Trouble.
bool TCoordClient::Connect() {
    std::lock_guard<std::mutex> hold(Lock);
    if (IsConnected) return true;
    struct stat st {};
    // No directory: no coordinator, and nothing to say about it.
    if (::lstat(Options.Directory.c_str(), &st) != 0) return false;
    std::string why;
    if (!CoordinatorDirectoryPrivate(Options.Directory, &why)) {
        Trouble = "The coordinator's directory is not used: " + why;
        return false;
    }
    Trouble.clear();
    StreamFd = ConnectTo(SocketPath(COORD_LOOKUP_SOCKET), SOCK_STREAM);
    DupeFd = ConnectTo(SocketPath(COORD_DUPE_SOCKET), SOCK_DGRAM);
    InfoFd = ConnectTo(SocketPath(COORD_INFO_SOCKET), SOCK_DGRAM);
    LogsFd = ConnectTo(SocketPath(COORD_LOGS_SOCKET), SOCK_DGRAM);
    // One missing listener drops all four sockets: the client is connected with all of them or
    // none.
    if (StreamFd < 0 || DupeFd < 0 || InfoFd < 0 || LogsFd < 0) {
        CloseAll();
        return false;
    }
    IsConnected = true;
    // InUse is never cleared here, so EverUsed stays true after a later Lose.
    InUse = true;
    if (!SendInfo(true)) {
        Lose();
        return false;
    }
    return true;
}

// When connected, this only resends the info record, e.g. with the new server name.
void TCoordClient::Refresh() {
    {
        std::lock_guard<std::mutex> hold(Lock);
        if (IsConnected) {
            if (!SendInfo(true)) Lose();
            return;
        }
    }
    // Lock is released first: Connect takes it itself, and std::mutex is not recursive.
    Connect();
}

void TCoordClient::ServerChanged(std::string_view name) {
    {
        std::lock_guard<std::mutex> hold(Lock);
        if (name == Server) return;
        Server.assign(name);
    }
    Refresh();
}

bool TCoordClient::Connected() {
    std::lock_guard<std::mutex> hold(Lock);
    return IsConnected;
}

bool TCoordClient::Active() const {
    std::lock_guard<std::mutex> hold(Lock);
    return IsConnected;
}

bool TCoordClient::EverUsed() const {
    std::lock_guard<std::mutex> hold(Lock);
    return InUse;
}

std::string TCoordClient::Problem() const {
    std::lock_guard<std::mutex> hold(Lock);
    return Trouble;
}

// One deadline covers every retry, so the total wait stays within ReplyTimeoutMs. A short send
// count falls through to failure.
bool TCoordClient::Send(int fd, const std::string& record) {
    if (fd < 0) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(Options.ReplyTimeoutMs);
    for (;;) {
        const ssize_t sent = ::send(fd, record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(record.size())) return true;
        if (sent < 0 && errno == EINTR) continue;
        // A full queue: the coordinator is busy; wait for room, not forever.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            pollfd p{fd, POLLOUT, 0};
            const int left = RemainingMs(deadline);
            // A poll that fails, e.g. with EINTR, goes back to retrying the send.
            if (left == 0 || ::poll(&p, 1, left) == 0) return false;
            continue;
        }
        // ECONNREFUSED, ENOENT...: nobody reads this socket any more.
        return false;
    }
}

bool TCoordClient::SendInfo(bool connected) {
    TCoordInfo info;
    info.Pid = Pid;
    info.Connected = connected;
    info.Host = Server;
    return Send(InfoFd, EncodeCoordInfo(info));
}

// Callers hold Lock.
void TCoordClient::Lose() {
    IsConnected = false;
    // The goodbye may find no reader either; it is not waited for.
    if (InfoFd >= 0) {
        TCoordInfo info;
        info.Pid = Pid;
        info.Connected = false;
        info.Host = Server;
        const std::string record = EncodeCoordInfo(info);
        (void)!::send(InfoFd, record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    CloseAll();
}

void TCoordClient::Log(std::string_view line) {
    std::lock_guard<std::mutex> hold(Lock);
    if (!IsConnected) return;
    if (!Send(LogsFd, EncodeCoordLog(line))) Lose();
}

// Takes no lock: Add and Announce hold it. Outside them, IsConnected and the sockets would be
// unguarded.
void TCoordClient::SendDupe(TDupeTableId table, std::string_view key, const THeader& header,
                            TCoordOperation operation) {
    if (!IsConnected) return;
    const TCoordDupe record = CoordDupeFor(table, key, header, operation, true, Pid);
    if (!Send(DupeFd, EncodeCoordDupe(record))) Lose();
}

void TCoordClient::Add(TDupeTableId table, std::string_view key, const THeader& header) {
    std::lock_guard<std::mutex> hold(Lock);
    SendDupe(table, key, header, COORD_ADD);
}

void TCoordClient::Announce(TDupeTableId table, std::string_view key, const THeader& header) {
    std::lock_guard<std::mutex> hold(Lock);
    SendDupe(table, key, header, COORD_ANNOUNCE);
}

// Returns 0 on any failure or timeout, and callers read 0 as a lost coordinator. The process id
// goes out as 4 little-endian bytes: pid 0x01020304 is sent as 04 03 02 01.
uint32_t TCoordClient::AwaitReply() {
    char byte;
    // Anything waiting before the question is not its answer; end of stream
    // means the coordinator is gone.
    for (;;) {
        // Stale bytes are read one at a time until EAGAIN shows the stream is empty.
        const ssize_t n = ::recv(StreamFd, &byte, 1, MSG_DONTWAIT);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return 0;
        }
    }
    unsigned char pid[4];
    for (int i = 0; i < 4; ++i) pid[i] = static_cast<unsigned char>(Pid >> (8 * i));
    if (::send(StreamFd, pid, sizeof pid, MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof pid) return 0;

    const auto deadline = Clock::now() + std::chrono::milliseconds(Options.ReplyTimeoutMs);
    unsigned char reply[4];
    size_t have = 0;
    // The reply may arrive in pieces; each recv adds to have until all 4 bytes are in.
    while (have < sizeof reply) {
        pollfd p{StreamFd, POLLIN, 0};
        const int left = RemainingMs(deadline);
        const int ready = left > 0 ? ::poll(&p, 1, left) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        const ssize_t n = ::recv(StreamFd, reply + have, sizeof reply - have, MSG_DONTWAIT);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return 0;
        }
        have += static_cast<size_t>(n);
    }
    uint32_t value = 0;
    // Little-endian again: reply bytes 02 00 00 00 give 2.
    for (int i = 0; i < 4; ++i) value |= uint32_t{reply[i]} << (8 * i);
    return value;
}

// Unconnected, the answer is "not a dupe". A reply of 0 also drops the connection. Any other value
// but COORD_REPLY_DUPE means not a dupe.
bool TCoordClient::Lookup(TDupeTableId table, std::string_view key, const THeader& header,
                          bool touch) {
    std::lock_guard<std::mutex> hold(Lock);
    if (!IsConnected) return false;
    const TCoordDupe record = CoordDupeFor(table, key, header, COORD_LOOKUP, touch, Pid);
    const uint32_t reply = Send(DupeFd, EncodeCoordDupe(record)) ? AwaitReply() : 0;
    if (reply == 0) {
        Lose();
        return false;
    }
    return reply == COORD_REPLY_DUPE;
}

}  // namespace zorvex
