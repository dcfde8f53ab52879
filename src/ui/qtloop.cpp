/*
 * Carries engine messages, timer ticks and window calls into a single delivery path on this
 * object's thread. Post stamps each message with its target's epoch and queues it as a custom Qt
 * event, and Detach raises that epoch so events still queued for the target are dropped when they
 * arrive. Timers are this object's Qt timers, mapped back to a target and id. Deliver counts its
 * depth, so anything arriving through a nested Qt loop while a target runs waits in Deferred, and
 * FlushDeferred hands it on in order once the outer call has returned.
 */
#include "ui/qtloop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>
#include <algorithm>

namespace zorvex {

namespace {

const QEvent::Type POSTED_MESSAGE = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type STOP_LOOP = static_cast<QEvent::Type>(QEvent::registerEventType());

struct TPostedEvent final : QEvent {
    TPostedEvent(TMessageTarget* target, uint64_t epoch, const TMessage& msg)
        : QEvent(POSTED_MESSAGE), Target(target), Epoch(epoch), Msg(msg) {}
    TMessageTarget* Target;
    uint64_t Epoch;
    TMessage Msg;
};

}  // namespace

TQtEventLoop::TQtEventLoop(QObject* parent) : QObject(parent) {}

TQtEventLoop::~TQtEventLoop() {
    for (const auto& [qtId, timer] : Timers) killTimer(qtId);
}

// The lock is needed because Post runs on any thread. operator[] gives 0 for a target never seen,
// so a target that was never detached has epoch 0.
uint64_t TQtEventLoop::EpochOf(TMessageTarget* target) {
    std::lock_guard<std::mutex> hold(Lock);
    return Epochs[target];
}

void TQtEventLoop::Post(TMessageTarget* target, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (!target) return;
    TMessage m{msg, wparam, lparam};
    // postEvent is thread-safe and keeps the order of one receiver's events.
    QCoreApplication::postEvent(this, new TPostedEvent(target, EpochOf(target), m));
}

void TQtEventLoop::SetTimer(TMessageTarget* target, uint32_t id, unsigned periodMs, bool repeat) {
    // Keeps at most one Qt timer per target and id, because restarting drops the old timer and any
    // of its deferred ticks. A 0 from startTimer means no timer was made, and nothing is recorded.
    KillTimer(target, id);
    int qtId = startTimer(static_cast<int>(periodMs), Qt::PreciseTimer);
    if (qtId != 0) Timers[qtId] = TTimer{target, id, repeat};
}

void TQtEventLoop::KillTimer(TMessageTarget* target, uint32_t id) {
    for (auto it = Timers.begin(); it != Timers.end();) {
        if (it->second.Target == target && it->second.Id == id) {
            killTimer(it->first);
            it = Timers.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(Deferred,
                  [&](const TDelivery& d) { return d.IsTimer && d.Target == target && d.TimerId == id; });
}

bool TQtEventLoop::TimerRuns(TMessageTarget* target, uint32_t id) const {
    for (const auto& [qtId, timer] : Timers)
        if (timer.Target == target && timer.Id == id) return true;
    return false;
}

void TQtEventLoop::Detach(TMessageTarget* target) {
    {
        std::lock_guard<std::mutex> hold(Lock);
        // Posted events can't be taken back out of Qt's queue, so raising the epoch voids them.
        // Timers and deferred entries are removed outright.
        ++Epochs[target];
    }
    for (auto it = Timers.begin(); it != Timers.end();) {
        if (it->second.Target == target) {
            killTimer(it->first);
            it = Timers.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(Deferred, [&](const TDelivery& d) { return d.Target == target; });
}

void TQtEventLoop::Stop() {
    {
        std::lock_guard<std::mutex> hold(Lock);
        StopAsked = true;
    }
    QCoreApplication::postEvent(this, new QEvent(STOP_LOOP));
}

bool TQtEventLoop::StopRequested() const {
    std::lock_guard<std::mutex> hold(Lock);
    return StopAsked;
}

bool TQtEventLoop::event(QEvent* e) {
    if (e->type() == POSTED_MESSAGE) {
        auto* posted = static_cast<TPostedEvent*>(e);
        TDelivery d;
        d.Target = posted->Target;
        d.Epoch = posted->Epoch;
        d.Msg = posted->Msg;
        Deliver(std::move(d));
        FlushDeferred();
        return true;
    }
    if (e->type() == STOP_LOOP) {
        if (Depth > 0) {
            // Not from inside a target: the loop ends once the call returned.
            TDelivery quit;
            quit.Quit = true;
            Deferred.push_back(std::move(quit));
            return true;
        }
        QCoreApplication::exit(0);
        return true;
    }
    return QObject::event(e);
}

void TQtEventLoop::timerEvent(QTimerEvent* e) {
    auto it = Timers.find(e->timerId());
    if (it == Timers.end()) {
        killTimer(e->timerId());
        return;
    }
    TTimer timer = it->second;
    // A one-shot timer leaves the map before its target is called. TimerRuns is then already false
    // inside OnTimer, and the target may set the timer again.
    if (!timer.Repeat) {
        killTimer(it->first);
        Timers.erase(it);
    }
    TDelivery d;
    d.Target = timer.Target;
    // The epoch is read now rather than stamped, so Deliver's check lets the tick through. A
    // detached target's ticks are kept away because Detach removes its timers and deferred ticks.
    d.Epoch = EpochOf(timer.Target);
    d.IsTimer = true;
    d.TimerId = timer.Id;
    Deliver(std::move(d));
    FlushDeferred();
}

void TQtEventLoop::Call(std::function<void()> call) {
    if (!call) return;
    TDelivery d;
    d.Call = std::move(call);
    Deliver(std::move(d));
    FlushDeferred();
}

void TQtEventLoop::Deliver(TDelivery d) {
    if (Depth > 0) {
        // A nested loop turned while a target was being called; a timer
        // that fires again meanwhile is still one tick.
        const bool repeatTick =
            d.IsTimer && std::any_of(Deferred.begin(), Deferred.end(), [&](const TDelivery& q) {
                return q.IsTimer && q.Target == d.Target && q.TimerId == d.TimerId;
            });
        // Example: a timer firing five times during a modal dialog leaves a single deferred tick,
        // because each later tick finds one already queued for the same target and id.
        if (!repeatTick) Deferred.push_back(std::move(d));
        return;
    }
    if (d.Quit) {
        QCoreApplication::exit(0);
        return;
    }
    if (d.Target && EpochOf(d.Target) != d.Epoch) return;  // detached since it was posted
    // Depth is raised around the call, so any event handled in a nested loop during it is deferred
    // instead of re-entering the engine.
    ++Depth;
    if (d.Call)
        d.Call();
    else if (d.IsTimer)
        d.Target->OnTimer(d.TimerId);
    else
        d.Target->OnMessage(d.Msg);
    --Depth;
}

void TQtEventLoop::FlushDeferred() {
    // Checking Depth on each turn stops a flush that starts inside a nested loop. Entries deferred
    // during the deliveries made here join the back and are taken in the same run, first in, first
    // out.
    while (Depth == 0 && !Deferred.empty()) {
        TDelivery d = std::move(Deferred.front());
        Deferred.pop_front();
        Deliver(std::move(d));
    }
}

}  // namespace zorvex
