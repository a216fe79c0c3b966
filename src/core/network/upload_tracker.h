#pragma once
// Which outbox item the sync client writes next on its connection, and which item a server's
// answer belongs to. Knows no socket and no clock of its own: the client tells it the time (ms
// on a monotonic clock) and what the socket did.
//
// The server answers uploads in order without naming them, and may leave a copy unanswered (a
// node waiting for a key answers a later copy instead). So at most one copy is in flight: the
// next one is written only once the previous has left the write buffer and an answer period has
// passed without an answer; that copy is then written off. A written-off copy may still get a
// late answer for a while (the late window), and during that time only copies of the same item
// are written, so every answer has exactly one item it can belong to. An item written off
// several times yields to the items behind it, so one that is never answered delays the queue by
// a bounded time instead of blocking it; it stays queued and is tried again after them.

#include "core/database/dart_dao.h"

#include <QHash>
#include <QList>
#include <optional>

struct UploadPeriods
{
    int answerPeriodMs = 1000; // a copy unanswered this long after leaving the buffer is written off
    int lateAnswerMs = 4000;   // a written-off copy may still be answered for this long
    int triesBeforeYield = 3;  // write-offs after which an item lets the next ones go first
};

class UploadTracker
{
public:
    using Periods = UploadPeriods;

    // Where an outbox item stands on the current connection.
    enum class State {
        waiting,        // queued; no copy of it is on the connection
        writing,        // a copy is still in the socket's write buffer
        awaitingAnswer, // a copy left the buffer and its answer period runs
        unanswered,     // its last copy was written off; it is tried again
    };

    explicit UploadTracker(Periods periods = Periods());

    // A new connection: answers to copies of the old one can never come.
    void connectionStarted();

    // The uid of the item to write now, given the queue (oldest first) and whether the socket's
    // write buffer is empty; none when nothing may be written now.
    std::optional<qint64> next(const QList<DartDao::Entry>& queue, qint64 now, bool bufferEmpty);
    // Milliseconds until a copy is written off or leaves its late window (when next() may give
    // an item again); -1 when only the socket or an answer can change anything.
    qint64 msUntilChange(qint64 now) const;

    void copyWritten(qint64 uid, qint64 now, bool leftBuffer);
    // The socket's write buffer became empty: the copy in it has left.
    void bufferDrained(qint64 now);
    // An answer arrived: the item it belongs to (which the server has now answered), or none
    // when no copy on this connection can be its cause.
    std::optional<qint64> answered(qint64 now);
    // The item left the outbox.
    void removed(qint64 uid);

    State stateOf(qint64 uid, qint64 now) const;
    // How often copies of the item went unanswered (on any connection since it was queued).
    int writeOffsOf(qint64 uid) const { return _writeOffs.value(uid); }
    // Copies on this connection that may still be answered.
    int copiesOnConnection() const { return int(_copies.size()); }

private:
    struct Copy
    {
        qint64 uid = 0;
        qint64 leftBufferAt = -1; // -1 while still in the write buffer
        bool writtenOff = false;
    };
    void _expire(qint64 now);
    bool _inFlight(qint64 now) const;

    Periods _periods;
    // Unanswered copies on this connection within their late window, oldest first; all of one item.
    QList<Copy> _copies;
    QHash<qint64, int> _writeOffs;
};
