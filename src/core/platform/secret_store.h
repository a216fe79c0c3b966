#pragma once
// A small named-secret store (the desktop keyring, or a double in tests). Every call that may
// wait on the store is bounded by a time-out; a store that does not answer in time counts as
// failed. A locked store is not waited on: its calls fail at once with Failure::Locked, and
// requestUnlock() asks the user to open it (the system's own prompt, for as long as it takes).

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QObject;

class SecretStore
{
public:
    // Why the last call failed.
    enum class Failure {
        None,        // it did not fail
        Unspecified, // the store does not say
        NotFound,    // the store is open and answered: no such entry
        Locked,      // the store is there but locked; nothing was read or written
        NoAnswer,    // no store answered in time (or the store gave an error that says nothing)
    };

    // What the store can do right now, as far as it can tell without prompting anybody.
    enum class Access {
        Open,    // reads and writes go through without a prompt
        Locked,  // it exists but is locked: a read or write would prompt
        Unknown, // it cannot tell (no keyring service to ask, or it did not answer)
    };

    virtual ~SecretStore() = default;
    // True when stored.
    virtual bool write(const QString& name, const QByteArray& secret) = 0;
    // The secret, or none when absent or the store fails (lastFailure() says which).
    virtual std::optional<QByteArray> read(const QString& name) = 0;
    // True when removed (or already absent).
    virtual bool remove(const QString& name) = 0;

    virtual Failure lastFailure() const { return Failure::Unspecified; }
    virtual Access access() { return Access::Open; }

    // Asks the user to unlock the store through the system's prompt. `done` runs later on
    // `context`'s thread with true once the store is open, false when the prompt was dismissed,
    // could not be shown, or the store went away. Without a time-out: the user types at their pace.
    virtual void requestUnlock(QObject* context, std::function<void(bool)> done);
    // Calls `changed` on `context`'s thread whenever the store may have been locked or unlocked
    // by someone else (the user at the keyring's own tool, the session's log-in).
    virtual void watchAccess(QObject* context, std::function<void()> changed)
    {
        (void)context;
        (void)changed;
    }
};
