// ostrel-bot: a headless correspondent that echoes texts and thanks for payments. Keeps its
// identity (in the clear, in its own owner-only preferences file) and database where the program
// keeps them ($OSTREL_HOME when set) and connects to the seed endpoint ($OSTREL_SEED, else the
// built-in one).

#include "bot/echo_bot.h"

#include "core/crypto/security_service.h"
#include "core/platform/plain_key_protection.h"
#include "core/database/app_database.h"
#include "core/network/host_picker.h"
#include "core/network/tovin_client.h"
#include "core/services/message_service.h"
#include "core/platform/app_paths.h"
#include "core/state/account_steps.h"
#include "core/state/action_guard.h"
#include "core/state/contact_groups.h"
#include "core/state/language.h"
#include "core/platform/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <csignal>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    // Everything else is configured through the environment, as for the program itself.
    ProxyRoute proxy;
    if (args.size() == 2 && args.first() == QStringLiteral("--socks5")) {
        QString host;
        qint64 port = 0;
        if (HostPicker::_parseHost(args.at(1), host, port) && port <= 65535) {
            proxy.host = host;
            proxy.port = quint16(port);
            args.clear();
        }
    }
    if (!args.isEmpty()) {
        out << "Usage: ostrel-bot [--socks5 HOST:PORT]\n"
               "  --socks5 HOST:PORT     connect through this SOCKS5 proxy (names resolved there)\n"
               "  OSTREL_HOME=DIR        where the identity, database and bot state live\n"
               "  OSTREL_SEED=HOST:PORT  the node to connect to\n"
               "Prints \"bot address: <address>\" once it runs.\n";
        return args.contains(QStringLiteral("--help")) ? 0 : 2;
    }

    try {
        Preferences prefs;
        // A background service of the demo: its key stays in its own profile (a file only its
        // user reads), never in the desktop's keyring, whose unlock prompt it must not raise.
        SecurityService security(prefs, std::make_unique<PlainKeyProtection>());
        std::optional<AccountModel> account = security.init();
        if (!account) {
            if (security.storedKeyUnreadable()) {
                err << "ostrel-bot: the stored key cannot be opened (an older bot sealed it in the desktop's "
                       "keyring); not replacing it. Remove "
                    << prefs.location() << " to give the bot a new identity.\n";
                return 1;
            }
            out << "creating a new account (takes a few seconds)..." << Qt::endl;
            account = security.createNewAccountSync();
        }
        const std::optional<QString> folder = AppPaths::documentsFolder();
        AppDatabase db(AppDatabase::defaultPath(folder));
        db.database();
        // The bot is one thread: its client and message service live beside it, not on a sync
        // engine, and the bot keeps its own send queue on them. The own contact row is written
        // as the program writes it, in the stored language.
        Language language(prefs);
        language.load();
        ContactGroups groups(prefs);
        AccountSteps steps(db, security, prefs, groups, language);
        ActionGuard::run("failure_apply_language", [&] { steps.ensureMyselfContact(); });
        TovinClient client(db, security);
        MessageService messages(db, security);
        messages.setFloorSource([&client] { return client.currentFloor(); });
        const QString stateFile = QDir(folder.value_or(QDir::tempPath())).filePath(QStringLiteral("bot_answered.txt"));
        EchoBot bot(db, security, client, messages, stateFile);
        client.setProxy(proxy);
        client.start();

        out << "bot address: " << account->address << Qt::endl;
        out << "connecting to " << TovinClientConfig::defaultSeedEndpoint();
        if (proxy.enabled())
            out << " through the proxy " << proxy.endpoint();
        out << Qt::endl;
        bot.start();

        auto quit = [](int) { QCoreApplication::quit(); };
        std::signal(SIGINT, quit);
        std::signal(SIGTERM, quit);
        const int rc = app.exec();
        client.dispose();
        return rc;
    } catch (const std::exception& e) {
        err << "ostrel-bot: " << e.what() << "\n";
        return 1;
    }
}
