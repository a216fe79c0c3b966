/*
 * Funnels failures into one process-wide object whose signals carry them to listeners. The
 * exception overload of report() looks for database damage first, then hands the text to the
 * string overload, which logs and emits.
 */
#include "core/state/action_guard.h"

#include "core/constants/app_strings.h"
#include "core/database/storage_fault.h"
#include "core/platform/log_state.h"

#include <QLoggingCategory>

namespace {}

ActionGuard& ActionGuard::instance()
{
    // Never released: reports may come until the very end of the process.
    static ActionGuard* const guard = new ActionGuard();
    return *guard;
}

// ActionGuard::run() comes here after failureOf() has already looked for damage, so this overload
// does not.
void ActionGuard::report(const QString& whatKey, const QString& detail)
{
    // The log stays in English; the signal carries the key, so a listener can choose the language.
    qCWarning(lcState).noquote() << AppStrings::get(whatKey, QStringLiteral("en")) + detail;
    Q_EMIT instance().failed(whatKey, detail);
}

void ActionGuard::noteStorageFailure(const std::exception& error)
{
    if (storageFaultOf(error) == StorageFault::damaged)
        Q_EMIT instance().storageDamaged(QString::fromUtf8(error.what()));
}

void ActionGuard::report(const char* whatKey, const std::exception& error)
{
    noteStorageFailure(error);
    report(QString::fromLatin1(whatKey), QString::fromUtf8(error.what()));
}

QString ActionGuard::noticeText(const QString& whatKey, const QString& detail, const QString& language)
{
    return AppStrings::get(whatKey, language) + detail;
}

QString ActionGuard::unknownFailure() { return QStringLiteral("unknown failure"); }
