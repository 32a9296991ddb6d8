/*
 * Checks the alert mails about backups, verifications and restores: the subject, the body, the
 * masking of passwords and the encodings. Most tests start from the alert of one failed backup and
 * change the parts they are about. AlertSubject and AlertBody give the readable text, RenderMail
 * turns the alert into a message, and mail::Parse takes that message apart again. Comparing the
 * parsed parts with the readable ones shows that the encoding lost nothing, while fixed Turkish
 * texts check the wording itself.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "app/notify/MailMessage.h"
#include "support/MailRig.h"
#include "support/ProcessFormat.h"

namespace {

// Local time, four seconds after kStart. The body prints both, and the mail's Date header is made
// from this one through the alert's time.
const QDateTime kEnd(QDate(2026, 12, 15), QTime(2, 30, 4));

const QDateTime kStart(QDate(2026, 12, 15), QTime(2, 30, 0));

// A backup of selvira_db whose database the server did not have, as the
// job's outcome says it.
TOutcome backupOf(const QString& database, TOutcomeKind kind, const QString& text) {
    TOutcome outcome;
    outcome.job = TJobKind::Backup;
    outcome.database = database;
    outcome.start = kStart;
    outcome.end = kEnd;
    // A finished backup keeps the kind a new TOutcome starts with, which the body reports as exit
    // status 0. Any other kind goes through Fail, and the database is listed among the failed ones
    // instead.
    if (kind == TOutcomeKind::Done) {
        outcome.backup.databases << database;
        outcome.texts << text;
    } else {
        outcome.backup.failedDatabases << database;
        outcome.Fail(kind, text);
    }
    return outcome;
}

TAlert failedBackup() {
    TAlert alert;
    alert.job = TJobKind::Backup;
    // The text has a blank and a carriage return at its line break. The body is expected to drop
    // both and to indent each line by two blanks.
    alert.outcomes.push_back(
        backupOf(QStringLiteral("selvira_db"), TOutcomeKind::BadInput,
                 QStringLiteral("Malesef yedekleme işlemi "
                                "gerçekleştirilemedi. \r\n"
                                "Hata - 'selvira_db' veri tabanı bulunamadı.")));
    // A title and its lines. In the body the title gets a colon, and the lines follow it indented.
    alert.logs.push_back(
        {QStringLiteral("Logs/Backup.Log, bu çalışmanın satırları"),
         {QStringLiteral("15.12.2026 02:30:00|15.12.2026 02:30:04|4.212|selvira_db|-|-|-|-|HATA: "
                         "'selvira_db' veri tabanı bulunamadı.|-")}});
    alert.host = QStringLiteral("muhasebe-pc");
    alert.time = kEnd;
    return alert;
}

// A value that is not an array gives an empty list, and an element that is not a string gives an
// empty string.
QStringList strings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& v : value.toArray()) out << v.toString();
    return out;
}

TEST(AlertMail, IsAWellFormedMessageThatAReaderDecodesToItsTurkishText) {
    const TAlert alert = failedBackup();
    // The last argument lists the secrets to mask; there are none here.
    const QByteArray mail = RenderMail(
        alert, QStringLiteral("arkavo@muhasebe-pc"),
        {QStringLiteral("bt@ornek.com.tr"), QStringLiteral("ayse.yilmaz@ornek.com.tr")}, {});
    const QJsonObject seen = mail::Parse(mail);
    EXPECT_TRUE(strings(seen[QLatin1String("defects")]).isEmpty())
        << strings(seen[QLatin1String("defects")]).join(u',').toStdString();
    EXPECT_TRUE(seen[QLatin1String("ascii")].toBool());
    // RFC 5322 recommends at most 78 characters for a line, not counting its line end.
    EXPECT_LE(seen[QLatin1String("longest_line")].toInt(), 78);
    EXPECT_EQ(seen[QLatin1String("subject")].toString(),
              QStringLiteral("[Arkavo] Yedekleme başarısız: selvira_db (muhasebe-pc)"));
    EXPECT_EQ(strings(seen[QLatin1String("to")]),
              (QStringList{"bt@ornek.com.tr", "ayse.yilmaz@ornek.com.tr"}));
    EXPECT_EQ(seen[QLatin1String("from")].toString(),
              QStringLiteral("Arkavo v3 <arkavo@muhasebe-pc>"));
    EXPECT_TRUE(seen[QLatin1String("date_valid")].toBool());
    // Only the beginning is compared, because the offset from UTC that follows depends on the time
    // zone of the machine.
    EXPECT_TRUE(seen[QLatin1String("date")].toString().startsWith(
        QLatin1String("Tue, 15 Dec 2026 02:30:04 ")));
    // The part before the @ is left open; the host after it must be the alert's.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^<[^<>@ ]+@muhasebe-pc>$"))
                    .match(seen[QLatin1String("message_id")].toString())
                    .hasMatch());
    EXPECT_EQ(seen[QLatin1String("auto_submitted")].toString(), QStringLiteral("auto-generated"));
    EXPECT_EQ(seen[QLatin1String("content_type")].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(seen[QLatin1String("charset")].toString(), QStringLiteral("utf-8"));
    // Shows only that the body survives its encoding. The parts below are fixed texts, so they
    // also catch a change in what AlertBody writes.
    EXPECT_EQ(mail::Body(seen), AlertBody(alert));
    // What the body says: what ran, where, on what, how it ended, the message and the log.
    const QString body = mail::Body(seen);
    // A part that spans a line break also checks that its two lines follow each other directly, as
    // with Bilgisayar and Yedeklenmedi.
    for (const char* part :
         {"Arkavo v3, muhasebe-pc bilgisayarında otomatik bir yedekleme çalıştırdı; yedekleme "
          "BAŞARISIZ oldu.",
          "Veri tabanı:  selvira_db", "Sonuç:        GEÇERSİZ (çıkış durumu 2)",
          "Başladı:      15.12.2026 02:30:00", "Bitti:        15.12.2026 02:30:04",
          "Bilgisayar:   muhasebe-pc\nYedeklenmedi: selvira_db\n",
          "  Malesef yedekleme işlemi gerçekleştirilemedi.\n  Hata - 'selvira_db' veri tabanı "
          "bulunamadı.",
          "Logs/Backup.Log, bu çalışmanın satırları:\n  15.12.2026 02:30:00|15.12.2026 "
          "02:30:04|4.212|selvira_db|"})
        EXPECT_TRUE(body.contains(QString::fromUtf8(part))) << part << "\n" << body.toStdString();
}

TEST(AlertMail, SubjectNamesTheJobItsEndAndTheDatabases) {
    // Makes the outcome of one verified archive, whose file name is built from the database's
    // name. Fail is called for Done as well, with an empty text, so each kind takes the same path.
    const auto verifyOf = [](const char* database, TOutcomeKind kind) {
        TOutcome outcome;
        outcome.job = TJobKind::Verify;
        outcome.database = QString::fromUtf8(database);
        outcome.archive =
            QStringLiteral("/opt/arkavo/Yedekler/%1_15122026_023000_000.zip").arg(outcome.database);
        outcome.Fail(kind, kind == TOutcomeKind::Done ? QString() : QStringLiteral("fark"));
        return outcome;
    };
    TOutcome everyOne = backupOf(QString(), TOutcomeKind::Declined, QStringLiteral("yer yok"));
    // backupOf has put the empty name on the list of failed databases. Without it the outcome
    // names no database at all, which the subject must word as all databases with the selvira_
    // prefix.
    everyOne.backup.failedDatabases.clear();
    TOutcome five;
    five.job = TJobKind::Backup;
    five.Fail(TOutcomeKind::Failed, QStringLiteral("yedeklenemedi"));
    five.backup.databases << QStringLiteral("a_0");
    // Three names are written out and the rest counted: five failures give a_1, a_2, a_3 and "2
    // more". The database that went well, a_0, is neither named nor counted.
    five.backup.failedDatabases << QStringList{"a_1", "a_2", "a_3", "a_4", "a_5"};
    TOutcome cloud = backupOf(QStringLiteral("selvira_db"), TOutcomeKind::Done, QString());
    // Fails an outcome that already lists its database as backed up, so the failed list stays
    // empty. The subject must still say that the backup failed, and name the database.
    cloud.Fail(TOutcomeKind::Failed, QStringLiteral("bulut kopyası denetlenemedi"));
    struct Case {
        TJobKind job;
        std::vector<TOutcome> outcomes;
        // Goes into the alert itself, not into an outcome, and supplies the name when the outcomes
        // have none.
        QString database;
        // When it is set, the subject names this unit in place of the job and its databases.
        QString unit;
        const char* subject;
    };
    for (const Case& c : {
             Case{TJobKind::Backup,
                  {backupOf(QStringLiteral("selvira_db"), TOutcomeKind::Done, QString())},
                  {},
                  {},
                  "[Arkavo] Yedekleme tamamlandı: selvira_db (muhasebe-pc)"},
             // The databases that failed, not those that went well.
             Case{TJobKind::Verify,
                  {verifyOf("selvira_a", TOutcomeKind::Differs),
                   verifyOf("selvira_b", TOutcomeKind::Done),
                   verifyOf("selvira_c", TOutcomeKind::Damaged)},
                  {},
                  {},
                  "[Arkavo] Doğrulama başarısız: selvira_a, selvira_c (muhasebe-pc)"},
             Case{TJobKind::Backup,
                  {everyOne},
                  {},
                  {},
                  "[Arkavo] Yedekleme başarısız: tüm selvira_ veri tabanları (muhasebe-pc)"},
             Case{TJobKind::Backup,
                  {five},
                  {},
                  {},
                  "[Arkavo] Yedekleme başarısız: a_1, a_2, a_3 ve 2 veri tabanı daha "
                  "(muhasebe-pc)"},
             // Its archive was made, its copy was not.
             Case{TJobKind::Backup,
                  {cloud},
                  {},
                  {},
                  "[Arkavo] Yedekleme başarısız: selvira_db (muhasebe-pc)"},
             // No archive to verify: the run names its database.
             Case{TJobKind::Verify,
                  {verifyOf("", TOutcomeKind::Damaged)},
                  QStringLiteral("selvira_db"),
                  {},
                  "[Arkavo] Doğrulama başarısız: selvira_db (muhasebe-pc)"},
             Case{TJobKind::Restore,
                  {verifyOf("selvira_db", TOutcomeKind::StatementsFailed)},
                  {},
                  {},
                  "[Arkavo] Geri yükleme başarısız: selvira_db (muhasebe-pc)"},
             Case{TJobKind::Verify,
                  {verifyOf("", TOutcomeKind::Failed)},
                  {},
                  QStringLiteral("arkavo-verify.service"),
                  "[Arkavo] Birim başarısız: arkavo-verify.service (muhasebe-pc)"},
         }) {
        // A fresh alert for each case, so nothing carries over; the host at the end of each
        // subject comes from it.
        TAlert alert = failedBackup();
        // The subject takes its job from here, not from the outcomes: the restore case uses an
        // outcome made for a verification and must still say Geri yükleme.
        alert.job = c.job;
        alert.outcomes = c.outcomes;
        alert.database = c.database;
        alert.unit = c.unit;
        EXPECT_EQ(AlertSubject(alert), QString::fromUtf8(c.subject));
        // The same subject once more, this time decoded from the finished message, where its
        // Turkish letters have to be encoded.
        const QJsonObject seen = mail::Parse(
            RenderMail(alert, QStringLiteral("a@b.tr"), {QStringLiteral("c@d.tr")}, {}));
        EXPECT_EQ(seen[QLatin1String("subject")].toString(), QString::fromUtf8(c.subject));
    }
}

// Sizes as the program writes them: "1,8 MB".
using AlertMailText = TurkishProcessFormat;

TEST_F(AlertMailText, SaysWhatEachArchiveCameToAndTheRunsKindAsItsExitStatus) {
    TAlert alert = failedBackup();
    alert.job = TJobKind::Verify;
    alert.outcomes.clear();
    // One run with three archives that end differently. Its result line must show the stopped one,
    // with exit status 9, though the archives before it were verified or differed.
    for (const auto& [name, kind] :
         {std::pair{"selvira_a", TOutcomeKind::Done}, std::pair{"selvira_b", TOutcomeKind::Differs},
          std::pair{"selvira_c", TOutcomeKind::Stopped}}) {
        TOutcome outcome;
        outcome.job = TJobKind::Verify;
        outcome.database = QString::fromUtf8(name);
        outcome.archive =
            QStringLiteral("/opt/arkavo/Yedekler/%1_15122026_023000_000.zip").arg(outcome.database);
        // The counts are the same for all three, but only the verified archive's line is expected
        // to show them, as 3 tables and 5 objects.
        outcome.restore.checked = true;
        outcome.restore.tables = 3;
        outcome.restore.objects = 5;
        // This outcome gets no text from Fail, so the reason on its archive line, "t: 1 satır",
        // can come only from here.
        if (kind == TOutcomeKind::Differs) outcome.restore.differing = QStringLiteral("t: 1 satır");
        // The stopped archive's line shows the text without its leading "Hata - ", while the
        // messages at the end of the body keep it whole.
        outcome.Fail(
            kind, kind == TOutcomeKind::Stopped ? QStringLiteral("Hata - durduruldu") : QString());
        // A note has to appear directly under the archive it belongs to, before the next archive's
        // line.
        if (kind == TOutcomeKind::Differs)
            outcome.notes << QStringLiteral("v görünümü denetlenmedi");
        alert.outcomes.push_back(outcome);
    }
    const QString body = AlertBody(alert);
    for (const char* part :
         {"Sonuç:        DURDURULDU (çıkış durumu 9)\n",
          "Arşiv:        selvira_a_15122026_023000_000.zip: doğrulandı: 3 tablo ve 5 nesne yedekle "
          "aynı\n",
          "Arşiv:        selvira_b_15122026_023000_000.zip: DOĞRULANAMADI: t: 1 satır\n"
          "Notlar:       v görünümü denetlenmedi\n",
          "Arşiv:        selvira_c_15122026_023000_000.zip: DURDURULDU: durduruldu\n",
          "İletiler:\n  Hata - durduruldu\n"})
        EXPECT_TRUE(body.contains(QString::fromUtf8(part))) << part << "\n" << body.toStdString();
    // A backup's archives, their size and the copy on the cloud service.
    TOutcome backup = backupOf(QStringLiteral("selvira_db"), TOutcomeKind::Done,
                               QStringLiteral("selvira_db veri tabanı yedekleme işlemi "
                                              "tamamlanmıştır."));
    // Stored with its directory, but the body is expected to show the file name alone.
    backup.backup.archives << QStringLiteral(
        "/opt/arkavo/Yedekler/selvira_db_15122026_023000_000.zip");
    // 1900000 divided by 1048576 is about 1.81, hence "1,8 MB". Counted in millions of bytes it
    // would read 1,9.
    backup.backup.bytes = 1900000;
    backup.backup.cloudAsked = true;
    backup.backup.cloudChecked = true;
    // Starts over, because the alert still holds the verification's job and its three outcomes.
    alert = failedBackup();
    alert.outcomes = {backup};
    const QString done = AlertBody(alert);
    for (const char* part :
         {"yedekleme tamamlandı.\n", "Sonuç:        tamam (çıkış durumu 0)\n",
          "Arşiv:        selvira_db_15122026_023000_000.zip (1,8 MB)\n"
          "Bulut:        kopyalar denetlendi\n",
          "İletiler:\n  selvira_db veri tabanı yedekleme işlemi tamamlanmıştır.\n"})
        EXPECT_TRUE(done.contains(QString::fromUtf8(part))) << part << "\n" << done.toStdString();
}

TEST(AlertMail, HoldsNoPasswordWhateverItsTextsHold) {
    TAlert alert = failedBackup();
    // The first secret is put where it reaches the subject as well as the body; the lines below
    // add it to a message and put the second one into a log line.
    alert.outcomes.front().database = QStringLiteral("selvira_Gizli-Parola.9");
    alert.outcomes.front().backup.failedDatabases = {alert.outcomes.front().database};
    alert.outcomes.front().texts << QStringLiteral(
        "Hata - bağlantı: parola Gizli-Parola.9 reddedildi");
    alert.logs.front().lines << QStringLiteral("x|EncodedPassword=QWxhZGRpbjpvcGVu|y");
    // RenderMail masks what this list names. The alert itself still holds both secrets.
    const QByteArray mail =
        RenderMail(alert, QStringLiteral("a@b.tr"), {QStringLiteral("c@d.tr")},
                   {QStringLiteral("Gizli-Parola.9"), QStringLiteral("QWxhZGRpbjpvcGVu")});
    const QJsonObject seen = mail::Parse(mail);
    const QString body = mail::Body(seen);
    // The decoded texts are searched, because an encoded subject or body could hold a secret in a
    // form that a search of the raw mail would miss.
    for (const QString& text : {seen[QLatin1String("subject")].toString(), body}) {
        EXPECT_FALSE(text.contains(QLatin1String("Gizli-Parola.9"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("QWxhZGRpbjpvcGVu"))) << text.toStdString();
    }
    // The mask has eight signs for a secret of 14 characters as for one of 16, so it does not tell
    // the length. The words around it stay.
    EXPECT_TRUE(body.contains(QStringLiteral("parola ******** reddedildi")));
    EXPECT_TRUE(body.contains(QStringLiteral("EncodedPassword=********")));
    // Searches the raw bytes too, which also covers headers that the checks above do not read.
    EXPECT_FALSE(mail.contains("Gizli"));
}

TEST(AlertMail, LongAndForeignTextsSurviveTheEncodingsWhole) {
    // A seeded run of texts that quoted-printable and the encoded words must
    // carry: Turkish letters, signs the encodings use themselves ("=", "?",
    // "_"), blanks at a line's end, long lines, characters of 3 and 4 bytes.
    const QString alphabet = QStringLiteral("aAzZ09 =?_.-ğüşıöçĞÜŞİÖÇ\t€😀|%'\"") + QChar(u'\u00a0');
    // The fixed seed gives the same texts in each run, so a failure can be repeated; the round in
    // the messages tells which text it was.
    QRandomGenerator random(41);
    for (int round = 0; round < 12; ++round) {
        QString text;
        // From 1 to 400 picks. The text can be longer than that, since some picks add both halves
        // of a pair.
        const int length = 1 + random.bounded(400);
        for (int i = 0; i < length; ++i) {
            // Two values lie beyond the alphabet's last index: the first stands for a line break,
            // the second for an additional emoji.
            const int pick = random.bounded(alphabet.size() + 2);
            if (pick == alphabet.size()) {
                text += u'\n';
            } else if (pick == alphabet.size() + 1) {
                text += QStringLiteral("😀");
            } else {
                text += alphabet[pick];
                // QString counts UTF-16 units, so the emoji takes two places in the alphabet. A
                // pick of its first half brings the second along, but a pick of the second half
                // adds that half alone, which the round trip through UTF-8 below replaces.
                if (alphabet[pick].isHighSurrogate()) text += alphabet[pick + 1];
            }
        }
        text = QString::fromUtf8(text.toUtf8());  // no lone halves of a pair
        const QByteArray encoded = MailEncoding::QuotedPrintable(text);
        for (const QByteArray& line : encoded.split('\n')) {
            // Quoted-printable allows 76 characters in a line, including the "=" of a soft line
            // break.
            EXPECT_LE(line.size(), 76) << line.toStdString();
            // Mail servers may strip blanks at the end of a line, so the encoding has to write
            // them as codes there.
            EXPECT_FALSE(line.endsWith(' ') || line.endsWith('\t')) << line.toStdString();
        }
        TAlert alert = failedBackup();
        TOutcome& outcome = alert.outcomes.front();
        // simplified turns line breaks and runs of blanks into single blanks, so the name fits
        // into a subject of one line.
        outcome.database = text.left(60).simplified();
        outcome.backup.failedDatabases = {outcome.database};
        outcome.texts = {text};
        alert.logs.front().lines = text.split(u'\n');  // lines as they are, blanks at their ends
        const QJsonObject seen = mail::Parse(
            RenderMail(alert, QStringLiteral("a@b.tr"), {QStringLiteral("c@d.tr")}, {}));
        EXPECT_TRUE(strings(seen[QLatin1String("defects")]).isEmpty()) << round;
        // Compared with AlertBody and not with the random text, because the body lays its texts
        // out with labels and indents.
        EXPECT_EQ(mail::Body(seen), AlertBody(alert)) << round;
        EXPECT_EQ(seen[QLatin1String("subject")].toString(), AlertSubject(alert)) << round;
        EXPECT_LE(seen[QLatin1String("longest_line")].toInt(), 78) << round;
    }
}

TEST(AlertMail, EncodedWordsStayWithinTheirLengthAndPartNoCharacter) {
    // 70 letters of two bytes each and five of one byte make 145 bytes, or 196 characters in
    // Base64, far more than one encoded word can hold.
    const QString subject = QString(70, QChar(u'ş')) + QStringLiteral(" sonu");
    // The 9 is the room already taken on the first line, the length of "Subject: ".
    const QByteArray value = MailEncoding::HeaderValue(subject, 9);
    const QList<QByteArray> lines = value.split('\n');
    ASSERT_GT(lines.size(), 1);
    // Only the first line shares its room with the header's name, so the 9 is added here and not
    // for the lines after it.
    EXPECT_LE(9 + lines.front().size(), 76);
    for (const QByteArray& line : lines) {
        // A folded header line begins with a blank, which is not part of the encoded word.
        const QByteArray word = line.trimmed();
        EXPECT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) << line.toStdString();
        // RFC 2047 limits an encoded word to 75 characters, its markers included. With 12 of them
        // for markers, 60 are left for whole Base64 groups, which is 45 bytes. Cutting there would
        // split the 23rd two-byte letter, so a word has to end earlier.
        EXPECT_LE(word.size(), 75);
        // Each word decodes on its own to whole characters.
        const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12));
        // A character cut in half would be replaced while decoding, and the bytes would no longer
        // match.
        EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);
    }
    // Plain ASCII that fits on the line must pass through unencoded.
    EXPECT_EQ(MailEncoding::HeaderValue(QStringLiteral("plain ASCII"), 9), "plain ASCII");
}

}  // namespace
