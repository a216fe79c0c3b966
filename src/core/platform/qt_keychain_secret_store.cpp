#include "core/platform/qt_keychain_secret_store.h"
#include "core/platform/log_crypto.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <qt6keychain/keychain.h>

#ifdef OSTREL_DBUS_NOTIFICATIONS
#include "core/platform/secret_service_agent.h"
#endif

#include <atomic>
#include <functional>
#include <memory>

namespace {

struct Outcome
{
    QSemaphore done;
    QMutex mutex;
    bool ok = false;
    QByteArray data;
    QKeychain::Error error = QKeychain::NoError;
};

// QtKeychain queues its jobs through an object that lives in the thread of the first job, so all
// jobs must run in one thread for the life of the process. The thread is never stopped or
// deleted: a keyring call stuck in it must not hold up the program's exit.
QThread* keyringThread()
{
    static QThread* thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("keyring"));
        t->start();
        return t;
    }();
    return thread;
}

QObject* keyringThreadAnchor()
{
    static QObject* anchor = [] {
        auto* object = new QObject;
        object->moveToThread(keyringThread());
        return object;
    }();
    return anchor;
}

#ifdef OSTREL_DBUS_NOTIFICATIONS
// The Secret Service's own answers (locked or not, its unlock prompt), asked on the keyring
// thread like every other keyring call. Never deleted, for the same reason as the thread.
SecretServiceAgent* serviceAgent()
{
    static SecretServiceAgent* agent = [] {
        auto* a = new SecretServiceAgent;
        a->moveToThread(keyringThread());
        return a;
    }();
    return agent;
}
#endif

// Set while a call that timed out has not come back: the keyring thread is stuck, and later calls
// fail at once instead of each waiting out its own time-out.
std::atomic<bool> g_keyringStuck{false};

// Waits for `outcome` to be released by work posted to the keyring thread, at most `timeoutMs`,
// keeping the caller's own events flowing meanwhile when it is the main thread. False on time-out;
// the keyring thread then counts as stuck until that work comes back.
bool waitBounded(const std::shared_ptr<Outcome>& outcome, int timeoutMs)
{
    const bool pumpEvents =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    QElapsedTimer clock;
    clock.start();
    bool finished = false;
    while (!finished) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        finished = outcome->done.tryAcquire(1, pumpEvents ? int(qMin<qint64>(left, 20)) : int(left));
        if (!finished && pumpEvents)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (!finished) {
        qCWarning(lcCrypto) << "keyring did not answer within" << timeoutMs << "ms";
        g_keyringStuck.store(true);
        // The answer may have come between the last look and the line above.
        if (outcome->done.tryAcquire(1, 0)) {
            g_keyringStuck.store(false);
            return true;
        }
        return false;
    }
    return true;
}

// A keyring can block inside a call (a session bus that accepts but never answers, an unlock
// prompt), beyond the reach of any timer on the calling thread. So the job runs on the keyring
// thread and the caller waits at most `timeoutMs`. A job that answers later is dropped.
SecretStore::Failure runBounded(std::function<QKeychain::Job*()> makeJob, int timeoutMs, QByteArray* data)
{
    if (g_keyringStuck.load()) {
        qCInfo(lcCrypto) << "keyring still busy with an earlier call";
        return SecretStore::Failure::NoAnswer;
    }
    auto outcome = std::make_shared<Outcome>();
    QMetaObject::invokeMethod(
        keyringThreadAnchor(),
        [makeJob, outcome] {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* j) {
                {
                    QMutexLocker lock(&outcome->mutex);
                    outcome->error = j->error();
                    outcome->ok = j->error() == QKeychain::NoError;
                    if (outcome->ok) {
                        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                            outcome->data = read->binaryData();
                    } else {
                        qCInfo(lcCrypto) << "keyring call failed:" << j->error();
                    }
                }
                g_keyringStuck.store(false);
                outcome->done.release();
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (!waitBounded(outcome, timeoutMs))
        return SecretStore::Failure::NoAnswer;
    QMutexLocker lock(&outcome->mutex);
    if (outcome->ok) {
        if (data)
            *data = outcome->data;
        return SecretStore::Failure::None;
    }
    switch (outcome->error) {
    case QKeychain::EntryNotFound:
        return SecretStore::Failure::NotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        // A prompt the user dismissed, or a keyring that would not open.
        return SecretStore::Failure::Locked;
    default:
        return SecretStore::Failure::NoAnswer;
    }
}

#ifdef OSTREL_DBUS_NOTIFICATIONS
// The Secret Service's state, asked on the keyring thread and bounded like a job. Failed when
// the thread is stuck or the answer does not come in time.
SecretServiceAgent::State serviceState(int timeoutMs)
{
    if (g_keyringStuck.load())
        return SecretServiceAgent::State::Failed;
    auto outcome = std::make_shared<Outcome>();
    auto state = std::make_shared<std::atomic<int>>(int(SecretServiceAgent::State::Failed));
    // Two calls, each within half the time-out, so the whole stays within one, as a job does.
    const int callTimeoutMs = qMax(1, timeoutMs / 2);
    QMetaObject::invokeMethod(
        serviceAgent(),
        [outcome, state, callTimeoutMs] {
            state->store(int(serviceAgent()->state(callTimeoutMs)));
            g_keyringStuck.store(false);
            outcome->done.release();
        },
        Qt::QueuedConnection);
    if (!waitBounded(outcome, timeoutMs + 200))
        return SecretServiceAgent::State::Failed;
    return SecretServiceAgent::State(state->load());
}
#endif

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore(int timeoutMs, QString service)
    : _timeoutMs(timeoutMs),
      _service(std::move(service))
{}

bool QtKeychainSecretStore::write(const QString& name, const QByteArray& secret)
{
    const QString service = _service;
    _failure = runBounded(
        [service, name, secret]() -> QKeychain::Job* {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setInsecureFallback(false);
            job->setKey(name);
            job->setBinaryData(secret);
            return job;
        },
        _timeoutMs, nullptr);
    return _failure == Failure::None;
}

std::optional<QByteArray> QtKeychainSecretStore::read(const QString& name)
{
#ifdef OSTREL_DBUS_NOTIFICATIONS
    // A read from a locked collection would put up the unlock prompt and wait for it inside the
    // keyring library, beyond any time-out that can tell a user typing from a dead service. So a
    // locked keyring is reported as such and unlocked only through requestUnlock().
    switch (serviceState(_timeoutMs)) {
    case SecretServiceAgent::State::Locked:
        qCInfo(lcCrypto) << "the keyring is locked";
        _failure = Failure::Locked;
        return std::nullopt;
    case SecretServiceAgent::State::Failed:
        _failure = Failure::NoAnswer;
        return std::nullopt;
    case SecretServiceAgent::State::NoCollection:
        // The service answers and keeps no keyring at all: nothing of ours can be in it.
        _failure = Failure::NotFound;
        return std::nullopt;
    case SecretServiceAgent::State::Open:
    case SecretServiceAgent::State::NoService: // another kind of keyring may answer the library
        break;
    }
#endif
    const QString service = _service;
    QByteArray data;
    _failure = runBounded(
        [service, name]() -> QKeychain::Job* {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setInsecureFallback(false);
            job->setKey(name);
            return job;
        },
        _timeoutMs, &data);
    if (_failure != Failure::None)
        return std::nullopt;
    return data;
}

bool QtKeychainSecretStore::remove(const QString& name)
{
    const QString service = _service;
    _failure = runBounded(
        [service, name]() -> QKeychain::Job* {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setInsecureFallback(false);
            job->setKey(name);
            return job;
        },
        _timeoutMs, nullptr);
    return _failure == Failure::None || _failure == Failure::NotFound;
}

SecretStore::Access QtKeychainSecretStore::access()
{
#ifdef OSTREL_DBUS_NOTIFICATIONS
    switch (serviceState(_timeoutMs)) {
    case SecretServiceAgent::State::Open:
        return Access::Open;
    case SecretServiceAgent::State::Locked:
        return Access::Locked;
    default:
        return Access::Unknown;
    }
#else
    return Access::Unknown;
#endif
}

void QtKeychainSecretStore::requestUnlock(QObject* context, std::function<void(bool)> done)
{
#ifdef OSTREL_DBUS_NOTIFICATIONS
    SecretServiceAgent* agent = serviceAgent();
    QObject::connect(
        agent, &SecretServiceAgent::unlockFinished, context, [done = std::move(done)](bool open) { done(open); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    QMetaObject::invokeMethod(agent, &SecretServiceAgent::unlock, Qt::QueuedConnection);
#else
    SecretStore::requestUnlock(context, std::move(done));
#endif
}

void QtKeychainSecretStore::watchAccess(QObject* context, std::function<void()> changed)
{
#ifdef OSTREL_DBUS_NOTIFICATIONS
    SecretServiceAgent* agent = serviceAgent();
    QObject::connect(agent, &SecretServiceAgent::changed, context, std::move(changed), Qt::QueuedConnection);
    QMetaObject::invokeMethod(agent, &SecretServiceAgent::watch, Qt::QueuedConnection);
#else
    (void)context;
    (void)changed;
#endif
}
