#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>

#include <QSet>

#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "platform/zip/ZipArchive.h"
#include "util/OrvikUtils.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QTimer;
class TBrowseEdit;
class TCloudCopy;

// The job record read from the command line at start-up.
struct TParam {
    QString OtomatikYedekParam;  // "-E" automatic run, "-H" interactive
    QString GorevParam;          // "-B" backup, "-R" restore
    QString DbParam;             // "-D" (cut) or "-T..." as given
    QString DbAd;                // the database after "-D"; changed by the jobs
    QString LokasyonParam;       // the fourth parameter, or "-L" in a restore
    QString LokasyonAd;          // lower-cased name after "-C", or after "-L" in a restore
    QString LokasyonApiKey;
    QString LokasyonApiSecret;
    QString ydkYol;  // the backup folder: the executable's folder + "Yedekler"
    QString backupApi;
    QString restoreApi;
};

// The one job record of the process, empty at start.
extern TParam Param;

// How the main window is started: the four positional parameters, the
// executable's path and whether an operator can answer an interactive run.
struct TfAnaStart {
    QStringList params;           // parameters 1 to 4; missing ones read as empty
    QString exePath;              // full path of the executable
    bool operatorPresent = true;  // false: an interactive run cannot wait for "BAŞLAT"
};

// The main window "Arkavo v3": a backup panel, a restore panel, a status line,
// a progress bar, "BAŞLAT" and "KAPAT". About 100 ms after the event loop
// starts, its one-shot timer reads the command line into Param, checks it,
// prepares the window for the task and, in automatic mode, runs the job.
class TfAna : public QWidget {
    Q_OBJECT
  public:
    explicit TfAna(TfAnaStart start, QWidget* parent = nullptr);
    ~TfAna() override;

    // Event handlers, public so that tests drive them as the framework would.
    void FormCreate();
    void Timer1Timer();
    void BitBtn1Click();
    void BitBtn2Click();
    void R_DosyaChange();
    // A stop signal (SIGTERM, SIGINT) received: a running job stops as the
    // window's stop stops it, with a message saying so and a non-zero exit
    // status; without a job the window closes.
    void StopBySignal(int signal);

    // The utility object; null once the window has closed.
    TOrvikUtil* OrvikUtil() const { return orvikUtil_.get(); }

    // Controls, named as the window designer names them.
    QLabel* lYedek = nullptr;
    QLabel* lGeriYukle = nullptr;
    QGroupBox* P_Backup = nullptr;
    TBrowseEdit* B_Yol = nullptr;
    QLineEdit* B_Dosya = nullptr;
    QGroupBox* P_Restore = nullptr;
    TBrowseEdit* R_Dosya = nullptr;
    QLabel* proglabel = nullptr;
    QProgressBar* progBar = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QTimer* Timer1 = nullptr;

    // The session of both jobs, the query of the all-schemas backup, the dump
    // component (backup and restore) and the archive component.
    TMyConnection MyCon;
    TMyQuery qSQL{&MyCon};
    TMyDump MyDump1;
    TZipArchive Zip1;

    // Event handlers of the components.
    void MyDump1BackupProgress(QObject* Sender, const QString& ObjectName, int ObjectNum,
                               int ObjectCount, int Percent);
    void MyDump1RestoreProgress(QObject* Sender, int Percent);
    void MyDump1Error(QObject* Sender, const Exception& E, const QString& SQL,
                      TErrorAction& Action);
    void Zip1Progress(TZipArchive& Sender, const TZipProgressDetails& Details);
    void Zip1Message(TZipArchive& Sender, int ErrCode, const QString& Message);

    // The error event of MyCon: the ten known codes show their Turkish
    // message, ask the application to end and turn the failure into a silent
    // abort; any other code goes on to the caller.
    void MyConError(TMyConnection& Sender, const EDAError& E, bool& Fail);

    // Sets the session up with the fixed profile and `database` and connects.
    // A failed connect shows the server's text (unless the error event has
    // already shown it) and abandons the job with a silent abort.
    void ConnectSession(const QString& database, bool unicode);

    std::int64_t TotalSize1 = 0;
    std::int64_t TotalProgress1 = 0;
    std::int64_t TotalSize2 = 0;
    std::int64_t TotalProgress2 = 0;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // The jobs, run from the Start button or the automatic start. Virtual so
    // that tests of the start-up can observe which job starts.
    virtual void RunBackup();
    virtual void RunRestore();

  private:
    void buildControls();
    // Puts the window, with its frame where the frame is known, in the
    // middle of its screen's free area.
    void centreOnScreen();
    QString param(int position) const;
    // The steps of Timer1Timer, in its order. checkParameters shows the
    // message of every parameter that fails its check and asks the
    // application to end; it returns whether all four passed.
    bool checkParameters();
    // Reads the parameters into the job record Param.
    void fillJobRecord();
    // Prepares the panel of the task, then the progress bar and status line.
    // False when the archive of a restore from the cloud could not be
    // fetched (it is fetched only when `parametersValid`).
    bool prepareWindow(bool parametersValid);
    void prepareBackupPanel();
    bool prepareRestorePanel(bool parametersValid);
    // "-E": disables both buttons and runs the job; "-H" without a display,
    // where nobody could press "BAŞLAT": says so and asks the application to end.
    void startAutomatically();
    // Runs a job under the central exception handler. A job that leaves the
    // window open ends the program all the same when nobody can close it
    // (an automatic run without a display) or when a close was asked for
    // while it ran; a restore that stopped so gives the operator the restore
    // box and both buttons back. `endsRun` false: a step before the job
    // proper, which closes the window only in those cases when it failed.
    // Returns whether the job ran to its end and the window is still open.
    bool runJob(void (TfAna::*job)(), bool endsRun = true);
    // Backs up the session's current database into the archive
    // folder/fileName with ".zip" for its extension, whose one entry is
    // fileName; a dump or archive that fails adds its failure to `failures`
    // and leaves no archive. A good archive then goes to the cloud
    // service when the run names one.
    void backupOne(const QString& folder, const QString& fileName, QStringList& failures);
    // A table's name as the dump reports it, as the operator reads it.
    static QString shownTableName(const QString& dumpName);
    // The ".sql" entry of the loaded archive that the restore runs: its only
    // one. Empty, with the Turkish message in `problem`, when it has none or
    // more than one.
    QString scriptEntry(QString& problem) const;
    // Whether the archive's entry `entry` reads to its end with the size and
    // CRC-32 it records (the window stays responsive while it is read).
    bool entryIsWhole(const QString& entry);
    // The message of a job refused because another one works on `database`.
    static QString busyMessage(const QString& database);
    // The server's own databases (mysql, the schemas of its tables of
    // facts), which every script may select and no job claims.
    static bool IsServerDatabase(const QString& database);
    // Before a restore writes `database`: true when it does not exist yet or
    // may be replaced (the operator of an interactive run says so; an
    // automatic run logs what it replaces).
    bool mayReplace(const QString& database);
    // Appends "<date>|<archive>|<note>" to the restore log, as a line of its
    // own after the attempt's; a log that cannot be written is passed over.
    void noteInRestoreLog(const QString& note);
    // Codes after which the session is of no use to the rest of a job.
    static bool sessionLost(int code);
    // Throws when a close was asked for during the job: the job ends at its
    // next row or statement.
    void checkCancel() const;
    // Lets the window process its messages at most every few milliseconds:
    // progress events come per row and must stay cheap.
    void keepAlive(bool force = false);

    // Cloud copies ("-C<service>"), see CloudCopy.h. The service of this run,
    // with the status line and the progress bar following rclone's transfer.
    TCloudCopy cloudCopy();
    // Sends a backup's archive to the service; a failure joins `failures`
    // and the archive stays in the backup folder.
    void sendToCloud(const QString& archive, QStringList& failures);
    // A restore from the service: downloads its newest archive into the
    // backup folder and puts it into the restore box.
    void fetchFromCloud();

    TfAnaStart start_;
    std::unique_ptr<TOrvikUtil> orvikUtil_;
    std::unique_ptr<QSettings> IniFile;
    QString FLastCursor;
    bool jobRunning_ = false;
    void (TfAna::*runningJob_)() = nullptr;
    // Depth of keepAlive's message processing: closes that arrive there
    // come from the operator, not from the job.
    int pumping_ = 0;
    bool closeRequested_ = false;
    bool connecting_ = false;  // MyCon.Connect runs: its failures end the application
    int stopSignal_ = 0;       // the stop signal that ended the job, if any
    bool closed_ = false;
    bool shownOnce_ = false;
    std::uint32_t lastPump_ = 0;
    QString progressObject_;  // the object the status line names
    // Statements of the restore in progress that failed.
    int failedStatements_ = 0;
    bool quietFailures_ = false;  // the operator chose to go on without a box per failure
    // A restore's statements are running; it was stopped before its end.
    bool restoreRunning_ = false;
    bool restoreStopped_ = false;
    // The connection profile's message for the statement failing now, shown
    // with that failure.
    QString pendingProfileMessage_;
};
