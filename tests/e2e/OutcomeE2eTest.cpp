// The exit status of the real executable, one case per kind of outcome, and
// the outcome line a restore's attempt leaves for it.
#include <functional>

#include "app/housekeeping/JobLock.h"
#include "support/E2e.h"
#include "support/ProductDb.h"
#include "support/RoundTrip.h"

namespace {

using e2e::Install;
using e2e::RunResult;

// Each test gets a fresh database and its own exit to check. The database's name carries the
// process id, so two test processes running at once on one server do not meet; tests within one
// process reuse the name, which is why TearDown must drop it.
class Outcome : public testing::Test {
  protected:
    void SetUp() override {
        admin_ = dbtest::OpenSession(QString(), true);
        db_ = QStringLiteral("selvira_sonuc_%1").arg(QCoreApplication::applicationPid());
        e2e::createProductDb(*admin_, db_, 3);
    }
    void TearDown() override { roundtrip::Drop(db_); }

    // An archive in Yedekler of the database's backup, its script changed
    // by `edit` (nothing: as the backup wrote it).
    QString archive(Install& install, const std::function<void(QByteArray&)>& edit = {}) {
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
        // failed backup the function goes on, and value(0) then gives an empty name instead of
        // reading past the list's end.
        EXPECT_EQ(install.Run({"-E", "-B", "-D" + db_, "-Lx"}).status, 0);
        const QString made = install.Backups().value(0);
        if (!edit) return made;
        // With -p unzip writes only the entry's bytes to its output, so the script can be edited
        // in memory.
        QByteArray script = roundtrip::Run(QStringLiteral("unzip"),
                                           {QStringLiteral("-p"), install.Yedekler() + u'/' + made})
                                .out;
        edit(script);
        // The unedited archive goes first, so the folder is not left with both; callers must use
        // the name ArchiveOf returns, not `made`.
        QFile::remove(install.Yedekler() + u'/' + made);
        return roundtrip::ArchiveOf(script, install.Yedekler(), db_);
    }
    // The outcome field of the restore log's last line.
    static QString outcomeField(const Install& install) {
        // SkipEmptyParts drops the empty piece after the last line's CRLF, which would otherwise
        // count as a line.
        const QStringList lines = QString::fromUtf8(roundtrip::ReadAll(install.Log()))
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // One restore leaves two lines, the attempt's and then the outcome's, so this holds only
        // for an install that has run a single restore. Fields count from 0: section 2 of
        // "a|b|c|d" is "c".
        return lines.size() == 2 ? lines[1].section(u'|', 2, 2) : QStringLiteral("(no line)");
    }

    std::unique_ptr<TMyConnection> admin_;
    QString db_;
};

// Before the record at the script's end: runs last, as the restore's own.
void beforeTheRecord(QByteArray& script, const QByteArray& statements) {
    // The script must hold the marker, since indexOf gives -1 without it. The first match is the
    // one used. The added CRLF keeps the marker on a line of its own after the statements.
    script.insert(script.indexOf("-- arkavo-record 1"), statements + "\r\n");
}

struct KindCase {
    const char* name;
    // Not unique to a case: 0 stands for two of them and 2 for three.
    int status;
    // Runs the program; a restore's case says its log's outcome too.
    std::function<RunResult(Outcome& test, Install& install)> run;
    const char* outcome;  // the start of the restore log's outcome field; null: no restore
};

// Opens the fixture's protected parts to the table's lambdas, which are not members. They receive
// an Outcome& because KindCase is declared before this class, and cast it down; that holds as long
// as run is called with a Kinds object, as the test below does.
class Kinds : public Outcome, public testing::WithParamInterface<KindCase> {
  public:
    QString db() const { return db_; }
    using Outcome::archive;
};

TEST_P(Kinds, EndWithTheirOwnExitStatus) {
    Install install;
    const RunResult r = GetParam().run(*this, install);
    // A wrong status does not end the test, so the log's outcome is still compared and both show
    // in one run.
    EXPECT_EQ(r.status, GetParam().status) << r.err.toStdString();
    if (GetParam().outcome) {
        // Only the start is compared, as details may follow it. The expected text has Turkish
        // letters, hence fromUtf8.
        EXPECT_TRUE(outcomeField(install).startsWith(QString::fromUtf8(GetParam().outcome)))
            << outcomeField(install).toStdString();
    }
}

// Takes the bare file name within Yedekler, as archive() returns it, and leaves the status to the
// caller, since most of its cases are meant to fail.
RunResult restore(Install& install, const QString& archive) {
    return install.Run({"-E", "-R", "-T", "-L" + archive});
}

// The last argument names each test after its case, so names must be unique and made of letters
// and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Table, Kinds,
    testing::Values(
        KindCase{"Done", 0,
                 [](Outcome& t, Install& install) {
                     return install.Run({"-E", "-B", "-D" + static_cast<Kinds&>(t).db(), "-Lx"});
                 },
                 nullptr},
        KindCase{"Verified", 0,
                 [](Outcome& t, Install& install) {
                     return restore(install, static_cast<Kinds&>(t).archive(install));
                 },
                 "doğrulandı: "},
        KindCase{"Failed", 1,
                 [](Outcome& t, Install& install) {
                     // The parameters and the database stay valid; only the folder for the archive
                     // is gone, so the run ends with 1 and not 2.
                     QDir(install.Yedekler()).removeRecursively();
                     return install.Run({"-E", "-B", "-D" + static_cast<Kinds&>(t).db(), "-Lx"});
                 },
                 nullptr},
        KindCase{"BadParameter", 2,
                 [](Outcome&, Install& install) {
                     return install.Run({"-X", "-B", "-T", "-Lx"});
                 },
                 nullptr},
        KindCase{"BadSetting", 2,
                 [](Outcome& t, Install& install) {
                     // The command is the same as in Done, so the 2 can come only from this
                     // setting.
                     install.AppendConf(QStringLiteral("[backup]\nDiskGuard=evet\n"));
                     return install.Run({"-E", "-B", "-D" + static_cast<Kinds&>(t).db(), "-Lx"});
                 },
                 nullptr},
        KindCase{"NoSuchDatabase", 2,
                 [](Outcome&, Install& install) {
                     return install.Run({"-E", "-B", "-Dselvira_yok_boyle_bir_vt", "-Lx"});
                 },
                 nullptr},
        KindCase{"CannotConnect", 3,
                 [](Outcome& t, Install& install) {
                     // The server cannot be reached from a network namespace of its own.
                     return install.Run({"-E", "-B", "-D" + static_cast<Kinds&>(t).db(), "-Lx"},
                                        {"unshare", "-n", "--"});
                 },
                 nullptr},
        KindCase{"DeclinedForRoom", 4,
                 [](Outcome& t, Install& install) {
                     // Yedekler is a file system far too small for the archive.
                     return install.Run(
                         {"-E", "-B", "-D" + static_cast<Kinds&>(t).db(), "-Lx"},
                         {"unshare", "-m", "--", "sh", "-c",
                          "mount -t tmpfs -o size=16k tmpfs \"$0\"/Yedekler && exec \"$@\"",
                          install.Path()});
                 },
                 nullptr},
        KindCase{"Busy", 5,
                 [](Outcome& t, Install& install) {
                     // A named object, so it lives until the lambda returns and spans the whole
                     // run. It is built from the same folder and database as the backup that has
                     // to meet it.
                     const TJobLock held(install.Yedekler(), static_cast<Kinds&>(t).db());
                     EXPECT_TRUE(held.Taken());
                     return install.Run({"-E", "-B", "-D" + static_cast<Kinds&>(t).db(), "-Lx"});
                 },
                 nullptr},
        KindCase{"Damaged", 6,
                 [](Outcome& t, Install& install) {
                     const QString made = static_cast<Kinds&>(t).archive(install);
                     QFile file(install.Yedekler() + u'/' + made);
                     // A ZIP keeps its directory at the end, so cutting 10,000 bytes to 5,000
                     // loses it, while the name stays valid for the restore to find.
                     EXPECT_TRUE(file.resize(file.size() / 2));
                     return restore(install, made);
                 },
                 "BOZUK: "},
        KindCase{"StatementsFailed", 7,
                 [](Outcome& t, Install& install) {
                     return restore(install,
                                    static_cast<Kinds&>(t).archive(install, [](QByteArray& script) {
                                        // The one statement that fails gives the 1 in the expected
                                        // outcome.
                                        beforeTheRecord(script, "INSERT INTO yok VALUES (1);");
                                    }));
                 },
                 "HATA: 1 SQL komutu hata verdi"},
        KindCase{"Differs", 8,
                 [](Outcome& t, Install& install) {
                     return restore(install,
                                    static_cast<Kinds&>(t).archive(install, [](QByteArray& script) {
                                        // This statement succeeds, so the outcome is not that of a
                                        // failed one; the table merely ends one row short of the
                                        // record, which counts as one difference.
                                        beforeTheRecord(script, "DELETE FROM stok LIMIT 1;");
                                    }));
                 },
                 "DOĞRULANAMADI: 1 fark bulundu: "}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

}  // namespace
