// coordserver: the coordinator process's side. TCoordShared is what the
// copies share: one pair of dupe tables (the same matching, aging and
// files as a copy's own, kept as dupesubj.lst and dupefile.lst in the
// coordinator's working directory), the daily log newsMMDD.log there, the
// copies that said hello, and the articles and files each copy is fetching
// right now. TCoordServer is the socket loop around it: the directory of
// sockets, one record per datagram, and the lookup stream that answers a
// copy's question once its dupe record has been read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dupe/coordrecords.h"
#include "dupe/dupetable.h"

namespace zorvex {

class TProfile;
class TStatusSink;

// The table sizes and match rules of [dupe] and [dupe_file] (count, from,
// lines), with the copies' defaults for keys that are absent.
TDupeSettings CoordDupeSettings(const TProfile& profile);

// How often the shared tables are saved while they change: a coordinator
// killed without a signal loses at most this much.
constexpr int COORD_AUTOSAVE_MS = 60000;

class TCoordShared {
  public:
    // out hears of everything done, one line at a time.
    TCoordShared(std::string homeDir, const TDupeSettings& settings, TStatusSink& out);
    ~TCoordShared();
    TCoordShared(const TCoordShared&) = delete;
    TCoordShared& operator=(const TCoordShared&) = delete;

    // Reads both dupe files, saying what was found in them.
    void Load();
    // Writes both; false when either could not be written (said on out).
    bool Save();
    // Saves when an addition or a renewed entry changed them since the last
    // save; true when nothing needed saving.
    bool SaveIfChanged();

    // One datagram from each socket; anything that is not its record is
    // refused with the reason and changes nothing.
    void TakeDupe(std::string_view datagram);
    void TakeInfo(std::string_view datagram);
    void TakeLog(std::string_view datagram, time_t now = std::time(nullptr));
    void Refuse(const char* socket, const std::string& why);

    // The answer to the lookup pid left in zvxdupe: COORD_REPLY_DUPE when
    // the shared table has it or another copy is fetching it right now.
    uint32_t Answer(int32_t pid);
    // The copy's lookup stream closed: it is no longer listed, and what it
    // was fetching no longer counts.
    void CopyGone(int32_t pid);

    // pid -> the server it walks, for the copies that said hello.
    const std::map<int32_t, std::string>& Copies() const { return Hello; }
    TDupeTables& Tables() { return Shared; }
    size_t RefusedCount() const { return Refused; }
    std::string DupeSubjectsPath() const;
    std::string DupeFilesPath() const;

  private:
    struct TFetching {
        std::string Key, From;
        int32_t Lines;
    };
    // What a record asks about, as the local tables would see it.
    struct TQuestion {
        TDupeTableId Table;
        std::string Key, From;
        int32_t Lines;
    };
    static TQuestion QuestionOf(const TCoordDupe& record);
    bool FetchedElsewhere(int32_t pid, const TQuestion& q, int32_t* by);
    void PrintCopies();
    void Print(const std::string& line);

    std::string HomeDir;
    TStatusSink& Out;
    TDupeTables Shared;
    std::map<int32_t, std::string> Hello;
    // The last article (subject table) and file each copy announced.
    std::map<std::pair<int32_t, int>, TFetching> Fetching;
    std::map<int32_t, TCoordDupe> Pending;  // lookups waiting for their stream
    FILE* DailyLog = nullptr;
    std::string DailyLogName;
    size_t Refused = 0;
    bool Changed = false;
};

class TCoordServer {
  public:
    TCoordServer(TCoordShared& shared, std::string directory, TStatusSink& out);
    // Closes the sockets and removes their files.
    ~TCoordServer();
    TCoordServer(const TCoordServer&) = delete;
    TCoordServer& operator=(const TCoordServer&) = delete;

    // Creates the private directory when missing and the sockets in it,
    // removing those a dead coordinator left. False, with why, when the
    // directory cannot be trusted or another coordinator answers.
    bool Open(std::string* why);
    // Serves until Stop(), taking the records sent before it and saving
    // the tables every autosaveMs while they change; false when waiting
    // itself failed.
    bool Run(int autosaveMs = COORD_AUTOSAVE_MS);
    // Ends Run; safe in a signal handler and from another thread.
    void Stop();
    const std::string& Directory() const { return Dir; }

  private:
    struct TStream {
        int Fd;
        int32_t PeerPid;  // from the socket's credentials; 0 when unknown
        std::string Buffer;
    };
    std::string SocketPath(const char* name) const;
    // Reads every datagram waiting on fd.
    void Drain(int fd, const char* name);
    void Accept();
    // False when the stream is done with.
    bool Serve(TStream& stream);

    TCoordShared& Shared;
    std::string Dir;
    TStatusSink& Out;
    int Dupe = -1, Info = -1, Logs = -1, Listener = -1, LockFd = -1;
    int StopPipe[2] = {-1, -1};
    bool Bound = false;
    std::vector<TStream> Streams;
};

}  // namespace zorvex
