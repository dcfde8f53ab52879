/*
 * Implements the connection, logon and response handling of the NNTP client. ConnectToServer
 * registers the notice target on the loop and asks the worker to connect. Each worker notice comes
 * back through TNoticeTarget::OnMessage to HandleSocketNotice. On received data, ProcessLines cuts
 * the bytes into lines with GetLine, feeds the latency and rate samples, and routes each line.
 * Multi-line bodies go to DataLine and EndOfResponse. Status lines pass DropUnwantedAnswer and
 * then Dispatch, which picks the handler by response code. Logon runs through ContinueLogon: "mode
 * reader", then optional authentication, then the newsrc step or the group walk.
 */
#include "nntp/newsio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/ascii.h"
#include "library/diagsink.h"
#include "library/eventloop.h"
#include "net/ntlm.h"
#include "nntp/newsrc.h"

namespace zorvex {

namespace {

// Milliseconds of the monotonic clock; only differences of it are used, for latency and rate, so
// wall-clock changes do not disturb them.
uint64_t TickMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// One of the XHDR or XOVER steps of header loading.
bool IsHeaderStep(TNewsState state) {
    // DataLine, EndOfResponse and UnhandledResponse all send these states to the header-loading
    // handlers, including the line-count probes after XOVER.
    switch (state) {
        case TNewsState::XHDR_SUBJECT:
        case TNewsState::XHDR_FROM:
        case TNewsState::XHDR_DATE:
        case TNewsState::XHDR_LINES:
        case TNewsState::XHDR_XREF:
        case TNewsState::XHDR_HOST:
        case TNewsState::XOVER:
        case TNewsState::LINES_CAPABILITIES:
        case TNewsState::LINES_OVERVIEW_FMT:
        case TNewsState::META_LINES:
            return true;
        default:
            return false;
    }
}

void CopyCut(char* dst, size_t size, const char* src) {
    // The "%s" keeps src from being read as a format; the copy is cut to size-1 characters and
    // always terminated, and a null src gives an empty string.
    std::snprintf(dst, size, "%s", src ? src : "");
}

// The leading decimal response code; 0 when the line has none.
int ResponseCode(const char* line) {
    std::string_view text(line);
    int64_t code = 0;
    // An unreadable or out-of-range code gives 0, which Dispatch sends to its default case,
    // UnhandledResponse.
    if (!ReadClampedDecimal(&text, &code) || code < 0 || code > INT32_MAX) return 0;
    return static_cast<int>(code);
}

}  // namespace

// The diagnostics, NTLM and newsrc pointers start at shared do-nothing instances, so they are
// never null; CommLineIn has one extra byte so a full MAXCOMMLINE line still takes its terminator.
TNewsIo::TNewsIo(TNewsStore& store)
    : Headers(store),
      Socket(std::make_unique<TAsyncSocket>()),
      Diagnostics(&TDiagnosticsDiscarded::Instance()),
      Ntlm(&TNtlmUnavailable::Instance()),
      Newsrc(&TNewsrcNotKept::Instance()),
      CommLineIn(new char[MAXCOMMLINE + 1]),
      Chunk(new char[ASYNC_BUFFER_SIZE]) {
    CommLineIn[0] = '\0';
}

TNewsIo::~TNewsIo() {
    Socket.reset();  // joins the worker's threads: nothing is posted after this
    // Detaching is only needed when ConnectToServer registered the target on a loop.
    if (NotifyLoop) NotifyLoop->Detach(&Notices);
}

void TNewsIo::SetDiagnostics(TDiagnosticSink* sink) {
    // A null argument in any of these setters restores the do-nothing instance rather than leaving
    // a null pointer.
    Diagnostics = sink ? sink : &TDiagnosticsDiscarded::Instance();
}
void TNewsIo::SetNtlm(TNtlmBuilder* builder) {
    Ntlm = builder ? builder : &TNtlmUnavailable::Instance();
}
void TNewsIo::SetNewsrc(TNewsrcKeeper* keeper) {
    Newsrc = keeper ? keeper : &TNewsrcNotKept::Instance();
}

void TNewsIo::SetServer(const char* server) {
    ServerName.assign(server ? server : "");
    // A null server becomes empty; a longer name is cut to 255 characters.
    if (ServerName.size() > NNTP_SERVER_MAX) ServerName.resize(NNTP_SERVER_MAX);
}

void TNewsIo::LogF(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    // Text longer than 2047 characters is cut.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log(text);
}

void TNewsIo::Diagnostic(const char* tag, const char* format, ...) {
    // Checked first so that nothing is formatted when the sink is off.
    if (!Diagnostics->Enabled()) return;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Diagnostics->Write(tag, text);
}

// ---- connection ----

void TNewsIo::TNoticeTarget::OnMessage(const TMessage& msg) {
    if (msg.Msg != MSG_SOCKET_NOTICE) return;
    TSocketNotice what = SocketNoticeOf(msg);
    // The bytes taken are passed on to the owner once the notice has been handled.
    int taken = Client.HandleSocketNotice(what);
    Client.SocketNoticeHandled(what, taken);
}

bool TNewsIo::ConnectToServer(TEventLoop* loop) {
    // Cleared so the display does not show the previous connection's exchange.
    LastResponseText[0] = '\0';
    LastCommandText[0] = '\0';
    NotifyLoop = loop;
    // The notice target is set before the request, so the connect-ended notice reaches this
    // client.
    Socket->SetNotify(loop, &Notices, MSG_SOCKET_NOTICE);
    Socket->Socket().SetSecure(Settings.UseSsl, Settings.Tls);
    State = TNewsState::CONNECTING;
    LogF(Settings.UseSsl ? "Connecting [secure] to %s" : "Connecting to %s", ServerName.c_str());
    int status = Socket->RequestConnect(ServerName.c_str());
    if (status != 0) {
        // An immediate failure is reported as fatal and the state falls back to IDLE.
        ReportError("connect", status, true);
        State = TNewsState::IDLE;
        return false;
    }
    return true;
}

int TNewsIo::HandleSocketNotice(TSocketNotice what) {
    Diagnostic("state", "handlesocketmessage what=%d", static_cast<int>(what));
    switch (what) {
        case TSocketNotice::RECEIVED:
            if (Socket->IsConnected()) {
                size_t taken = ProcessLines();
                // size_t is clamped to the int the notice interface carries.
                return taken > INT32_MAX ? INT32_MAX : static_cast<int>(taken);
            }
            break;
        case TSocketNotice::CONNECT_ENDED:
            // Only a connect that ended without error on a socket not yet connected counts as
            // established.
            if (Socket->ErrorCode() != 0)
                Log("Error during connection");
            else if (Socket->IsConnected())
                Log("Error (?) connection already open");
            else
                ConnectionEstablished();
            break;
        case TSocketNotice::LATER_ERROR:
            ReportError("async error", Socket->ErrorCode(), false);
            break;
        // A first error is fatal and ends the connection; later errors are only reported.
        case TSocketNotice::FIRST_ERROR:
            ReportError("async error", Socket->ErrorCode(), true);
            ConnectionLost(Socket->ErrorCode());
            break;
        default:
            break;
    }
    return 0;
}

// Resets the line splitter and all per-connection logon and pipeline state before telling the
// owner, so the server's 200/201 greeting makes ContinueLogon start with "mode reader". Retries of
// a refused login exist only with SPA, where there are ten.
void TNewsIo::ConnectionEstablished() {
    Socket->SetConnected(true);
    LineCursor = 0;
    ChunkPos = ChunkLen = 0;
    LogF("Connection established on port %d.", Socket->Socket().Port());
    if (Socket->Socket().HasSslSession()) Log("Connection is Secure/Encrypted");
    MultiLine = false;
    DiscardResponse = false;
    LatencyPending = false;
    RateMeasuring = false;
    ModeReaderSent = false;
    Started = false;
    AuthTried = false;
    MetaLines = TMetaLines::UNASKED;  // another connection may be another server
    CutRequested = false;
    InFlight.clear();
    AuthRetries = Settings.UseSpa ? NNTP_SPA_AUTH_RETRIES : 0;
    Connected();
}

void TNewsIo::Disconnect() {
    // A no-op when not connected, so the owner is never told Disconnected twice.
    if (!Socket->IsConnected()) return;
    Socket->Close();
    CutRequested = false;
    // What was in flight is asked for again, if the walk still wants it,
    // on the next connection.
    InFlight.clear();
    Log("Disconnecting.... successful!");
    Disconnected();
}

// ---- sending ----

void TNewsIo::SendLine(const char* line, const char* maskedLogText) {
    // Any other command answers after the requests asked ahead: the walk
    // has gone elsewhere, and their answers are dropped.
    DropAhead();
    ShowCommand(line, maskedLogText);
    // LastCommandText holds at most 1023 characters; with CR, LF and the terminator that is 1026
    // bytes, NNTP_COMMAND_MAX + 2.
    char wire[NNTP_COMMAND_MAX + 2];
    // The copy that goes out is the cut and CR/LF-stripped LastCommandText, not the raw line.
    int n = std::snprintf(wire, sizeof wire, "%s\r\n", LastCommandText);
    int status = Socket->SendData(wire, static_cast<size_t>(n));
    if (status != 0) ReportError("put_data", status, true);
}

void TNewsIo::ShowCommand(const char* line, const char* maskedLogText) {
    CopyCut(LastCommandText, sizeof LastCommandText, line);
    // A line break in a setting or a group name must not smuggle in a
    // second command.
    LastCommandText[std::strcspn(LastCommandText, "\r\n")] = '\0';
    LastCommandShown = maskedLogText ? maskedLogText : LastCommandText;
    LogF("SEND %s", LastCommandShown.c_str());
    CommandTime = TickMs();
    // The latency sample is taken in UpdateStatistics when the next line arrives.
    LatencyPending = true;
}

void TNewsIo::SendCommand(const char* format, ...) {
    char line[NNTP_COMMAND_MAX];
    va_list args;
    va_start(args, format);
    // The formatted command is cut to 1023 characters.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The password must never reach a log, whatever its case, nor an NTLM
    // answer, from which it could be guessed offline.
    const char* masked = nullptr;
    // "AUTHINFO GENERIC MSN" itself is logged as it stands; only the later NTLM messages are
    // hidden.
    if (StartsWithIgnoringCase(line, "AUTHINFO PASS"))
        masked = "AUTHINFO PASS (password hidden)";
    else if (StartsWithIgnoringCase(line, "AUTHINFO GENERIC ") &&
             !EqualsIgnoringCase(line, "AUTHINFO GENERIC MSN"))
        masked = "AUTHINFO GENERIC (NTLM message hidden)";
    SendLine(line, masked);
}

// ---- receiving ----

bool TNewsIo::GetLine() {
    // Returns true for each whole line, false when the worker has no more bytes or on a read
    // error. A partial line stays in CommLineIn at LineCursor, so a line split over two reads is
    // continued on the next call.
    if (!Socket->IsConnected()) return false;
    for (;;) {
        if (ChunkPos == ChunkLen) {
            size_t count = 0;
            int status = Socket->ReadBytes(Chunk.get(), ASYNC_BUFFER_SIZE, &count);
            // An empty receive buffer is the normal end of a batch, not an error.
            if (status == SOCKET_RECV_BUFFER_EMPTY) return false;
            if (status != SOCKET_OK) {
                ReportError("getchar", status, true);
                return false;
            }
            ChunkPos = 0;
            ChunkLen = count;
            BytesTaken += count;
        }
        const char* start = Chunk.get() + ChunkPos;
        size_t left = ChunkLen - ChunkPos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', left));
        size_t seg = nl ? static_cast<size_t>(nl - start) : left;
        // Keep the first MAXCOMMLINE characters; CR is dropped wherever it stands.
        const char* p = start;
        const char* end = start + seg;
        while (p < end) {
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', end - p));
            size_t run = static_cast<size_t>((cr ? cr : end) - p);
            // Once the line holds MAXCOMMLINE characters, room is 0 and the rest is dropped up to
            // the LF; a 20000-character line keeps its first 16384.
            size_t room = static_cast<size_t>(MAXCOMMLINE - LineCursor);
            if (run > room) run = room;
            std::memcpy(CommLineIn.get() + LineCursor, p, run);
            LineCursor += static_cast<int>(run);
            p = cr ? cr + 1 : end;
        }
        // Steps past the LF too, so the next call starts on the following line.
        ChunkPos += seg + (nl ? 1 : 0);
        if (nl) {
            CommLineIn[LineCursor] = '\0';
            LineLength = LineCursor;
            LineCursor = 0;
            return true;
        }
    }
}

void TNewsIo::UpdateStatistics() {
    uint64_t now = TickMs();
    if (LatencyPending) {
        // Measured from the last command sent to the first line after it, once per command.
        Latency.Add(static_cast<uint32_t>(now - CommandTime));
        LatencyPending = false;
    }
    if (RateMeasuring) {
        // Counts line lengths without CR/LF.
        RateBytes += static_cast<uint64_t>(LineLength);
        uint64_t elapsed = now - RateStart;
        if (elapsed >= RATE_WINDOW_MS) {
            // Bytes per second: 500000 bytes over 2500 ms gives 200000.
            Rate.Add(static_cast<uint32_t>(RateBytes * 1000 / elapsed));
            RateMeasuring = false;
        }
    }
    // A new window opens at once after one closes, and on the first line ever. The line that opens
    // a window is not counted in it.
    if (!RateMeasuring) {
        RateMeasuring = true;
        RateBytes = 0;
        RateStart = now;
    }
}

size_t TNewsIo::ProcessLines() {
    Diagnostic("state", "start updatecomm");
    // GetLine adds every read to this, so the return value covers only this call.
    BytesTaken = 0;
    while (GetLine()) {
        UpdateStatistics();
        char* line = CommLineIn.get();
        if (MultiLine) {
            Diagnostic("DATA", "%s", line);
            // A lone "." ends the multi-line block.
            if (line[0] == '.' && line[1] == '\0') {
                MultiLine = false;
                if (DiscardResponse) {
                    DiscardResponse = false;
                } else {
                    EndOfResponse();
                }
                continue;
            }
            int length = LineLength;
            // Undoes dot-stuffing: "..x" is handed on as ".x" with its length one less.
            if (line[0] == '.' && line[1] == '.') {
                ++line;
                --length;
            }
            if (!DiscardResponse) DataLine(line, length);
        } else {
            if (DropUnwantedAnswer(line)) continue;
            LogF("RECV %s", line);
            // Saved before Dispatch, since the NTLM step reads its challenge from it.
            CopyCut(LastResponseText, sizeof LastResponseText, line);
            Dispatch(ResponseCode(line));
        }
    }
    Diagnostic("state", "finish updatecomm");
    return BytesTaken;
}

bool TNewsIo::DropUnwantedAnswer(const char* line) {
    // Each status line pops one entry, wanted or not; answers are matched to the requests only by
    // their order.
    if (InFlight.empty()) return false;
    TInFlight answered = InFlight.front();
    InFlight.pop_front();
    if (answered.State == TFlight::WANTED) return false;
    Diagnostic("pipeline", "dropped the answer to article %lld: %s",
               static_cast<long long>(answered.Number), line);
    int code = ResponseCode(line);
    // Codes 220 to 222 are followed by lines, which must be read and dropped too; other answers,
    // such as 430, are a single line.
    if (code >= 220 && code <= 222) {
        MultiLine = true;
        DiscardResponse = true;
    }
    return true;
}

void TNewsIo::Dispatch(int code) {
    switch (code) {
        case 200:
        case 201:
            // ContinueLogon returns false only after the walk has started.
            if (!ContinueLogon()) Log("Confused -- too many 200 respones?");
            break;
        case 211:
            OnGroupSelected();
            break;
        case 101:
        case 215:
        case 231:
        case 221:
        case 224:
        case 225:
            // These only open a multi-line block; what its lines mean is decided by State in
            // DataLine and EndOfResponse.
            MultiLine = true;
            break;
        case 220:
            OnArticleFollows();
            break;
        case 250:
        case 281:
            AuthenticationAccepted();
            break;
        case 350:
            if (Settings.AuthName.empty()) {
                AskForCredentials("auth-name", ">>>> the <connect> again");
            } else if (!Settings.AuthPassword.empty()) {
                // The name and password go out as one line, and only the name is logged.
                char line[NNTP_COMMAND_MAX], shown[NNTP_COMMAND_MAX];
                std::snprintf(line, sizeof line, "%s %s", Settings.AuthName.c_str(),
                              Settings.AuthPassword.c_str());
                std::snprintf(shown, sizeof shown, "%s (password hidden)",
                              Settings.AuthName.c_str());
                SendLine(line, shown);
            } else {
                AskForCredentials("auth-pword", ">>>> the <connect> again");
            }
            break;
        case 380:
        case 480:
            BeginAuthentication();
            break;
        case 381:
            NextAuthenticationStep();
            break;
        case 411:
            if (CurGroup) {
                LogF("No such group: %s", CurGroup->Name);
                // The group is marked done with its numbers zeroed, and the walk moves on.
                CurGroup->Done = 1;
                CurGroup->First = CurGroup->Last = CurGroup->Pointer = 0;
            }
            SelectNextGroup();
            break;
        case 423:
        case 430:
            OnNoSuchArticle();
            break;
        case 450:
            AuthTried = true;
            // The refused command is kept for AuthenticationAccepted to send again.
            CopyCut(PendingCommand, sizeof PendingCommand, LastCommandText);
            SendCommand("AUTHINFO SIMPLE");
            break;
        case 502:
            AuthenticationRefused();
            break;
        default:
            UnhandledResponse();
            break;
    }
}

void TNewsIo::UnhandledResponse() {
    // During logon, any other answer to "mode reader" or an AUTHINFO command moves the logon on,
    // so a server that refuses "mode reader" is still used.
    if (StartsWithIgnoringCase(LastCommandText, "mode reader") ||
        StartsWithIgnoringCase(LastCommandText, "AUTHINFO ")) {
        ContinueLogon();
        return;
    }
    if (IsHeaderStep(State)) {
        // A field the server will not give stays empty; the step is over.
        EndOfResponse();
        return;
    }
    switch (State) {
        case TNewsState::NEWSRC:
            // A failed newsrc listing is closed as unsuccessful, and the walk starts anyway.
            Newsrc->EndListing(false);
            State = TNewsState::LOGGED_ON;
            StartGroupWalk();
            break;
        default:
            break;
    }
}

// ---- logon ----

bool TNewsIo::ContinueLogon() {
    // The order is fixed: "mode reader" first, then authentication at logon if it is enabled and
    // both name and password are set, then the walk, once.
    if (!ModeReaderSent) {
        ModeReaderSent = true;
        SendCommand("mode reader");
        return true;
    }
    if (!AuthTried && Settings.AuthAtLogon && !Settings.AuthName.empty() &&
        !Settings.AuthPassword.empty()) {
        // The marker becomes the pending command through BeginAuthentication, so
        // AuthenticationAccepted continues the logon instead of resending a command.
        CopyCut(LastCommandText, sizeof LastCommandText, SERVER_READY_MARKER);
        BeginAuthentication();
        return true;
    }
    if (Started) return false;
    Started = true;
    State = TNewsState::LOGGED_ON;
    // The newsrc step runs only when it is kept and was not loaded earlier this run.
    if (Settings.MaintainNewsrc && Newsrc->Kept() && !Newsrc->LoadedThisRun())
        StartNewsrcStep();
    else
        StartGroupWalk();
    return true;
}

void TNewsIo::AskForCredentials(const char* what, const char* lastLine) {
    Disconnect();
    LogF("Error: Server wants %s!", what);
    Log(">>>> Use Configure:Authentication menu option");
    Log(lastLine);
}

void TNewsIo::BeginAuthentication() {
    AuthTried = true;
    // The command the server answered with 480 or 380 is saved; it is resent after 281 or 250.
    CopyCut(PendingCommand, sizeof PendingCommand, LastCommandText);
    if (Settings.UseSpa) {
        NtlmStep = 0;
        SendCommand("AUTHINFO GENERIC MSN");
    } else if (!Settings.AuthName.empty()) {
        SendCommand("AUTHINFO USER %s", Settings.AuthName.c_str());
    } else {
        AskForCredentials("auth-name", ">>>> then <connect> again");
    }
}

void TNewsIo::NextAuthenticationStep() {
    if (Settings.UseSpa) {
        std::string message;
        const char* name = Settings.AuthName.c_str();
        const char* password = Settings.AuthPassword.c_str();
        bool built;
        // NtlmStep 0 builds the first message without a challenge; every later 381 carries one.
        const bool challenged = NtlmStep != 0;
        if (!challenged) {
            NtlmStep = 1;
            built = Ntlm->Build(name, password, nullptr, &message);
        } else {
            // The challenge is the word after the code.
            const char* p = LastResponseText;
            while (*p == ' ') ++p;
            while (*p && *p != ' ') ++p;
            while (*p == ' ') ++p;
            // For "381 abc def" the loops pass the spaces and the code, and "abc" is taken.
            std::string challenge(p, std::strcspn(p, " \t"));
            built = Ntlm->Build(name, password, challenge.c_str(), &message);
        }
        if (!built) {
            Disconnect();
            Log(challenged ? "Error: no NTLM (SPA) answer could be made to the server's challenge"
                           : "Error: no NTLM (SPA) message could be made for this name");
            return;
        }
        // A message cut to the command's size would be refused for reasons
        // nobody could see.
        if (std::strlen(NTLM_COMMAND) + 1 + message.size() >= NNTP_COMMAND_MAX) {
            Disconnect();
            Log("Error: the NTLM (SPA) message for this name is too long to send");
            return;
        }
        SendCommand("%s %s", NTLM_COMMAND, message.c_str());
        return;
    }
    // Without SPA, a 381 answers "AUTHINFO USER", so the password follows.
    if (!Settings.AuthPassword.empty()) {
        SendCommand("AUTHINFO PASS %s", Settings.AuthPassword.c_str());
    } else {
        AskForCredentials("auth-pass", ">>>> the <connect> again");
    }
}

void TNewsIo::AuthenticationAccepted() {
    if (std::strcmp(PendingCommand, SERVER_READY_MARKER) == 0) {
        ContinueLogon();
    } else {
        SendCommand("%s", PendingCommand);
    }
}

void TNewsIo::AuthenticationRefused() {
    // AuthRetries is nonzero only with SPA.
    if (AuthRetries > 0) {
        Log(">>> retrying authentication. standby.");
        LogF("%s", LastCommandShown.c_str());
        --AuthRetries;
        // The original command is put back, so BeginAuthentication saves it again rather than the
        // refused AUTHINFO line.
        CopyCut(LastCommandText, sizeof LastCommandText, PendingCommand);
        BeginAuthentication();
        return;
    }
    Log(">>>> Check your auth settings (config: authentication)");
    // When the last command was an AUTHINFO one, this continues the logon; AuthTried is already
    // set, so the walk starts without authentication.
    UnhandledResponse();
}

void TNewsIo::StartNewsrcStep() {
    // The command comes from the newsrc keeper; a LIST fetches the whole listing, which is logged
    // as slow.
    std::string command = Newsrc->BeginRequest();
    if (StartsWithIgnoringCase(command.c_str(), "LIST"))
        Log("Downloading full NewsRC listing (may take a few minutes...)");
    State = TNewsState::NEWSRC;
    SendCommand("%s", command.c_str());
}

// ---- data ----

void TNewsIo::DataLine(char* line, int length) {
    // Header steps take their lines first; other states than NEWSRC and ARTICLES drop the line.
    if (IsHeaderStep(State)) {
        HeaderDataLine(line);
        return;
    }
    switch (State) {
        case TNewsState::NEWSRC:
            Newsrc->AddLine(line);
            break;
        case TNewsState::ARTICLES:
            ArticleDataLine(line, length);
            break;
        default:
            break;
    }
}

void TNewsIo::EndOfResponse() {
    // After a newsrc listing completes, the walk starts; after an article, the next one is chosen.
    if (IsHeaderStep(State)) {
        HeaderStepEnded();
        return;
    }
    switch (State) {
        case TNewsState::ARTICLES:
            OnArticleEnd();
            break;
        case TNewsState::NEWSRC:
            Newsrc->EndListing(true);
            State = TNewsState::LOGGED_ON;
            StartGroupWalk();
            break;
        default:
            break;
    }
}

}  // namespace zorvex
