// TMessageReader: reads one article over a connection of its own, for the
// message reader window. It is a second NNTP client beside the download's:
// same server, logon, TLS and time-out settings, its own socket and store,
// so that neither disturbs the other. It selects the group, asks for the
// article and hands its header and body lines on as readable text; nothing
// is decoded, written, logged to the daily log or marked in the dupe
// tables. Runs on the loop thread; the loop may be shared with the
// download.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "library/eventloop.h"
#include "net/ntlm.h"
#include "nntp/newsio.h"

namespace zorvex {

// What the reader tells its window, on the loop thread.
class TMessageReaderView {
  public:
    virtual ~TMessageReaderView() = default;
    // A step of the connection or logon, or what became of it.
    virtual void ReaderStatus(std::string_view text) = 0;
    // More of the article: readable lines (UTF-8, no control bytes), each
    // ended by '\n'.
    virtual void ReaderText(std::string_view lines) = 0;
    // The whole article arrived; the connection is closed.
    virtual void ReaderDone(int lines) = 0;
    // The article cannot be shown: why. The connection is closed.
    virtual void ReaderFailed(std::string_view message) = 0;
};

// A line of an article as the window shows it: UTF-8 when it is valid,
// otherwise read as Latin-1; control bytes shown as their symbols
// (U+2400...), C1 controls and characters that reorder or break lines as
// U+FFFD. A tab stays.
std::string ReadableLine(std::string_view raw);

// Why the response line (code) to lastCommand ("" for the greeting) ends
// the reading, or nothing when the client goes on with it (its logon
// answers 480 itself when haveName: a logon name or NTLM is set).
std::optional<std::string> ReaderRefusal(int code, std::string_view lastCommand,
                                         std::string_view response, bool haveName);

// The group of the store whose loaded headers hold header; null when none
// does (a record from a walk that has moved on).
TNewsGroup* GroupOfHeader(TNewsStore& store, const THeader* header);

// The reader's own store, made before the client that refers to it.
struct TReaderStore {
    TNewsStore OwnStore;
};

class TMessageReader final : private TReaderStore,
                             public TNewsIo,
                             public TMessageTarget,
                             private TArticleSink {
  public:
    // The time-out check runs on this timer of the reader.
    static constexpr uint32_t TIMER_TIMEOUT = 1;

    TMessageReader(TEventLoop& loop, TMessageReaderView& view);
    ~TMessageReader() override;

    // Connects to [connection] host as the download does and reads article
    // number of group. False (after ReaderFailed) when it cannot start.
    bool Start(const TSettings& settings, const std::string& group, TArticleNo number);
    // Ends the reading: QUIT and disconnect when the connection is open.
    // The view hears nothing more.
    void Close();

    bool Finished() const { return Ended; }
    bool Failed() const { return !FailureText.empty(); }
    const std::string& Failure() const { return FailureText; }
    const std::string& Group() const { return GroupName; }
    TArticleNo Number() const { return ArticleNumber; }
    // The Subject header's value as it came (empty until it came).
    const std::string& Subject() const { return SubjectText; }

    // ---- the loop ----
    void OnMessage(const TMessage&) override {}
    void OnTimer(uint32_t id) override;

    // ---- what the client tells ----
    void Log(const char* text) override;
    void ReportError(const char* where, int code, bool fatal) override;
    void Connected() override;
    void Disconnected() override {}
    void ConnectionLost(int code) override;
    void UnexpectedArticle() override;
    void RejectDupeSubject(THeader* header) override { MarkRejected(header); }
    void RejectTooSmall(THeader* header) override { MarkRejected(header); }
    void RejectTooLong(THeader* header) override { MarkRejected(header); }
    void RejectMarked(THeader* header) override { MarkRejected(header); }
    void GroupChanged() override {}
    void ExpectCount(long) override {}
    void SocketNoticeHandled(TSocketNotice what, int bytesTaken) override;
    void CutArticleNow() override {}
    void AllGroupsDone() override;
    void OnGroupSelected() override;
    void OnArticleEnd() override;
    void OnNoSuchArticle() override;

  private:
    void HeaderLine(std::string_view line) override;
    void HeaderEnd() override;
    void BodyLine(std::string_view line, int received) override;
    void Add(std::string_view raw);
    void Flush();
    // Tells the view why, once, and closes the connection.
    void Fail(const std::string& message);
    void EndConnection();

    TEventLoop& Loop;
    TMessageReaderView* View;
    TNtlmMessages Ntlm;
    THeader Article{};
    std::string GroupName;
    TArticleNo ArticleNumber = 0;
    std::string SubjectText;
    std::string Pending;  // readable lines not yet handed to the view
    int TimeoutSeconds = 0;
    uint64_t Traffic = 0;
    bool WasConnected = false;
    bool ArticleStarted = false;
    bool Ended = false;
    std::string FailureText;
};

}  // namespace zorvex
