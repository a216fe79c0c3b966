#pragma once
// Keeps a failure of something the user asked for from ending the program: an exception that
// unwinds into the QML engine or the event loop aborts the process, so every function a screen
// can call runs its store and database steps through here. A failure is logged and reported once,
// as the text key of what failed plus the failure's own words; the notice strip at the bottom of
// the window (Notices) shows them in the current language.
//
// A function whose screen already shows a text it hands back (a returned failure text, or a
// signal such as creationFailed) keeps doing that instead of reporting here, so nothing is shown
// twice. Reports go through instance(), which lives as long as the process.

#include <QObject>
#include <QString>
#include <exception>
#include <optional>
#include <type_traits>

class ActionGuard : public QObject
{
    Q_OBJECT

public:
    static ActionGuard& instance();

    // Logs the failure and emits failed(). `whatKey` is a string-table key naming what could not
    // be done; `detail` never holds key material (it is an exception's text). Any thread.
    static void report(const QString& whatKey, const QString& detail);
    static void report(const char* whatKey, const std::exception& error);

    // The failure text of `action()`, or none when it returned normally. Nothing is reported:
    // for callers that hand the text back themselves.
    template <typename F> static std::optional<QString> failureOf(F&& action)
    {
        try {
            action();
            return std::nullopt;
        } catch (const std::exception& e) {
            noteStorageFailure(e);
            return QString::fromUtf8(e.what());
        } catch (...) {
            return unknownFailure();
        }
    }

    // Runs `action`; a failure is reported under `whatKey` and does not leave this call.
    // For an action without a result: true when it completed. Otherwise its result, or none.
    template <typename F> static auto run(const char* whatKey, F&& action)
    {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            const std::optional<QString> failure = failureOf(action);
            if (failure)
                report(QString::fromLatin1(whatKey), *failure);
            return !failure;
        } else {
            std::optional<Result> result;
            if (const auto failure = failureOf([&] { result.emplace(action()); }))
                report(QString::fromLatin1(whatKey), *failure);
            return result;
        }
    }

    // Tells storageDamaged() when `error` is SQLite finding the file damaged (CORRUPT, NOTADB):
    // every failure that passes through here is looked at, so damage met by any screen's read
    // stops the writes as damage met by the engine does. Any thread.
    static void noteStorageFailure(const std::exception& error);

    // The text a notice shows for a report, in `language`.
    static QString noticeText(const QString& whatKey, const QString& detail, const QString& language);

Q_SIGNALS:
    void failed(const QString& whatKey, const QString& detail);
    // A failure was SQLite finding the database file damaged; `detail` is its text.
    void storageDamaged(const QString& detail);

private:
    ActionGuard() = default;
    static QString unknownFailure();
};
