#pragma once

#include "Storage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

// Where the data lives: a SQLite file, or a PostgreSQL database.
struct DatabaseSettings {
    enum class Kind { sqlite, postgresql };
    Kind kind = Kind::sqlite;
    QString path; // SQLite file
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString user;
    QString password; // empty: libpq reads PGPASSWORD or ~/.pgpass
    QString name;

    // "sqlite:/path/file.db", a plain file path, or
    // "postgresql://user[:password]@host[:port]/name".
    static std::optional<DatabaseSettings> parse(const QString &text, QString *error);
    // For logs: never shows the password.
    QString describe() const;
};

// A database statement failed (connection lost, disk full, ...). The request that ran into it
// is answered with HTTP 500; nothing is reported as done.
class StorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The database cannot be reached at the moment (PostgreSQL restarting, the network between):
// the request is answered "try again shortly" and the connection is made again by itself.
class StorageUnavailable : public StorageError
{
public:
    using StorageError::StorageError;
};

// The storage on SQLite (WAL) or PostgreSQL through Qt Sql. Both run the same statements;
// only the type of the generated row ids differs in the table definitions.
class SqlStorage final : public Storage
{
public:
    // The newest schema this build knows.
    static constexpr int currentSchemaVersion = 6;

    // Opens the database and brings its schema up to date. No value (and *error says why)
    // when it cannot be opened or was made by a newer server.
    static std::unique_ptr<SqlStorage> open(const DatabaseSettings &settings, QString *error);
    // Opens without migrating further than maxVersion (tests of the migrations).
    static std::unique_ptr<SqlStorage> open(const DatabaseSettings &settings, int maxVersion, QString *error);
    ~SqlStorage() override;

    int schemaVersion() const override;

    std::optional<UserRow> createUser(const UserRow &user) override;
    std::optional<UserRow> userByID(qint64 id) override;
    std::optional<UserRow> userByEmail(const QString &email) override;
    std::optional<UserRow> userBySocialProfile(qint64 socialMedia, const QString &profileID) override;
    bool updateProfile(qint64 userID, const QString &name, const QString &deviceName, const QDateTime &at) override;
    bool setPasswordHash(qint64 userID, const QString &hash, const QDateTime &at) override;

    std::optional<TokenRow> addToken(qint64 userID, const QByteArray &tokenHash, const QDateTime &at,
                                     const QDateTime &expiresAt) override;
    std::optional<TokenRow> tokenByHash(const QByteArray &tokenHash) override;
    bool revokeToken(qint64 tokenID, const QDateTime &at) override;
    void revokeUserTokens(qint64 userID, qint64 keepTokenID, const QDateTime &at) override;
    bool setPinVerifiedUntil(qint64 tokenID, const QDateTime &until) override;

    void addLoginFailure(const QString &emailKey, const QString &address, const QDateTime &at) override;
    qint64 loginFailuresForEmail(const QString &emailKey, const QDateTime &since) override;
    qint64 loginFailuresForEmailFrom(const QString &emailKey, const QString &address, const QDateTime &since) override;
    qint64 loginFailuresFromAddress(const QString &address, const QDateTime &since) override;
    std::optional<qint64> claimLoginAttempt(const QString &emailKey, const QString &address, const QDateTime &at,
                                            const QDateTime &since, qint64 maxForEmailFrom, qint64 maxFrom) override;
    void dropLoginAttempt(qint64 attemptID) override;
    void clearLoginFailures(const QString &emailKey, const QString &address) override;
    qint64 countRequest(const QString &kind, const QString &address, const QDateTime &at,
                        const QDateTime &since) override;
    void forgetOldRecords(const QDateTime &now, const QDateTime &tokensBefore, const QDateTime &eventsBefore) override;

    std::optional<PasswordResetRow> addPasswordReset(qint64 userID, const QByteArray &secretHash, const QDateTime &at,
                                                     const QDateTime &expiresAt) override;
    std::optional<QDateTime> latestPasswordReset(qint64 userID) override;
    std::optional<PasswordResetRow> passwordResetByHash(const QByteArray &secretHash) override;
    bool consumePasswordReset(qint64 resetID, const QDateTime &at) override;

    std::optional<PinRow> pinForUser(qint64 userID) override;
    std::optional<PinRow> createPin(qint64 userID, const QByteArray &sealedPin, qint64 hours,
                                    const QDateTime &at) override;
    std::optional<PinRow> recordWrongPin(qint64 pinID, qint64 blockAfter, const QDateTime &blockedUntil,
                                         const QDateTime &at) override;
    bool clearWrongPins(qint64 pinID, const QDateTime &at) override;
    bool replacePin(qint64 pinID, const QByteArray &sealedPin, const QDateTime &at) override;
    bool deletePin(qint64 userID) override;
    bool scheduleRetrieval(qint64 pinID, const QDateTime &dueAt, const QDateTime &at) override;
    QList<PinRow> retrievalsDue(const QDateTime &now) override;
    bool claimRetrieval(qint64 pinID, const QDateTime &at, const QDateTime &claimedUntil) override;
    bool markRetrievalSent(qint64 pinID, const QDateTime &at) override;
    void releaseRetrieval(qint64 pinID) override;

    QList<DomainRow> domains(qint64 userID, qint64 limit, qint64 offset) override;
    qint64 domainCount(qint64 userID) override;
    std::optional<DomainRow> addDomain(qint64 userID, const QString &domain, const QDateTime &at) override;
    bool removeDomain(qint64 userID, qint64 domainID) override;
    qint64 blacklistVersion(qint64 userID) override;

    QList<CategoryRow> categories(qint64 userID) override;
    bool categoryExists(qint64 categoryID) override;
    QStringList categoryDomains(qint64 categoryID) override;
    std::optional<UserCategoryRow> blockCategory(qint64 userID, qint64 categoryID, const QDateTime &at) override;
    std::optional<UserCategoryRow> unblockCategory(qint64 userID, qint64 categoryID) override;

    bool recordDevice(qint64 userID, const QString &platformID, const QString &address, const QDateTime &at) override;
    QList<DeviceRow> devices(qint64 userID) override;
    QList<DeviceRow> allDevices() override;
    std::optional<DeviceRow> device(qint64 userID, const QString &platformID) override;
    bool setDeviceProtected(qint64 userID, const QString &platformID, bool on) override;
    std::optional<DeviceRow> latestDevice(const QString &platformID) override;
    bool setDeviceKey(qint64 userID, const QString &platformID, const QByteArray &keyHash, qint64 tokenID) override;
    QList<DeviceKeyRow> liveDeviceKeys(const QDateTime &now) override;
    QList<qint64> usersSeenAt(const QString &address, const QDateTime &since) override;

    QList<BlockedAppRow> blockedApps(qint64 userID) override;
    bool addBlockedApp(qint64 userID, const QString &appID, const QString &name, const QDateTime &at) override;
    bool removeBlockedApp(qint64 userID, const QString &appID) override;

    std::optional<FocusSessionRow> startFocusSession(const FocusSessionRow &session) override;
    std::optional<FocusSessionRow> latestFocusSession(qint64 userID) override;
    QList<ScheduleRow> schedules(qint64 userID) override;
    std::optional<ScheduleRow> saveSchedule(const ScheduleRow &schedule, qint64 maxCount) override;
    bool deleteSchedule(qint64 userID, qint64 scheduleID) override;

    // Several servers on one PostgreSQL database tell each other which user's lists changed
    // (LISTEN/NOTIFY), so each applies the change to its own DNS at once. On SQLite one server
    // owns the file: nothing to tell, watchChanges gives false.
    // A connection lost to a restart is made again and LISTEN renewed; what was announced
    // meanwhile never arrived, so missed() runs then (the caller rereads everything).
    void announceChange(qint64 userID);
    bool watchChanges(QObject *context, const std::function<void(qint64 userID)> &changed,
                      const std::function<void()> &missed = {});

    // How often the watching connection is checked, so a restart is noticed without a request.
    static constexpr int heartbeatMs = 250;
    // A connection that could not be made again is not tried again sooner than this.
    static constexpr int reconnectPauseMs = 500;

private:
    SqlStorage(const QString &connectionName, const DatabaseSettings &settings);
    class Query;
    // After a statement failed: true when the connection had been lost and is made again, and
    // the statement may run once more; throws StorageUnavailable when the database is away.
    bool recover(bool repeatable) const;
    void renewWatch() const;
    // Statements prepared once per connection, by their text.
    using Prepared = std::map<QByteArray, std::unique_ptr<QSqlQuery>>;
    Query query(const char *sql) const;
    void migrate(int maxVersion);
    QString ddl(const char *statement) const;
    void blacklistChanged(qint64 userID);

    QString m_connectionName;
    DatabaseSettings m_settings;
    QSqlDatabase m_db;
    mutable Prepared m_prepared;
    // Statements of a lost connection, kept until no query that may hold one is alive.
    mutable std::vector<std::unique_ptr<QSqlQuery>> m_retired;
    mutable int m_liveQueries = 0;
    mutable qint64 m_lastAttemptMs = 0; // of a failed reconnection, on the monotonic clock
    mutable bool m_away = false;
    bool m_inTransaction = false;
    QList<CategoryRow> m_categories;
    DatabaseSettings::Kind m_kind;
    int m_version = 0;
    QObject *m_watchContext = nullptr;
    std::function<void()> m_missed;
};
