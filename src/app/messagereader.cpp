/*
 * Reads one article over its own NNTP connection and hands it to a window as readable text. Start
 * checks its inputs, turns off newsrc listing and line limits, adds the group to the reader's own
 * store, fills a placeholder header, arms the time-out timer and connects. The client's callbacks
 * carry the run on. Log tests each server response with ReaderRefusal, OnGroupSelected asks for
 * the article, and header and body lines go through ReadableLine into Pending. Pending goes to the
 * view on each socket notice, at 64 KiB and before the end. The Ended flag makes OnArticleEnd or
 * Fail the one ending a run gets.
 */
#include "app/messagereader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/news.h"
#include "library/ascii.h"
#include "net/kvsocket.h"

namespace zorvex {

namespace {

// Readable text is handed on at least this often while a long article
// arrives, so that the window fills as it comes.
constexpr size_t READER_FLUSH_BYTES = 64 * 1024;
constexpr char32_t REPLACEMENT = 0xFFFD;

// Encodes by range: U+2400 becomes E2 90 80. Callers pass only validated code points or single
// bytes, none above U+10FFFF.
void PutUtf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The code points of a valid UTF-8 text; false at the first byte that is
// not one (overlong forms and surrogates included).
bool DecodeUtf8(std::string_view text, std::vector<char32_t>* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        int extra;
        char32_t c;
        char32_t least;
        if (b < 0x80) {
            out->push_back(b);
            ++p;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A lead byte needs extra following bytes, so a sequence cut off by the end of the text
        // fails.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        // Rejects overlong forms, such as C0 80 giving 0 below 0x80, and surrogates, such as ED A0
        // 80 giving U+D800. A stray continuation byte or a byte F8 and up already failed as a lead
        // byte.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out->push_back(c);
        p += extra + 1;
    }
    return true;
}

// What a character becomes on the screen: control bytes as their symbols;
// C1 controls, line and paragraph separators and the marks that reorder
// text (which could disguise what a line says) as the replacement mark.
char32_t Shown(char32_t c) {
    // ESC (0x1B) becomes U+241B and DEL becomes U+2421.
    if (c == '\t') return c;
    if (c < 0x20) return 0x2400 + c;
    if (c == 0x7F) return 0x2421;
    if (c >= 0x80 && c <= 0x9F) return REPLACEMENT;
    if (c == 0x2028 || c == 0x2029) return REPLACEMENT;
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return REPLACEMENT;
    return c;
}

// The word after the command's name ("group NAME", "article N").
std::string_view Argument(std::string_view command) {
    // "group alt.test" gives "alt.test"; a command with no space gives an empty argument, and only
    // the first word after the name is kept.
    size_t space = command.find(' ');
    if (space == std::string_view::npos) return {};
    std::string_view rest = command.substr(space + 1);
    return rest.substr(0, rest.find(' '));
}

std::string Joined(std::string_view a, std::string_view b) {
    std::string text(a);
    text.append(b);
    return text;
}

}  // namespace

std::string ReadableLine(std::string_view raw) {
    std::vector<char32_t> chars;
    chars.reserve(raw.size());
    // One bad byte sends the whole line through the Latin-1 reading, never a mix: "caf\xE9" fails
    // at E9 and shows as U+00E9.
    if (!DecodeUtf8(raw, &chars)) {
        // Posters write Latin-1 too: every byte is its own character.
        chars.clear();
        for (char b : raw) chars.push_back(static_cast<unsigned char>(b));
    }
    std::string out;
    // Room for growth, since bytes above 0x7F take two bytes once encoded.
    out.reserve(raw.size() + raw.size() / 4);
    for (char32_t c : chars) PutUtf8(&out, Shown(c));
    return out;
}

std::optional<std::string> ReaderRefusal(int code, std::string_view lastCommand,
                                         std::string_view response, bool haveName) {
    const std::string said = Joined(" (the server said: ", response) + ")";
    // An unparsed code arrives as 0 and counts as a failure.
    const bool failure = code >= 400 || code < 100;
    if (lastCommand.empty()) {
        // The greeting.
        if (code == 200 || code == 201) return std::nullopt;
        return "The server refused the connection" + said;
    }
    // The order matters. QUIT answers are never refusals, a 480 without a logon name ends the run
    // before the per-command tests, and a 400 ends it after any command except QUIT. A 411 to
    // "group alt.x" gives "The server has no group alt.x" followed by the server's words.
    if (StartsWithIgnoringCase(lastCommand, "QUIT")) return std::nullopt;
    if (code == 480 && !haveName && !StartsWithIgnoringCase(lastCommand, "AUTHINFO"))
        return "The server wants a logon name and password: set them with "
               "Configure: Authentication" +
               said;
    if (code == 400) return "The server is closing the connection" + said;
    if (StartsWithIgnoringCase(lastCommand, "AUTHINFO")) {
        // 281 and 250 accept, 381 and 350 ask for the next step.
        if (failure) return "The server refused the logon: check Configure: Authentication" + said;
        return std::nullopt;
    }
    if (StartsWithIgnoringCase(lastCommand, "mode reader")) {
        // An old server that does not know the command reads anyway.
        if (code == 502) return "The server refused access" + said;
        return std::nullopt;
    }
    // With a name set, the client's own logon answers the 480.
    if (code == 480) return std::nullopt;  // the client logs on and asks again
    if (StartsWithIgnoringCase(lastCommand, "group ")) {
        if (code == 411) return Joined("The server has no group ", Argument(lastCommand)) + said;
        if (failure) return Joined("The server refused the group ", Argument(lastCommand)) + said;
        return std::nullopt;
    }
    if (StartsWithIgnoringCase(lastCommand, "article ")) {
        if (code == 430 || code == 423)
            return Joined("The server has no article ", Argument(lastCommand)) + said;
        if (failure) return Joined("The server refused article ", Argument(lastCommand)) + said;
        return std::nullopt;
    }
    if (failure) return "The server refused the command" + said;
    return std::nullopt;
}

// Compares pointers across every loaded header of every group, so the cost grows with the store's
// total headers.
TNewsGroup* GroupOfHeader(TNewsStore& store, const THeader* header) {
    if (!header) return nullptr;
    for (int i = 0; i < store.GroupCount(); ++i) {
        TNewsGroup* group = store.GetGroup(i);
        for (const THeader* h = group->SortedHead; h; h = h->NumberNext)
            if (h == header) return group;
    }
    return nullptr;
}

// ---- the reader ----

TMessageReader::TMessageReader(TEventLoop& loop, TMessageReaderView& view)
    : TNewsIo(OwnStore), Loop(loop), View(&view) {
    SetArticleSink(*this);
    SetNtlm(&Ntlm);
}

TMessageReader::~TMessageReader() {
    // View is cleared first so nothing from the ending reaches a window being destroyed.
    View = nullptr;
    Loop.Detach(this);
    if (Worker().IsConnected()) EndConnection();
}

bool TMessageReader::Start(const TSettings& settings, const std::string& group, TArticleNo number) {
    // Kept before the checks so that Group() and Number() name what was asked even when Start
    // fails.
    GroupName = group;
    ArticleNumber = number;
    if (settings.Host.empty()) {
        Fail("No news server is set ([connection] host)");
        return false;
    }
    // Whitespace would split the group command's argument.
    if (group.empty() || group.find_first_of(" \t\r\n") != std::string::npos) {
        Fail("Not a group name that can be read: \"" + group + "\"");
        return false;
    }
    if (number <= 0) {
        Fail("Not an article number that can be read: " + std::to_string(number));
        return false;
    }
    TNewsIoOptions options = NewsIoOptionsFrom(settings);
    // One article, as it is: no newsrc listing, no line limits.
    options.MaintainNewsrc = false;
    options.MinLines = options.MaxLines = -1;
    SetOptions(options);
    Store().AddGroup(group.c_str());
    Article.Number = number;
    // The placeholder's text fields point at the store's null text rather than being null.
    Article.Subject = Article.Poster = Article.CrossPosts = Article.PostingHost = Store().Null();
    TimeoutSeconds = settings.TimeoutDelay;
    // A silent connect times out as a silent server does.
    if (TimeoutSeconds > 0)
        Loop.SetTimer(this, TIMER_TIMEOUT, static_cast<unsigned>(TimeoutSeconds) * 1000u, true);
    SetServer(settings.Host.c_str());
    if (!ConnectToServer(&Loop)) {
        Fail("Cannot connect to " + settings.Host);
        return false;
    }
    return true;
}

void TMessageReader::Close() {
    // Clearing View before ending means no ReaderFailed or ReaderDone follows; Ended makes later
    // callbacks return at once.
    View = nullptr;
    Ended = true;
    EndConnection();
}

void TMessageReader::EndConnection() {
    // The timer is killed even when no connection is open; QUIT goes out before the disconnect.
    Loop.KillTimer(this, TIMER_TIMEOUT);
    if (!Worker().IsConnected()) return;
    SendCommand("QUIT");
    Disconnect();
}

void TMessageReader::Fail(const std::string& message) {
    // Only the first failure is told. Text already received is flushed first, so it reaches the
    // view before the failure.
    if (Ended) return;
    Flush();
    Ended = true;
    FailureText = message;
    EndConnection();
    if (View) View->ReaderFailed(message);
}

void TMessageReader::OnTimer(uint32_t id) {
    if (id != TIMER_TIMEOUT || Ended) return;
    if (Traffic == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Timeout has occurred (%d secs)", TimeoutSeconds);
        Fail(text);
        return;
    }
    Traffic = 0;
}

// ---- what the client tells ----

void TMessageReader::Log(const char* text) {
    if (Ended) return;
    // Only received lines carry response codes. The code is read from the leading digits, and the
    // whole line goes on as the server's words.
    if (std::strncmp(text, "RECV ", 5) == 0) {
        const char* line = text + 5;
        std::string_view digits(line);
        int64_t code = 0;
        if (!ReadClampedDecimal(&digits, &code)) code = 0;
        const bool haveName = !Options().AuthName.empty() || Options().UseSpa;
        if (std::optional<std::string> refusal =
                ReaderRefusal(static_cast<int>(code), LastCommand(), line, haveName)) {
            Fail(*refusal);
            return;
        }
    }
    if (View) View->ReaderStatus(text);
}

void TMessageReader::ReportError(const char* where, int code, bool fatal) {
    // A first error of the worker is told as the lost connection next.
    if (Ended || !fatal || std::strcmp(where, "async error") == 0) return;
    // A fatal read error is told as the lost connection, so its wording comes from ConnectionLost.
    if (std::strcmp(where, "getchar") == 0) return ConnectionLost(code);
    char text[256];
    std::snprintf(text, sizeof text, "Comm Error (%s): %s (%d)", where, SocketErrorName(code),
                  code);
    Fail(text);
}

void TMessageReader::Connected() {
    // Chooses between the "connection failed" and "cannot connect" wordings in ConnectionLost.
    WasConnected = true;
    // The reading ended while the connect was under way.
    if (Ended) Disconnect();
}

void TMessageReader::ConnectionLost(int code) {
    if (Ended) return;
    // A refused certificate is told first, then a close by the server, then any other code. That
    // last case gives, for example, "Cannot connect to host: name (code)" before any connection.
    if (code == SOCKET_FAIL_SSL_CONNECT && Worker().Socket().CertificateRefused()) {
        Fail("The server's certificate was refused: " + Worker().Socket().TlsFailure() +
             " (trust it with [auth] sslcafile, or set [auth] sslverify=0)");
        return;
    }
    if (code == SOCKET_RECV_CLOSED) {
        Fail(ArticleStarted ? "The server closed the connection before the article ended"
                            : "The server closed the connection");
        return;
    }
    Fail(std::string(WasConnected ? "The connection to " : "Cannot connect to ") + Server() +
         (WasConnected ? " failed: " : ": ") + SocketErrorName(code) + " (" + std::to_string(code) +
         ")");
}

void TMessageReader::UnexpectedArticle() {
    Fail("The server sent an article nobody asked for");
}

void TMessageReader::SocketNoticeHandled(TSocketNotice, int bytesTaken) {
    // Traffic feeds the time-out check; each notice also flushes, so text shows as it arrives.
    if (bytesTaken > 0) Traffic += static_cast<uint64_t>(bytesTaken);
    Flush();
}

void TMessageReader::AllGroupsDone() {
    // After a finished article, Ended makes this Fail do nothing; otherwise the walk ended without
    // the article.
    TNewsIo::AllGroupsDone();
    Fail("The server has no group " + GroupName);
}

void TMessageReader::OnGroupSelected() {
    // No headers are loaded: the one article is asked for at once.
    if (Ended || CurrentArticle()) return;
    SetCurrentArticle(&Article);
    State = TNewsState::ARTICLES;
    RequestArticle();
}

void TMessageReader::OnArticleEnd() {
    if (Ended) return;
    Flush();
    Ended = true;
    EndConnection();
    if (View) View->ReaderDone(LinesReceived());
}

void TMessageReader::OnNoSuchArticle() {
    Fail("The server has no article " + std::to_string(ArticleNumber) + " in " + GroupName);
}

// ---- the article's lines ----

void TMessageReader::HeaderLine(std::string_view line) {
    ArticleStarted = true;
    // Only the first Subject header is kept, its leading blanks dropped and its text made
    // readable.
    if (SubjectText.empty() && StartsWithIgnoringCase(line, "Subject:")) {
        std::string_view value = line.substr(8);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        SubjectText = ReadableLine(value);
    }
    Add(line);
}

void TMessageReader::HeaderEnd() {
    ArticleStarted = true;
    // The empty line between header and body.
    Add({});
}

void TMessageReader::BodyLine(std::string_view line, int) {
    Add(line);
}

void TMessageReader::Add(std::string_view raw) {
    Pending += ReadableLine(raw);
    Pending.push_back('\n');
    if (Pending.size() >= READER_FLUSH_BYTES) Flush();
}

void TMessageReader::Flush() {
    if (Pending.empty()) return;
    std::string text;
    // The swap empties Pending before the view runs, so no text is handed on twice.
    text.swap(Pending);
    if (View) View->ReaderText(text);
}

}  // namespace zorvex
