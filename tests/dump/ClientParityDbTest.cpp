// The restore against the stock client: scripts made of hostile material
// (comments plain, nested and executable, quotes of every kind holding
// delimiters and comment marks, DELIMITER changes, routines with labelled
// blocks, USE lines, SQL modes) run once through the stock `mariadb` client
// and once through our restore, and the server must have received the same
// statements from both, as its general log shows them.
//
// Both runs start on a database of the test's own (the same for both, so
// that the statements' texts are alike); what the statements find there may
// make them fail, but does not change what the server receives. The log is
// read per connection, so other tests may use the server meanwhile; it is
// switched on for the test's run and off again afterwards.
//
// ARKAVO_PARITY_SCRIPTS (default 300) sets how many scripts are made and
// ARKAVO_PARITY_SEED (default 20261215) where the sequence of scripts
// starts; a script that differs is kept in the build folder with both
// sequences of statements.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <random>

#include "dump/MyDump.h"
#include "support/DumpDb.h"

namespace {

using dumptest::OpenSession;
using namespace Qt::Literals::StringLiterals;

// --- Scripts ------------------------------------------------------------------------------

// Makes one script from a grammar of hostile material. Every statement is
// harmless wherever a reader might cut it, and so is every command of the
// client's it holds: on its own line, within a statement, as a statement
// of its own. Those that would act outside the server do nothing in the
// client's batch mode, or fail there (a file that does not exist), or run
// "true"; none of them opens another connection or starts an editor.
class HostileScript {
  public:
    HostileScript(unsigned seed, QString database) : rng_(seed), db_(std::move(database)) {}

    QByteArray Make() {
        // The stock dump's first lines: the client's sandbox switch, glued
        // by the client to the statement that follows.
        QString s = Chance(20)
                        ? u"/*M!999999\\- enable the sandbox mode */ \n"_s + Statement() + End()
                        : QString();
        const int items = 4 + Pick(10);
        for (int i = 0; i < items; ++i) s += Item();
        if (delimiter_ != QLatin1String(";") && Chance(70)) s += QStringLiteral("\nDELIMITER ;\n");
        return s.toUtf8();
    }

  private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool Chance(int percent) { return Pick(100) < percent; }
    template <class T>
    T OneOf(std::initializer_list<T> list) {
        return *(list.begin() + Pick(static_cast<int>(list.size())));
    }

    // Ends a statement: the delimiter, sometimes glued, sometimes followed
    // by more on the same line.
    QString End() {
        // A delimiter of slashes glued to the end of an executable comment
        // ("*///") leaves a slash that begins the next statement; in a
        // statement begun so the client still runs its use command (a
        // backslash and u) and reads DELIMITER lines its own way (left out).
        const bool glued = Chance(20) && !delimiter_.startsWith(u'/');
        QString e = (glued ? QString() : OneOf({u" "_s, u"\n"_s, u"  "_s})) + delimiter_;
        if (Chance(15)) return e + u' ' + LineComment() + u'\n';
        if (Chance(15)) return e + u' ';  // the next item on the same line
        return e + u'\n';
    }

    QString Item() {
        switch (Pick(15)) {
            case 13:
                return ClientCommandLine();
            case 14:
                return ClientCommandStatement() + End();
            case 0:
                return ChangeDelimiter();
            case 1:
                return Routine();
            case 2:
                return Use();
            case 3:
                return Mode();
            case 4:
                return (Chance(30) ? u"--"_s + Hostile(u'\0').replace(u'\n', u' ')
                                   : LineComment()) +
                       u'\n';
            case 5:
                return PlainComment() + OneOf({u"\n"_s, u" "_s, QString()});
            case 6: {
                executable_ = true;
                const QString code = Statement();
                executable_ = false;
                return Executable(code) + End();
            }
            case 7:
                return View() + End();
            default:
                return Statement() + End();
        }
    }

    // A command of the client's on a line of its own, where the client
    // reads it (or a line that only looks like one).
    QString ClientCommandLine() {
        const QString line = OneOf({u"go"_s,
                                    u"GO"_s,
                                    u"  ego  "_s,
                                    u"clear"_s,
                                    u"print"_s,
                                    u"\tnotee"_s,
                                    u"nopager"_s,
                                    u"warnings"_s,
                                    u"nowarning"_s,
                                    u"rehash"_s,
                                    u"status"_s,
                                    u"help"_s,
                                    u"help contents"_s,
                                    u"? select"_s,
                                    u"prompt >"_s,
                                    u"charset utf8mb4"_s,
                                    u"charset 'latin1'"_s,
                                    u"tee /nonexistent-arkavo/tee.txt"_s,
                                    u"notee"_s,
                                    u"pager cat"_s,
                                    u"system true"_s,
                                    u"source /nonexistent-arkavo/x.sql"_s,
                                    u"exit"_s,
                                    u"QUIT"_s});
        // A word with what it takes no value for is text: a statement.
        if (Chance(10)) return OneOf({u"\ngo now"_s, u"\nquit now"_s}) + End();
        return u'\n' + line + u'\n';
    }

    // A statement that the client reads as one of its commands.
    QString ClientCommandStatement() {
        return OneOf({u"go"_s, u"print"_s, u"help"_s, u"clear"_s, u"status"_s, u"charset utf8mb4"_s,
                      u"print /* c */"_s, u"exit"_s, u"ego foo"_s});
    }

    // A command of the client's written with a backslash, within a
    // statement. One that takes a value reads the rest of its line up to
    // the delimiter, raw: it ends its line here, so that no quote of the
    // line is cut (the client drops a backslash that ends a line even
    // within quotes, where the server reads it as nothing anyway).
    QString BackslashCommand() {
        switch (Pick(11)) {
            // What follows these begins a statement: words, so that no
            // "--1" there becomes the comment the client drops before
            // anything to run and the quotes after it stay the generator's.
            case 0:
                return OneOf({u"\\g"_s, u"\\G"_s}) + u" SELECT 0"_s;
            case 1:
                return u"\\c SELECT 0"_s;
            case 2:
                return u"\\q"_s;
            case 3:
                return OneOf({u"\\p"_s, u"\\t"_s, u"\\n"_s, u"\\w"_s, u"\\W"_s, u"\\s"_s, u"\\#"_s,
                              u"\\-"_s});
            case 4:
                return u"\\u "_s + (Chance(50) ? db_ : u'`' + db_ + u'`') + u'\n';
            case 5:
                return u"\\C utf8mb4\n"_s;
            case 6:
                return OneOf({u"\\h"_s, u"\\? x"_s, u"\\R x"_s}) + u'\n';
            case 7:
                // The rest of the line is the program's: nothing more on it.
                return OneOf({u"\\! true"_s, u"\\T /nonexistent-arkavo/t"_s, u"\\P cat"_s,
                              u"\\. /nonexistent-arkavo/x.sql"_s}) +
                       u'\n';
            case 8:
                return u"\\N"_s;
            case 9:
                return OneOf({u"\\l"_s, u"\\x"_s});  // no command: stays, and fails
            default:
                return u"\\\n"_s;  // a backslash that ends its line is dropped
        }
    }

    QString ChangeDelimiter(bool semicolon = true) {
        const QString next = semicolon ? OneOf({u"$$"_s, u";;"_s, u"//"_s, u";"_s, u"$"_s})
                                       : OneOf({u"$$"_s, u";;"_s, u"//"_s, u"$"_s});
        const QString line =
            OneOf({u"DELIMITER "_s, u"delimiter "_s, u"  DELIMITER  "_s, u"\\d "_s}) + next;
        delimiter_ = next;
        return u'\n' + line + (Chance(20) ? u" -- rest of the line"_s : QString()) + u'\n';
    }

    QString Use() {
        const QString name = Chance(50) ? db_ : u'`' + db_ + u'`';
        switch (Pick(4)) {
            case 0:
                return u"\nUSE "_s + name + u'\n';
            case 1:
                return u"\n\\u "_s + name + u'\n';
            case 2:
                return u"\nuse "_s + name + u" -- comment\n"_s;
            default:
                return u"\nUSE "_s + name + delimiter_ + u'\n';
        }
    }

    // The session's quoting rules: the client follows NO_BACKSLASH_ESCAPES
    // through the server's status, and so does the restore.
    QString Mode() {
        const int m = Pick(4);
        noBackslashEscapes_ = m & 1;
        ansiQuotes_ = m & 2;
        const QString modes = QStringList{QString(), u"NO_BACKSLASH_ESCAPES"_s, u"ANSI_QUOTES"_s,
                                          u"ANSI_QUOTES,NO_BACKSLASH_ESCAPES"_s}[m];
        return u"SET sql_mode = '"_s + modes + u"'"_s + delimiter_ + u'\n';
    }

    // Text that holds every mark a reader may stop at.
    QString Hostile(QChar quote) {
        QString t;
        const int atoms = 1 + Pick(5);
        for (int i = 0; i < atoms; ++i) {
            QString a = OneOf(
                {u";"_s,     u";;"_s,        u"$$"_s, u"//"_s,  u"*/"_s, u"/*"_s,   u"/*!50001 "_s,
                 u"-- "_s,   u"--"_s,        u"#"_s,  u" "_s,   u"\n"_s, u"x"_s,    u"END"_s,
                 u"BEGIN"_s, u"DELIMITER"_s, u"'"_s,  u"\""_s,  u"`"_s,  u"\\\\"_s, u"\\'"_s,
                 u"\\\""_s,  u"\\`"_s,       u"ş"_s,  u"\\%"_s, u"\\;"_s});
            if (a.contains(u'\\')) {
                // A backslash escapes where the server says so; in a double
                // quote that ANSI_QUOTES makes an identifier the client still
                // takes it for an escape (left out: the restore reads it as
                // the server does).
                const bool escapes =
                    quote != u'`' && !noBackslashEscapes_ && !(quote == u'"' && ansiQuotes_);
                if (!escapes && quote != u'`') continue;
                if (quote == u'`' && a != u"\\\\"_s) continue;
            }
            if (a == QString(quote)) a += quote;  // doubled
            t += a;
        }
        // The client drops the line break after a line that begins with the
        // word DELIMITER, also when a quote began on the line before (left
        // out).
        static const QRegularExpression lineOfDelimiter(u"(\n[ \t]*)(DELIMITER)"_s);
        t.replace(lineOfDelimiter, u"\\1x\\2"_s);
        return t;
    }

    QString Quoted(QChar quote) { return quote + Hostile(quote) + quote; }

    QString StringLiteral() {
        // Under ANSI_QUOTES double quotes name identifiers.
        return Quoted(ansiQuotes_ || Chance(60) ? QChar(u'\'') : QChar(u'"'));
    }

    // Comments, with what must not end them left out. Within a plain
    // comment the client reads "/*" as an opener again, so that the "*/" of
    // "/*/" ends nothing, and after a version comment's opener it takes the
    // plain comment's end for that one's: both left out, since the server
    // reads neither so.
    QString PlainComment() {
        QString body = Hostile(u'\0');
        body.replace(u"*/"_s, u"* /"_s);
        body.replace(u"/*!"_s, u"/* !"_s);
        body.replace(u"/*/"_s, u"/* /"_s);
        if (body.endsWith(u'/')) body += u' ';
        return u"/*"_s + body + u"*/"_s;
    }
    QString LineComment() {
        QString body = Hostile(u'\0');
        body.replace(u'\n', u' ');
        return OneOf({u"#"_s, u"-- "_s, u"--\t"_s}) + body;
    }

    // Between two tokens.
    QString Gap() {
        // Within a routine a command could set ";" as its delimiter, which
        // the client and the restore read differently (see Routine).
        switch (Pick(routine_ ? 8 : 9)) {
            case 8:
                return u' ' + BackslashCommand() + u' ';
            case 0:
                // Within an executable comment a plain one on the opener's
                // line leads the client to read on to the executable
                // comment's end (left out: the restore reads what the server
                // runs).
                return executable_ ? u"\n"_s + PlainComment() + u'\n'
                                   : u" "_s + PlainComment() + u' ';
            case 1:
                return u' ' + LineComment() + u'\n';
            case 2:
                return u"\n"_s;
            case 3:
                return u" /*!50001 + 0 */ "_s;
            case 4:
                // For a later server: the server skips it up to its first
                // "*/", the client reads it as code.
                return u" /*!99999 "_s + Quoted(u'\'') + u" */ "_s;
            default:
                return u" "_s;
        }
    }

    // An executable comment around `code`; a plain comment within it stands
    // on a line of its own.
    QString Executable(const QString& code) {
        const QString opener = OneOf({u"/*!50001 "_s, u"/*M!100100 "_s, u"/*!"_s});
        QString inner = code;
        if (Chance(30)) inner = u"\n"_s + PlainComment() + u'\n' + inner;
        if (Chance(30)) inner += u" "_s + LineComment() + u'\n';
        if (Chance(10)) inner += u' ' + delimiter_ + u" SELECT 2"_s;  // cut within the comment
        return opener + inner + OneOf({u" */"_s, u"*/"_s, u"\n*/"_s});
    }

    QString Value() {
        switch (Pick(4)) {
            case 0:
                return QString::number(Pick(100));
            case 1:
                return u"--1"_s;  // two minus signs and a digit: no comment
            default:
                return StringLiteral();
        }
    }

    QString Alias() { return u" AS `"_s + Hostile(u'`') + u'`'; }

    QString SelectList() {
        QString s = Value();
        const int more = Pick(3);
        for (int i = 0; i < more; ++i) {
            s += Gap() + u',' + Gap() + Value();
            if (Chance(40)) s += Alias();
        }
        return s;
    }

    QString Statement() {
        switch (Pick(5)) {
            case 0:
                return u"SET @v"_s + QString::number(Pick(5)) + Gap() + u'=' + Gap() +
                       StringLiteral();
            case 1:
                return u"DO "_s + Value();
            case 2:
                return u"CREATE TABLE IF NOT EXISTS t"_s + QString::number(Pick(3)) +
                       u" (a INT,"_s + Gap() + u"b VARCHAR(60) DEFAULT "_s + StringLiteral() +
                       u")"_s;
            default:
                return u"SELECT"_s + Gap() + SelectList();
        }
    }

    // As the stock dump writes views: executable comments around each part.
    QString View() {
        const QString name = u"v"_s + QString::number(Pick(3));
        return u"/*!50001 DROP VIEW IF EXISTS `"_s + name + u"`*/"_s + End() +
               u"/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50013 DEFINER=CURRENT_USER SQL "
               u"SECURITY DEFINER */\n/*!50001 VIEW `"_s +
               name + u"` AS select "_s + StringLiteral() + Alias() + u" */"_s;
    }

    // A routine needs a delimiter of its own: with ";" in force the client
    // cuts it at its first semicolon, while the restore keeps it whole.
    QString Routine() {
        QString s;
        if (delimiter_ == QLatin1String(";")) s = ChangeDelimiter(false);
        const QString name = u"p"_s + QString::number(Pick(3));
        s += u"DROP PROCEDURE IF EXISTS "_s + name + End();
        routine_ = true;
        s += u"CREATE PROCEDURE "_s + name + u"()"_s + Gap() + u"BEGIN\n"_s;
        const int body = 1 + Pick(4);
        for (int i = 0; i < body; ++i) s += u"  "_s + BodyStatement() + u";\n"_s;
        s += OneOf({u"END"_s, u"END\n"_s, u"END "_s}) + delimiter_ + u'\n';
        routine_ = false;
        return s;
    }

    QString BodyStatement() {
        switch (Pick(6)) {
            case 0:
                return u"lbl: BEGIN SELECT "_s + StringLiteral() + u"; LEAVE lbl; END lbl"_s;
            case 1:
                return u"IF 1 THEN SELECT "_s + StringLiteral() + u"; END IF"_s;
            case 2:
                return u"l2: LOOP LEAVE l2; END LOOP l2"_s;
            case 3:
                return u"SELECT "_s + SelectList() + Gap();
            case 4:
                return PlainComment() + u" SELECT 1"_s;
            default:
                return u"SET @w = "_s + StringLiteral() + Gap();
        }
    }

    std::mt19937 rng_;
    QString db_;
    QString delimiter_ = QStringLiteral(";");
    bool noBackslashEscapes_ = false;
    bool ansiQuotes_ = false;
    bool executable_ = false;  // making the code of an executable comment
    bool routine_ = false;     // making a routine
};

// --- What the server received ---------------------------------------------------------------

// A statement as the server reads it: plain comments dropped, blanks
// collapsed, quoted text and executable comments kept as they stand.
QString ServerReading(const QString& sql, bool noBackslashEscapes, bool ansiQuotes) {
    QString out;
    bool blank = false;
    const qsizetype n = sql.size();
    const auto at = [&](qsizetype i) { return i < n ? sql[i] : QChar(); };
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            blank = true;
            ++i;
            continue;
        }
        qsizetype end = i;
        if (c == u'#' || (c == u'-' && at(i + 1) == u'-' && (i + 2 >= n || at(i + 2) <= u' '))) {
            end = sql.indexOf(u'\n', i);
            i = end < 0 ? n : end;
            blank = true;
            continue;
        }
        if (c == u'/' && at(i + 1) == u'*' && at(i + 2) != u'!' &&
            !(at(i + 2) == u'M' && at(i + 3) == u'!')) {
            end = sql.indexOf(u"*/"_s, i + 2);
            i = end < 0 ? n : end + 2;
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty()) out += u' ';
        blank = false;
        if (c == u'\'' || c == u'"' || c == u'`') {
            const bool escapes = c != u'`' && !noBackslashEscapes && !(c == u'"' && ansiQuotes);
            end = i + 1;
            while (end < n && sql[end] != c) end += (escapes && sql[end] == u'\\') ? 2 : 1;
            end = std::min(end + 1, n);
            out += sql.mid(i, end - i);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// The queries the stock client sends for its status, warnings and help.
const QStringList kShownOnly{
    u"show warnings"_s, u"select DATABASE(), USER() limit 1"_s,
    u"select @@version_comment limit 1"_s,
    u"select @@character_set_client, @@character_set_connection, @@character_set_server, "
    u"@@character_set_database limit 1"_s};

// The statements one connection sent after `start`, as the server read
// them. The client asks for the current database before a USE (and selects
// it only when it changes): both that and a USE read as "USE". The query of
// the restore's own (the session's packet size) is left out.
QStringList Received(TMyConnection& admin, qint64 thread, const QString& start) {
    TMyQuery query(&admin);
    query.SetSQL(QStringLiteral("SELECT command_type, argument FROM mysql.general_log WHERE "
                                "thread_id = %1")
                     .arg(thread));
    query.Open();
    QStringList statements;
    bool started = false;
    bool noBackslashEscapes = false;
    bool ansiQuotes = false;
    static const QRegularExpression mode(QStringLiteral("^SET sql_mode = '([A-Z_,]*)'$"));
    static const QRegularExpression use(QStringLiteral("^(USE|use)\\b"));
    for (; !query.Eof(); query.Next()) {
        const auto bytes = query.Value(1);
        const QString text =
            QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        const QString command = query.AsString(0);
        if (command != QLatin1String("Query")) continue;
        if (!started) {
            started = text == start;
            continue;
        }
        if (text == QLatin1String("SELECT DATABASE()")) {
            statements << QStringLiteral("USE");
            continue;
        }
        if (text == QLatin1String("SELECT @@max_allowed_packet")) continue;
        // What the client asks only to show it (status, warnings, help):
        // the restore shows nothing.
        if (kShownOnly.contains(text) || text.startsWith(QLatin1String("help '"))) continue;
        const QString read = ServerReading(text, noBackslashEscapes, ansiQuotes);
        if (const auto m = mode.match(read); m.hasMatch()) {
            noBackslashEscapes = m.captured(1).contains(QLatin1String("NO_BACKSLASH_ESCAPES"));
            ansiQuotes = m.captured(1).contains(QLatin1String("ANSI_QUOTES"));
        }
        statements << (use.match(read).hasMatch() ? QStringLiteral("USE") : read);
    }
    return statements;
}

class ClientParity : public testing::Test {
  protected:
    void SetUp() override {
        admin_ = OpenSession();
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + db_);
        admin_->ExecSQL(QStringLiteral("CREATE DATABASE ") + db_ +
                        QStringLiteral(" CHARACTER SET utf8mb4"));
        admin_->ExecSQL(QStringLiteral("SET GLOBAL log_output = 'TABLE'"));
        admin_->ExecSQL(QStringLiteral("SET GLOBAL general_log = ON"));
    }
    void TearDown() override {
        admin_->ExecSQL(QStringLiteral("SET GLOBAL general_log = OFF"));
        admin_->ExecSQL(QStringLiteral("TRUNCATE TABLE mysql.general_log"));
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + db_);
    }

    // The statements the stock client sent for the script in `file`.
    QStringList ThroughTheClient(const QString& file) {
        // Only the log of this script's two runs is read from here on.
        admin_->ExecSQL(QStringLiteral("TRUNCATE TABLE mysql.general_log"));
        QProcess client;
        client.setStandardInputFile(file);
        client.start(
            QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("-h") + testenv::Host(),
             QStringLiteral("-P%1").arg(testenv::Port()), QStringLiteral("-u") + testenv::User(),
             QStringLiteral("-p") + testenv::Password(),
             QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("--force"),
             QStringLiteral("--init-command=SELECT 'arkavo-parity'"), db_});
        EXPECT_TRUE(client.waitForFinished(60000));
        const QString thread = dumptest::Scalar(
            *admin_, QStringLiteral("SELECT thread_id FROM mysql.general_log WHERE argument = "
                                    "'SELECT ''arkavo-parity''' LIMIT 1"));
        return Received(*admin_, thread.toLongLong(), QStringLiteral("SELECT 'arkavo-parity'"));
    }

    // The statements our restore sent for the same script, on a session as
    // the restore job opens it.
    QStringList ThroughTheRestore(const QString& file, QString& stopped) {
        auto session = OpenSession(db_, true);
        for (const char* sql :
             {"SET NAMES utf8mb4", "SET collation_connection = utf8mb4_turkish_ci"})
            session->ExecSQL(QString::fromLatin1(sql));
        const qint64 thread =
            dumptest::Scalar(*session, QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
        TMyDump dump;
        dump.SetConnection(session.get());
        dump.OnError = [](QObject*, const Exception&, const QString&, TErrorAction& action) {
            action = eaContinue;
        };
        try {
            dump.RestoreFromFile(file);
        } catch (const Exception& e) {
            stopped = e.Message();
        }
        return Received(*admin_, thread, QStringLiteral("SELECT CONNECTION_ID()"));
    }

    std::unique_ptr<TMyConnection> admin_;
    const QString db_ = QStringLiteral("t_parity_%1").arg(QCoreApplication::applicationPid());
};

int Setting(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

TEST_F(ClientParity, TheServerReceivesFromTheRestoreWhatItReceivesFromTheStockClient) {
    const int scripts = Setting("ARKAVO_PARITY_SCRIPTS", 300);
    const int seed = Setting("ARKAVO_PARITY_SEED", 20261215);
    const QString folder = testenv::BuildDir() + QStringLiteral("/client-parity");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/script.sql");
    QElapsedTimer timer;
    timer.start();
    int differences = 0;
    int run = 0;
    // A script kept from an earlier run, compared again on its own.
    const QString only = qEnvironmentVariable("ARKAVO_PARITY_FILE");
    QByteArray kept;
    if (!only.isEmpty()) {
        QFile f(only);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << only.toStdString();
        kept = f.readAll();
    }
    for (; run < (only.isEmpty() ? scripts : 1) && differences < 5; ++run) {
        const int i = run;
        const QByteArray script = only.isEmpty() ? HostileScript(seed + i, db_).Make() : kept;
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(script);
        }
        const QStringList client = ThroughTheClient(file);
        QString stopped;
        const QStringList restore = ThroughTheRestore(file, stopped);
        if (client == restore && stopped.isEmpty()) continue;
        ++differences;
        const QString copy = folder + QStringLiteral("/difference-%1.sql").arg(seed + i);
        QFile::remove(copy);
        QFile::copy(file, copy);
        ADD_FAILURE() << "script " << seed + i << " (kept as " << copy.toStdString() << ")\n"
                      << script.toStdString() << "\n--- the client sent:\n"
                      << client.join(QStringLiteral("\n")).toStdString()
                      << "\n--- the restore sent:\n"
                      << restore.join(QStringLiteral("\n")).toStdString()
                      << (stopped.isEmpty() ? "" : "\n--- the restore stopped: ")
                      << stopped.toStdString();
    }
    std::cout << "[ client parity ] " << run << " scripts from seed " << seed << " in "
              << timer.elapsed() / 1000.0 << " s\n";
}

}  // namespace
