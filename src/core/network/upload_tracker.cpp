#include "core/network/upload_tracker.h"

#include <limits>

UploadTracker::UploadTracker(Periods periods) : _periods(periods)
{
    _periods.answerPeriodMs = qMax(1, _periods.answerPeriodMs);
    _periods.lateAnswerMs = qMax(0, _periods.lateAnswerMs);
    _periods.triesBeforeYield = qMax(1, _periods.triesBeforeYield);
}

void UploadTracker::connectionStarted() { _copies.clear(); }

void UploadTracker::_expire(qint64 now)
{
    for (Copy& c : _copies) {
        if (c.leftBufferAt >= 0 && !c.writtenOff && now >= c.leftBufferAt + _periods.answerPeriodMs) {
            c.writtenOff = true;
            ++_writeOffs[c.uid];
        }
    }
    _copies.removeIf([&](const Copy& c) {
        return c.writtenOff && now >= c.leftBufferAt + _periods.answerPeriodMs + _periods.lateAnswerMs;
    });
}

bool UploadTracker::_inFlight(qint64 now) const
{
    if (_copies.isEmpty())
        return false;
    const Copy& last = _copies.last();
    return last.leftBufferAt < 0 || now < last.leftBufferAt + _periods.answerPeriodMs;
}

std::optional<qint64> UploadTracker::next(const QList<DartDao::Entry>& queue, qint64 now, bool bufferEmpty)
{
    _expire(now);
    if (queue.isEmpty() || !bufferEmpty || _inFlight(now))
        return std::nullopt;
    // Oldest first, except that an item written off triesBeforeYield times goes behind those
    // written off fewer times.
    const DartDao::Entry* pick = nullptr;
    int pickRound = std::numeric_limits<int>::max();
    for (const DartDao::Entry& e : queue) {
        const int round = _writeOffs.value(e.uid) / _periods.triesBeforeYield;
        if (round < pickRound) {
            pick = &e;
            pickRound = round;
        }
    }
    // A copy of another item could be mistaken for the cause of a late answer to the copies
    // still on the connection: it waits until they have been answered or left their window.
    if (!_copies.isEmpty() && _copies.first().uid != pick->uid)
        return std::nullopt;
    return pick->uid;
}

qint64 UploadTracker::msUntilChange(qint64 now) const
{
    qint64 soonest = -1;
    for (const Copy& c : _copies) {
        if (c.leftBufferAt < 0)
            continue;
        for (const qint64 at : {c.leftBufferAt + _periods.answerPeriodMs,
                                c.leftBufferAt + _periods.answerPeriodMs + _periods.lateAnswerMs}) {
            if (at > now && (soonest < 0 || at - now < soonest))
                soonest = at - now;
        }
        if (!c.writtenOff && c.leftBufferAt + _periods.answerPeriodMs <= now)
            return 0; // written off by the next look
    }
    return soonest;
}

void UploadTracker::copyWritten(qint64 uid, qint64 now, bool leftBuffer)
{
    _expire(now);
    _copies.append(Copy{uid, leftBuffer ? now : -1, false});
}

void UploadTracker::bufferDrained(qint64 now)
{
    for (Copy& c : _copies) {
        if (c.leftBufferAt < 0)
            c.leftBufferAt = now;
    }
}

std::optional<qint64> UploadTracker::answered(qint64 now)
{
    _expire(now);
    if (_copies.isEmpty())
        return std::nullopt;
    // Answers come in order: the oldest copy's, unless the server left it unanswered; either
    // way the item is the same, and the copies left may still draw late answers.
    const qint64 uid = _copies.takeFirst().uid;
    return uid;
}

void UploadTracker::removed(qint64 uid)
{
    _writeOffs.remove(uid);
    // Its copies left may still draw late answers, but count against nothing any more.
    for (Copy& c : _copies) {
        if (c.uid == uid && c.leftBufferAt >= 0)
            c.writtenOff = true;
    }
}

UploadTracker::State UploadTracker::stateOf(qint64 uid, qint64 now) const
{
    for (auto it = _copies.crbegin(); it != _copies.crend(); ++it) {
        if (it->uid != uid)
            continue;
        if (it->leftBufferAt < 0)
            return State::writing;
        if (now < it->leftBufferAt + _periods.answerPeriodMs)
            return State::awaitingAnswer;
        return State::unanswered;
    }
    return _writeOffs.value(uid) > 0 ? State::unanswered : State::waiting;
}
