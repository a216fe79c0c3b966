/*
 * Turns the command line into a DevnodeOptions value and holds the usage text that describes it.
 * fromArguments starts from the header's defaults, walks the arguments as pairs of name and value,
 * and overwrites one field per recognised name. Numbers pass through readInt, which checks the
 * range before the value is narrowed to the field's type. The first bad pair ends the walk with an
 * error text and no result, so a caller gets either a full set of options or none. Rules that tie
 * options together are checked after the walk, so the order of the arguments does not matter.
 */
#include "devnode/devnode_options.h"

namespace {

// Accepts whole decimal numbers from min to max, both included. Text that is empty, not a number
// or too large for 64 bits makes toLongLong clear ok; out is written only on success.
bool readInt(const QString& text, qint64 min, qint64 max, qint64* out)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

QString DevnodeOptions::usage()
{
    // The defaults quoted here are typed by hand and repeat the initialisers in the header, so a
    // changed default has to be changed in both places.
    return QStringLiteral(
        "Usage: ostrel-devnode [options]\n"
        "  --port N               TCP port on 127.0.0.1 (default 8194; 0 picks a free one)\n"
        "  --listen ADDRESS       address to listen on (default 127.0.0.1)\n"
        "  --data FILE            keep the chain in this SQLite file (default: memory only)\n"
        "  --floor-ms N           make a floor every N ms (default 2000; 0: never by itself)\n"
        "  --pending-check-ms N   send the pending check every N ms (default 30000; 0: never)\n"
        "  --gift-units N         gift size in units (default 1000000000 = $1.00)\n"
        "  --gift-below-units N   gift only below this balance (default 100000000 = $0.10)\n"
        "  --gift-interval-ms N   at most one gift per address in this time (default 24 h)\n"
        "  --endpoint HOST:PORT   endpoint text announced with every floor\n"
        "  --build-chain N        first write N floors of one text each into --data (which must\n"
        "                         hold no chain yet), then serve\n"
        "  --pay-address ADDR     the user the texts pay\n"
        "  --pay-key FILE         the user's public key (X.509 DER, raw or hex): the texts pay\n"
        "                         its address and are encrypted to it\n"
        "  --build-threads N      threads signing and encrypting the texts (default: cores, at most 8)\n"
        "  --refuse-percent N     refuse this share of new, valid uploads with 227 (default 0)\n"
        "  --seed N               seed of the refusals' random draw (default 1)\n"
        "The chosen port is printed as \"listening on 127.0.0.1:PORT\".\n");
}

std::optional<DevnodeOptions> DevnodeOptions::fromArguments(const QStringList& arguments, QString* error)
{
    DevnodeOptions o;
    // Gives the empty result, so a check can report and leave in one statement; error may be null.
    auto fail = [&](const QString& text) -> std::optional<DevnodeOptions> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // Each round takes two entries: the ++i below moves to the value, the loop's own ++i to the
    // next name. With "--port 0 --seed" the first round reads 0, the second starts at index 2,
    // finds no entry after it and fails with "missing value for --seed". A name given twice keeps
    // its last value.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString name = arguments.at(i);
        if (i + 1 >= arguments.size())
            return fail(QStringLiteral("missing value for %1").arg(name));
        const QString value = arguments.at(++i);
        qint64 n = 0;
        if (name == QLatin1String("--port")) {
            if (!readInt(value, 0, 65535, &n))
                return fail(QStringLiteral("bad port: %1").arg(value));
            o.port = quint16(n);
        } else if (name == QLatin1String("--listen")) {
            QHostAddress a;
            if (!a.setAddress(value))
                return fail(QStringLiteral("bad address: %1").arg(value));
            o.listenAddress = a;
        } else if (name == QLatin1String("--data")) {
            if (value.isEmpty())
                return fail(QStringLiteral("empty --data"));
            o.dataFile = value;
        } else if (name == QLatin1String("--floor-ms")) {
            // The upper limit is one day in milliseconds, which fits the int field.
            if (!readInt(value, 0, 86'400'000, &n))
                return fail(QStringLiteral("bad --floor-ms: %1").arg(value));
            o.floorMs = int(n);
        } else if (name == QLatin1String("--pending-check-ms")) {
            if (!readInt(value, 0, 86'400'000, &n))
                return fail(QStringLiteral("bad --pending-check-ms: %1").arg(value));
            o.pendingCheckMs = int(n);
        } else if (name == QLatin1String("--gift-units")) {
            if (!readInt(value, 0, 1'000'000'000'000'000LL, &n))
                return fail(QStringLiteral("bad --gift-units: %1").arg(value));
            o.giftValue = n;
        } else if (name == QLatin1String("--gift-below-units")) {
            if (!readInt(value, 0, 1'000'000'000'000'000LL, &n))
                return fail(QStringLiteral("bad --gift-below-units: %1").arg(value));
            o.giftBelow = n;
        } else if (name == QLatin1String("--gift-interval-ms")) {
            // 100 years of 365 days are 3,153,600,000,000 ms, beyond 32 bits: the LL makes the
            // whole product 64-bit.
            if (!readInt(value, 0, 100LL * 365 * 86'400'000, &n))
                return fail(QStringLiteral("bad --gift-interval-ms: %1").arg(value));
            o.giftIntervalMs = n;
        } else if (name == QLatin1String("--endpoint")) {
            // One length byte carries the text in the announcement.
            if (value.toUtf8().size() > 255 || !value.contains(QLatin1Char(':')))
                return fail(QStringLiteral("bad --endpoint: %1").arg(value));
            o.announcedEndpoint = value;
        } else if (name == QLatin1String("--build-chain")) {
            // The minimum is 1, so buildTexts above 0 means the option was given; the checks after
            // the loop rely on that.
            if (!readInt(value, 1, 10'000'000, &n))
                return fail(QStringLiteral("bad --build-chain: %1").arg(value));
            o.buildTexts = int(n);
        } else if (name == QLatin1String("--pay-address")) {
            // Only stored: neither the address text nor the key file below is examined while
            // parsing.
            o.payAddress = value;
        } else if (name == QLatin1String("--pay-key")) {
            o.payKeyFile = value;
        } else if (name == QLatin1String("--build-threads")) {
            if (!readInt(value, 1, 1024, &n))
                return fail(QStringLiteral("bad --build-threads: %1").arg(value));
            o.buildThreads = int(n);
        } else if (name == QLatin1String("--refuse-percent")) {
            if (!readInt(value, 0, 100, &n))
                return fail(QStringLiteral("bad --refuse-percent: %1").arg(value));
            o.refusePercent = int(n);
        } else if (name == QLatin1String("--seed")) {
            if (!readInt(value, 0, 4294967295LL, &n))
                return fail(QStringLiteral("bad --seed: %1").arg(value));
            o.refuseSeed = quint32(n);
        } else {
            return fail(QStringLiteral("unknown option %1").arg(name));
        }
    }
    if (o.buildTexts > 0 && o.dataFile.isEmpty())
        return fail(QStringLiteral("--build-chain needs --data"));
    if (o.buildTexts > 0 && o.payAddress.isEmpty() && o.payKeyFile.isEmpty())
        return fail(QStringLiteral("--build-chain needs --pay-address or --pay-key"));
    return o;
}
