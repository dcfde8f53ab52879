// coordclient: a running copy's side of the coordinator, the process that
// keeps one pair of dupe tables and one daily log for every copy on the
// machine. The coordinator lives in a private directory of Unix sockets:
// three datagram sockets take the records (zvxdupe, zvxinfo, zvxlogs) and
// a stream socket (lookup) answers duplicate questions. It is there when a
// connect to "lookup" succeeds; socket files left by one that died refuse
// the connect, so the copy simply works locally.
//
// A lookup writes its dupe record to zvxdupe, then sends the process id
// on the stream and waits for a 4-byte answer (1 duplicate, other non-zero
// not). No answer in time, or a closed stream, means the coordinator went
// away: the copy says goodbye (info record, connected 0) and works locally
// from then on, without ever loading or saving its own dupe files in this
// run. A record that cannot be delivered at all counts the same.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "dupe/coordrecords.h"
#include "nntp/coordinator.h"

namespace zorvex {

constexpr const char* COORD_DUPE_SOCKET = "zvxdupe";
constexpr const char* COORD_INFO_SOCKET = "zvxinfo";
constexpr const char* COORD_LOGS_SOCKET = "zvxlogs";
constexpr const char* COORD_LOOKUP_SOCKET = "lookup";
constexpr int COORD_REPLY_TIMEOUT_MS = 2000;

// $XDG_RUNTIME_DIR/zorvex-coordinator, or zorvex-coordinator-UID in the
// system's temporary directory when XDG_RUNTIME_DIR is not set.
std::string CoordinatorDirectory();
// Whether dir may be used: a directory (not a link to one) owned by this
// user, with no access for group or others. False with why.
bool CoordinatorDirectoryPrivate(const std::string& dir, std::string* why);

struct TCoordClientOptions {
    std::string Directory = CoordinatorDirectory();
    // How long a lookup waits for its answer, and a record for room in the
    // coordinator's queue.
    int ReplyTimeoutMs = COORD_REPLY_TIMEOUT_MS;
};

class TCoordClient final : public TDupeCoordinator, public TLogCoordinator {
  public:
    // Tries to connect at once.
    explicit TCoordClient(std::string serverName,
                          TCoordClientOptions options = TCoordClientOptions());
    ~TCoordClient() override;
    TCoordClient(const TCoordClient&) = delete;
    TCoordClient& operator=(const TCoordClient&) = delete;

    // Nothing when connected; else connects when the coordinator answers
    // and says hello (info record, connected 1).
    bool Connect();
    // Connected: the info record again; else another Connect().
    void Refresh();
    // A host setting of another text is stored and refreshed; the same
    // text sends nothing.
    void ServerChanged(std::string_view name);
    void Log(std::string_view line);

    bool Connected() override;
    bool EverUsed() const override;
    bool Lookup(TDupeTableId table, std::string_view key, const THeader& header,
                bool touch) override;
    void Add(TDupeTableId table, std::string_view key, const THeader& header) override;
    void Announce(TDupeTableId table, std::string_view key, const THeader& header) override;

    bool Active() const override;
    void SendLogLine(std::string_view line) override { Log(line); }

    // Why the coordinator's directory was not used (not private), once it
    // was seen; empty otherwise. Nothing else is ever reported.
    std::string Problem() const;
    const std::string& ServerName() const { return Server; }
    const std::string& Directory() const { return Options.Directory; }

  private:
    std::string SocketPath(const char* name) const;
    // Sends one record whole, waiting at most the reply timeout for room.
    bool Send(int fd, const std::string& record);
    bool SendInfo(bool connected);
    void SendDupe(TDupeTableId table, std::string_view key, const THeader& header,
                  TCoordOperation operation);
    // The answer to this copy's lookup; 0 when none came.
    uint32_t AwaitReply();
    // The coordinator is gone: goodbye, close everything, work locally.
    void Lose();
    void CloseAll();

    std::string Server;
    TCoordClientOptions Options;
    int32_t Pid;
    mutable std::mutex Lock;  // log lines may come from more than one thread
    bool IsConnected = false;
    bool InUse = false;
    std::string Trouble;
    int StreamFd = -1;
    int DupeFd = -1;
    int InfoFd = -1;
    int LogsFd = -1;
};

}  // namespace zorvex
