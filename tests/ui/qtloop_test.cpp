// The engine's loop on Qt's: order, timers, detach, and no delivery inside
// another when a target turns a nested loop.
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <thread>
#include <vector>

#include "ui/qtloop.h"

using namespace zorvex;

namespace {

// Records message and timer ids in the order they arrive. Inside is the depth of nested OnMessage
// calls, and MaxInside the deepest depth seen, so a value above 1 means a re-entered delivery.
struct TRecorder final : TMessageTarget {
    std::vector<uint32_t> Got;
    std::vector<uint32_t> Ticks;
    // Optional hook run inside a delivery, so a test can post, call or spin a nested loop while
    // one is under way.
    std::function<void(const TMessage&)> During;
    int Inside = 0;
    int MaxInside = 0;
    void OnMessage(const TMessage& msg) override {
        ++Inside;
        MaxInside = std::max(MaxInside, Inside);
        Got.push_back(msg.Msg);
        if (During) During(msg);
        --Inside;
    }
    void OnTimer(uint32_t id) override { Ticks.push_back(id); }
};

}  // namespace

class QtLoopTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void messagesFromThreadsKeepTheirOrder() {
        TQtEventLoop loop;
        TRecorder target;
        // All 500 posts come from another thread; they must still arrive in the order they were
        // posted.
        std::thread other([&] {
            for (uint32_t i = 0; i < 500; ++i) loop.Post(&target, i, 0, 0);
        });
        other.join();
        // QTRY spins the Qt event loop, which delivers the posts on the test's thread.
        QTRY_COMPARE(target.Got.size(), size_t(500));
        for (uint32_t i = 0; i < 500; ++i) QCOMPARE(target.Got[i], i);
    }

    void detachDropsQueuedMessagesAndTimers() {
        TQtEventLoop loop;
        TRecorder target;
        loop.Post(&target, 1, 0, 0);
        // Timer 104 would fire every 5 ms. Detach must cancel it along with the queued message.
        loop.SetTimer(&target, 104, 5);
        loop.Detach(&target);
        QVERIFY(!loop.TimerRuns(&target, 104));
        // 50 ms is long enough for a 5 ms timer to fire several times had it survived.
        QTest::qWait(50);
        QVERIFY(target.Got.empty());
        QVERIFY(target.Ticks.empty());
        // Messages posted after the detach arrive again.
        loop.Post(&target, 2, 0, 0);
        QTRY_COMPARE(target.Got, std::vector<uint32_t>{2});
    }

    void timers_data() {
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        QTest::newRow("once") << false << 1 << 1;
        // A repeating 10 ms timer must tick at least 3 times; a one-shot timer must tick exactly
        // once.
        QTest::newRow("repeating") << true << 3 << 1000;
    }
    void timers() {
        QFETCH(bool, repeat);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        TQtEventLoop loop;
        TRecorder target;
        loop.SetTimer(&target, 111, 10, repeat);
        QTRY_VERIFY(static_cast<int>(target.Ticks.size()) >= atLeast);
        // After 60 ms more, a one-shot timer must still have ticked only once.
        QTest::qWait(60);
        QVERIFY(static_cast<int>(target.Ticks.size()) <= atMost);
        // The timer still counts as running only when it repeats.
        QCOMPARE(loop.TimerRuns(&target, 111), repeat);
        loop.KillTimer(&target, 111);
        const size_t after = target.Ticks.size();
        // After KillTimer, no further tick comes in 40 ms.
        QTest::qWait(40);
        QCOMPARE(target.Ticks.size(), after);
    }

    // A dialog's nested loop inside a target must not deliver the next
    // message into the same engine: it waits until the call returned.
    void nestedLoopDoesNotReenterATarget() {
        TQtEventLoop loop;
        TRecorder target;
        target.During = [&](const TMessage& msg) {
            if (msg.Msg != 1) return;
            // Post message 2 and request a call while message 1 is still being delivered.
            loop.Post(&target, 2, 0, 0);
            bool called = false;
            loop.Call([&] { called = true; });
            QVERIFY(!called);  // deferred: a delivery is under way
            QEventLoop nested;
            QTimer::singleShot(50, &nested, &QEventLoop::quit);
            // The nested loop runs for 50 ms. Message 2 must not be delivered inside it; Got must
            // still hold only 1.
            nested.exec();
            QCOMPARE(target.Got, std::vector<uint32_t>{1});
        };
        loop.Post(&target, 1, 0, 0);
        QTRY_COMPARE(target.Got, (std::vector<uint32_t>{1, 2}));
        // A depth of 1 proves no delivery ever ran inside another.
        QCOMPARE(target.MaxInside, 1);
    }

    void callRunsAtOnceOutsideADelivery() {
        TQtEventLoop loop;
        bool called = false;
        // Outside a delivery, Call runs the function before returning.
        loop.Call([&] { called = true; });
        QVERIFY(called);
        QVERIFY(!loop.Delivering());
    }
};

QTEST_MAIN(QtLoopTest)
#include "qtloop_test.moc"
