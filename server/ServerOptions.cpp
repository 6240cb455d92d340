#include "ServerOptions.h"

#include "ApiService.h"
#include "BuildConfig.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
QString description()
{
    const QUrl base(QString::fromLatin1(BuildConfig::apiBase));
    return QStringLiteral(
               "The operator server of Nimbrel: the REST API under /api/v3/ that the app talks to, the page "
               "behind the password reset links it e-mails, and the filtering DNS resolver.\n"
               "\n"
               "Data: a SQLite file by default; give a PostgreSQL database to run several servers on one database "
               "(they keep no state of their own; they must share the key file). A PostgreSQL password can come "
               "from PGPASSWORD or ~/.pgpass instead of the command line.\n"
               "E-mail: every message (reset links, retrieved PINs) is written as a .eml file to the outbox "
               "folder, for a mail transfer agent to send.\n"
               "\n"
               "Rules:\n"
               "  - passwords: at least %1 characters, stored as Argon2id hashes;\n"
               "  - session tokens: 256 random bits, stored as hashes, valid %2 days or until logout;\n"
               "  - failed sign-ins: after %3 for one account from one client, or %4 from one client, within %5 "
               "minutes, sign-in from that client is refused until the window has passed; after %13 for one "
               "account from all clients within %14 minutes, every sign-in to it is answered a little later (a "
               "second more for each ten further failures, at most ten), never refused: a stranger's failures do "
               "not lock the owner out;\n"
               "  - sign-ups and forgot-password requests: %15 per client address an hour; sign-ins, right or "
               "wrong, %16 (a computer the account knows, showing a token the account gave it, excepted);\n"
               "  - password hashing is shared fairly: one client address or account has at most a few requests "
               "waiting for it, and computers the account knows have places of their own;\n"
               "  - reset links: work once, for %6 minutes; at most one e-mail a minute per account;\n"
               "  - PIN: six digits, waiting time 12, 24 or 48 hours, or 175200 (forever: live chat only); after "
               "%7 wrong PINs in a row it is blocked for %8 minutes; a correct PIN lets the same token remove the "
               "PIN, a website or a category for %9 minutes;\n"
               "  - blacklist: %10 sites a page.\n"
               "\n"
               "DNS: the server is also the filtering resolver the app points the system at (UDP and TCP, port 53 "
               "by default, which needs root or `setcap cap_net_bind_service=+ep` on the binary; when it cannot "
               "bind, it says so and serves HTTP alone). A client whose address is the one a user's app last "
               "reported from gets NXDOMAIN (Extended DNS Error 15 \"Blocked\") for that user's sites and "
               "categories and their subdomains, and for public encrypted-DNS servers; names under the probe zone "
               "%12 get the TXT record \"nimbrel-filter\"; other local clients (loopback, private ranges, "
               "--dns-allow) get only the always-blocked names; everybody else is refused. Other names are "
               "resolved through --dns-upstream, or from the root without one (never through this machine's own "
               "resolver settings, which point at this server once protection is on). An address from which "
               "more than one account made status calls in the last hour gets all their lists at once. Each "
               "device also gets a key of its own in its status answer: with it, DNS over HTTPS at "
               "/dns-query/<key> and DNS over TLS to <key>.<--dot-zone> get that account's lists from anywhere.\n"
               "\n"
               "Defaults follow the app's build: port %11 and the built-in application token.")
        .arg(ApiService::minPasswordLength)
        .arg(ApiService::tokenLifetimeDays)
        .arg(ApiService::maxFailuresPerEmail)
        .arg(ApiService::maxFailuresPerAddress)
        .arg(ApiService::loginWindowMinutes)
        .arg(ApiService::resetLinkMinutes)
        .arg(ApiService::wrongPinsBeforeBlock)
        .arg(ApiService::pinBlockMinutes)
        .arg(ApiService::pinWindowMinutes)
        .arg(ApiService::pageSize)
        .arg(base.port(80))
        .arg(QString::fromLatin1(BuildConfig::filterProbe))
        .arg(ApiService::maxFailuresPerAccount)
        .arg(ApiService::accountWindowMinutes)
        .arg(ApiService::maxRequestsPerAddress)
        .arg(ApiService::maxSignInsPerAddress);
}
} // namespace

std::optional<ServerOptions> ServerOptions::parse(const QStringList &arguments, QString *message)
{
    const QUrl apiBase(QString::fromLatin1(BuildConfig::apiBase));
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                    QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Port to listen on (default %1; 0 picks a free one).").arg(apiBase.port(80)),
        QStringLiteral("port"), QString::number(apiBase.port(80)));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Folder for the default database, key file and outbox (default: "
                                                    "the per-user data folder, %1).")
                                         .arg(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
                                     QStringLiteral("folder"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral(
            "sqlite:FILE, or postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME (default: sqlite:<data-dir>/nimbrel.db)."),
        QStringLiteral("database"));
    const QCommandLineOption outbox(QStringLiteral("outbox"),
                                    QStringLiteral("Folder where e-mails are written (default <data-dir>/outbox)."),
                                    QStringLiteral("folder"));
    const QCommandLineOption keyFile(QStringLiteral("key-file"),
                                     QStringLiteral("File holding the key that seals PINs; made when missing (default "
                                                    "<data-dir>/server.key)."),
                                     QStringLiteral("file"));
    const QCommandLineOption appToken(QStringLiteral("app-token"),
                                      QStringLiteral("Built-in application token to accept (default: the app's)."),
                                      QStringLiteral("token"), QString::fromLatin1(BuildConfig::appToken));
    const QCommandLineOption publicURL(QStringLiteral("public-url"),
                                       QStringLiteral("Address of this server as clients see it, used in links "
                                                      "(default http[s]://<listen>:<port>/)."),
                                       QStringLiteral("url"));
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("Range (CIDR) of the reverse proxies in front of this server; repeatable. Requests from "
                       "them carry the client's address in X-Forwarded-For (ignored from anybody else). Plain HTTP on "
                       "an address other than loopback is refused without it: TLS, body size, connection and idle "
                       "limits are then the proxy's job (see deploy/nginx)."),
        QStringLiteral("cidr"));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate: serve HTTPS."),
                                     QStringLiteral("file"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("PEM private key of --tls-cert."),
                                    QStringLiteral("file"));
    const QCommandLineOption google(QStringLiteral("google-verify-url"),
                                    QStringLiteral("Endpoint that vouches for Google access tokens (for example "
                                                   "Google's OpenID userinfo endpoint); Google sign-in is refused "
                                                   "without it."),
                                    QStringLiteral("url"));
    const QCommandLineOption facebook(QStringLiteral("facebook-verify-url"),
                                      QStringLiteral("Endpoint that vouches for Facebook access tokens (for example "
                                                     "the Graph API's /me?fields=id,email); Facebook sign-in is "
                                                     "refused without it."),
                                      QStringLiteral("url"));
    const QCommandLineOption googleClient(QStringLiteral("google-client-id"),
                                          QStringLiteral("The app's Google OAuth client id: a Google token must have "
                                                         "been granted to it (aud or azp); Google sign-in is refused "
                                                         "without it."),
                                          QStringLiteral("id"));
    const QCommandLineOption googleTokenInfo(QStringLiteral("google-tokeninfo-url"),
                                             QStringLiteral("Google's token introspection endpoint (default "
                                                            "https://oauth2.googleapis.com/tokeninfo)."),
                                             QStringLiteral("url"), QStringLiteral("https://oauth2.googleapis.com/tokeninfo"));
    const QCommandLineOption facebookApp(QStringLiteral("facebook-app-id"),
                                         QStringLiteral("The app's Facebook app id: a Facebook token must have been "
                                                        "granted to it; Facebook sign-in is refused without it."),
                                         QStringLiteral("id"));
    const QCommandLineOption facebookSecret(QStringLiteral("facebook-app-secret-file"),
                                            QStringLiteral("File holding the Facebook app secret, which makes the app "
                                                           "access token for debug_token; Facebook sign-in is refused "
                                                           "without it."),
                                            QStringLiteral("file"));
    const QCommandLineOption facebookDebugToken(QStringLiteral("facebook-debug-token-url"),
                                                QStringLiteral("Facebook's token introspection endpoint (default "
                                                               "https://graph.facebook.com/debug_token)."),
                                                QStringLiteral("url"),
                                                QStringLiteral("https://graph.facebook.com/debug_token"));
    const QCommandLineOption hashPasses(QStringLiteral("hash-passes"),
                                        QStringLiteral("Argon2id passes of new password hashes (default 2)."),
                                        QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption hashMemory(
        QStringLiteral("hash-memory"), QStringLiteral("Argon2id memory of new password hashes in KiB (default 65536)."),
        QStringLiteral("KiB"), QStringLiteral("65536"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("HTTP threads, each with its own socket on the port and its own "
                                                    "database connection (default: one per core)."),
                                     QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption connectionsPerAddress(
        QStringLiteral("connections-per-address"),
        QStringLiteral("HTTP connections one client address may hold (default 256; --trusted-proxy ranges have no "
                       "cap). Beyond it, and when the server is full, the connection idle the longest is closed to "
                       "make room."),
        QStringLiteral("n"), QStringLiteral("256"));
    const QCommandLineOption passwordWorkers(
        QStringLiteral("password-workers"),
        QStringLiteral("Threads that hash and check passwords (default: one per core). When they are all busy and "
                       "four times as many requests wait, further ones are answered \"try again in a moment\"."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption checkInterval(QStringLiteral("check-interval"),
                                           QStringLiteral("Milliseconds between two looks for PINs due to be "
                                                          "e-mailed (default 60000)."),
                                           QStringLiteral("ms"), QStringLiteral("60000"));
    const QCommandLineOption clockFile(QStringLiteral("clock-file"),
                                       QStringLiteral("For tests: read the current time (ISO 8601) from this file "
                                                      "instead of the system clock."),
                                       QStringLiteral("file"));
    const QCommandLineOption noDns(QStringLiteral("no-dns"), QStringLiteral("Do not serve DNS."));
    const QCommandLineOption dnsListen(QStringLiteral("dns-listen"),
                                       QStringLiteral("Address to answer DNS on; repeatable (default: the --listen "
                                                      "address)."),
                                       QStringLiteral("address"));
    const QCommandLineOption dnsPort(QStringLiteral("dns-port"),
                                     QStringLiteral("DNS port, UDP and TCP (default 53; 0 picks a free one and prints "
                                                    "it)."),
                                     QStringLiteral("port"), QStringLiteral("53"));
    const QCommandLineOption dnsUpstream(QStringLiteral("dns-upstream"),
                                         QStringLiteral("Resolver that allowed names are forwarded to, "
                                                        "ADDR[:PORT] ([ADDR]:PORT for IPv6); repeatable (default: "
                                                        "resolve from the root)."),
                                         QStringLiteral("address"));
    const QCommandLineOption dnsAllow(QStringLiteral("dns-allow"),
                                      QStringLiteral("Range of unknown clients to answer besides loopback and "
                                                     "private ranges, as CIDR; repeatable."),
                                      QStringLiteral("cidr"));
    const QCommandLineOption categoryLists(QStringLiteral("category-lists"),
                                           QStringLiteral("Folder of <category id>.txt files: one domain a line, # "
                                                          "comments, hosts-file lines accepted; they add to the "
                                                          "stored category domains."),
                                           QStringLiteral("folder"));
    const QCommandLineOption dotZone(
        QStringLiteral("dot-zone"),
        QStringLiteral("Zone under which each device has its own name, <device key>.<zone>: the name its DNS over TLS "
                       "asks for (the certificate must cover *.<zone>). Without it there is no DNS over TLS; DNS over "
                       "HTTPS at /dns-query/<device key> needs none."),
        QStringLiteral("zone"));
    const QCommandLineOption dotPort(QStringLiteral("dot-port"),
                                     QStringLiteral("DNS over TLS port (default 853; 0 picks a free one and prints it)."),
                                     QStringLiteral("port"), QStringLiteral("853"));
    const QCommandLineOption dotCert(QStringLiteral("dot-cert"),
                                     QStringLiteral("PEM certificate for DNS over TLS (default: --tls-cert)."),
                                     QStringLiteral("file"));
    const QCommandLineOption dotKey(QStringLiteral("dot-key"),
                                    QStringLiteral("PEM private key of --dot-cert (default: --tls-key)."),
                                    QStringLiteral("file"));
    const QCommandLineOption classicApi(
        QStringLiteral("classic-api"),
        QStringLiteral("Serve only the original services: no device protection or blocked applications kept on the "
                       "account (to try the app against a server that predates them)."));
    parser.addOption(classicApi);
    parser.addOptions({listen,          port,            dataDir,         database,           outbox,
                       keyFile,         appToken,        publicURL,       trustedProxy,       tlsCert,
                       tlsKey,          google,          facebook,        googleClient,       googleTokenInfo,
                       facebookApp,     facebookSecret,  facebookDebugToken, hashPasses,      hashMemory,
                       threads,         passwordWorkers, checkInterval,   clockFile,          noDns,
                       dnsListen,       dnsPort,         dnsUpstream,     dnsAllow,           categoryLists,
                       connectionsPerAddress, dotZone, dotPort, dotCert, dotKey});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        *message = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }

    ServerOptions options;
    if (!options.listen.setAddress(parser.value(listen))) {
        *message = QStringLiteral("--listen needs an IP address");
        return std::nullopt;
    }
    bool ok = false;
    const uint portValue = parser.value(port).toUInt(&ok);
    if (!ok || portValue > 65535) {
        *message = QStringLiteral("--port needs a number from 0 to 65535");
        return std::nullopt;
    }
    options.port = quint16(portValue);
    options.dataFolder = parser.isSet(dataDir) ? QDir(parser.value(dataDir)).absolutePath()
                                               : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString databaseText =
        parser.isSet(database)
            ? parser.value(database)
            : QStringLiteral("sqlite:") + QDir(options.dataFolder).filePath(QStringLiteral("nimbrel.db"));
    QString error;
    const std::optional<DatabaseSettings> settings = DatabaseSettings::parse(databaseText, &error);
    if (!settings) {
        *message = QStringLiteral("--database: ") + error;
        return std::nullopt;
    }
    options.database = *settings;
    options.outbox =
        QDir(parser.isSet(outbox) ? parser.value(outbox) : QDir(options.dataFolder).filePath(QStringLiteral("outbox")))
            .absolutePath();
    options.keyFile = parser.isSet(keyFile) ? QDir().absoluteFilePath(parser.value(keyFile))
                                            : QDir(options.dataFolder).filePath(QStringLiteral("server.key"));
    options.appToken = parser.value(appToken).toUtf8();
    options.classicApi = parser.isSet(classicApi);
    options.tlsCertificate = parser.value(tlsCert);
    options.tlsKey = parser.value(tlsKey);
    if (options.tlsCertificate.isEmpty() != options.tlsKey.isEmpty()) {
        *message = QStringLiteral("--tls-cert and --tls-key go together");
        return std::nullopt;
    }
    for (const QString &text : parser.values(trustedProxy)) {
        const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(text);
        if (range.first.isNull()) {
            *message =
                QStringLiteral("--trusted-proxy needs a range like 10.0.0.0/8 or 127.0.0.1/32, not %1").arg(text);
            return std::nullopt;
        }
        options.trustedProxies.append(range);
    }
    if (!options.listen.isLoopback() && options.tlsCertificate.isEmpty() && options.trustedProxies.isEmpty()) {
        *message = QStringLiteral("plain HTTP on %1 would take passwords in clear from the network: listen on "
                                  "loopback behind a reverse proxy (--trusted-proxy), or give --tls-cert")
                       .arg(options.listen.toString());
        return std::nullopt;
    }
    // Provider endpoints see tokens (and the app secret): HTTPS, or plain HTTP on this machine only.
    for (const auto &[option, target] :
         {std::pair{&google, &options.googleVerifyURL}, std::pair{&facebook, &options.facebookVerifyURL},
          std::pair{&googleTokenInfo, &options.googleTokenInfoURL},
          std::pair{&facebookDebugToken, &options.facebookDebugTokenURL}}) {
        if (!parser.isSet(*option) && option->defaultValues().isEmpty())
            continue;
        const QUrl url(parser.value(*option), QUrl::StrictMode);
        const QHostAddress host(url.host());
        const bool loopback = url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
        if (!url.isValid() || url.host().isEmpty() ||
            !(url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && loopback))) {
            *message = QStringLiteral("--%1 needs an https address (plain http only on a loopback address)")
                           .arg(option->names().first());
            return std::nullopt;
        }
        *target = url;
    }
    options.googleClientId = parser.value(googleClient).trimmed();
    options.facebookAppId = parser.value(facebookApp).trimmed();
    if (parser.isSet(facebookSecret)) {
        QFile file(parser.value(facebookSecret));
        if (!file.open(QIODevice::ReadOnly)) {
            *message = QStringLiteral("--facebook-app-secret-file: cannot read %1").arg(file.fileName());
            return std::nullopt;
        }
        options.facebookAppSecret = QString::fromUtf8(file.readAll()).trimmed();
        if (options.facebookAppSecret.isEmpty()) {
            *message = QStringLiteral("--facebook-app-secret-file: the file is empty");
            return std::nullopt;
        }
    }
    options.hashCost.passes = parser.value(hashPasses).toULongLong(&ok);
    if (!ok || options.hashCost.passes < 1) {
        *message = QStringLiteral("--hash-passes needs a positive number");
        return std::nullopt;
    }
    options.hashCost.memoryKiB = parser.value(hashMemory).toULongLong(&ok);
    if (!ok || options.hashCost.memoryKiB < 8) {
        *message = QStringLiteral("--hash-memory needs at least 8 KiB");
        return std::nullopt;
    }
    options.threads = parser.value(threads).toInt(&ok);
    if (!ok || options.threads < 0 || options.threads > 256) {
        *message = QStringLiteral("--threads needs a number from 0 to 256");
        return std::nullopt;
    }
    options.connectionsPerAddress = parser.value(connectionsPerAddress).toInt(&ok);
    if (!ok || options.connectionsPerAddress < 1) {
        *message = QStringLiteral("--connections-per-address needs a positive number");
        return std::nullopt;
    }
    options.passwordWorkers = parser.value(passwordWorkers).toInt(&ok);
    if (!ok || options.passwordWorkers < 0 || options.passwordWorkers > 256) {
        *message = QStringLiteral("--password-workers needs a number from 0 to 256");
        return std::nullopt;
    }
    options.checkIntervalMs = parser.value(checkInterval).toInt(&ok);
    if (!ok || options.checkIntervalMs < 10) {
        *message = QStringLiteral("--check-interval needs at least 10 ms");
        return std::nullopt;
    }
    options.clockFile = parser.value(clockFile);
    if (parser.isSet(publicURL)) {
        options.publicBase = QUrl(parser.value(publicURL), QUrl::StrictMode);
        if (!options.publicBase.isValid() || options.publicBase.host().isEmpty()) {
            *message = QStringLiteral("--public-url needs an absolute address");
            return std::nullopt;
        }
        if (!options.publicBase.path().endsWith(QLatin1Char('/')))
            options.publicBase.setPath(options.publicBase.path() + QLatin1Char('/'));
    }

    options.dns = !parser.isSet(noDns);
    options.filterProbe = QString::fromLatin1(BuildConfig::filterProbe);
    for (const QString &text : parser.values(dnsListen)) {
        QHostAddress address;
        if (!address.setAddress(text)) {
            *message = QStringLiteral("--dns-listen needs an IP address");
            return std::nullopt;
        }
        options.dnsListen.append(address);
    }
    if (options.dnsListen.isEmpty())
        options.dnsListen.append(options.listen);
    const uint dnsPortValue = parser.value(dnsPort).toUInt(&ok);
    if (!ok || dnsPortValue > 65535) {
        *message = QStringLiteral("--dns-port needs a number from 0 to 65535");
        return std::nullopt;
    }
    options.dnsPort = quint16(dnsPortValue);
    for (const QString &text : parser.values(dnsUpstream)) {
        // libunbound takes ADDR@PORT.
        QString host = text;
        uint upstreamPort = 53;
        if (text.startsWith(QLatin1Char('[')) && text.contains(QStringLiteral("]:"))) {
            host = text.mid(1, text.indexOf(QLatin1Char(']')) - 1);
            upstreamPort = text.mid(text.indexOf(QStringLiteral("]:")) + 2).toUInt(&ok);
        } else if (text.count(QLatin1Char(':')) == 1) {
            host = text.section(QLatin1Char(':'), 0, 0);
            upstreamPort = text.section(QLatin1Char(':'), 1).toUInt(&ok);
        } else {
            ok = true;
        }
        if (!ok || upstreamPort == 0 || upstreamPort > 65535 || QHostAddress(host).isNull()) {
            *message = QStringLiteral("--dns-upstream needs ADDR[:PORT] with an IP address, not %1").arg(text);
            return std::nullopt;
        }
        options.dnsUpstreams.append(QHostAddress(host).toString() + QLatin1Char('@') + QString::number(upstreamPort));
    }
    for (const QString &text : parser.values(dnsAllow)) {
        const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(text);
        if (range.first.isNull()) {
            *message = QStringLiteral("--dns-allow needs a range like 192.0.2.0/24, not %1").arg(text);
            return std::nullopt;
        }
        options.dnsAllow.append(range);
    }
    options.categoryLists = parser.value(categoryLists);

    // A zone is a host name; devices' keys are labels below it.
    options.dotZone = parser.value(dotZone).trimmed().toLower();
    if (options.dotZone.endsWith(QLatin1Char('.')))
        options.dotZone.chop(1);
    static const QRegularExpression zonePattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\\.)*[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?")));
    if (parser.isSet(dotZone) && (options.dotZone.size() > 200 || !zonePattern.match(options.dotZone).hasMatch())) {
        *message = QStringLiteral("--dot-zone needs a host name such as dns.example.org");
        return std::nullopt;
    }
    const uint dotPortValue = parser.value(dotPort).toUInt(&ok);
    if (!ok || dotPortValue > 65535) {
        *message = QStringLiteral("--dot-port needs a number from 0 to 65535");
        return std::nullopt;
    }
    options.dotPort = quint16(dotPortValue);
    options.dotCertificate = parser.isSet(dotCert) ? parser.value(dotCert) : options.tlsCertificate;
    options.dotKey = parser.isSet(dotKey) ? parser.value(dotKey) : options.tlsKey;
    if (parser.isSet(dotCert) != parser.isSet(dotKey)) {
        *message = QStringLiteral("--dot-cert and --dot-key go together");
        return std::nullopt;
    }
    if (!options.dotZone.isEmpty() && options.dotCertificate.isEmpty()) {
        *message = QStringLiteral("--dot-zone needs a certificate: --dot-cert and --dot-key, or --tls-cert and --tls-key");
        return std::nullopt;
    }
    return options;
}
