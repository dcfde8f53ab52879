// TNewsIo: the NNTP client. Drives one connection from the greeting to the
// end of the group walk: sends every command, splits the worker's bytes into
// lines, keeps the protocol state, loads headers into the store, walks each
// group's articles and hands every article line to its owner. Everything
// that depends on settings is read from the options record its owner hands
// over; the article lines go to the article sink; what becomes of the walk
// is told to the owner through the virtual operations below.
// Its work is in three files: the connection and logon (newsio.cpp), header
// loading (headerload.cpp) and the article walk (articlewalk.cpp). Runs on
// the loop thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/eventloop.h"
#include "net/asyncsocket.h"
#include "nntp/articlesink.h"
#include "nntp/newsstore.h"

namespace zorvex {

class TDiagnosticSink;
class TNewsrcKeeper;
class TNtlmBuilder;

constexpr int MAXCOMMLINE = 16384;
constexpr size_t NNTP_COMMAND_MAX = 1024;
constexpr size_t NNTP_SERVER_MAX = 255;
constexpr int NNTP_SPA_AUTH_RETRIES = 10;
constexpr size_t SAMPLE_QUEUE_CAPACITY = 256;
constexpr int RATE_WINDOW_MS = 2500;
constexpr const char* SERVER_READY_MARKER = "SERVER_READY_MARKER";
constexpr const char* NTLM_COMMAND = "AUTHINFO GENERIC";
// [misc] pipeline is kept within these bounds.
constexpr int PIPELINE_MIN = 1;
constexpr int PIPELINE_MAX = 64;
// A look-ahead gives up after this many headers that the walk would pass:
// in a group where little is taken it must not cost more than the walk.
constexpr int LOOKAHEAD_SCAN_MAX = 20000;

// Keeps the newest 256 values for the latency and throughput displays.
class TSampleQueue {
  public:
    void Add(uint32_t value) {
        if (Values.size() == SAMPLE_QUEUE_CAPACITY) Values.pop_front();
        Values.push_back(value);
    }
    const std::deque<uint32_t>& Samples() const { return Values; }

  private:
    std::deque<uint32_t> Values;
};

// What a group walk is doing; the header steps' numbers up to XOVER are the
// store's field codes (THeaderField). The steps after XOVER fill in line
// counts the "xhdr lines" answer left out.
enum class TNewsState : int {
    IDLE = 0,
    XHDR_SUBJECT = 1,
    XHDR_FROM = 2,
    XHDR_DATE = 3,
    ARTICLES = 4,
    ALL_DONE = 5,
    LOGGED_ON = 6,
    XHDR_LINES = 7,
    XHDR_XREF = 8,
    NEWSRC = 9,
    XHDR_HOST = 10,
    CONNECTING = 11,
    XOVER = 12,
    LINES_CAPABILITIES = 13,  // is HDR offered?
    LINES_OVERVIEW_FMT = 14,  // is :lines in the overview?
    META_LINES = 15,          // the :lines metadata
};

// How this connection gets the server's own line counts: unknown until
// asked, then HDR or XHDR of ":lines", or none.
enum class TMetaLines : int { UNASKED, HDR, XHDR, NONE };

// What the client reads of the settings.
struct TNewsIoOptions {
    bool UseXover = false;
    bool MaintainNewsrc = false;
    bool AuthAtLogon = false;
    bool LoadXrefHeaders = false;
    int MaxXref = 0;
    bool LoadPostingHostHeaders = false;
    bool FollowPoster = true;
    bool UseSsl = false;
    // How a secure connection checks the server's certificate.
    TTlsOptions Tls;
    // Articles outside these line counts are rejected before they are
    // asked for; a negative bound is off.
    int MinLines = -1;
    int MaxLines = -1;
    std::string AuthName;
    std::string AuthPassword;
    bool UseSpa = false;
    // "article" commands kept in flight: the one the walk waits for and the
    // ones it is expected to take next. 1 asks for one at a time.
    int Pipeline = 1;
};

// The message number of the worker's notices, on the client's own target.
constexpr uint32_t MSG_SOCKET_NOTICE = 1143;

class TNewsIo {
  public:
    explicit TNewsIo(TNewsStore& store);
    virtual ~TNewsIo();
    TNewsIo(const TNewsIo&) = delete;
    TNewsIo& operator=(const TNewsIo&) = delete;

    // ---- what the owner is told; none has a default, so an owner that
    // forgets one does not compile ----
    virtual void Log(const char* text) = 0;
    virtual void ReportError(const char* where, int code, bool fatal) = 0;
    virtual void Connected() = 0;
    virtual void Disconnected() = 0;
    virtual void ConnectionLost(int code) = 0;
    virtual void UnexpectedArticle() = 0;
    // A rejected header: the owner marks it (MarkRejected) and reports it.
    virtual void RejectDupeSubject(THeader* header) = 0;
    virtual void RejectTooSmall(THeader* header) = 0;
    virtual void RejectTooLong(THeader* header) = 0;
    virtual void RejectMarked(THeader* header) = 0;
    virtual void GroupChanged() = 0;
    virtual void ExpectCount(long count) = 0;
    // A notice of the socket worker was handled; bytesTaken were taken from
    // it (0 for notices other than received data).
    virtual void SocketNoticeHandled(TSocketNotice what, int bytesTaken) = 0;
    // RequestCut was called during the article line just handed on: the
    // article is to be dropped now.
    virtual void CutArticleNow() = 0;

    // ---- the client's own steps; an owner that extends one calls it ----
    // True when the walk passes the header (handled or rejected now).
    virtual bool CheckHeader(THeader* header);
    // True when CheckHeader is sure to reject the header, judged only by
    // what can be known without any effect: nothing is marked, logged,
    // touched or asked. The look-ahead asks no article for such a header.
    virtual bool ForeseenRejected(const THeader* header);
    virtual void RequestArticle();
    virtual void StartGroupWalk();
    virtual void AllGroupsDone() { State = TNewsState::ALL_DONE; }
    virtual void OnGroupSelected();
    virtual void OnArticleFollows();
    virtual void OnArticleEnd() { ChooseNextArticle(); }
    virtual void OnNoSuchArticle() { ChooseNextArticle(); }

    // ---- what the owner calls ----
    // The settings as they are now; the owner hands them over again
    // whenever they may have changed.
    void SetOptions(const TNewsIoOptions& options) { Settings = options; }
    const TNewsIoOptions& Options() const { return Settings; }
    // Where the lines of the articles go (none: nowhere).
    void SetArticleSink(TArticleSink& sink) { Sink = &sink; }
    void SetServer(const char* server);
    const char* Server() const { return ServerName.c_str(); }
    // The worker's notices reach the client on loop; false on an immediate
    // failure.
    bool ConnectToServer(TEventLoop* loop);
    // For every notice of the worker. Returns the bytes taken from the
    // worker (0 for other notices).
    int HandleSocketNotice(TSocketNotice what);
    // The article being received is dropped after the line being handed on
    // (CutArticleNow); asked once until the connection ends.
    void RequestCut() { CutRequested = true; }
    bool CutPending() const { return CutRequested; }
    void Disconnect();
    void SendCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SelectGroup(int index);
    void SelectNextGroup();
    void ClearDoneFlags();
    // Runs a change of the group table (a group command). Group records stay
    // where they are, but indices change and a deleted group is gone: the
    // pending switch follows its group, and a group that is gone is no
    // longer current, announced or resumed.
    void ChangeGroupTable(const std::function<void()>& change);

    // ---- commands to the walk ----
    // The walk leaves the current group after the article being fetched.
    void EndGroup() { TerminateGroupFlag = true; }
    // The walk goes on with group index after the article being fetched.
    void JumpToGroup(int index);
    // The run ends after the article being fetched; exitAfter asks for the
    // automatic exit too.
    void StopAfterArticle(bool exitAfter);

    void SetDiagnostics(TDiagnosticSink* sink);
    void SetNtlm(TNtlmBuilder* builder);
    void SetNewsrc(TNewsrcKeeper* keeper);

    TAsyncSocket& Worker() { return *Socket; }
    TNewsStore& Store() { return Headers; }
    TNewsState GetState() const { return State; }
    const char* LastCommand() const { return LastCommandText; }
    const char* LastResponse() const { return LastResponseText; }
    const char* MessageId() const { return MessageIdText; }
    const TSampleQueue& LatencySamples() const { return Latency; }
    const TSampleQueue& RateSamples() const { return Rate; }
    // "article" commands sent whose answers have not begun to arrive.
    int ArticlesInFlight() const { return static_cast<int>(InFlight.size()); }
    // The group being walked and the article being fetched (null: none).
    TNewsGroup* CurrentGroup() const { return CurGroup; }
    THeader* CurrentArticle() const { return CurMsg; }
    // Body lines of the article so far, or lines of the header listing.
    int LinesReceived() const { return LineCount; }
    // Bytes of the article so far, header and body, each line with CR LF.
    uint64_t ArticleBytes() const { return ArticleByteCount; }
    // The group the walk jumps to next (-1: none) and whether it leaves the
    // current one after this article.
    int PendingGroup() const { return NextGroupOverride; }
    bool GroupEndRequested() const { return TerminateGroupFlag; }
    bool StopRequested() const { return StopFlag; }

  protected:
    // After a reconnect into group, the walk goes on with the article that
    // follows header in its poster's chain, as if that article had just
    // ended: a file waiting for its next part must not lose it to another
    // article the cursor finds first.
    void ResumeWalkAfter(TNewsGroup* group, THeader* header) {
        ResumeGroup = group;
        ResumeAfter = header;
    }
    void LogF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void MarkRejected(THeader* header) {
        SetHeaderFlags(header, HEADER_HANDLED | HEADER_REQUESTED);
    }
    // A header of the current group, through the store so that its
    // observers hear of it.
    void SetHeaderFlags(THeader* header, uint32_t set, uint32_t clear = 0);
    // Where the group's pointer ends when its walk is done: its last
    // article, or below the first one the store could not hold.
    static TArticleNo WalkEnd(const TNewsGroup* group);
    // The article that continues header's file: its post's next part, or
    // without a part counter the poster's next article.
    static THeader* FollowTarget(const THeader* header);
    // A further copy of a part already dealt with is marked handled with a
    // status line; true when it was.
    bool SkipRepeatedPart(THeader* header);
    // The last of the header checks: the mark set by hand, then the line
    // limits. True when the header is rejected.
    bool CheckMarkAndLines(THeader* header);
    // Picks and requests the next article of the walk, or moves on.
    void ChooseNextArticle();
    // Whether the poster's next article comes next (the driver's answer at
    // the end of an article).
    void SetFollowPoster(bool follow) { FollowPosterFlag = follow; }
    // The article the walk goes on from; a cut article is forgotten.
    void SetCurrentArticle(THeader* header) { CurMsg = header; }
    // Ends a stop request; returns whether the automatic exit was asked.
    bool TakeStopRequest();

    TNewsState State = TNewsState::IDLE;

  private:
    // ---- connection and logon (newsio.cpp) ----
    bool GetLine();
    // The bytes taken from the worker while splitting.
    size_t ProcessLines();
    void UpdateStatistics();
    void ConnectionEstablished();
    void Dispatch(int code);
    void DataLine(char* line, int length);
    void EndOfResponse();
    void UnhandledResponse();
    bool ContinueLogon();
    void BeginAuthentication();
    void NextAuthenticationStep();
    void AuthenticationAccepted();
    void AuthenticationRefused();
    void AskForCredentials(const char* what, const char* lastLine);
    // Logs the line as sent, or maskedLogText in its place when given.
    void SendLine(const char* line, const char* maskedLogText);
    // The line becomes the last command, logged and timed for the latency.
    void ShowCommand(const char* line, const char* maskedLogText);
    void Diagnostic(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void StartNewsrcStep();
    // ---- header loading (headerload.cpp) ----
    void RequestHeaderRange();
    // Narrows the range to the newest articles the store can still hold and
    // says how many older ones are passed over; false when none fit.
    bool PassOverOldest(TNewsGroup* group);
    void RequestRange(const char* command, TNewsState state);
    void HeaderDataLine(char* line);
    void HeaderStepEnded();
    void CrossPostStep();
    void PostingHostStep();
    void LineCountStep();
    void LineProbeEnded();
    void RequestMetaLines();
    // The lowest and highest article of the range that holds no line count;
    // false when every one has its count.
    bool FindUncountedSpan(TArticleNo* first, TArticleNo* last) const;
    // ---- the article walk (articlewalk.cpp) ----
    void SortAndWalk();
    void AdvanceCursor();
    void ArticleDataLine(char* line, int length);
    // ---- the pipeline (pipeline.cpp) ----
    // Sends "article n" for header; the walk waits for it, or it is asked
    // ahead of the walk's turn.
    void SendArticleCommand(THeader* header, bool wanted);
    // The walk takes header: true when its command is already in flight,
    // and those ahead of it that the walk did not take are dropped.
    bool TakeFromPipeline(THeader* header);
    // Asks ahead for the articles the walk is expected to take after the
    // current one, up to the pipeline's depth.
    void FillPipeline();
    // The articles the walk would take after the current one, at most
    // count, if every check it can foresee holds.
    void Foresee(size_t count, std::vector<THeader*>* out);
    // Requests asked ahead are no longer expected: their answers are read
    // and dropped when they come.
    void DropAhead(size_t from = 0);
    // A status line arrived: true when it answers a request the walk did
    // not take, and it (with its lines) is dropped.
    bool DropUnwantedAnswer(const char* line);

    // Takes the worker's notices off the loop for the client.
    class TNoticeTarget final : public TMessageTarget {
      public:
        explicit TNoticeTarget(TNewsIo& client) : Client(client) {}
        void OnMessage(const TMessage& msg) override;

      private:
        TNewsIo& Client;
    };

    TNewsStore& Headers;
    TNewsIoOptions Settings;
    TArticleSink* Sink = &TArticleLinesIgnored::Instance();
    TNoticeTarget Notices{*this};
    bool CutRequested = false;
    std::unique_ptr<TAsyncSocket> Socket;
    TDiagnosticSink* Diagnostics;
    TNtlmBuilder* Ntlm;
    TNewsrcKeeper* Newsrc;
    TEventLoop* NotifyLoop = nullptr;

    TNewsGroup* CurGroup = nullptr;
    THeader* CurMsg = nullptr;
    int NextGroupOverride = -1;
    bool FollowPosterFlag = false;
    bool TerminateGroupFlag = false;
    bool StopFlag = false;
    bool ExitAfterStopFlag = false;
    int LineCount = 0;
    uint64_t ArticleByteCount = 0;

    TNewsGroup* ResumeGroup = nullptr;
    THeader* ResumeAfter = nullptr;
    // Article commands in flight, in the order they were sent, so in the
    // order of their answers.
    enum class TFlight : uint8_t { WANTED, AHEAD, DROPPED };
    struct TInFlight {
        THeader* Header;
        TArticleNo Number;
        TFlight State;
    };
    std::deque<TInFlight> InFlight;
    bool MultiLine = false;
    bool DiscardResponse = false;  // an unasked-for multi-line response
    int SubjectLines = 0;
    int LineLength = 0;
    bool ModeReaderSent = false;
    bool Started = false;
    bool AuthTried = false;
    int LineCursor = 0;
    char PendingCommand[NNTP_COMMAND_MAX] = {};
    char LastCommandText[NNTP_COMMAND_MAX] = {};
    std::string LastCommandShown;  // as logged: credentials masked
    std::unique_ptr<char[]> CommLineIn;
    char LastResponseText[NNTP_COMMAND_MAX] = {};
    TNewsGroup* LastAnnouncedGroup = nullptr;
    THeader* WalkCursor = nullptr;
    bool InBody = false;
    std::string ServerName;
    char MessageIdText[256] = {};
    TArticleNo RangeFirst = 0;
    TArticleNo RangeLast = 0;
    TMetaLines MetaLines = TMetaLines::UNASKED;  // per connection
    bool ProbeFound = false;
    TArticleNo MetaFirst = 0;
    TArticleNo MetaLast = 0;
    int AuthRetries = 0;
    int NtlmStep = 0;
    uint64_t CommandTime = 0;
    bool LatencyPending = false;
    TSampleQueue Latency;
    uint64_t RateStart = 0;
    uint64_t RateBytes = 0;
    bool RateMeasuring = false;
    TSampleQueue Rate;
    // Bytes taken from the worker and not yet split into lines.
    std::unique_ptr<char[]> Chunk;
    size_t ChunkPos = 0;
    size_t ChunkLen = 0;
    size_t BytesTaken = 0;
};

}  // namespace zorvex
