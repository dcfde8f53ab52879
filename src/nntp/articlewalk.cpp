// The article walk: which group comes next, the cursor over a group's
// sorted headers, the poster's chain and the request of each article.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "nntp/newsio.h"

namespace zorvex {

// The walk starts only from an idle state, all done or just logged on, with a live connection, so
// a call during a running walk does nothing.
void TNewsIo::StartGroupWalk() {
    if ((State == TNewsState::ALL_DONE || State == TNewsState::LOGGED_ON) && Socket->IsConnected())
        SelectNextGroup();
}

// An index that finds no group changes nothing; otherwise the group becomes current before its
// response arrives, since that response is checked against CurGroup.
void TNewsIo::SelectGroup(int index) {
    TNewsGroup* g = Headers.GetGroup(index);
    if (!g) return;
    CurGroup = g;
    SendCommand("group %s", g->Name);
}

// With Done cleared everywhere, the next SelectNextGroup pass considers every enabled group again.
void TNewsIo::ClearDoneFlags() {
    for (int i = 0; i < Headers.GroupCount(); ++i) Headers.GetGroup(i)->Done = 0;
}

namespace {

// Forgets the walk's references to a group the change deletes.
class TForgetRemoved final : public TNewsStoreObserver {
  public:
    // Holds the addresses of the pointer variables, so clearing writes through to the walk's
    // members and to the caller's local.
    TForgetRemoved(std::initializer_list<TNewsGroup**> refs) : Refs(refs) {}
    void GroupRemoved(TNewsGroup& group, int) override {
        for (TNewsGroup** ref : Refs)
            if (*ref == &group) *ref = nullptr;
    }

  private:
    std::vector<TNewsGroup**> Refs;
};

}  // namespace

// The override index is turned into a group pointer before the change and back into an index
// after, since indices shift when groups go: with override 3 and group 1 removed, it becomes 2.
// The observer is on the stack, so it is unregistered as soon as the change returns.
void TNewsIo::ChangeGroupTable(const std::function<void()>& change) {
    // Headers asked ahead may go with their group.
    DropAhead();
    TNewsGroup* next = Headers.GetGroup(NextGroupOverride);
    TForgetRemoved forget{&CurGroup, &LastAnnouncedGroup, &ResumeGroup, &next};
    Headers.AddObserver(&forget);
    change();
    Headers.RemoveObserver(&forget);
    // A resume point whose group was removed is dropped with it.
    if (!ResumeGroup) ResumeAfter = nullptr;
    NextGroupOverride = next ? Headers.IndexOf(next) : -1;
}

// With a current group the flags go through the store, so its observers hear of the change.
void TNewsIo::SetHeaderFlags(THeader* header, uint32_t set, uint32_t clear) {
    if (CurGroup) {
        Headers.SetFlags(*CurGroup, *header, set, clear);
        return;
    }
    // Outside a group no stored header is shown: nobody is told.
    header->Flags = (header->Flags & ~clear) | set;
}

void TNewsIo::SelectNextGroup() {
    if (StopFlag) {
        AllGroupsDone();
        return;
    }
    int count = Headers.GroupCount();
    int start;
    // A valid override is taken once and reset; otherwise the search starts at the current group,
    // which is itself checked first.
    if (NextGroupOverride >= 0 && NextGroupOverride < count) {
        start = NextGroupOverride;
        NextGroupOverride = -1;
    } else {
        start = Headers.IndexOf(CurGroup);
        if (start < 0) start = 0;
    }
    // Round robin from start: with count 5 and start 3, groups 3, 4, 0, 1, 2 are checked. A group
    // qualifies if it is enabled and either not done, or done with articles past its pointer and
    // none waiting unstored.
    for (int i = 0; i < count; ++i) {
        TNewsGroup* g = Headers.GetGroup((start + i) % count);
        // A group whose rest the store cannot hold waits for the next start.
        bool qualifies =
            g->Enabled &&
            (!g->Done || (g->Pointer != g->Last && g->Last >= g->First && g->FirstUnstored == 0));
        if (qualifies) {
            CurGroup = g;
            SendCommand("group %s", g->Name);
            return;
        }
    }
    AllGroupsDone();
}

void TNewsIo::SortAndWalk() {
    TNewsGroup* g = CurGroup;
    if (g->FirstUnstored != 0 && !g->CapReported) {
        g->CapReported = 1;
        LogF(
            "Too many headers in %s: articles from #%lld on are not stored and wait for the "
            "next start",
            g->Name, static_cast<long long>(g->FirstUnstored));
    }
    LogF("Sorting %d headers", g->NumHeaders);
    Headers.SortHeaders(g);
    // The cursor starts at the first header numbered at or above Pointer.
    WalkCursor = g->SortedHead;
    while (WalkCursor && WalkCursor->Number < g->Pointer) WalkCursor = WalkCursor->NumberNext;
    // Done is set before the walk, so SelectNextGroup picks this group again only while articles
    // remain past its pointer.
    g->Done = 1;
    FollowPosterFlag = false;
    // A saved resume point in this group makes its header current with poster following on, so its
    // post's chain continues first; both resume fields are cleared so they apply only once.
    if (ResumeAfter && ResumeGroup == g) {
        CurMsg = ResumeAfter;
        FollowPosterFlag = true;
    }
    ResumeAfter = nullptr;
    ResumeGroup = nullptr;
    State = TNewsState::ARTICLES;
    ChooseNextArticle();
}

// Skips every header CheckHeader calls handled, raising Pointer to the highest number skipped, and
// stops at the first header still to fetch or at the end.
void TNewsIo::AdvanceCursor() {
    while (WalkCursor && CheckHeader(WalkCursor)) {
        if (WalkCursor->Number > CurGroup->Pointer) CurGroup->Pointer = WalkCursor->Number;
        WalkCursor = WalkCursor->NumberNext;
    }
}

// Order of choice: a terminate request first, then the next header of the followed chain if it is
// unhandled, then the cursor's header.
void TNewsIo::ChooseNextArticle() {
    if (!Socket->IsConnected() || !CurGroup) return;
    if (TerminateGroupFlag) {
        LogF("Terminating group %s by user request", CurGroup->Name);
        TerminateGroupFlag = false;
        CurMsg = nullptr;
        AdvanceCursor();
        SelectNextGroup();
        return;
    }
    THeader* candidate = nullptr;
    THeader* follow = FollowPosterFlag ? FollowTarget(CurMsg) : nullptr;
    if (follow && !(follow->Flags & HEADER_HANDLED)) {
        candidate = follow;
    } else {
        CurMsg = nullptr;
        AdvanceCursor();
        candidate = WalkCursor;
        if (Settings.FollowPoster && WalkCursor) {
            // Steps back over the poster's earlier articles that are still wanted: if parts 2 and
            // 1 before the cursor's part 3 are unhandled, part 1 is asked first. A rejection marks
            // the header handled and stops the step.
            while (candidate->PosterPrev && !CheckHeader(candidate->PosterPrev))
                candidate = candidate->PosterPrev;
        }
    }
    CurMsg = candidate;
    if (candidate) {
        // Marked before the request, so the cursor and the chain pass over it afterwards.
        SetHeaderFlags(candidate, HEADER_HANDLED | HEADER_REQUESTED);
        RequestArticle();
    } else {
        LogF("Finished with group %s", CurGroup->Name);
        CurGroup->Pointer = WalkEnd(CurGroup);
        SelectNextGroup();
    }
}

TArticleNo TNewsIo::WalkEnd(const TNewsGroup* group) {
    // Articles the store could not hold were never seen: the pointer stays
    // below them.
    if (group->FirstUnstored == 0) return group->Last;
    // Example: with Pointer 100, Last 500 and FirstUnstored 301, the result is max(100, 300) =
    // 300, so the next load begins at 301.
    return std::max(group->Pointer, std::min(group->Last, group->FirstUnstored - 1));
}

// A header with a part counter leads to its post's next part; otherwise the poster's next article
// is taken.
THeader* TNewsIo::FollowTarget(const THeader* header) {
    if (!header) return nullptr;
    // A post's next part, past copies of this one; a subject without a part
    // counter can only say the poster's next article.
    if (TNewsStore::PartOf(header).Found) return TNewsStore::NextPartOfPost(header);
    return header->PosterNext;
}

bool TNewsIo::SkipRepeatedPart(THeader* header) {
    if ((header->Flags & HEADER_HANDLED) || !TNewsStore::RepeatsHandledPart(header)) return false;
    SetHeaderFlags(header, HEADER_HANDLED | HEADER_REQUESTED);
    LogF("Article #%lld repeats a part already dealt with: skipped",
         static_cast<long long>(header->Number));
    return true;
}

// True means the header need not be fetched; the checks may set HEADER_HANDLED as they go.
bool TNewsIo::CheckHeader(THeader* header) {
    if (header->Flags & HEADER_HANDLED) return true;
    if (SkipRepeatedPart(header)) return true;
    return CheckMarkAndLines(header);
}

// A Lines count of 0 (unknown) passes both limits and a negative limit is off: with MinLines 10, 5
// lines is rejected. The result is read from the flags the reject calls leave.
bool TNewsIo::CheckMarkAndLines(THeader* header) {
    if (header->Flags & HEADER_MARKED_REJECT) RejectMarked(header);
    int minLines = Settings.MinLines;
    int maxLines = Settings.MaxLines;
    if (header->Lines > 0 && minLines >= 0 && header->Lines < minLines) RejectTooSmall(header);
    if (header->Lines > 0 && maxLines >= 0 && header->Lines > maxLines) RejectTooLong(header);
    return (header->Flags & HEADER_HANDLED) != 0;
}

void TNewsIo::RequestArticle() {
    if (!CurMsg) return;
    LogF("Asking for message #%lld", static_cast<long long>(CurMsg->Number));
    // A header already asked ahead is taken from the pipeline; either way FillPipeline then keeps
    // the asking ahead going.
    if (TakeFromPipeline(CurMsg)) {
        // Asked ahead: shown now, when the walk takes it, so that the status
        // lines do not depend on the pipeline.
        char line[64];
        std::snprintf(line, sizeof line, "article %lld", static_cast<long long>(CurMsg->Number));
        ShowCommand(line, nullptr);
    } else {
        SendArticleCommand(CurMsg, true);
    }
    FillPipeline();
}

void TNewsIo::OnArticleFollows() {
    // Nothing was asked for, but the article's lines still come, so they are read and dropped.
    if (!CurMsg) {
        UnexpectedArticle();
        // Its lines must not be read as responses.
        MultiLine = true;
        DiscardResponse = true;
        return;
    }
    // Skips the response code, then the article number, to reach the message-id: "220 1234 <x>
    // ..." gives "<x>".
    const char* p = LastResponseText;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    size_t len = std::strcspn(p, " \t");
    // At most sizeof - 2 characters are kept, so the terminating NUL always fits.
    if (len > sizeof MessageIdText - 2) len = sizeof MessageIdText - 2;
    std::memcpy(MessageIdText, p, len);
    MessageIdText[len] = '\0';
    LogF("Subject: %s", CurMsg->Subject ? CurMsg->Subject : Headers.Null());
    LogF("From: %s", CurMsg->Poster ? CurMsg->Poster : Headers.Null());
    LineCount = 0;
    ArticleByteCount = 0;
    State = TNewsState::ARTICLES;
    MultiLine = true;
    InBody = false;
}

void TNewsIo::ArticleDataLine(char* line, int length) {
    std::string_view text(line, static_cast<size_t>(length));
    // Each line counts two more bytes for the line end that was stripped from it.
    ArticleByteCount += text.size() + 2;
    if (InBody) {
        ++LineCount;
        Sink->BodyLine(text, LineCount);
    } else if (length > 0) {
        Sink->HeaderLine(text);
    } else {
        InBody = true;
        Sink->HeaderEnd();
    }
    // A cut asked for during the line takes effect only after the line has reached the sink.
    if (CutRequested) {
        CutRequested = false;
        CutArticleNow();
    }
}

// ---- commands ----

void TNewsIo::JumpToGroup(int index) {
    // Takes effect at the next ChooseNextArticle, whose terminate path makes SelectNextGroup start
    // at this index.
    NextGroupOverride = index;
    TerminateGroupFlag = true;
}

void TNewsIo::StopAfterArticle(bool exitAfter) {
    TerminateGroupFlag = true;
    StopFlag = true;
    // exitAfter only ever sets the flag, so a later call with false keeps an exit already asked
    // for until TakeStopRequest clears it.
    if (exitAfter) ExitAfterStopFlag = true;
}

// Clears both flags and reports whether an exit was asked for.
bool TNewsIo::TakeStopRequest() {
    bool exitAfter = ExitAfterStopFlag;
    StopFlag = false;
    ExitAfterStopFlag = false;
    return exitAfter;
}

}  // namespace zorvex
