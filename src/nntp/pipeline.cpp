// The pipeline: "article" commands sent ahead of the walk for the headers it
// is expected to take next, so that one connection is not idle for a round
// trip between articles. The walk itself is unchanged: it still decides each
// article at its turn, with every check; a request it turns out not to take
// is read and dropped, and asked again when its turn comes.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "nntp/newsio.h"

namespace zorvex {

void TNewsIo::SendArticleCommand(THeader* header, bool wanted) {
    // Queued before the send: a failing send disconnects, which empties
    // the queue.
    InFlight.push_back({header, header->Number, wanted ? TFlight::WANTED : TFlight::AHEAD});
    if (wanted) {
        SendCommand("article %lld", static_cast<long long>(header->Number));
        return;
    }
    char wire[64];
    int n = std::snprintf(wire, sizeof wire, "article %lld\r\n",
                          static_cast<long long>(header->Number));
    Diagnostic("pipeline", "SEND article %lld (ahead)", static_cast<long long>(header->Number));
    int status = Socket->SendData(wire, static_cast<size_t>(n));
    if (status != 0) {
        // The server may have closed after answers still waiting to be
        // read: they are read first, and the receive side tells the end.
        InFlight.pop_back();
        Diagnostic("pipeline", "article %lld not sent ahead: %s",
                   static_cast<long long>(header->Number), SocketErrorName(status));
    }
}

bool TNewsIo::TakeFromPipeline(THeader* header) {
    for (size_t i = 0; i < InFlight.size(); ++i) {
        const TInFlight& sent = InFlight[i];
        if (sent.State != TFlight::AHEAD || sent.Header != header || sent.Number != header->Number)
            continue;
        for (size_t j = 0; j < i; ++j)
            if (InFlight[j].State == TFlight::AHEAD) InFlight[j].State = TFlight::DROPPED;
        InFlight[i].State = TFlight::WANTED;
        return true;
    }
    DropAhead();
    return false;
}

void TNewsIo::DropAhead(size_t from) {
    for (size_t i = from; i < InFlight.size(); ++i)
        if (InFlight[i].State == TFlight::AHEAD) InFlight[i].State = TFlight::DROPPED;
}

void TNewsIo::FillPipeline() {
    const int depth = std::clamp(Settings.Pipeline, PIPELINE_MIN, PIPELINE_MAX);
    if (depth <= 1 || !CurMsg || !CurGroup || State != TNewsState::ARTICLES || TerminateGroupFlag ||
        StopFlag || !Socket->IsConnected()) {
        DropAhead();
        return;
    }
    std::vector<THeader*> expected;
    Foresee(static_cast<size_t>(depth - 1), &expected);
    // Requests already ahead stay while they match what is expected, in
    // order; from the first that does not, they are dropped and asked anew.
    size_t kept = 0;
    size_t i = 0;
    for (; i < InFlight.size(); ++i) {
        if (InFlight[i].State != TFlight::AHEAD) continue;
        if (kept == expected.size() || InFlight[i].Header != expected[kept]) break;
        ++kept;
    }
    DropAhead(i);
    for (size_t k = kept; k < expected.size() && Socket->IsConnected(); ++k)
        SendArticleCommand(expected[k], false);
}

void TNewsIo::Foresee(size_t count, std::vector<THeader*>* out) {
    // The walk's own steps (ChooseNextArticle), with the articles already
    // foreseen counted as handled and the driver's follow answer guessed
    // from the part counter: a part before the post's last wants the next.
    std::unordered_set<const THeader*> taken{CurMsg};
    auto passes = [&](const THeader* h) {
        return (h->Flags & HEADER_HANDLED) || taken.count(h) || ForeseenRejected(h);
    };
    const THeader* last = CurMsg;
    THeader* cursor = WalkCursor;
    int scanned = 0;
    while (out->size() < count) {
        THeader* candidate = nullptr;
        TPartCounter part = TNewsStore::PartOf(last);
        THeader* follow = part.Found && part.Part < part.Total ? FollowTarget(last) : nullptr;
        if (follow && !(follow->Flags & HEADER_HANDLED) && !taken.count(follow)) {
            candidate = follow;
        } else {
            while (cursor && passes(cursor)) {
                cursor = cursor->NumberNext;
                if (++scanned > LOOKAHEAD_SCAN_MAX) return;
            }
            candidate = cursor;
            if (Settings.FollowPoster && candidate) {
                while (candidate->PosterPrev && !passes(candidate->PosterPrev)) {
                    candidate = candidate->PosterPrev;
                    if (++scanned > LOOKAHEAD_SCAN_MAX) return;
                }
            }
        }
        if (!candidate) return;
        out->push_back(candidate);
        taken.insert(candidate);
        last = candidate;
    }
}

bool TNewsIo::ForeseenRejected(const THeader* header) {
    if (header->Flags & HEADER_MARKED_REJECT) return true;
    if (TNewsStore::RepeatsHandledPart(header)) return true;
    int minLines = Settings.MinLines;
    int maxLines = Settings.MaxLines;
    if (header->Lines > 0 && minLines >= 0 && header->Lines < minLines) return true;
    return header->Lines > 0 && maxLines >= 0 && header->Lines > maxLines;
}

}  // namespace zorvex
