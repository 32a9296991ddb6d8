/*
 * Makes a short-lived account that may write one scratch database, and takes both away again. One
 * administering connection, `own_`, does all of this: it leaves the binary log, takes a lock named
 * after the run, sweeps leftovers of ended runs, creates the account and logs in with it once to
 * learn how the server names it. The lock lasts as long as that session, which is how another run
 * tells a live sandbox from a leftover. Definitions the account cannot create itself go through
 * DefineForAccount, which checks them before and after. Remove undoes everything and works on a
 * half-made sandbox too.
 */
#include "app/jobs/VerifySandbox.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <utility>

#include "app/jobs/BinaryLog.h"
#include "app/jobs/ConnectionProfile.h"
#include "app/jobs/Job.h"
#include "platform/db/EDAError.h"
#include "platform/db/MyQuery.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/ScopeGuard.h"
#include "script/DefinitionHead.h"

namespace {

// The patterns in IsRunName and sweep spell this prefix out again, so a change here must be made
// there as well, or leftovers are no longer found.
const QLatin1StringView kPrefix("arkavo_dogrulama_");
// A run named N has the account, the lock and the scratch database N, and the small database N_k.
const QLatin1StringView kServing("_k");
// The procedure of the small database that keeps a session out of the log.
const QLatin1StringView kLeaveOut("kayit_disi");
// The hosts the account is made for: the program connects to 127.0.0.1,
// which a server that resolves names knows as localhost.
const char* const kHosts[] = {"127.0.0.1", "localhost"};

// A backtick inside the name is doubled, so that it cannot end the quoting: a`b becomes `a``b`.
QString Quoted(QString name) {
    return u'`' + name.replace(u'`', QStringLiteral("``")) + u'`';
}

// A random text of `length` letters and digits, from the system's source.
QString RandomText(int length, bool upperToo) {
    const QLatin1StringView letters(
        upperToo ? "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                 : "abcdefghijklmnopqrstuvwxyz0123456789");
    QString text;
    for (int i = 0; i < length; ++i)
        text += letters[static_cast<qsizetype>(
            QRandomGenerator::system()->bounded(static_cast<quint32>(letters.size())))];
    return text;
}

// The server's stored form of a native password, so that the password
// itself never travels in a statement (nor into the server's logs).
QString NativePasswordHash(const QString& password) {
    // The second hash is taken over the 20 raw bytes of the first, not over its hex text. The
    // result is an asterisk and 40 upper-case hex digits.
    const QByteArray once = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1);
    return u'*' +
           QString::fromLatin1(QCryptographicHash::hash(once, QCryptographicHash::Sha1).toHex())
               .toUpper();
}

// The account on every host, each followed by `identified` (which a
// statement naming several accounts takes for each one).
QString Accounts(const QString& user, const QString& identified = QString()) {
    QStringList accounts;
    for (const char* host : kHosts)
        accounts << Quoted(user) + u'@' + Quoted(QString::fromLatin1(host)) + identified;
    return accounts.join(QStringLiteral(", "));
}

QString Fail(const QString& what, const Exception& e) {
    return QStringLiteral(
               "Hata - Doğrulama için kısıtlı bir geçici hesap hazırlanamadı (%1); "
               "doğrulama yapılmadı. Sunucunun iletisi: %2")
        .arg(what, e.Message());
}

}  // namespace

QString TVerifySandbox::NewName(const QDateTime& now) {
    // 17 characters of prefix, 14 of time, an underscore and 8 random ones make 40, or 42 with the
    // ending, within the server's 64 for a database name. Lower case only, as IsRunName expects
    // and as a server that folds database names would store it.
    return kPrefix + now.toString(QStringLiteral("yyyyMMddhhmmss")) + u'_' + RandomText(8, false);
}

bool TVerifySandbox::IsRunName(const QString& name) {
    // This decides what sweep may drop, so it is stricter than the LIKE there: a database called
    // arkavo_dogrulama_old fits that pattern but not this form.
    static const QRegularExpression form(
        QStringLiteral("^arkavo_dogrulama_\\d{14}_[a-z0-9]{8}(_k)?$"));
    return form.match(name).hasMatch();
}

// In a GRANT on a whole database the name is a pattern, where an underscore stands for any
// character. Unescaped, a_b would open axb to the account too; here it becomes a\_b.
QString TVerifySandbox::GrantPattern(const QString& database) {
    QString pattern;
    for (const QChar c : database) {
        if (c == u'_' || c == u'%' || c == u'\\') pattern += u'\\';
        pattern += c;
    }
    return pattern;
}

TVerifySandbox::TVerifySandbox(const QDateTime& now)
    : name_(NewName(now)), password_(RandomText(32, true)) {
    // A constructor that throws gets no destructor call, so the guard removes what open() had made
    // by then.
    rtl::TScopeGuard undo([this] { Remove(); });
    open();
    undo.Dismiss();
}

TVerifySandbox::~TVerifySandbox() {
    // Does nothing after an explicit Remove. A failure met here is reported to no one, so a caller
    // who wants the message calls Remove first.
    Remove();
}

QString TVerifySandbox::scalar(const QString& sql) {
    TMyQuery query(&own_);
    query.SetSQL(sql);
    query.Open();
    // No row and NULL both give an empty text, so the callers' comparisons with "1" take either as
    // a no.
    return query.Eof() || query.IsNull(0) ? QString() : query.AsString(0);
}

void TVerifySandbox::open() {
    try {
        ConnectionProfile::Connect(own_, QString(), true);
    } catch (const EDAError& e) {
        throw EJobEnds(TOutcomeKind::CannotConnect, ConnectionProfile::ConnectFailure(e));
    }
    try {
        // Nothing the run does to the server goes into its log, not even
        // the account.
        logs_ = scalar(QStringLiteral("SELECT @@GLOBAL.log_bin")) == QLatin1String("1");
        // The setting holds for this session only; Remove repeats it when it has to connect again.
        if (logs_) own_.ExecSQL(BinaryLog::LeaveOutStatement());
    } catch (const Exception& e) {
        throw Exception(
            Fail(QStringLiteral("sunucunun ikili günlüğü bu oturum için kapatılamadı"), e));
    }
    try {
        // Taken before anything of the run exists, so that no other run
        // takes what this one makes for a leftover.
        if (scalar(QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(name_)) != QLatin1String("1"))
            throw Exception(QStringLiteral("the lock is taken"));
    } catch (const Exception& e) {
        throw Exception(Fail(QStringLiteral("kilit alınamadı"), e));
    }
    sweep();
    try {
        createAccount();
        if (logs_) serveBinaryLog();
    } catch (const Exception& e) {
        throw Exception(Fail(QStringLiteral("hesap oluşturulamadı"), e));
    }
    // The host the server matches for the account's sessions is the one its
    // objects are defined by.
    try {
        TMyConnection probe;
        probe.CopySettingsFrom(own_);
        probe.SetUsername(name_);
        probe.SetPassword(password_);
        probe.SetStartStatements(startStatements_);
        probe.Connect();
        // CURRENT_USER() gives the account the server matched, whose host part may be either of
        // the two. DefineForAccount compares `account_` with the stored definer and `definer_`,
        // the quoted form, with the statement's clause.
        TMyQuery query(&probe);
        query.SetSQL(QStringLiteral("SELECT CURRENT_USER()"));
        query.Open();
        account_ = query.AsString(0);
        // Split at the last @, as the host holds none: u@localhost becomes `u`@`localhost`.
        const qsizetype at = account_.lastIndexOf(u'@');
        definer_ = Quoted(account_.left(at)) + u'@' + Quoted(account_.mid(at + 1));
    } catch (const Exception& e) {
        throw Exception(Fail(QStringLiteral("hesapla bağlanılamadı"), e));
    }
}

void TVerifySandbox::sweep() {
    // Best effort: what cannot be listed or removed now is left for the next
    // run, and this one goes on.
    QStringList names;
    try {
        TMyQuery query(&own_);
        // The underscore is a wildcard in LIKE, hence the escapes; "!" serves whatever the SQL
        // mode makes of a backslash. UNION gives a name that is both a database and an account
        // only once.
        query.SetSQL(QStringLiteral(
            "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE "
            "'arkavo!_dogrulama!_%' ESCAPE '!' UNION SELECT User FROM mysql.user WHERE User "
            "LIKE 'arkavo!_dogrulama!_%' ESCAPE '!'"));
        query.Open();
        for (; !query.Eof(); query.Next()) names << query.AsString(0);
    } catch (const Exception&) {
        return;
    }
    for (const QString& name : std::as_const(names)) {
        if (!IsRunName(name)) continue;
        // The lock bears the run's plain name, so N_k is judged by the lock of N.
        const QString run = name.endsWith(kServing) ? name.chopped(kServing.size()) : name;
        if (run == name_) continue;
        try {
            // A lock still held means that run is at work, and its objects stay.
            if (scalar(QStringLiteral("SELECT IS_FREE_LOCK('%1')").arg(run)) != QLatin1String("1"))
                continue;
            own_.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(Quoted(name)));
            if (name == run)
                own_.ExecSQL(QStringLiteral("DROP USER IF EXISTS %1").arg(Accounts(run)));
            swept_ << name;
        } catch (const Exception&) {
        }
    }
    swept_.removeDuplicates();
}

void TVerifySandbox::createAccount() {
    own_.ExecSQL(QStringLiteral("CREATE USER %1")
                     .arg(Accounts(name_, QStringLiteral(" IDENTIFIED BY PASSWORD '%1'")
                                              .arg(NativePasswordHash(password_)))));
    // The right may be granted before the database exists. It is the only one on a whole database
    // the account gets.
    own_.ExecSQL(QStringLiteral("GRANT ALL PRIVILEGES ON %1.* TO %2")
                     .arg(Quoted(GrantPattern(name_)), Accounts(name_)));
}

void TVerifySandbox::serveBinaryLog() {
    const QString serving = Quoted(name_ + kServing);
    own_.ExecSQL(QStringLiteral("CREATE DATABASE %1").arg(serving));
    // The procedure runs with the rights of `own_`, which the account lacks, and does this one
    // thing. The account may only execute it, and the CALL among the start statements makes it
    // part of each connection set up with them.
    own_.ExecSQL(QStringLiteral("CREATE DEFINER = CURRENT_USER PROCEDURE %1.%2() SQL SECURITY "
                                "DEFINER %3")
                     .arg(serving, kLeaveOut, BinaryLog::LeaveOutStatement()));
    own_.ExecSQL(QStringLiteral("GRANT EXECUTE ON PROCEDURE %1.%2 TO %3")
                     .arg(serving, kLeaveOut, Accounts(name_)));
    startStatements_ << QStringLiteral("CALL %1.%2()").arg(serving, kLeaveOut);
}

bool TVerifySandbox::DefineForAccount(const QString& text, TMyConnection& like, QString& why) {
    // The statement will run with the rights of `own_`, so its head is checked first: a trigger or
    // stored function, created and not altered, in the scratch database, with a DEFINER clause
    // spelt exactly as `definer_`. Another spelling of the same account, say with spaces round the
    // equals sign, is refused.
    const TDefinitionHead head =
        ReadDefinitionHead(text, like.BackslashEscapes(), like.AnsiQuotes());
    // A name without a database passes because the scratch database is made the current one before
    // the statement runs.
    const bool within = (head.Database.isEmpty() || head.Database == name_) &&
                        (head.TableDatabase.isEmpty() || head.TableDatabase == name_);
    const bool kind = head.Kind == TDefinedKind::Trigger ||
                      (head.Kind == TDefinedKind::Function && !head.Loadable);
    if (!kind || head.Alter || !within ||
        text.mid(head.DefinerFrom, head.DefinerTo - head.DefinerFrom) !=
            QStringLiteral("DEFINER=") + definer_) {
        why = QStringLiteral(
            "yalnız geçici veri tabanındaki, hesaba ait tetikleyici ve "
            "fonksiyonlar oluşturulabilir");
        return false;
    }
    try {
        // As the account's session would have made it.
        TMyQuery query(&like);
        // The server stores these three settings with a trigger or routine and uses them whenever
        // it runs, so they must be those of the restoring session, not of `own_`.
        query.SetSQL(
            QStringLiteral("SELECT @@SESSION.sql_mode, @@SESSION.character_set_client, "
                           "@@SESSION.collation_connection"));
        query.Open();
        const QString mode = query.AsString(0), client = query.AsString(1),
                      collation = query.AsString(2);
        query.Close();
        own_.SetDatabase(name_);
        own_.ExecSQL(QStringLiteral("SET SESSION sql_mode = '%1', character_set_client = '%2', "
                                    "collation_connection = '%3'")
                         .arg(mode, client, collation));
        own_.SetTextMode(like.TextMode());
        // Runs on every way out, exceptions included, so that later statements of `own_` are not
        // sent in the script's character set. The owner check below still runs in the script's
        // mode.
        const rtl::TScopeGuard back([this] {
            own_.SetTextMode({true, true});
            own_.ExecSQL(QStringLiteral("SET NAMES utf8mb4"));
        });
        if (head.Kind == TDefinedKind::Trigger) {
            own_.ExecSQL(text);
        } else {
            try {
                own_.ExecSQL(text);
            } catch (const EDAError& e) {
                // Only this one refusal gets a second way. Any other error, or a failure of that
                // way, is thrown on to the handler below.
                if (e.ErrorCode() != BinaryLog::kUnsafeRoutine ||
                    !BinaryLog::CreateRefusedFunction(own_, text, why))
                    throw;
            }
        }
        // The object must be the account's, whatever the statement said.
        const QString table = head.Kind == TDefinedKind::Trigger
                                  ? QStringLiteral(
                                        "TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND "
                                        "TRIGGER_NAME")
                                  : QStringLiteral(
                                        "ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() AND "
                                        "ROUTINE_TYPE = 'FUNCTION' AND ROUTINE_NAME");
        // The name travels as hex digits, so no quote or backslash in it can alter the query: "ab"
        // is sent as X'6162'.
        const QString owner =
            scalar(QStringLiteral("SELECT DEFINER FROM information_schema.%1 = CONVERT(X'%2' "
                                  "USING utf8mb4)")
                       .arg(table, QString::fromLatin1(own_.EncodeText(head.Name).toHex())));
        // An object that is not found gives an empty owner and is refused as well.
        if (owner != account_) {
            own_.ExecSQL(QStringLiteral("DROP %1 IF EXISTS %2")
                             .arg(head.Kind == TDefinedKind::Trigger ? QStringLiteral("TRIGGER")
                                                                     : QStringLiteral("FUNCTION"),
                                  Quoted(head.Name)));
            why = QStringLiteral("oluşan nesne hesaba ait değil");
            return false;
        }
    } catch (const Exception& e) {
        // A reason already given by CreateRefusedFunction is kept in place of the server's
        // message.
        if (why.isEmpty()) why = e.Message();
        return false;
    }
    return true;
}

QString TVerifySandbox::Remove() {
    if (removed_) return QString();
    // Set before the work, so the removal is tried once; what fails is reported and left to a
    // later run's sweep.
    removed_ = true;
    QStringList failed;
    // Each drop is tried even when the one before it failed, and the failures are gathered for one
    // message.
    const auto run = [this, &failed](const QString& sql, const QString& what) {
        try {
            own_.ExecSQL(sql);
        } catch (const Exception& e) {
            failed << QStringLiteral("%1 (%2)").arg(what, e.Message());
        }
    };
    // Also reached when open() failed early or the connection broke. The new session must leave
    // the log again before it drops anything.
    if (!own_.Connected()) {
        try {
            ConnectionProfile::Connect(own_, QString(), true);
            if (logs_) own_.ExecSQL(BinaryLog::LeaveOutStatement());
        } catch (const Exception&) {
            // The server is gone: what the run made stays for the next run.
            return QStringLiteral(
                       "Hata - Doğrulamanın geçici hesabı ve veri tabanı (%1) "
                       "sunucuya bağlanılamadığı için silinemedi; sonraki doğrulama "
                       "onları siler.")
                .arg(name_);
        }
    }
    // Sessions of the account that still run (a reading stopped halfway) end
    // first: a dropped account keeps its open sessions.
    try {
        TMyQuery query(&own_);
        query.SetSQL(
            QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '%1'")
                .arg(name_));
        query.Open();
        // The ids are read to the end and the query closed first, since KILL goes over the same
        // connection. A session that ended meanwhile makes its KILL fail, which does no harm.
        QStringList ids;
        for (; !query.Eof(); query.Next()) ids << query.AsString(0);
        query.Close();
        for (const QString& id : std::as_const(ids)) {
            try {
                own_.ExecSQL(QStringLiteral("KILL CONNECTION %1").arg(id));
            } catch (const Exception&) {
            }
        }
    } catch (const Exception&) {
    }
    // The account goes before the databases, so that no new session of it can open while they are
    // dropped. IF EXISTS lets the same steps serve a sandbox that was only partly made.
    run(QStringLiteral("DROP USER IF EXISTS %1").arg(Accounts(name_)),
        QStringLiteral("%1 hesabı").arg(name_));
    run(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(Quoted(name_)),
        QStringLiteral("%1 veri tabanı").arg(name_));
    run(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(Quoted(name_ + kServing)),
        QStringLiteral("%1 veri tabanı").arg(name_ + kServing));
    // Released after the drops, so that no other run's sweep works on the same objects meanwhile.
    // An error may be ignored, as the disconnect frees the lock too.
    try {
        scalar(QStringLiteral("SELECT RELEASE_LOCK('%1')").arg(name_));
    } catch (const Exception&) {
    }
    own_.Disconnect();
    if (failed.isEmpty()) return QString();
    return QStringLiteral(
               "Hata - Doğrulamanın geçici hesabı ya da veri tabanı silinemedi; elle "
               "silin: %1")
        .arg(failed.join(QStringLiteral("; ")));
}
