#pragma once

#include <QByteArray>
#include <QString>

#include "app/outcome/OutcomeListener.h"

// A job's own record in the program's Logs folder, the listener every job
// has (the job calls it itself: what it cannot record decides what the job
// does). Every line's fields are separated by "|", each as LogField writes
// it; dates are the process format's standard date-and-time text.
//
// - A restore (Logs/Restore.Log) and a verification (Logs/Verify.Log) leave
//   for every attempt exactly two lines: the attempt's "<date>|<archive>",
//   first thing, and, when the attempt ends, its outcome line
//   "<date>|<archive>|<outcome>|<notes>" (OutcomeField; notes: "-" or the
//   outcome's notes, separated by " / ").
// - A backup (Logs/Backup.Log) leaves one line per database (BackupLogLine).
// - The log archiver (Logs/Binlog.Log) leaves, besides its own lines while
//   it runs, the line of how its run ended (ArchiverLogLine).
class TJobLogs : public TOutcomeListener {
  public:
    // `programFolder`: the program's folder with its trailing separator.
    TJobLogs(QByteArray programFolder, TJobKind job);

    // The attempt's line. Empty, or the Turkish message of a log that could
    // not be written: the attempt must not start then.
    QString Attempt(const QString& archive);
    // A backup's database is done: its line. Empty, or, once per run, the
    // message of a log that could not be written.
    QString PartDone(const TOutcome& part) override;
    // A restore's or a verification's outcome line after its attempt's. A
    // log that cannot be written then is passed over: the attempt's line
    // stands, and the messages say the rest.
    QString Done(const TOutcome& outcome) override;

  private:
    QByteArray programFolder_;
    TJobKind job_;
    QString archive_;
    bool backupLogFailed_ = false;
};

// The word the logs say an outcome of `kind` with: "tamam", "HATA",
// "GEÇERSİZ", "BAĞLANTI YOK", "YAPILMADI", "MEŞGUL", "BOZUK",
// "DOĞRULANAMADI" or "DURDURULDU" (OutcomeField's, before its ": ").
QString OutcomeWord(TOutcomeKind kind);

// The outcome field of a restore's or a verification's outcome line, by the
// outcome's kind:
//   Done              "tamam"; after a check "doğrulandı: N tablo ve M nesne yedekle aynı"
//   Differs           "DOĞRULANAMADI: <the differences>"
//   StatementsFailed  "HATA: N SQL komutu hata verdi" (and "; DOĞRULANAMADI: ..."),
//                     or "HATA: <why>" for a restore stopped at its first such statement
//   Failed            "HATA: <why>"
//   BadInput          "GEÇERSİZ: <why>"
//   CannotConnect     "BAĞLANTI YOK: <why>"
//   Declined          "YAPILMADI: <why>"
//   Busy              "MEŞGUL: <why>"
//   Damaged           "BOZUK: <why>"
//   Stopped           "DURDURULDU: <why>"
//   LogGap            "BOŞLUK: <why>"
// <why> is the outcome's first text on one line, without its "Hata - ".
QString OutcomeField(const TOutcome& outcome);

// The Backup.Log line of one database's `part`: start, end, duration in
// seconds, database, archive (its file name; "-": none), its size in bytes,
// the cloud copy ("-" without one asked for, "tamam" when checked, "HATA:
// <why>"), the archives the retention removed ("-" or "<names>" and/or
// "bulut: <names>", names separated by ", "), the outcome ("tamam" or
// "HATA: <why>", several separated by " / ") and the notes ("-" or the
// notes, separated by " / ").
QString BackupLogLine(const TOutcome& part);

// The Binlog.Log line of how a run of the log archiver ended: its end, the
// chain, the file and the position it stood at ("-": none), and
// "durduruldu: bu çalışmada N olay alındı" after a stop, else the outcome
// field (OutcomeField).
QString ArchiverLogLine(const TOutcome& run);
