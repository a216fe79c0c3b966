/*
 * Notes each name the process looks up in one list shared by all threads, then passes the call on
 * to the next getaddrinfo; readers get a copy made under the same mutex.
 */
#include "lookup_hook.h"

#include <QMutex>
#include <dlfcn.h>
#include <netdb.h>

namespace {

QMutex& lock()
{
    static QMutex m;
    return m;
}

QStringList& names()
{
    static QStringList n;
    return n;
}

using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

} // namespace

extern "C" int getaddrinfo(const char* __restrict name, const char* __restrict service,
                           const struct addrinfo* __restrict hints, struct addrinfo** __restrict result) __THROW
{
    // RTLD_NEXT searches past this definition; finding itself here would recurse without end.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (name) {
        // Held only while the name is added, so slow lookups don't block one another.
        QMutexLocker locked(&lock());
        names().append(QString::fromUtf8(name));
    }
    return real ? real(name, service, hints, result) : EAI_FAIL;
}

namespace lookup_hook {

QStringList namesAsked()
{
    QMutexLocker locked(&lock());
    return names();
}

void clear()
{
    QMutexLocker locked(&lock());
    names().clear();
}

bool asked(const QString& name) { return namesAsked().contains(name, Qt::CaseInsensitive); }

} // namespace lookup_hook
