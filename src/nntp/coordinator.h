// coordinator: the seams of a coordinator, a process that keeps one
// duplicate table and one log for several running copies. They sit here,
// below dupe/ and app/ which use them, so that one client can implement
// both; without a client the do-nothing versions answer.
#pragma once

#include <string_view>

namespace zorvex {

struct THeader;

enum TDupeTableId : int {
    DUPE_TABLE_SUBJECTS = 1,
    DUPE_TABLE_FILES = 2,
};

// While it is connected, every dupe lookup, addition and announcement goes
// to the coordinator instead of the local tables.
class TDupeCoordinator {
  public:
    virtual ~TDupeCoordinator() = default;
    virtual bool Connected() = 0;
    // Once connected in this run, the local files are neither loaded nor
    // saved, even after it went away.
    virtual bool EverUsed() const = 0;
    virtual bool Lookup(TDupeTableId table, std::string_view key, const THeader& header,
                        bool touch) = 0;
    virtual void Add(TDupeTableId table, std::string_view key, const THeader& header) = 0;
    // An article is asked for, or a file starts: no local counterpart.
    virtual void Announce(TDupeTableId table, std::string_view key, const THeader& header) = 0;
};

// No coordinator exists: every question is answered by the local tables.
class TNoDupeCoordinator final : public TDupeCoordinator {
  public:
    bool Connected() override { return false; }
    bool EverUsed() const override { return false; }
    bool Lookup(TDupeTableId, std::string_view, const THeader&, bool) override { return false; }
    void Add(TDupeTableId, std::string_view, const THeader&) override {}
    void Announce(TDupeTableId, std::string_view, const THeader&) override {}
    static TNoDupeCoordinator& Instance() {
        static TNoDupeCoordinator none;
        return none;
    }
};

// Log lines go to the coordinator instead of the daily log while it is
// active.
class TLogCoordinator {
  public:
    virtual ~TLogCoordinator() = default;
    virtual bool Active() const = 0;
    virtual void SendLogLine(std::string_view line) = 0;
};

// No coordinator is running: every line goes to the local daily log.
class TNoLogCoordinator final : public TLogCoordinator {
  public:
    bool Active() const override { return false; }
    void SendLogLine(std::string_view) override {}
    static TNoLogCoordinator& Instance() {
        static TNoLogCoordinator none;
        return none;
    }
};

}  // namespace zorvex
