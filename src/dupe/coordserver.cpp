/*
 * Runs the coordinator. TCoordShared holds the shared dupe tables, what each copy announced it is
 * fetching, the lookups waiting for their pid, the copies that said hello, and the daily log;
 * TCoordServer owns the sockets and passes each datagram to it. Open must succeed before Run. Open
 * makes or checks the private directory, refuses when a coordinator already answers, takes an
 * exclusive lock, removes stale socket files and binds three datagram sockets and one listening
 * stream socket. Run polls the stop pipe, these sockets and every lookup stream, and saves the
 * tables when they changed after each autosave interval. A lookup is answered only after its dupe
 * record has been read: Serve drains the dupe socket before it calls Answer for each pid.
 */
#include "dupe/coordserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "dupe/coordclient.h"
#include "library/fileio.h"
#include "library/format.h"
#include "library/homefiles.h"
#include "library/profile.h"
#include "library/statussink.h"

namespace zorvex {
namespace {

// Kept in the coordinator's directory beside the sockets and held with flock for as long as the
// server object lives.
constexpr const char* LOCK_FILE = "lock";
constexpr int LISTEN_BACKLOG = 64;
// More copies than anyone runs on one machine; past it a stream is closed.
constexpr size_t STREAMS_MAX = 256;
// Larger than any record, so that a bigger datagram is seen as one.
constexpr size_t DATAGRAM_BUFFER = 4096;
// Reaching this size starts a sweep of dead askers; a lookup is still stored when every asker is
// alive.
constexpr size_t PENDING_MAX = 1024;

// The order matters: Open binds the first three entries by index to Dupe, Info and Logs, and the
// last one is the listening stream.
const char* const SOCKET_NAMES[] = {COORD_DUPE_SOCKET, COORD_INFO_SOCKET, COORD_LOGS_SOCKET,
                                    COORD_LOOKUP_SOCKET};

// The daily log holds one line per record, so a CR or LF inside a line would split it: "a\nb" is
// written as "a b".
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

bool ProcessAlive(int32_t pid) {
    // Signal 0 only checks for the process: EPERM means it exists under another user, while any
    // other failure, such as ESRCH, counts as gone.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

TDupeSettings CoordDupeSettings(const TProfile& profile) {
    TDupeSettings s;
    s.SubjectSize = profile.GetInt("dupe", "count", DUPE_SIZE_DEFAULT);
    s.SubjectMatch = (profile.GetInt("dupe", "from", 1) ? DUPE_MATCH_FROM : 0) |
                     (profile.GetInt("dupe", "lines", 1) ? DUPE_MATCH_LINES : 0);
    s.FileSize = profile.GetInt("dupe_file", "count", DUPE_SIZE_DEFAULT);
    s.FileMatch = (profile.GetInt("dupe_file", "from", 0) ? DUPE_MATCH_FROM : 0) |
                  (profile.GetInt("dupe_file", "lines", 0) ? DUPE_MATCH_LINES : 0);
    return s;
}

// ---------------------------------------------------------------------------
// TCoordShared

TCoordShared::TCoordShared(std::string homeDir, const TDupeSettings& settings, TStatusSink& out)
    : HomeDir(std::move(homeDir)), Out(out) {
    Shared.Configure(settings);
    Shared.SetStatus(&Out);
}

TCoordShared::~TCoordShared() {
    // The daily log may still be open from the last TakeLog.
    if (DailyLog) std::fclose(DailyLog);
}

void TCoordShared::Print(const std::string& line) {
    Out.PrintStatus(line);
}

std::string TCoordShared::DupeSubjectsPath() const {
    return HomeFileNames(HomeDir, 0).DupeSubjects;
}

std::string TCoordShared::DupeFilesPath() const {
    return HomeFileNames(HomeDir, 0).DupeFiles;
}

void TCoordShared::Load() {
    const std::pair<TDupeStringManager*, std::string> files[] = {
        {&Shared.Subjects(), DupeSubjectsPath()}, {&Shared.Files(), DupeFilesPath()}};
    for (const auto& [table, path] : files) {
        // A file that cannot be opened is reported as "none yet", not as an error, and the other
        // table is still loaded.
        const TDupeLoadReport report = table->Load(path);
        if (!report.Opened) {
            Print(Format("%s: none yet", path.c_str()));
            continue;
        }
        Print(Format("%s: %zu entries loaded", path.c_str(), report.Loaded));
        if (report.Skipped > 0)
            Print(Format("%s: %zu malformed line%s skipped, the first is line %zu", path.c_str(),
                         report.Skipped, report.Skipped == 1 ? "" : "s", report.FirstSkipped));
    }
}

bool TCoordShared::SaveIfChanged() {
    // True without writing anything when no change was made since the last save.
    return !Changed || Save();
}

bool TCoordShared::Save() {
    // Cleared before writing, so a save that failed is tried again only after something marks the
    // tables changed again.
    Changed = false;
    bool ok = true;
    const std::pair<TDupeStringManager*, std::string> files[] = {
        {&Shared.Subjects(), DupeSubjectsPath()}, {&Shared.Files(), DupeFilesPath()}};
    // Both files are attempted even when the first fails; ok turns false if either one fails.
    for (const auto& [table, path] : files) {
        std::string error;
        if (table->Save(path, &error)) {
            Print(Format("%s: %zu entries saved", path.c_str(), table->Count()));
        } else {
            Print(Format("Could not save %s: %s", path.c_str(), error.c_str()));
            ok = false;
        }
    }
    return ok;
}

void TCoordShared::Refuse(const char* socket, const std::string& why) {
    // Counted as well as printed.
    ++Refused;
    Print(Format("Refused a datagram on %s: %s", socket, why.c_str()));
}

TCoordShared::TQuestion TCoordShared::QuestionOf(const TCoordDupe& record) {
    TQuestion q;
    q.Table = record.Table;
    // The copies send the file key in lower case already; one that did not
    // would still find what the others added.
    q.Key = record.Table == DUPE_TABLE_FILES ? DupeFileKey(record.Key) : record.Key;
    q.From = record.From;
    q.Lines = DupeLinesOfHeader(record.Lines);
    return q;
}

void TCoordShared::TakeDupe(std::string_view datagram) {
    TCoordDupe record;
    std::string why;
    // A refused datagram changes no table, announcement or pending lookup.
    if (!DecodeCoordDupe(datagram, &record, &why)) {
        Refuse(COORD_DUPE_SOCKET, why);
        return;
    }
    const TQuestion q = QuestionOf(record);
    const char* table = CoordTableName(q.Table);
    switch (record.Operation) {
        case COORD_ADD: {
            // The table is marked changed so that the next autosave writes it.
            Shared.Table(q.Table).Add(q.Key, q.From, q.Lines);
            Changed = true;
            // Fetched and kept: the table answers for it from now on.
            auto it = Fetching.find({record.Pid, q.Table});
            // Only an announcement by the same pid in the same table for the same key is cleared;
            // an add for another key leaves it standing.
            if (it != Fetching.end() && it->second.Key == q.Key) Fetching.erase(it);
            Print(Format("pid %d add %s: %s", record.Pid, table, q.Key.c_str()));
            break;
        }
        case COORD_ANNOUNCE:
            // A copy fetches one article and decodes one file at a time: the
            // new one replaces what it announced before.
            Fetching[{record.Pid, q.Table}] = TFetching{q.Key, q.From, q.Lines};
            Print(Format("pid %d announce %s: %s", record.Pid, table, q.Key.c_str()));
            break;
        case COORD_LOOKUP:
            // Questions whose asker died before its pid came are dropped
            // now and then, so that they cannot pile up.
            if (Pending.size() >= PENDING_MAX)
                for (auto it = Pending.begin(); it != Pending.end();)
                    it = ProcessAlive(it->first) ? std::next(it) : Pending.erase(it);
            Pending[record.Pid] = std::move(record);
            break;
    }
}

// Scans the announcements for one of another copy in the same table with the same key whose poster
// and line count match under that table's match flags. The asker's own announcement is skipped, so
// a copy is never told that it duplicates itself. Entries of dead owners are removed during the
// scan, and the first live match puts its owner's pid in by.
bool TCoordShared::FetchedElsewhere(int32_t pid, const TQuestion& q, int32_t* by) {
    const uint32_t match = Shared.Table(q.Table).MatchFlags();
    for (auto it = Fetching.begin(); it != Fetching.end();) {
        const auto& [owner, table] = it->first;
        if (owner == pid || table != q.Table || it->second.Key != q.Key ||
            !DupeEntryMatches(match, it->second.From, it->second.Lines, q.From, q.Lines)) {
            ++it;
            continue;
        }
        // A copy that died without closing its stream fetches nothing.
        if (!ProcessAlive(owner)) {
            it = Fetching.erase(it);
            continue;
        }
        *by = owner;
        return true;
    }
    return false;
}

// Takes the stored lookup of pid and answers duplicate when the table holds the key, or when
// another live copy announced that it is fetching it; otherwise it answers not a duplicate. A pid
// with no stored lookup also gets not a duplicate.
uint32_t TCoordShared::Answer(int32_t pid) {
    auto it = Pending.find(pid);
    // A hit may renew its entry's age.
    Changed = true;
    if (it == Pending.end()) {
        Print(Format("pid %d asked, but left no lookup in %s: not a duplicate", pid,
                     COORD_DUPE_SOCKET));
        return COORD_REPLY_NOT_DUPE;
    }
    const TCoordDupe record = std::move(it->second);
    Pending.erase(it);
    const TQuestion q = QuestionOf(record);
    const char* table = CoordTableName(q.Table);
    // The record's touch flag is passed on, so a lookup may also renew the entry it hits.
    if (Shared.Table(q.Table).Lookup(q.Key, q.From, q.Lines, record.Touch)) {
        Print(Format("pid %d lookup %s: %s: duplicate", pid, table, q.Key.c_str()));
        return COORD_REPLY_DUPE;
    }
    int32_t by = 0;
    if (FetchedElsewhere(pid, q, &by)) {
        Print(
            Format("pid %d lookup %s: %s: being fetched by pid %d", pid, table, q.Key.c_str(), by));
        return COORD_REPLY_DUPE;
    }
    Print(Format("pid %d lookup %s: %s: new", pid, table, q.Key.c_str()));
    return COORD_REPLY_NOT_DUPE;
}

void TCoordShared::TakeInfo(std::string_view datagram) {
    TCoordInfo info;
    std::string why;
    if (!DecodeCoordInfo(datagram, &info, &why)) {
        Refuse(COORD_INFO_SOCKET, why);
        return;
    }
    // A repeated hello from one pid replaces the host that was stored for it.
    if (info.Connected) {
        Hello[info.Pid] = info.Host;
        Print(Format("pid %d hello, server %s", info.Pid, info.Host.c_str()));
    } else {
        Print(Format("pid %d leaves, server %s", info.Pid, info.Host.c_str()));
        // CopyGone prints the list of copies itself, and only when this pid had said hello.
        CopyGone(info.Pid);
        return;
    }
    PrintCopies();
}

void TCoordShared::CopyGone(int32_t pid) {
    // Every announcement of the pid is removed, in both tables.
    for (auto it = Fetching.begin(); it != Fetching.end();)
        it = it->first.first == pid ? Fetching.erase(it) : std::next(it);
    Pending.erase(pid);
    if (Hello.erase(pid) > 0) PrintCopies();
}

void TCoordShared::PrintCopies() {
    std::string list;
    for (const auto& [pid, host] : Hello)
        list += (list.empty() ? "" : ", ") + std::to_string(pid) + " (" + host + ")";
    // With no copies the line reads "Copies: none"; otherwise each copy is shown as pid (host),
    // separated by commas.
    Print("Copies: " + (list.empty() ? std::string("none") : list));
}

void TCoordShared::TakeLog(std::string_view datagram, time_t now) {
    std::string line;
    std::string why;
    if (!DecodeCoordLog(datagram, &line, &why)) {
        Refuse(COORD_LOGS_SOCKET, why);
        return;
    }
    line = OneLine(std::move(line));
    // A coordinator runs for days: each line goes to the log of its day.
    const std::string name = HomeFileNames(HomeDir, now).DailyLog;
    // The log is opened again when the day's file name changes or when the last write failed and
    // left it closed; mode "a" appends to a file that already exists.
    if (DailyLog == nullptr || name != DailyLogName) {
        if (DailyLog) std::fclose(DailyLog);
        DailyLog = std::fopen(name.c_str(), "a");
        DailyLogName = name;
    }
    // The fflush puts each line in the file at once, so a failure is seen on the line that caused
    // it.
    if (DailyLog == nullptr || std::fprintf(DailyLog, "%s\n", line.c_str()) < 0 ||
        std::fflush(DailyLog) != 0) {
        // Shown at least, and the log is opened again for the next line.
        Print(Format("Could not write %s (%s): %s", name.c_str(), std::strerror(errno),
                     line.c_str()));
        if (DailyLog) std::fclose(DailyLog);
        DailyLog = nullptr;
        return;
    }
    Print("log: " + line);
}

// ---------------------------------------------------------------------------
// TCoordServer

namespace {

bool BindTo(int fd, const std::string& path, std::string* why) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path of exactly its size is refused; the
    // memcpy below copies that NUL too.
    if (path.size() >= sizeof address.sun_path) {
        *why = Format("%s: the path is too long for a socket", path.c_str());
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *why = Format("%s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void CloseFd(int* fd) {
    // Setting -1 makes a second call do nothing.
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

}  // namespace

TCoordServer::TCoordServer(TCoordShared& shared, std::string directory, TStatusSink& out)
    : Shared(shared), Dir(std::move(directory)), Out(out) {
    // On failure both ends are marked -1, and Open reports it before anything else is done.
    if (::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0) StopPipe[0] = StopPipe[1] = -1;
}

TCoordServer::~TCoordServer() {
    // Streams are closed first, then the bound sockets; the lock is released only after the socket
    // files are removed.
    for (TStream& s : Streams) ::close(s.Fd);
    for (int* fd : {&Dupe, &Info, &Logs, &Listener}) CloseFd(fd);
    // Only files bound by this process: the lock keeps others out meanwhile.
    if (Bound)
        for (const char* name : SOCKET_NAMES) ::unlink(SocketPath(name).c_str());
    CloseFd(&LockFd);
    CloseFd(&StopPipe[0]);
    CloseFd(&StopPipe[1]);
}

std::string TCoordServer::SocketPath(const char* name) const {
    return Dir + "/" + name;
}

bool TCoordServer::Open(std::string* why) {
    if (StopPipe[0] < 0) {
        *why = Format("cannot make a pipe: %s", std::strerror(errno));
        return false;
    }
    // EEXIST is accepted, and the privacy check then applies to a directory that was already there
    // as well as to a new one.
    if (::mkdir(Dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = Format("cannot create %s: %s", Dir.c_str(), std::strerror(errno));
        return false;
    }
    if (!CoordinatorDirectoryPrivate(Dir, why)) return false;

    // One that answers is alive; socket files nobody answers on are stale.
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string lookup = SocketPath(COORD_LOOKUP_SOCKET);
        if (lookup.size() >= sizeof address.sun_path) {
            *why = Format("%s: the path is too long for a socket", lookup.c_str());
            return false;
        }
        std::memcpy(address.sun_path, lookup.c_str(), lookup.size() + 1);
        // A connect that succeeds means a process is accepting on lookup; a refused connect means
        // the file was left by a coordinator that is gone.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const bool answers =
            probe >= 0 &&
            ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) ::close(probe);
        if (answers) {
            *why = Format("another coordinator is running: it answers on %s", lookup.c_str());
            return false;
        }
    }
    // Two starting at once: only one gets past the lock.
    const std::string lock = SocketPath(LOCK_FILE);
    // O_NOFOLLOW makes the open fail when the lock path is a symbolic link.
    LockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (LockFd < 0) {
        *why = Format("cannot open %s: %s", lock.c_str(), std::strerror(errno));
        return false;
    }
    // LOCK_NB fails at once instead of waiting. LockFd stays open until the destructor, so the
    // lock is held for the server's whole life.
    if (::flock(LockFd, LOCK_EX | LOCK_NB) != 0) {
        *why = Format("another coordinator is starting: %s is locked", lock.c_str());
        return false;
    }
    for (const char* name : SOCKET_NAMES) {
        const std::string path = SocketPath(name);
        struct stat st {};
        // A missing file is fine. Anything that is not a socket stops the start rather than being
        // deleted.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISSOCK(st.st_mode)) {
            *why = Format("%s is not a socket: remove it", path.c_str());
            return false;
        }
        if (::unlink(path.c_str()) != 0) {
            *why = Format("cannot remove the stale %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
        Out.PrintStatus("Removed the stale socket " + path);
    }

    // Set before binding, so the destructor also removes the files of a start that failed halfway.
    Bound = true;
    int* datagrams[] = {&Dupe, &Info, &Logs};
    // Index i pairs each datagram socket with SOCKET_NAMES[i]: dupe, info, logs.
    for (int i = 0; i < 3; ++i) {
        *datagrams[i] = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (*datagrams[i] < 0 || !BindTo(*datagrams[i], SocketPath(SOCKET_NAMES[i]), why))
            return false;
    }
    Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Listener < 0 || !BindTo(Listener, SocketPath(COORD_LOOKUP_SOCKET), why)) return false;
    if (::listen(Listener, LISTEN_BACKLOG) != 0) {
        *why = Format("cannot listen on %s: %s", SocketPath(COORD_LOOKUP_SOCKET).c_str(),
                      std::strerror(errno));
        return false;
    }
    Out.PrintStatus("Listening in " + Dir);
    return true;
}

void TCoordServer::Stop() {
    // Only a write to the pipe; Run sees it on its next poll. The result is ignored: a full
    // non-blocking pipe already holds a stop byte.
    const char byte = 1;
    (void)!::write(StopPipe[1], &byte, 1);
}

// Reads datagrams until none is left (EAGAIN) or recv fails in another way; EINTR just retries.
void TCoordServer::Drain(int fd, const char* name) {
    char buffer[DATAGRAM_BUFFER];
    for (;;) {
        // MSG_TRUNC: the datagram's own length, even when it did not fit.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // With MSG_TRUNC, n is the datagram's full length, so a 5000-byte datagram reports 5000
        // and is refused; its bytes past the buffer are gone.
        if (static_cast<size_t>(n) > sizeof buffer) {
            Shared.Refuse(name, Format("%zd bytes, larger than any record", n));
            continue;
        }
        const std::string_view datagram(buffer, static_cast<size_t>(n));
        // Every socket other than Dupe and Info is handled as the log socket.
        if (fd == Dupe) {
            Shared.TakeDupe(datagram);
        } else if (fd == Info) {
            Shared.TakeInfo(datagram);
        } else {
            Shared.TakeLog(datagram);
        }
    }
}

void TCoordServer::Accept() {
    // Accepts until no connection is left waiting.
    for (;;) {
        const int fd = ::accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Refused connections are closed at once, and the copy finds its stream closed.
        if (Streams.size() >= STREAMS_MAX) {
            Out.PrintStatus(Format("Refused a lookup stream: %zu are open", Streams.size()));
            ::close(fd);
            continue;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        // The peer's pid comes from the kernel; it is 0 when that fails, and then closing the
        // stream calls no CopyGone.
        const int32_t pid =
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
        Streams.push_back(TStream{fd, pid, {}});
    }
}

// Reads everything the stream holds, then answers each complete 4-byte pid in turn. Returns false
// when the peer closed, recv failed or a reply could not be sent whole; Run then closes the
// stream.
bool TCoordServer::Serve(TStream& stream) {
    char buffer[64];
    for (;;) {
        const ssize_t n = ::recv(stream.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        stream.Buffer.append(buffer, static_cast<size_t>(n));
    }
    // A partial pid stays buffered: with 6 bytes, one pid is answered and 2 bytes wait for the
    // rest.
    while (stream.Buffer.size() >= 4) {
        uint32_t pid = 0;
        // Little-endian, like the records.
        for (int i = 0; i < 4; ++i)
            pid |= uint32_t{static_cast<unsigned char>(stream.Buffer[i])} << (8 * i);
        stream.Buffer.erase(0, 4);
        // The copy wrote its dupe record before the pid: read it first.
        Drain(Dupe, COORD_DUPE_SOCKET);
        // The pid answered is the one the copy sent, not the kernel's PeerPid.
        const uint32_t reply = Shared.Answer(static_cast<int32_t>(pid));
        unsigned char bytes[4];
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(reply >> (8 * i));
        // The send does not wait; a short or failed send ends the stream.
        if (::send(stream.Fd, bytes, sizeof bytes, MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof bytes)
            return false;
    }
    return true;
}

// Returns true after a stop and false when poll fails; EINTR only starts the loop again.
bool TCoordServer::Run(int autosaveMs) {
    using TClock = std::chrono::steady_clock;
    // The first save comes one interval after the start.
    auto nextSave = TClock::now() + std::chrono::milliseconds(autosaveMs);
    for (;;) {
        const auto now = TClock::now();
        if (now >= nextSave) {
            Shared.SaveIfChanged();
            nextSave = now + std::chrono::milliseconds(autosaveMs);
        }
        // The +1 keeps poll from waking just before the save time: with 1999.6 ms left the cast
        // gives 1999, so 2000 is waited.
        const int wait = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(nextSave - now).count() + 1);
        // Fixed slots: 0 is the stop pipe, 1 to 3 the datagram sockets, 4 the listener; streams
        // follow from slot 5.
        std::vector<pollfd> fds = {{StopPipe[0], POLLIN, 0},
                                   {Dupe, POLLIN, 0},
                                   {Info, POLLIN, 0},
                                   {Logs, POLLIN, 0},
                                   {Listener, POLLIN, 0}};
        for (const TStream& s : Streams) fds.push_back({s.Fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), wait) < 0) {
            if (errno == EINTR) continue;
            Out.PrintStatus(Format("Waiting for the sockets failed: %s", std::strerror(errno)));
            return false;
        }
        // The stop wins over everything else: streams are not served in this round.
        if (fds[0].revents) {
            // What was sent before the stop is kept, and saved with the rest.
            Drain(Dupe, COORD_DUPE_SOCKET);
            Drain(Info, COORD_INFO_SOCKET);
            Drain(Logs, COORD_LOGS_SOCKET);
            return true;
        }
        // Records before questions: a lookup's record is read before its pid.
        if (fds[1].revents) Drain(Dupe, COORD_DUPE_SOCKET);
        if (fds[2].revents) Drain(Info, COORD_INFO_SOCKET);
        if (fds[3].revents) Drain(Logs, COORD_LOGS_SOCKET);
        // Accept appends streams after fds was built, so they have no slot in this round.
        if (fds[4].revents) Accept();
        std::vector<TStream> kept;
        for (size_t i = 0; i < Streams.size(); ++i) {
            TStream& s = Streams[i];
            // The bound check leaves streams accepted in this round untouched; they are polled
            // from the next round on.
            if (i + 5 < fds.size() && fds[i + 5].revents && !Serve(s)) {
                ::close(s.Fd);
                // Its announcements, pending lookup and hello are removed, as for a goodbye.
                if (s.PeerPid > 0) Shared.CopyGone(s.PeerPid);
                continue;
            }
            kept.push_back(std::move(s));
        }
        // Streams that ended are the only ones left out.
        Streams = std::move(kept);
    }
}

}  // namespace zorvex
