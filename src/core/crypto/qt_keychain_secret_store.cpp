/*
 * Keeps named secrets in the system keyring through QtKeychain. The library works with
 * asynchronous jobs; write, read and remove each set up one job and hand it to runJob, which waits
 * in a local event loop and turns the outcome into a plain result.
 */
#include "core/crypto/qt_keychain_secret_store.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

Q_LOGGING_CATEGORY(lcKeychainStore, "ostrel.crypto")

// Runs `job` to its end or the time-out. On a time-out the job is left to finish (and delete
// itself) on its own; the guard object cuts the connection to this stack frame.
bool runJob(QKeychain::Job* job, int timeoutMs, QByteArray* data)
{
    QEventLoop loop;
    QObject guard;
    bool finished = false;
    bool ok = false;
    QObject::connect(job, &QKeychain::Job::finished, &guard, [&](QKeychain::Job* j) {
        finished = true;
        ok = j->error() == QKeychain::NoError;
        if (ok && data) {
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                *data = read->binaryData();
        }
        if (!ok)
            qCInfo(lcKeychainStore) << "keyring call failed:" << j->error();
        loop.quit();
    });
    // The loop is the timer's context object, so a timer still pending when this function returns
    // is dropped with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->start();
    // A job may finish inside start(); its quit() would then come before exec() and be lost, and
    // the loop would run until the time-out. Other events are still handled while waiting, so
    // callers can be re-entered.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished)
        qCWarning(lcKeychainStore) << "keyring did not answer within" << timeoutMs << "ms";
    return finished && ok;
}

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore(int timeoutMs, QString service)
    : _timeoutMs(timeoutMs)
    , _service(std::move(service))
{
}

bool QtKeychainSecretStore::write(const QString& name, const QByteArray& secret)
{
    auto* job = new QKeychain::WritePasswordJob(_service);
    // Without a usable keyring the job must fail rather than store the secret in plain text.
    job->setInsecureFallback(false);
    job->setKey(name);
    job->setBinaryData(secret);
    return runJob(job, _timeoutMs, nullptr);
}

std::optional<QByteArray> QtKeychainSecretStore::read(const QString& name)
{
    auto* job = new QKeychain::ReadPasswordJob(_service);
    job->setInsecureFallback(false);
    job->setKey(name);
    QByteArray data;
    // None covers a missing entry, a keyring error and a time-out alike.
    if (!runJob(job, _timeoutMs, &data))
        return std::nullopt;
    return data;
}

bool QtKeychainSecretStore::remove(const QString& name)
{
    auto* job = new QKeychain::DeletePasswordJob(_service);
    job->setInsecureFallback(false);
    job->setKey(name);
    return runJob(job, _timeoutMs, nullptr);
}
