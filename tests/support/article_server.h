// An NNTP server on 127.0.0.1 that answers by content, not by script: it
// holds one group of articles and answers each command as it comes, so a
// client may send several before reading any answer. A reader thread
// queues the command lines; answers go out in their order. Tests read back
// every command, how often each article was asked for and how many article
// commands were waiting unanswered at most (the evidence of pipelining).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace zorvex::test {

struct TServedArticle {
    std::string Subject, From;
    std::string Date = "Sat, 12 Dec 2026 12:00:00 GMT";
    std::string Headers;  // more header lines, each ending in '\n'
    std::string Body;     // body lines, each ending in '\n'; dot-stuffed when sent
};

class TArticleServer {
  public:
    TArticleServer();
    ~TArticleServer();
    TArticleServer(const TArticleServer&) = delete;
    TArticleServer& operator=(const TArticleServer&) = delete;

    std::string HostString() const { return Listener.HostString(); }
    int Port() const { return Listener.Port; }

    // Set before Start().
    void SetGroup(std::string name, std::map<long long, TServedArticle> articles);
    // Listed in the overview, but "article N" gets 430.
    void Lose(long long number) { Lost.insert(number); }
    // In connection `session` (0 the first), right after the answer to its
    // k-th article command, waits until at least `inFlight` more article
    // commands are queued (at most a second) and closes without answering
    // them.
    void CloseAfterArticle(int session, int k, int inFlight);
    // The first article answer of each connection waits until at least m
    // article commands are queued (at most a second): a client that sends
    // them ahead shows it whatever the timing.
    void HoldFirstAnswerUntilQueued(int m) { HoldQueued = m; }
    void Start();

    // Evidence, safe to read while the server runs.
    std::vector<std::string> Received();    // every command line, in arrival order
    std::vector<std::string> Transcript();  // "C: command" and "S: status line", in order
    int MaxArticlesInFlight() const { return MaxInFlight; }
    int TimesAsked(long long number);
    int Accepted() const { return AcceptedCount; }
    // Article commands left unanswered by each close of CloseAfterArticle.
    std::vector<int> UnansweredAtClose();

  private:
    struct TConnection;
    void Run();
    void Serve(int fd, int session);
    void ReadLines(TConnection& c);
    std::string Answer(const std::string& command, bool* close);
    std::string ArticleText(long long number, const TServedArticle& a) const;
    std::string Overview(long long first, long long last) const;
    static bool IsArticleCommand(const std::string& line);

    TLoopbackListener Listener;
    std::thread Worker;
    std::atomic<bool> Stopping{false};
    std::atomic<int> AcceptedCount{0};
    std::atomic<int> MaxInFlight{0};

    std::string GroupName;
    std::map<long long, TServedArticle> Articles;
    std::set<long long> Lost;
    int CloseSession = -1, CloseAtK = 0, CloseInFlight = 0;
    int HoldQueued = 0;

    std::mutex Lock;
    std::vector<std::string> Lines, Events;
    std::map<long long, int> Asked;
    std::vector<int> Unanswered;
    std::string CurrentGroup;
};

}  // namespace zorvex::test
