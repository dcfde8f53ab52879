// One coordinator client behind both seams: the dupe tables and the status
// log send it their lookups and lines while it is up, and fall back to the
// local tables and the daily log when it is not.
#include "nntp/coordinator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "app/statuslog.h"
#include "dupe/dupetable.h"
#include "library/fileio.h"
#include "nntp/records.h"
#include "support/recording_view.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using Lines = std::vector<std::string>;

// A client of the coordinator process as the program would have one: a
// single connection that carries the dupe questions and the log lines.
class TCoordinatorClient final : public TDupeCoordinator, public TLogCoordinator {
  public:
    bool Connected() override { return Up; }
    bool EverUsed() const override { return Used; }
    bool Lookup(TDupeTableId table, std::string_view key, const THeader&, bool) override {
        Sent.push_back(Tag(table) + " lookup " + std::string(key));
        return true;
    }
    void Add(TDupeTableId table, std::string_view key, const THeader&) override {
        Sent.push_back(Tag(table) + " add " + std::string(key));
    }
    void Announce(TDupeTableId table, std::string_view key, const THeader&) override {
        Sent.push_back(Tag(table) + " announce " + std::string(key));
    }
    bool Active() const override { return Up; }
    void SendLogLine(std::string_view line) override { Sent.push_back("log " + std::string(line)); }

    void SetUp(bool up) {
        Up = up;
        Used = Used || up;
    }
    Lines Sent;

  private:
    static std::string Tag(TDupeTableId table) {
        return table == DUPE_TABLE_SUBJECTS ? "subject" : "file";
    }
    bool Up = false;
    bool Used = false;
};

Lines FileLines(const std::string& path) {
    std::string text;
    Lines lines;
    if (!ReadWholeFile(path, &text)) return lines;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(CoordinatorClient, OneClientTakesTheDupeQuestionsAndTheLogWhileItIsUp) {
    test::TTempDir home;
    TSettings settings;
    settings.LogEnabled = 1;
    test::TRecordingView view;
    TDiagnosticLog diagnostics(home.File(DIAGNOSTIC_LOG_NAME));
    TCoordinatorClient client;
    TDupeTables tables(client);
    TStatusLog log(view, settings, home.Path(), diagnostics, client);
    THeader header{};
    header.Subject = "beach.jpg (1/1)";
    header.Poster = "bob";
    header.Lines = 100;

    // Down: the local table answers and the daily log gets the line.
    EXPECT_FALSE(tables.LookupSubject(header, false));
    tables.AddSubject(header);
    EXPECT_TRUE(tables.LookupSubject(header, false));
    EXPECT_TRUE(log.KeepsDailyLog());
    log.WriteLogLine("[RECEIVED] local", true, nullptr);
    EXPECT_TRUE(client.Sent.empty());
    EXPECT_EQ(FileLines(log.DailyLogPath()), Lines{"[RECEIVED] local"});

    // Up: everything goes to the client, nothing to the table or the file.
    client.SetUp(true);
    EXPECT_TRUE(tables.LookupFile("Beach.JPG", header, true));
    tables.AddFile("Beach.JPG", header);
    tables.AnnounceSubject(header);
    EXPECT_FALSE(log.KeepsDailyLog());
    log.WriteLogLine("[RECEIVED] sent", true, nullptr);
    EXPECT_EQ(client.Sent, (Lines{"file lookup beach.jpg", "file add beach.jpg",
                                  "subject announce beach.jpg (1/1)", "log [RECEIVED] sent"}));
    EXPECT_EQ(tables.Files().Count(), 0u);
    EXPECT_EQ(FileLines(log.DailyLogPath()), Lines{"[RECEIVED] local"});
    EXPECT_FALSE(tables.KeepsLocalFiles());

    // Down again: the local table and the daily log take over once more.
    client.SetUp(false);
    client.Sent.clear();
    tables.AddFile("Beach.JPG", header);
    EXPECT_TRUE(tables.LookupFile("BEACH.jpg", header, false));
    log.WriteLogLine("[RECEIVED] local again", true, nullptr);
    EXPECT_TRUE(client.Sent.empty());
    EXPECT_EQ(tables.Files().Count(), 1u);
    EXPECT_EQ(FileLines(log.DailyLogPath()), (Lines{"[RECEIVED] local", "[RECEIVED] local again"}));
    // Both lists show every line wherever it went.
    EXPECT_EQ(view.Logged,
              (Lines{"[RECEIVED] local", "[RECEIVED] sent", "[RECEIVED] local again"}));
}

}  // namespace
}  // namespace zorvex
