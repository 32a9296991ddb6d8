#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include <QSet>

#include "app/outcome/Outcome.h"
#include "app/settings/Settings.h"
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
class TBackupJob;
class TBrowseEdit;
class TJob;
class TMailAlert;
class TMomentPanel;
class TRestoreJob;
struct TReplayTarget;
struct TJobParts;
struct TJobSettings;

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

// How the main window is started: the positional parameters, the
// executable's path and whether an operator can answer an interactive run.
struct TfAnaStart {
    // Parameters 1 to 4 (missing ones read as empty), and a restore's
    // choices after them ("-A<name>", "-S<tables>", "-Z": a moment).
    QStringList params;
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
    // The restore panel's choices besides its archive: another name to
    // restore the archive's database as (empty: its own), filled from "-A";
    // the tables to restore (empty: every one), as ParseTableList reads
    // them, filled from "-S", its button listing the archive's tables.
    QLineEdit* R_Target = nullptr;
    TBrowseEdit* R_Tables = nullptr;
    QLabel* proglabel = nullptr;
    QProgressBar* progBar = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QTimer* Timer1 = nullptr;
    // The restore's part for the binary log kept beside the archives (a
    // restore to a moment); shown in a restore when the backup folder holds
    // an archived log or "-Z" asks for a moment, else null.
    TMomentPanel* P_An = nullptr;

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
    // A statement of a restore failed (`Kind`: what the splitter found it to be).
    void MyDump1Error(QObject* Sender, const Exception& E, const QString& SQL,
                      const TStatementClass& Kind, TErrorAction& Action);
    void Zip1Progress(TZipArchive& Sender, const TZipProgressDetails& Details);
    void Zip1Message(TZipArchive& Sender, int ErrCode, const QString& Message);

    // The error event of MyCon: while a job runs, the job's connection
    // policy (TJob::ConnectionError); otherwise the ten known codes show
    // their Turkish message, ask the application to end and turn the failure
    // into a silent abort, and any other code goes on to the caller.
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

    // The jobs, run from the Start button or the automatic start: each
    // builds its job (see app/jobs), hands it the window as its report and
    // shows its outcome. Virtual so that tests of the start-up can observe
    // which job starts.
    virtual void RunBackup();
    virtual void RunRestore();
    // "-V": the archive restored into a scratch database and compared with
    // its record (TVerifyJob); the real database is not touched.
    virtual void RunVerify();
    // "-G": the log archiver (TLogArchiver), until the window closes or a
    // stop signal comes; a gap it finds ends it with a failure.
    virtual void RunArchiver();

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
    // "-Z" at `position`: the moment of a restore (moment_), or its message
    // through `fail`.
    void checkMoment(int position, const std::function<void(const QString&)>& fail);
    // Reads the parameters into the job record Param.
    void fillJobRecord();
    // Prepares the panel of the task, then the progress bar and status line.
    // False when the archive of a restore from the cloud could not be
    // fetched (it is fetched only when `parametersValid`).
    bool prepareWindow(bool parametersValid);
    void prepareBackupPanel();
    void prepareArchiverPanel();
    bool prepareRestorePanel(bool parametersValid);
    // The moment panel below the restore panel, the window grown by it.
    void showMomentPanel();
    // Lists in the moment panel the latest destructive statements of the
    // database the restore panel names.
    void listDestructiveStatements();
    // The restore panel's caption: the name restored as, or the database.
    void showRestoreCaption();
    // The restore box and its choices, editable or not.
    void setRestoreBoxesReadOnly(bool readOnly);
    // The tables of the chosen archive's record, for its table box's
    // button: the operator's choice as the box writes it, or empty.
    QString chooseTables(const QString& current);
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
    // Reads and checks, before the job begins, every setting of arkavo.conf
    // that the job of this run takes (its task's, and the cloud service's
    // with "-C"); false, with the outcome that refuses the job (a message
    // per bad value) in `refused`, when one is bad.
    bool readSettings(TOutcome& refused);
    // The job of this run's task ("-B", "-R", "-V", "-G").
    TJobKind task() const;
    // Hands a job's outcome to its listeners: the journal's line, the
    // window (TOutcomeView) and, in an automatic run, the mail alert. The
    // job's own logs have had it from the job.
    void deliver(const TOutcome& outcome);
    // An automatic run's mail alert (app/notify), made before anything of
    // the run happens (the archive's fetch from a cloud service included),
    // with the [notify] settings read and checked then; null for an
    // interactive run. mailRun mails what the run came to once it has ended.
    std::unique_ptr<TMailAlert> mailAlertOfRun() const;
    void mailRun();
    // Runs `run` on a job of the type `J` made with this window's parts,
    // settings and report, the components' events going to it meanwhile.
    template <class J, class F>
    TOutcome withJob(F&& run);
    // The components and the settings of this run's jobs.
    TJobParts jobParts();
    TJobSettings jobSettings() const;
    // The outcome of a job: a failure message (kept for the status line of a
    // job that leaves the window open), or the success message of an
    // interactive run after the bar has been filled.
    void showFailure(const QString& message);
    void showSuccess(const QString& message);
    // The status line.
    void showStatus(const QString& text);
    // Lets the window process its messages at most every few milliseconds:
    // progress events come per row and must stay cheap.
    void keepAlive(bool force = false);

    // A restore from the cloud service ("-C<service>"): downloads its newest
    // archive into the backup folder and puts it into the restore box.
    void fetchFromCloud();

    TfAnaStart start_;
    TSettings conf_;  // arkavo.conf's values, as readSettings last read them
    std::unique_ptr<TOrvikUtil> orvikUtil_;
    std::unique_ptr<QSettings> IniFile;
    QString FLastCursor;
    bool jobRunning_ = false;
    void (TfAna::*runningJob_)() = nullptr;
    // Depth of keepAlive's message processing: closes that arrive there
    // come from the operator, not from the job.
    int pumping_ = 0;
    bool closeRequested_ = false;
    int stopSignal_ = 0;  // the stop signal that ended the job, if any
    bool closed_ = false;
    bool shownOnce_ = false;
    QString lastFailure_;                    // the last failure the running job showed
    std::unique_ptr<TMailAlert> mailAlert_;  // the automatic run's, while it runs
    // What the jobs since the last start came to, for the exit status: the
    // first failure's kind, or a stop.
    TOutcomeKind runKind_ = TOutcomeKind::Done;
    std::uint32_t lastPump_ = 0;
    // "-Z": the moment a restore replays the archived binary log up to
    // ("-Z" alone: its last event); nothing without one.
    std::unique_ptr<TReplayTarget> moment_;
    // The database the moment panel's list is of.
    QString listed_;
    // The job that runs now, which the components' events reach.
    class TReport;
    class TOutcomeView;
    TJob* job_ = nullptr;
    TBackupJob* backupJob_ = nullptr;
    TRestoreJob* restoreJob_ = nullptr;
};
