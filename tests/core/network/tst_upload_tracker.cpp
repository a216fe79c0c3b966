// Which upload goes out next and which item an answer belongs to, step by step on a made-up
// clock: answer period 100 ms, late window 200 ms, an item yields after 2 write-offs.
//
// A script is a list of steps separated by spaces:
//   w<uid>@t   next() at t gives uid; its copy is written and leaves the buffer at once
//   W<uid>@t   the same, but the copy stays in the write buffer
//   n@t        next() at t gives nothing
//   d@t        the write buffer drained at t
//   a@t=<uid>  an answer at t belongs to uid (which then leaves the outbox); a@t=- to nothing
//   c          a new connection
// The outbox holds items 1, 2 and 3, queued in that order.

#include "core/network/upload_tracker.h"

#include <QTest>

class TestUploadTracker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void script_data();
    void script();
    void states();
};

void TestUploadTracker::script_data()
{
    QTest::addColumn<QString>("steps");
    QTest::newRow("answered within the period, the next item follows") << "w1@0 a@50=1 w2@60 a@70=2 w3@80";
    QTest::newRow("an answer without a copy on the connection deletes nothing") << "a@0=- w1@0 a@10=1 a@20=-";
    QTest::newRow("one copy in flight until its answer period ends") << "w1@0 n@50 n@99 w1@100";
    QTest::newRow("a late answer goes to the written-off copy; the next item waits for the window")
        << "w1@0 w1@100 a@150=1 n@250 n@399 w2@400";
    QTest::newRow("an item written off twice lets the next go once its copies are out of the window")
        << "w1@0 w1@100 n@200 n@399 w2@400 a@410=2 w3@420 a@430=3 w1@440 a@450=1";
    QTest::newRow("a copy is written off only once it has left the write buffer") << "W1@0 n@500 d@600 n@650 w1@700";
    QTest::newRow("a new connection forgets the answers owed on the old one")
        << "w1@0 w1@100 c a@110=- w1@120 a@130=1 w2@140";
}

void TestUploadTracker::script()
{
    QFETCH(QString, steps);
    UploadPeriods periods;
    periods.answerPeriodMs = 100;
    periods.lateAnswerMs = 200;
    periods.triesBeforeYield = 2;
    UploadTracker tracker(periods);
    QList<DartDao::Entry> queue{{1, 10}, {2, 20}, {3, 30}};
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QByteArray where = step.toUtf8();
        if (step == QStringLiteral("c")) {
            tracker.connectionStarted();
            continue;
        }
        const QChar kind = step.front();
        const qsizetype at = step.indexOf(QLatin1Char('@'));
        const qsizetype eq = step.indexOf(QLatin1Char('='));
        const qint64 t = step.mid(at + 1, eq < 0 ? -1 : eq - at - 1).toLongLong();
        if (kind == QLatin1Char('w') || kind == QLatin1Char('W')) {
            const qint64 uid = step.mid(1, at - 1).toLongLong();
            const auto next = tracker.next(queue, t, true);
            QVERIFY2(next.has_value(), where.constData());
            QVERIFY2(*next == uid, (where + " gave " + QByteArray::number(*next)).constData());
            tracker.copyWritten(uid, t, kind == QLatin1Char('w'));
            // Nothing more may go while this copy is in flight.
            QVERIFY2(!tracker.next(queue, t, true), where.constData());
        } else if (kind == QLatin1Char('n')) {
            const auto next = tracker.next(queue, t, true);
            QVERIFY2(!next, (where + " gave " + QByteArray::number(next.value_or(0))).constData());
        } else if (kind == QLatin1Char('d')) {
            tracker.bufferDrained(t);
        } else if (kind == QLatin1Char('a')) {
            const QString expected = step.mid(eq + 1);
            const auto uid = tracker.answered(t);
            if (expected == QStringLiteral("-")) {
                QVERIFY2(!uid, where.constData());
            } else {
                QVERIFY2(uid && *uid == expected.toLongLong(), where.constData());
                queue.removeIf([&](const DartDao::Entry& e) { return e.uid == *uid; });
                tracker.removed(*uid);
            }
        } else {
            QFAIL(where.constData());
        }
    }
}

void TestUploadTracker::states()
{
    UploadPeriods periods;
    periods.answerPeriodMs = 100;
    periods.lateAnswerMs = 200;
    UploadTracker tracker(periods);
    const QList<DartDao::Entry> queue{{7, 1}};
    QCOMPARE(tracker.stateOf(7, 0), UploadTracker::State::waiting);
    QCOMPARE(tracker.next(queue, 0, false), std::nullopt); // something else fills the buffer
    QCOMPARE(tracker.next(queue, 0, true), std::optional<qint64>(7));
    tracker.copyWritten(7, 0, false);
    QCOMPARE(tracker.stateOf(7, 10), UploadTracker::State::writing);
    tracker.bufferDrained(20);
    QCOMPARE(tracker.stateOf(7, 50), UploadTracker::State::awaitingAnswer);
    QCOMPARE(tracker.msUntilChange(50), 70);
    QCOMPARE(tracker.next(queue, 120, true), std::optional<qint64>(7));
    QCOMPARE(tracker.writeOffsOf(7), 1);
    QCOMPARE(tracker.stateOf(7, 120), UploadTracker::State::unanswered);
}

QTEST_GUILESS_MAIN(TestUploadTracker)
#include "tst_upload_tracker.moc"
