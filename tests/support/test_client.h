// A TNewsIo owner for tests: answers the settings hooks from plain fields,
// records every report, and runs the plain event loop until a condition.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/eventloop.h"
#include "nntp/newsio.h"
#include "support/scripted_server.h"

namespace zorvex::test {

// One ReportError call: where it happened, its code and whether it was fatal.
struct TReportedError {
    std::string Where;
    int Code;
    bool Fatal;
};

class TTestClient : public TNewsIo, public TArticleSink {
  public:
    // Registers itself as the article sink, so header and body lines land in HeaderLines and
    // BodyLines.
    TTestClient(TNewsStore& store, TPlainEventLoop& loop) : TNewsIo(store), Loop(loop) {
        SetArticleSink(*this);
    }

    // The settings, handed to the client as its options whenever the loop
    // runs.
    bool Xover = false;
    bool AlwaysAuth = false;
    bool Spa = false;
    bool LoadXref = false;
    int MaxXrefValue = 100;
    bool LoadHost = false;
    bool FollowPosterValue = true;
    int PipelineValue = 1;
    int MinLinesValue = 0;
    int MaxLinesValue = 16384;
    bool Newsrc = false;
    bool Ssl = false;
    TTlsOptions Tls;
    std::string Name, Password;
    // Called for each finished article, before the default moves on.
    std::function<void(TTestClient&)> AtArticleEnd;

    // What happened.
    std::vector<std::string> Logs;
    std::vector<TReportedError> Errors;
    std::vector<uintptr_t> SocketMessages;
    std::vector<std::string> HeaderLines, BodyLines;
    std::vector<TArticleNo> Requested;
    std::vector<std::pair<std::string, TArticleNo>> RequestedIn;  // group, number
    std::vector<long> Expected;
    // Counts of the matching callbacks; Lost keeps each code passed to ConnectionLost.
    int AllDone = 0, Unexpected = 0, ConnectedCount = 0, DisconnectedCount = 0, Cuts = 0;
    std::vector<int> Lost;

    void SocketNoticeHandled(TSocketNotice what, int) override {
        SocketMessages.push_back(static_cast<uintptr_t>(what));
    }
    void CutArticleNow() override { ++Cuts; }
    // A fresh options record is built from the fields on each call, so a field changed by a test
    // takes effect at the next Run, Connect or article end.
    void ApplySettings() {
        TNewsIoOptions o;
        o.UseXover = Xover;
        o.MaintainNewsrc = Newsrc;
        o.AuthAtLogon = AlwaysAuth;
        o.LoadXrefHeaders = LoadXref;
        o.MaxXref = MaxXrefValue;
        o.LoadPostingHostHeaders = LoadHost;
        o.FollowPoster = FollowPosterValue;
        o.Pipeline = PipelineValue;
        o.UseSsl = Ssl;
        o.Tls = Tls;
        o.UseSpa = Spa;
        o.MinLines = MinLinesValue;
        o.MaxLines = MaxLinesValue;
        o.AuthName = Name;
        o.AuthPassword = Password;
        SetOptions(o);
    }
    void Log(const char* text) override { Logs.emplace_back(text); }
    void ReportError(const char* where, int code, bool fatal) override {
        Errors.push_back({where, code, fatal});
    }
    void HeaderLine(std::string_view line) override { HeaderLines.emplace_back(line); }
    void HeaderEnd() override {}
    void BodyLine(std::string_view line, int) override { BodyLines.emplace_back(line); }
    void Connected() override { ++ConnectedCount; }
    void Disconnected() override { ++DisconnectedCount; }
    void ConnectionLost(int code) override { Lost.push_back(code); }
    void UnexpectedArticle() override { ++Unexpected; }
    // All four reject callbacks do the same thing: the header is handed to MarkRejected.
    void RejectDupeSubject(THeader* header) override { MarkRejected(header); }
    void RejectTooSmall(THeader* header) override { MarkRejected(header); }
    void RejectTooLong(THeader* header) override { MarkRejected(header); }
    void RejectMarked(THeader* header) override { MarkRejected(header); }
    void GroupChanged() override {}
    // Counts first, then calls the base, so the client's own end-of-groups handling still runs.
    void AllGroupsDone() override {
        ++AllDone;
        TNewsIo::AllGroupsDone();
    }
    void ExpectCount(long count) override { Expected.push_back(count); }
    // Records the number and group before the base sends the request; with no current article
    // nothing is recorded, but the base is still called.
    void RequestArticle() override {
        if (const THeader* article = CurrentArticle()) {
            Requested.push_back(article->Number);
            RequestedIn.emplace_back(CurrentGroup()->Name, article->Number);
        }
        TNewsIo::RequestArticle();
    }
    // The hook runs first, so any fields it changes reach the options through ApplySettings before
    // the base moves on to the next article.
    void OnArticleEnd() override {
        if (AtArticleEnd) AtArticleEnd(*this);
        ApplySettings();
        TNewsIo::OnArticleEnd();
    }

    // Returns the loop's RunUntil result for the condition, with a 5 s limit by default.
    bool Run(const std::function<bool()>& until, int ms = 5000) {
        ApplySettings();
        return Loop.RunUntil(until, std::chrono::milliseconds(ms));
    }
    // The server and the options are set before ConnectToServer, which runs on this client's loop.
    bool Connect(const std::string& host) {
        SetServer(host.c_str());
        ApplySettings();
        return ConnectToServer(&Loop);
    }
    // What the driver would answer at the end of an article.
    void FollowPosterNext(bool follow) { SetFollowPoster(follow); }
    // Whole-line match; LoggedPrefix below accepts any log line that starts with the text.
    bool Logged(const std::string& text) const {
        return std::find(Logs.begin(), Logs.end(), text) != Logs.end();
    }
    bool LoggedPrefix(const std::string& prefix) const {
        return std::any_of(Logs.begin(), Logs.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    TPlainEventLoop& Loop;  // outlives the client: the worker posts to it until joined
};

// Lets the last commands and replies arrive (the server's record must stay
// unchanged for a while), then gives what the server saw.
inline std::vector<std::string> SettledCommands(TTestClient& client, TScriptedServer& server) {
    std::vector<std::string> seen = server.Received();
    // Each round runs the loop for 50 ms, since the condition never holds. The loop stops after
    // three rounds in a row with an unchanged record, or after 40 rounds (about 2 s). If the
    // record changes only in round 0, quiet reaches 3 at round 3.
    for (int quiet = 0, round = 0; quiet < 3 && round < 40; ++round) {
        client.Run([] { return false; }, 50);
        std::vector<std::string> now = server.Received();
        quiet = now == seen ? quiet + 1 : 0;
        seen = std::move(now);
    }
    return seen;
}

}  // namespace zorvex::test
