#pragma once
// Test-only QML singleton `AccessibilityAudit` (module OstrelAudit): what a screen reader finds in
// a window, read through Qt's accessibility interface, the same tree the desktop's bridge gives
// to assistive technology. ScreenReaderSession gives the process what a desktop with a screen
// reader gives it: a session bus of its own with the accessibility bus launcher on it, so Qt's
// bridge switches accessibility on as it does for a user who runs one.

#include "support/private_bus.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QAccessibleInterface;
class QQuickItem;
class QQmlEngine;
class QJSEngine;

class ScreenReaderSession
{
public:
    ScreenReaderSession() = default;
    // Stops the launcher and the bus it started, by their process ids.
    ~ScreenReaderSession();
    ScreenReaderSession(const ScreenReaderSession&) = delete;
    ScreenReaderSession& operator=(const ScreenReaderSession&) = delete;

    // Before the application is made: starts the bus and the launcher (at-spi2-core) and points
    // the process's session bus at it; Qt's bridge follows once the launcher is up. False, with
    // the reason, when either is missing.
    bool start(QString* error = nullptr);

private:
    PrivateBus _bus;
    QProcess _launcher;
};

// Starts `session` when the environment has OSTREL_TEST_SCREEN_READER=1 (the processes whose
// tests audit what a screen reader finds); a failure to start is logged, and the audit says so.
void startScreenReaderIfAsked(ScreenReaderSession& session);

class AccessibilityAudit : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Registers the singleton.
    static void install();

    // True once the platform's bridge has switched accessibility on (it does so when the
    // accessibility bus comes up).
    Q_INVOKABLE bool isActive() const;

    // Every control shown in the window of `item` that a screen reader would announce without a
    // name: buttons, fields, boxes, tabs, list entries, dialogs, links (for a field that hides
    // what is typed, without a description). Each as "role class objectName @x,y". Hidden ones,
    // and those scrolled out of the window, are left out.
    Q_INVOKABLE QStringList unnamedControls(QObject* item) const;
    // The name and role of the accessible object of `item`, as "role: name".
    Q_INVOKABLE QString describe(QObject* item) const;
    // Whether `item` tells a screen reader it can be checked and is.
    Q_INVOKABLE bool isChecked(QObject* item) const;
    // The names of the list entries shown inside `item`, in the order a screen reader walks
    // the window's tree.
    Q_INVOKABLE QStringList entryNames(QObject* item) const;
    // Roles as the accessibility bus numbers them.
    enum BusRole {
        PasswordTextRole = 40,
    };
    Q_ENUM(BusRole)
    // What a screen reader gets from the accessibility bus (through the registry, as a separate
    // process would) for every shown object of this process with `role`: one map each, with
    // its "name" and "description", and the "parentName" and "parentRole" (the bus's role name)
    // of the object that holds it. Empty when the bus cannot be read; the reason is logged.
    Q_INVOKABLE QVariantList busObjects(BusRole role) const;

private:
    static void _walk(QAccessibleInterface* iface, QStringList& out, int& controls, int depth);
    static void _entries(QAccessibleInterface* iface, QQuickItem* under, QStringList& out, int depth);
};
