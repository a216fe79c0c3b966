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
};

// QtKeychain queues its jobs through an object that lives in the thread of the first job, so all
// jobs must run in one thread for the life of the process. The thread is never stopped or
// deleted: a keyring call stuck in it must not hold up the program's exit.
QObject* keyringThreadAnchor()
{
    static QObject* anchor = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("keyring"));
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return anchor;
}

// Set while a call that timed out has not come back: the keyring thread is stuck, and later calls
// fail at once instead of each waiting out its own time-out.
std::atomic<bool> g_keyringStuck{false};

// A keyring can block inside a call (a session bus that accepts but never answers, an unlock
// prompt), beyond the reach of any timer on the calling thread. So the job runs on the keyring
// thread and the caller waits at most `timeoutMs`, keeping its own events flowing meanwhile when
// it is the main thread. A job that answers later is dropped.
bool runBounded(std::function<QKeychain::Job*()> makeJob, int timeoutMs, QByteArray* data)
{
    if (g_keyringStuck.load()) {
        qCInfo(lcCrypto) << "keyring still busy with an earlier call";
        return false;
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

    const bool pumpEvents = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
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
        if (outcome->done.tryAcquire(1, 0))
            g_keyringStuck.store(false);
        return false;
    }
    QMutexLocker lock(&outcome->mutex);
    if (outcome->ok && data)
        *data = outcome->data;
    return outcome->ok;
}

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore(int timeoutMs, QString service)
    : _timeoutMs(timeoutMs)
    , _service(std::move(service))
{
}

bool QtKeychainSecretStore::write(const QString& name, const QByteArray& secret)
{
    const QString service = _service;
    return runBounded(
        [service, name, secret]() -> QKeychain::Job* {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setInsecureFallback(false);
            job->setKey(name);
            job->setBinaryData(secret);
            return job;
        },
        _timeoutMs, nullptr);
}

std::optional<QByteArray> QtKeychainSecretStore::read(const QString& name)
{
    const QString service = _service;
    QByteArray data;
    const bool ok = runBounded(
        [service, name]() -> QKeychain::Job* {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setInsecureFallback(false);
            job->setKey(name);
            return job;
        },
        _timeoutMs, &data);
    if (!ok)
        return std::nullopt;
    return data;
}

bool QtKeychainSecretStore::remove(const QString& name)
{
    const QString service = _service;
    return runBounded(
        [service, name]() -> QKeychain::Job* {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setInsecureFallback(false);
            job->setKey(name);
            return job;
        },
        _timeoutMs, nullptr);
}
