// ostrel-devnode: a local ledger server for development and demos.

#include "devnode/devnode_chain_builder.h"
#include "devnode/devnode_server.h"
#include "devnode/devnode_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTextStream>

#include <csignal>
#include <exception>

// Runs a ledger node from the command line, building a chain into its data file first when texts
// are asked for. Arguments become options, the optional build writes through a store of its own,
// and the server then starts with the same options and runs in the event loop until SIGINT or
// SIGTERM. Bad arguments or an impossible plan end with 2, a failed build or start with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Per-floor lines only when asked for (QT_LOGGING_RULES="ostrel.devnode.debug=true").
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("ostrel.devnode.debug=false"));
    // Scripts parse standard output, so errors go to the other stream.
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    // Looked for before parsing, so help is shown even beside arguments that would be rejected.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << DevnodeOptions::usage();
        return 0;
    }
    QString error;
    const std::optional<DevnodeOptions> options = DevnodeOptions::fromArguments(args, &error);
    if (!options) {
        err << "ostrel-devnode: " << error << "\n" << DevnodeOptions::usage();
        return 2;
    }
    if (options->buildTexts > 0) {
        const std::optional<DevnodeChainBuilder::Plan> plan = DevnodeChainBuilder::planFor(*options, &error);
        if (!plan) {
            err << "ostrel-devnode: " << error << "\n";
            return 2;
        }
        QElapsedTimer clock;
        clock.start();
        try {
            // Lives only inside the try block, so this connection is closed before the server is
            // started. Its constructor throws when the file cannot be opened, which the catch
            // below turns into exit code 1.
            DevnodeStore store(options->dataFile);
            const auto built = DevnodeChainBuilder::build(store, *plan, &error);
            if (!built) {
                err << "ostrel-devnode: " << error << "\n";
                return 1;
            }
            // Scripts read the top floor from this line.
            out << "built " << plan->texts << " texts up to floor " << built->topFloor << " in " << clock.elapsed()
                << " ms on " << plan->threads << " threads" << Qt::endl;
        } catch (const std::exception& e) {
            err << "ostrel-devnode: " << e.what() << "\n";
            return 1;
        }
    }
    DevnodeServer server(*options);
    if (!server.start(&error)) {
        err << "ostrel-devnode: " << error << "\n";
        return 1;
    }
    // Scripts and tests read the chosen port from this line.
    out << "listening on " << server.endpoint() << Qt::endl;

    // Captures nothing, so it converts to the plain function pointer std::signal takes.
    auto quit = [](int) { QCoreApplication::quit(); };
    std::signal(SIGINT, quit);
    std::signal(SIGTERM, quit);
    return app.exec();
}
