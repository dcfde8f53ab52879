// qtloop: the engine's event loop on Qt's. Messages posted from any thread
// arrive as events of one object on the window thread, in posting order;
// timers are Qt timers of that object. A delivery never starts inside
// another: what arrives while a target is being called (a nested Qt loop)
// waits until that call has returned, so no engine method is re-entered.
#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "library/eventloop.h"

namespace zorvex {

class TQtEventLoop final : public QObject, public TEventLoop {
    Q_OBJECT

  public:
    explicit TQtEventLoop(QObject* parent = nullptr);
    ~TQtEventLoop() override;

    void Post(TMessageTarget* target, uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void SetTimer(TMessageTarget* target, uint32_t id, unsigned periodMs,
                  bool repeat = true) override;
    void KillTimer(TMessageTarget* target, uint32_t id) override;
    void Detach(TMessageTarget* target) override;
    // Ends the application's loop (QCoreApplication::exit) after the
    // delivery under way.
    void Stop() override;

    // Runs an engine call from the window (a menu command, a dialog's
    // answer) now, or after the delivery under way when one is.
    void Call(std::function<void()> call);

    bool StopRequested() const;
    // Whether a target is being called right now (tests: the guard held).
    bool Delivering() const { return Depth > 0; }
    bool TimerRuns(TMessageTarget* target, uint32_t id) const;

  protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

  private:
    struct TDelivery {
        TMessageTarget* Target = nullptr;
        uint64_t Epoch = 0;
        bool IsTimer = false;
        TMessage Msg;
        uint32_t TimerId = 0;
        std::function<void()> Call;  // a window command; Target is null
        bool Quit = false;
    };
    struct TTimer {
        TMessageTarget* Target;
        uint32_t Id;
        bool Repeat;
    };

    uint64_t EpochOf(TMessageTarget* target);
    void Deliver(TDelivery d);
    void FlushDeferred();

    mutable std::mutex Lock;  // Epochs and StopAsked: Post comes from any thread
    std::map<TMessageTarget*, uint64_t> Epochs;
    bool StopAsked = false;

    std::map<int, TTimer> Timers;  // by Qt's timer id
    std::deque<TDelivery> Deferred;
    int Depth = 0;
};

}  // namespace zorvex
