/*
 * Runs a test NNTP server that takes one loopback connection at a time and serves it with two
 * threads. ReadLines splits the incoming bytes into lines, records them under the server Lock and
 * queues them on the connection. Serve pops the lines in order, builds each reply with Answer and
 * sends it. The connection's own mutex and condition variable carry the queue, the count of
 * unanswered article commands and the reader-done flag between the two threads. Stopping ends the
 * accept loop and both per-connection loops, each within a 50 ms poll or wait.
 */
#include "support/article_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace zorvex::test {

namespace {

// Bounds the two waits in Serve, so a client that never sends enough article commands delays the
// answer by at most one second.
constexpr auto WAIT_LIMIT = std::chrono::seconds(1);

// Converts ASCII letters only, so verbs match whatever their case.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// '\n' ends become CR LF.
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Loops because send may write fewer bytes than asked. It gives up silently on an error or a
// closed peer, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void SendAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

// For example, 7 gives "<7.pipe@test>".
std::string MessageId(long long number) {
    return "<" + std::to_string(number) + ".pipe@test>";
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int BodyLineCount(const TServedArticle& a) {
    return static_cast<int>(std::count(a.Body.begin(), a.Body.end(), '\n'));
}

}  // namespace

// Shared by Serve and its reader thread. It lives on Serve's stack, so the reader must be joined
// before Serve returns.
struct TArticleServer::TConnection {
    int Fd = -1;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::string> Queue;
    int InFlight = 0;  // article commands received and not answered
    // Set once the reader loop ends. Serve then leaves after draining whatever is still queued.
    bool ReaderDone = false;
};

TArticleServer::TArticleServer() {
    if (!Listener.Ok) throw std::runtime_error("no loopback listener");
}

TArticleServer::~TArticleServer() {
    // Run checks Stopping after each 50 ms poll, so the join returns once the current connection
    // and its loops have ended.
    Stopping = true;
    if (Worker.joinable()) Worker.join();
}

void TArticleServer::SetGroup(std::string name, std::map<long long, TServedArticle> articles) {
    GroupName = std::move(name);
    Articles = std::move(articles);
}

void TArticleServer::CloseAfterArticle(int session, int k, int inFlight) {
    CloseSession = session;
    CloseAtK = k;
    CloseInFlight = inFlight;
}

void TArticleServer::Start() {
    Worker = std::thread([this] { Run(); });
}

std::vector<std::string> TArticleServer::Received() {
    std::lock_guard<std::mutex> guard(Lock);
    return Lines;
}

std::vector<std::string> TArticleServer::Transcript() {
    std::lock_guard<std::mutex> guard(Lock);
    return Events;
}

int TArticleServer::TimesAsked(long long number) {
    std::lock_guard<std::mutex> guard(Lock);
    auto it = Asked.find(number);
    return it == Asked.end() ? 0 : it->second;
}

std::vector<int> TArticleServer::UnansweredAtClose() {
    std::lock_guard<std::mutex> guard(Lock);
    return Unanswered;
}

bool TArticleServer::IsArticleCommand(const std::string& line) {
    return Lower(line.substr(0, 8)) == "article ";
}

// Connections are served one after another, so a second client waits in the listen backlog.
// Sessions are numbered 0, 1 and so on, which is the numbering CloseAfterArticle uses.
void TArticleServer::Run() {
    int session = 0;
    while (!Stopping) {
        pollfd p{Listener.Fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = Listener.Accept();
        if (fd < 0) continue;
        ++AcceptedCount;
        Serve(fd, session++);
        ::close(fd);
    }
}

void TArticleServer::ReadLines(TConnection& c) {
    std::string pending;
    char buf[4096];
    while (!Stopping) {
        pollfd p{c.Fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 50);
        if (ready == 0) continue;
        ssize_t n = ready > 0 ? ::recv(c.Fd, buf, sizeof buf, 0) : -1;
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            // Strips the CR of a CR LF end and also accepts a bare LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const bool article = IsArticleCommand(line);
            {
                std::lock_guard<std::mutex> guard(Lock);
                Lines.push_back(line);
                Events.push_back("C: " + line);
                // The number is read from the text after "article ": "ARTICLE 12" counts toward
                // Asked[12], and text with no digits counts toward 0.
                if (article) ++Asked[std::atoll(line.c_str() + 8)];
            }
            // The server Lock is already released here. Serve takes Lock only while holding
            // c.Lock, so the two locks are never taken in the opposite order.
            std::lock_guard<std::mutex> guard(c.Lock);
            c.Queue.push_back(line);
            if (article) {
                ++c.InFlight;
                if (c.InFlight > MaxInFlight) MaxInFlight = c.InFlight;
            }
            c.Changed.notify_all();
        }
    }
    std::lock_guard<std::mutex> guard(c.Lock);
    c.ReaderDone = true;
    c.Changed.notify_all();
}

void TArticleServer::Serve(int fd, int session) {
    TConnection c;
    c.Fd = fd;
    SendAll(fd, "200 article server ready\r\n");
    std::thread reader([this, &c] { ReadLines(c); });
    // A group selected in an earlier connection does not carry over.
    CurrentGroup.clear();
    int answered = 0;
    bool first = true;
    while (!Stopping) {
        std::string line;
        {
            std::unique_lock<std::mutex> lock(c.Lock);
            c.Changed.wait_for(lock, std::chrono::milliseconds(50),
                               [&] { return !c.Queue.empty() || c.ReaderDone; });
            if (c.Queue.empty()) {
                if (c.ReaderDone) break;
                continue;
            }
            line = c.Queue.front();
            c.Queue.pop_front();
            // Applies only to the first article command of the connection. InFlight still includes
            // the popped command, so with HoldQueued 3 the answer waits until this command and two
            // more have arrived.
            if (IsArticleCommand(line) && first && HoldQueued > 0) {
                first = false;
                c.Changed.wait_for(lock, WAIT_LIMIT, [&] { return c.InFlight >= HoldQueued; });
            }
        }
        bool close = false;
        const std::string reply = Answer(line, &close);
        // Counted as answered before the answer goes: the client may send
        // its next command the moment it has it.
        if (IsArticleCommand(line)) {
            std::lock_guard<std::mutex> lock(c.Lock);
            --c.InFlight;
        }
        SendAll(fd, reply);
        {
            std::lock_guard<std::mutex> guard(Lock);
            Events.push_back("S: " + reply.substr(0, reply.find('\r')));
        }
        if (IsArticleCommand(line)) {
            std::unique_lock<std::mutex> lock(c.Lock);
            // answered counts article answers only in the chosen session, because the && skips the
            // increment otherwise. With (0, 2, 3), session 0 waits after its second article answer
            // until three article commands are received and unanswered, records that count and
            // closes.
            if (session == CloseSession && ++answered == CloseAtK) {
                c.Changed.wait_for(lock, WAIT_LIMIT, [&] { return c.InFlight >= CloseInFlight; });
                std::lock_guard<std::mutex> guard(Lock);
                Unanswered.push_back(c.InFlight);
                Events.push_back("S: <closed with " + std::to_string(c.InFlight) +
                                 " article commands unanswered>");
                close = true;
            }
        }
        if (close) break;
    }
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown before this makes the reader's recv return 0, so its loop ends and the join
    // returns before c goes out of scope.
    reader.join();
}

// The verb comes from the lowercased line, but the argument keeps its original case.
std::string TArticleServer::Answer(const std::string& command, bool* close) {
    const std::string lower = Lower(command);
    const size_t space = lower.find(' ');
    const std::string verb = lower.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : command.substr(space + 1);
    if (lower == "mode reader") return "200 reader mode\r\n";
    if (verb == "quit") {
        *close = true;
        return "205 bye\r\n";
    }
    if (verb == "group") {
        // The group name is compared with its case, and a group with no articles is answered as
        // missing.
        if (arg != GroupName || Articles.empty()) return "411 no such group\r\n";
        CurrentGroup = arg;
        // Gives count, lowest number, highest number and name: articles 3, 5 and 9 in "t.g" give
        // "211 3 3 9 t.g".
        return "211 " + std::to_string(Articles.size()) + " " +
               std::to_string(Articles.begin()->first) + " " +
               std::to_string(Articles.rbegin()->first) + " " + GroupName + "\r\n";
    }
    if (verb == "xover" || verb == "article") {
        if (CurrentGroup.empty()) return "412 no group selected\r\n";
        char* end = nullptr;
        const long long first = std::strtoll(arg.c_str(), &end, 10);
        if (end == arg.c_str()) return "501 a number is needed\r\n";
        if (verb == "article") {
            // A lost number gets 430 even though it is present in Articles and listed by xover.
            if (Lost.count(first)) return "430 no such article\r\n";
            auto it = Articles.find(first);
            if (it == Articles.end()) return "423 no article with that number\r\n";
            return ArticleText(first, it->second);
        }
        long long last = first;
        // "10" selects one article, "10-20" a range and "10-" everything up to the highest number.
        // Any other text after the number is ignored.
        if (*end == '-')
            last = end[1] ? std::strtoll(end + 1, nullptr, 10) : Articles.rbegin()->first;
        return "224 overview follows\r\n" + Overview(first, last) + ".\r\n";
    }
    return "500 unknown command\r\n";
}

std::string TArticleServer::ArticleText(long long number, const TServedArticle& a) const {
    std::string out = "220 " + std::to_string(number) + " " + MessageId(number) + " article\r\n";
    out += Crlf("Subject: " + a.Subject + "\nFrom: " + a.From + "\nDate: " + a.Date +
                "\nMessage-ID: " + MessageId(number) + "\n" + a.Headers + "\n");
    size_t at = 0;
    while (at < a.Body.size()) {
        size_t nl = a.Body.find('\n', at);
        if (nl == std::string::npos) nl = a.Body.size();
        const std::string line = a.Body.substr(at, nl - at);
        // Dot-stuffs the line: a body line starting with '.' is sent with one more '.' in front,
        // so it cannot be mistaken for the terminator.
        out += (line.rfind('.', 0) == 0 ? "." : "") + line + "\r\n";
        at = nl + 1;
    }
    return out + ".\r\n";
}

std::string TArticleServer::Overview(long long first, long long last) const {
    std::string out;
    // Starts at the first existing number at or above first, so gaps in the numbering are skipped.
    for (auto it = Articles.lower_bound(first); it != Articles.end() && it->first <= last; ++it) {
        const TServedArticle& a = it->second;
        // The byte count is that of the whole article reply, status line and terminator included,
        // and the empty field before it leaves the references blank.
        const size_t bytes = ArticleText(it->first, a).size();
        out += std::to_string(it->first) + "\t" + a.Subject + "\t" + a.From + "\t" + a.Date + "\t" +
               MessageId(it->first) + "\t\t" + std::to_string(bytes) + "\t" +
               std::to_string(BodyLineCount(a)) + "\r\n";
    }
    return out;
}

}  // namespace zorvex::test
