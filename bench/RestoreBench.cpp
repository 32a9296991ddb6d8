// Restore of one generated dump script by our restore and by the stock
// `mariadb` client, in the same run, against the test server on
// 127.0.0.1:3314. Prints each side's wall time, client CPU time and peak
// resident memory, the ratio of the wall times and whether both restores left
// the same table checksums.
//
//   restore_bench [--mb N] [--runs R]   (default: a 225 MB script, one run)
//   restore_bench --split-only FILE     the client's splitting and encoding
//                                       alone, no server
//
// The script is generated once into /tmp and kept: the dump writer's layout
// (CR LF lines, no byte-order mark, utf8mb4 bytes, header and session lines,
// routines and triggers between DELIMITER lines, extended INSERTs of about
// 16 KB with one row per line inside BEGIN/COMMIT) with Turkish text and
// backslash escapes. It fills the database t_restore_bench, which is dropped
// at the end.
//
// Our side runs as the restore job does: a session on "mysql" with the
// Unicode option, the five SET statements, then TMyDump::RestoreFromFile.
// Each side runs in a child process, measured with wait4 (wall clock, user +
// system CPU, peak RSS). Build: Release, no sanitizers, -DARKAVO_BENCH=ON.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "BenchText.h"
#include "dump/DumpLayout.h"
#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "script/MyScript.h"

namespace {

// Both sides restore into this one database, one after the other. The script drops and recreates
// it, so a run keeps only the tables of the restore that came last.
const char* const kDatabase = "t_restore_bench";

using benchchild::Figures;
using benchchild::Password;

// ---------------------------------------------------------------------------
// The dump script

const char* const kWords[] = {"Işıklı", "Çağrı",   "Gümüşhane", "İstanbul", "Öğretmen", "şoför",
                              "ağaç",   "Kadıköy", "Üsküdar",   "çiçekçi",  "ılık",     "Şişli",
                              "ödeme",  "müşteri", "fatura",    "tutar",    "Ankara",   "İzmir",
                              "sokak",  "No:",     "Daire",     "kredi",    "kartı",    "Ltd.",
                              "Şti.",   "AŞ",      "güncel",    "teslimat", "😀",        "Ğ&Ü"};

// Writes one script front to back. Every line goes through Line(), whose byte count decides when
// the tables stop, and every random choice draws from the one generator, so adding or moving a
// draw changes all the text after it. Write() is meant to be called once per object, since the
// byte count and row number are not reset.
class DumpGenerator {
  public:
    // Binary mode keeps the stream from translating the CR LF pairs that Line() writes itself.
    DumpGenerator(const std::string& path, long long targetBytes)
        : out_(path, std::ios::binary), target_(targetBytes) {}

    // The target is checked only between tables and between INSERT batches, so the file ends
    // somewhat above it: the last batch is completed, then the triggers and closing SET lines
    // follow.
    void Write() {
        const std::string db = kDatabase;
        Line(std::string(dumplayout::kHeaderMarker) + " 3.0.0");
        Line("-- MySQL server version: 10.11");
        Line("-- MySQL client version: 3.3");
        Line("-- Script date 05.03.2024 14:23:01");
        Line("-- ---------------------------------------------------------------------- ");
        Line("-- Server: 127.0.0.1");
        Line("-- Database: " + db);
        Line("");
        // These lines save the session's settings in user variables, and the closing lines put
        // them back. The saving and the restoring must stay in the same session and in this order,
        // before SET NAMES changes the values.
        Line("/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;");
        Line("/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;");
        Line("/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;");
        Line("/*!40101 SET NAMES utf8mb4 */;");
        Line("/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;");
        // This replaces the whole SQL mode, so NO_BACKSLASH_ESCAPES cannot be in force while the
        // rows load and the backslash escapes in their text are decoded.
        Line("/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;");
        Section("Database " + db + " structure");
        // Moves the session off the benchmark database before it is dropped. The drop and create
        // then give each restore an empty start, whatever the previous side left behind.
        Line("USE mysql;");
        Line("DROP DATABASE IF EXISTS " + db + ";");
        Line("CREATE DATABASE " + db + ";");
        Line("USE " + db + ";");
        for (int i = 0; i < 3; ++i) Routines(i);
        // Counts the tables actually written, so that the loop below makes exactly one trigger for
        // each of them.
        int tables = 0;
        while (written_ < target_) Table(tables++);
        // Triggers come after all the data, so they do not fire for the restored rows.
        for (int i = 0; i < tables; ++i) Trigger(i);
        Line("/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;");
        Line("/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;");
        Line("/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;");
        Line("/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;");
        Line("/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;");
        // Pushes the buffered tail out to the file. The stream itself closes when the generator is
        // destroyed.
        out_.flush();
    }

  private:
    // Counts bytes, not characters: a Turkish letter such as ş adds two in UTF-8, and the line end
    // adds two more.
    void Line(const std::string& text) {
        out_ << text << "\r\n";
        written_ += static_cast<long long>(text.size()) + 2;
    }
    void Section(const std::string& title) {
        Line("-- ");
        Line("-- " + title);
        Line("-- ");
        Line("");
    }

    // The bodies hold semicolons that must not end the statement, which is why each routine stands
    // between DELIMITER lines. The procedures name a table that is created only later; the server
    // accepts that because it does not look up a routine's tables at creation.
    void Routines(int i) {
        const std::string n = std::to_string(i);
        Section("StoredProc p_hesap" + n);
        Line("DELIMITER $$");
        Line("DROP PROCEDURE IF EXISTS p_hesap" + n + " $$");
        Line("CREATE DEFINER=`tervalon_net`@`127.0.0.1` PROCEDURE `p_hesap" + n + "`(IN a INT)");
        Line("BEGIN");
        Line("  DECLARE v INT DEFAULT 0;");
        Line("  IF a > 0 THEN");
        // A harder case for a splitter: a semicolon and escaped apostrophes inside a quoted
        // string.
        Line("    SELECT COUNT(*) INTO v FROM `musteri0` WHERE `ad` <> 'Işık; \\'x\\'';");
        Line("  END IF;");
        Line("  WHILE v > 0 DO SET v = v - 1; END WHILE;");
        Line("END $$");
        Line("DELIMITER ;");
        Line("");
        Section("StoredProc f_tutar" + n);
        Line("DELIMITER $$");
        Line("DROP FUNCTION IF EXISTS f_tutar" + n + " $$");
        Line("CREATE DEFINER=`tervalon_net`@`127.0.0.1` FUNCTION `f_tutar" + n +
             "`(x DECIMAL(10,2)) RETURNS decimal(10,2)");
        // With binary logging on, the server by default refuses a function that declares none of
        // DETERMINISTIC, NO SQL or READS SQL DATA.
        Line("    DETERMINISTIC");
        Line("BEGIN");
        Line("  RETURN CASE WHEN x > 0 THEN x * 1.18 ELSE 0 END;");
        Line("END $$");
        Line("DELIMITER ;");
        Line("");
    }

    std::string Text(int words) { return benchtext::EscapedText(rng_, kWords, words); }

    // Builds one row without its separator; the caller adds the comma or semicolon. The name has 2
    // to 4 words and stays well under its 100 characters, the address has 4 to 11, and the amount
    // has two decimals because the fraction is drawn from 10 to 99.
    std::string Row() {
        std::string row = " (" + std::to_string(++id_) + ",'" + Text(2 + rng_() % 3) + "','" +
                          Text(4 + rng_() % 8) + "'," + std::to_string(rng_() % 100000) + '.' +
                          std::to_string(10 + rng_() % 90) + ",'2024-03-05 14:23:01',";
        // About one row in three has NULL notes. The others get 0 to 11 words, and 0 gives an
        // empty string, which is a different value from NULL.
        if (rng_() % 3 == 0)
            row += "NULL";
        else
            row += '\'' + Text(rng_() % 12) + '\'';
        return row + ')';
    }

    // A table takes at most 400 batches of about 16 KB, roughly 6.5 MB, so a 225 MB script spreads
    // over some 34 tables. The last table stops early once the target is reached.
    void Table(int table) {
        const std::string name = "`musteri" + std::to_string(table) + "`";
        Section("Table structure for table " + name);
        Line("DROP TABLE IF EXISTS " + name + ";");
        Line("CREATE TABLE " + name + " (");
        Line("  `id` int(11) NOT NULL,");
        Line("  `ad` varchar(100) NOT NULL,");
        Line("  `adres` text DEFAULT NULL,");
        Line("  `tutar` decimal(12,2) DEFAULT NULL,");
        Line("  `tarih` datetime DEFAULT NULL,");
        Line("  `notlar` text DEFAULT NULL,");
        Line("  PRIMARY KEY (`id`)");
        Line(") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;");
        Line("");
        Section("Dumping data for table " + name);
        // The name already carries its back quotes, so the lock and key lines receive it quoted.
        const QString locked = QString::fromStdString(name);
        Line(dumplayout::LockTablesLine(locked).toStdString());
        Line(dumplayout::KeysSwitchLine(locked, false).toStdString());
        for (int batch = 0; batch < 400 && written_ < target_; ++batch) {
            Line(dumplayout::kBeginLine);
            Line("INSERT INTO " + name + " VALUES");
            std::string row = Row();
            // Looks one row ahead, because the last row must end in a semicolon instead of a
            // comma. The 3 added per row stand for the comma and CR LF. With rows of 200 bytes, 79
            // rows make 16037 and another 200 still fits in 16384; after 80 rows it is 16240, and
            // 16440 is too much, so the 80th closes the statement.
            for (size_t size = 0;;) {
                std::string next = Row();
                size += row.size() + 3;
                if (size + next.size() > 16 * 1024) {
                    // The row already drawn into `next` is dropped here. Its number is used up, so
                    // ids have gaps between batches but never repeat.
                    Line(row + ";");
                    break;
                }
                Line(row + ",");
                row = std::move(next);
            }
            Line(dumplayout::kCommitLine);
        }
        Line(dumplayout::KeysSwitchLine(locked, true).toStdString());
        Line(dumplayout::kUnlockTablesLine);
        Line("");
    }

    // The section heading sits after the DELIMITER line, so its comment lines are read while $$ is
    // the delimiter and come ahead of CREATE TRIGGER in the same stretch of text.
    void Trigger(int table) {
        const std::string n = std::to_string(table);
        Line("DELIMITER $$");
        Section("Trigger trg" + n);
        Line("CREATE TRIGGER trg" + n + " BEFORE INSERT ON `musteri" + n + "` FOR EACH ROW");
        Line("BEGIN");
        Line("  IF NEW.`tutar` IS NULL THEN SET NEW.`tutar` = 0; END IF;");
        Line("END $$");
        Line("");
        Line("DELIMITER ;");
        Line("");
    }

    std::ofstream out_;
    long long target_;
    long long written_ = 0;
    // Runs on across tables, so an id is unique in the whole script, not just in its table.
    long long id_ = 0;
    // The fixed seed starts the same sequence of numbers in every generation.
    std::mt19937 rng_{20240305};
};

// An existing file is reused by name alone. After a change to the generator, the old file must be
// deleted or the change has no effect. Each size has its own file: 225 gives a name ending in
// 225M.sql and a target of 225,000,000 bytes.
std::string ScriptPath(long long megabytes) {
    const std::string path = "/tmp/arkavo-restore-bench-" + std::to_string(megabytes) + "M.sql";
    if (!QFile::exists(QString::fromStdString(path))) {
        std::printf("generating %s ...\n", path.c_str());
        std::fflush(stdout);
        // Written under another name and renamed when finished, so an interrupted generation does
        // not leave a half script that the check above would take for a whole one.
        const std::string partial = path + ".part";
        // The generator is a temporary, so its file is closed at the end of this statement, before
        // the rename.
        DumpGenerator(partial, megabytes * 1000 * 1000).Write();
        std::rename(partial.c_str(), path.c_str());
    }
    return path;
}

// ---------------------------------------------------------------------------
// Our side (child process)

TMyConnection& Session() {
    // One session per process: the parent uses it for checksums and the final drop, while the
    // child started with --ours opens its own for the restore.
    static TMyConnection session;
    if (!session.Connected()) {
        session.SetServer(QStringLiteral("127.0.0.1"));
        session.SetPort(3314);
        session.SetUsername(QStringLiteral("tervalon_net"));
        session.SetPassword(QString::fromStdString(Password()));
        // Starts on a database that is always there; the benchmark's own may not exist yet.
        session.SetDatabase(QStringLiteral("mysql"));
        session.SetUseUnicode(true);
        session.Connect();
    }
    return session;
}

// The collation is set last because SET NAMES and setting character_set_connection both reset it
// to the character set's default.
int RestoreOurs(const char* file) {
    TMyConnection& session = Session();
    for (const char* sql :
         {"SET NAMES utf8mb4", "SET character_set_client = utf8mb4",
          "SET character_set_results = utf8mb4", "SET character_set_connection = utf8mb4",
          "SET collation_connection = utf8mb4_turkish_ci"})
        session.ExecSQL(QString::fromLatin1(sql));
    TMyDump dump;
    dump.SetConnection(&session);
    long long events = 0;
    int last = 0;
    int errors = 0;
    dump.OnRestoreProgress = [&](QObject*, int percent) {
        ++events;
        last = percent;
    };
    dump.OnError = [&](QObject*, const Exception& e, const QString& sql, TErrorAction& action) {
        // Only the first three failures are printed, with the statement cut to 120 characters, but
        // all are counted.
        if (++errors <= 3)
            std::fprintf(stderr, "error: %s in %s\n", e.what(), sql.left(120).toUtf8().constData());
        // Carrying on after a failure lets the restore reach the end, so the count covers the
        // whole script.
        action = eaContinue;
    };
    dump.RestoreFromFile(QString::fromLocal8Bit(file));
    std::printf("  ours: %lld progress events, last %d%%, %d failed statements\n", events, last,
                errors);
    // Success also needs a final report of 100 percent. `last` starts at 0, so a restore that
    // reports no progress exits with 1.
    return errors == 0 && last == 100 ? 0 : 1;
}

// The client's own share without a server: the script is split and every
// statement encoded for the wire as the restore does, then dropped.
int SplitOnly(const char* file) {
    QFile input(QString::fromLocal8Bit(file));
    if (!input.open(QIODevice::ReadOnly)) return 2;
    TMyScript script;
    long long statements = 0;
    long long bytes = 0;
    // Called with each statement before it would run. Setting `omit` keeps it from being sent, so
    // no connection is needed; the encoded bytes are only measured.
    script.BeforeExecute = [&](QObject*, QString& sql, bool& omit) {
        ++statements;
        bytes += TMyConnection::EncodeText(sql, false).size();
        omit = true;
    };
    TDAScriptUtils::Open(&script, &input);
    script.CheckProcessor();
    script.Processor()->Init(&input);
    // The clock starts after opening and initialising, so the figure covers splitting and encoding
    // alone.
    const auto start = std::chrono::steady_clock::now();
    while (script.ExecuteNext()) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TDAScriptUtils::Close(&script);
    // Peak memory is that of the whole process so far, not just of the timed loop.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  split only: %lld statements, %.1f MB in %.2f s (%.0f MB/s), peak RSS %.1f MB\n",
                statements, static_cast<double>(bytes) / 1e6, seconds,
                static_cast<double>(bytes) / 1e6 / seconds,
                static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}

// ---------------------------------------------------------------------------
// Every table's checksum of the restored database, in one text.
std::string Checksums() {
    TMyConnection& session = Session();
    TMyQuery tables(&session);
    tables.SetSQL(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                 "TABLE_SCHEMA = '%1' ORDER BY 1")
                      .arg(QLatin1String(kDatabase)));
    tables.Open();
    QStringList names;
    for (; !tables.Eof(); tables.Next()) names << tables.AsString(0);
    // An empty list would make an invalid CHECKSUM TABLE statement, so a restore that left nothing
    // gets a text of its own.
    if (names.isEmpty()) return "no tables";
    TMyQuery sums(&session);
    // The first name is prefixed here and the rest by the separator: musteri0 and musteri1 give
    // "t_restore_bench.musteri0, t_restore_bench.musteri1".
    sums.SetSQL(QStringLiteral("CHECKSUM TABLE %1.").arg(QLatin1String(kDatabase)) +
                names.join(QStringLiteral(", %1.").arg(QLatin1String(kDatabase))));
    sums.Open();
    std::string text;
    for (; !sums.Eof(); sums.Next()) text += sums.AsString(1).toStdString() + ' ';
    // The hash only shortens the output. Both texts are hashed in the same process, which is all
    // std::hash needs to give equal results for equal texts.
    return std::to_string(names.size()) + " tables, " +
           std::to_string(std::hash<std::string>{}(text));
}

// The peak is in KiB on Linux, hence 1024. A side that could not be started shows zeros and exit
// -1.
void Print(const char* who, const Figures& f) {
    std::printf("  %-6s wall %7.2f s   client CPU %6.2f s   peak RSS %7.1f MB   exit %d\n", who,
                f.wall, f.cpu, static_cast<double>(f.peakKb) / 1024, f.status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--split-only") == 0) return SplitOnly(argv[2]);
    // The parent starts this same program with --ours for its own side. Exit 1 means failed
    // statements or an unfinished restore, 2 an exception.
    if (argc == 3 && std::strcmp(argv[1], "--ours") == 0) {
        QCoreApplication app(argc, argv);  // as in the program; errors are counted, not shown
        try {
            return RestoreOurs(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "restore failed: %s\n", e.what());
            return 2;
        }
    }
    long long megabytes = 225;
    int runs = 1;
    // Options are read in pairs: in "--mb 50 --runs 3" the names are at 1 and 3. An unknown name
    // is skipped with its value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mb") == 0) megabytes = std::atoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    const std::string script = ScriptPath(megabytes);
    const double sizeMb = static_cast<double>(QFile(QString::fromStdString(script)).size()) / 1e6;
    std::printf("restore of %s (%.1f MB)\n", script.c_str(), sizeMb);
    // Must come before the first Run, since the child inherits the environment as it is when it is
    // spawned.
    setenv("MYSQL_PWD", Password().c_str(),
           1);  // the stock client's password, not on its command line

    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d\n", run);
        const Figures stock = benchchild::Run({"mariadb", "--no-defaults", "-h127.0.0.1", "-P3314",
                                               "-utervalon_net", "--default-character-set=utf8mb4"},
                                              script);
        Print("stock", stock);
        // Has to be read before our side starts, because our restore drops these tables.
        const std::string stockSums = Checksums();
        // The path is resolved in the child before it changes program, so it names this same
        // executable. The script goes as an argument, not on standard input as for the stock
        // client.
        const Figures ours = benchchild::Run({"/proc/self/exe", "--ours", script}, std::string());
        Print("ours", ours);
        const std::string ourSums = Checksums();
        std::printf("  ratio ours/stock wall %.3f   client CPU ours/stock %.3f\n",
                    ours.wall / stock.wall, ours.cpu / stock.cpu);
        std::printf("  checksums: stock %s, ours %s -> %s\n", stockSums.c_str(), ourSums.c_str(),
                    stockSums == ourSums ? "same" : "DIFFERENT");
        // A run counts as one failure however many of these hold, and a failure of the stock
        // client counts too.
        if (stock.status != 0 || ours.status != 0 || stockSums != ourSums) ++failures;
    }
    // Only the database is removed; the script in /tmp stays for the next call.
    Session().ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QLatin1String(kDatabase)));
    return failures == 0 ? 0 : 1;
}
