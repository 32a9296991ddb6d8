#include "app/uAna.h"

#include "app/JobLock.h"
#include "platform/zip/ZipStreamWriter.h"

#include "platform/rtl/ScopeGuard.h"
#include "script/MyScriptProcessor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QThread>
#include <QTimer>

#include <QDir>

#include <algorithm>
#include <csignal>
#include <optional>
#include <vector>

#include "app/BrowseEdit.h"
#include "app/CloudCopy.h"
#include "app/ConnectionProfile.h"
#include "app/ProgramIcon.h"
#include "app/RestoreLog.h"
#include "dump/DADump.h"
#include "platform/rtl/Config.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/ButtonKeys.h"

TParam Param;

namespace {

const QColor kGrey(128, 128, 128);

// Every schema whose name contains the product prefix, as the server lists them.
const QString kSchemaQuery = QStringLiteral(
    "SELECT `SCHEMA_NAME` from  `INFORMATION_SCHEMA`.`SCHEMATA` WHERE  LOCATE (\"selvira_\", "
    "SCHEMA_NAME);");

const QString kTimeStampFormat = QStringLiteral("ddmmyyyy_hhnnss_zzz");

// The server's "Table definition has changed, please retry transaction".
constexpr int kTableDefinitionChanged = 1412;

// The end of a job asked for by closing the window while it ran, or by a
// stop signal (`signal`, 0 for none) during a backup or a `restore`.
class EJobCancelled : public Exception {
  public:
    EJobCancelled(int signal, bool restore) : Exception(Text(signal, restore)) {}

  private:
    static QString Text(int signal, bool restore) {
        if (signal == 0) return QStringLiteral("İşlem, pencere kapatıldığı için yarıda kesildi.");
        const QString name = signal == SIGTERM  ? QStringLiteral("SIGTERM")
                             : signal == SIGINT ? QStringLiteral("SIGINT")
                                                : QStringLiteral("sinyal %1").arg(signal);
        if (restore)
            return QStringLiteral(
                       "Geri yükleme, sonlandırma isteği (%1) alındığı için yarıda kesildi. Geri "
                       "yüklenen veri tabanı eksik yüklenmiş olabilir; yedekten yeniden geri "
                       "yükleyin.")
                .arg(name);
        return QStringLiteral(
                   "Yedekleme, sonlandırma isteği (%1) alındığı için yarıda kesildi; yarım kalan "
                   "yedek dosyası silindi.")
            .arg(name);
    }
};

// The file name with its extension replaced, as the archive of a script is named.
QString changeExtension(const QString& fileName, const QString& extension) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = fileName.lastIndexOf(u'/');
    return (dot > slash ? fileName.left(dot) : fileName) + extension;
}

// A database's name as part of a file name in the backup folder: a name may
// hold "/" (the server allows it), which must not lead anywhere else.
QString fileNamePart(const QString& database) {
    QString part = database;
    part.replace(u'/', u'_');
    part.replace(QChar(u'\0'), u'_');
    return part;
}

// The fourth parameter names a cloud service ("-C<service>").
bool cloudLocation() {
    return Param.LokasyonParam.startsWith(QLatin1String("-C"));
}

// The sessions a restore loads a dump's rows on: the machine's cores, at
// most 4, lowered by [restore] Sessions in arkavo.conf. 0, with `problem`
// set, when the setting is no whole number from 1 up.
int restoreSessions(QString& problem) {
    int sessions = std::clamp(QThread::idealThreadCount(), 1, 4);
    const std::optional<QString> setting =
        rtl::ConfigValue(QStringLiteral("restore"), QStringLiteral("Sessions"));
    if (setting && !setting->trimmed().isEmpty()) {
        bool ok = false;
        const int wanted = setting->trimmed().toInt(&ok);
        if (!ok || wanted < 1) {
            problem =
                QStringLiteral(
                    "Hata - arkavo.conf dosyasındaki [restore] Sessions değeri geçersiz: '%1'. "
                    "1 ya da daha büyük bir tam sayı olmalıdır.")
                    .arg(*setting);
            return 0;
        }
        sessions = std::min(sessions, wanted);
    }
    return sessions;
}

QLabel* caption(const QString& text, QWidget* parent, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    return label;
}

void setGrey(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kGrey);
    label->setPalette(p);
}

// Disabled edit boxes read black on white.
void blackOnWhite(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Base, Qt::white);
    w->setPalette(p);
}

// A bold label at its place, at least as wide as its text in the font it
// gets here (the designed width was measured with a narrower font).
QLabel* boldLabel(const QString& text, QWidget* parent, const QRect& place) {
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setGeometry(place);
    label->resize(std::max(place.width(), label->sizeHint().width()), place.height());
    return label;
}

// Asked before a close that would stop a running restore.
const QString kStopRestoreQuestion = QStringLiteral(
    "Geri yükleme işlemi devam ediyor. İşlem şimdi durdurulursa veri tabanı eksik yüklenmiş olarak "
    "kalır.\r\n"
    "Geri yükleme işlemini durdurmak istiyor musunuz?");

}  // namespace

TfAna::TfAna(TfAnaStart start, QWidget* parent) : QWidget(parent), start_(std::move(start)) {
    setObjectName(QStringLiteral("fAna"));
    setWindowTitle(QStringLiteral("Arkavo v3"));
    setWindowIcon(ProgramIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(646, 341);
    centreOnScreen();
    buildControls();
    MyCon.OnError = [this](TMyConnection& sender, const EDAError& e, bool& fail) {
        MyConError(sender, e, fail);
    };

    MyDump1.SetConnection(&MyCon);
    // Everything DROP DATABASE destroys and the restore must bring back.
    MyDump1.SetObjects(
        {doDatabase, doStoredProcs, doTables, doData, doViews, doTriggers, doEvents});
    MyDump1.Options().SetDisableKeys(true);
    MyDump1.Options().SetCommitBatchSize(50);
    MyDump1.OnBackupProgress = [this](QObject* sender, const QString& name, int num, int count,
                                      int percent) {
        MyDump1BackupProgress(sender, name, num, count, percent);
    };
    MyDump1.OnRestoreProgress = [this](QObject* sender, int percent) {
        MyDump1RestoreProgress(sender, percent);
    };
    MyDump1.OnError = [this](QObject* sender, const Exception& e, const QString& sql,
                             TErrorAction& action) { MyDump1Error(sender, e, sql, action); };

    Zip1.Unattended = true;
    Zip1.ConfirmErase = false;
    Zip1.ExtrOptions = ExtrOverWrite;
    Zip1.OnProgress = [this](TZipArchive& sender, const TZipProgressDetails& d) {
        Zip1Progress(sender, d);
    };
    Zip1.OnMessage = [this](TZipArchive& sender, int code, const QString& text) {
        Zip1Message(sender, code, text);
    };

    FormCreate();
}

// A backup writes no script of its own to disk (it goes straight into its
// archive), so nothing is left to delete here.
TfAna::~TfAna() = default;

void TfAna::buildControls() {
    lYedek = boldLabel(QStringLiteral("YEDEKLE"), this, QRect(90, 101, 52, 14));
    lGeriYukle = boldLabel(QStringLiteral("GERİ YÜKLE"), this, QRect(90, 118, 70, 14));

    P_Backup = new QGroupBox(QStringLiteral("VERİLERİ YEDEKLE"), this);
    P_Backup->setGeometry(240, 18, 393, 118);
    caption(QStringLiteral("Dosya Yolu"), P_Backup, 16, 22);
    B_Yol = new TBrowseEdit(TBrowseEdit::Kind::Folder, P_Backup);
    B_Yol->setGeometry(16, 38, 368, 26);
    B_Yol->setEnabled(false);
    B_Yol->SetReadOnly(true);
    B_Yol->SetDialogTitle(QStringLiteral("Dosya Yolunu Belirleyin"));
    blackOnWhite(B_Yol->Edit());
    caption(QStringLiteral("Dosya Adı"), P_Backup, 16, 66);
    B_Dosya = new QLineEdit(P_Backup);
    B_Dosya->setGeometry(16, 82, 368, 26);
    B_Dosya->setEnabled(false);
    B_Dosya->setReadOnly(true);
    blackOnWhite(B_Dosya);

    P_Restore = new QGroupBox(QStringLiteral("VERİLERİ GERİ YÜKLE"), this);
    P_Restore->setGeometry(240, 142, 393, 85);
    caption(QStringLiteral("Dosya Adı"), P_Restore, 16, 28);
    R_Dosya = new TBrowseEdit(TBrowseEdit::Kind::File, P_Restore);
    R_Dosya->setGeometry(16, 44, 368, 26);
    R_Dosya->SetDialogTitle(QStringLiteral("Geri Yükleme Dosyaları"));
    blackOnWhite(R_Dosya->Edit());
    connect(R_Dosya, &TBrowseEdit::textChanged, this,
            [this] { ui::Application::Guard([this] { R_DosyaChange(); }); });

    proglabel = new QLabel(this);
    proglabel->setGeometry(244, 230, 384, 25);
    proglabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    progBar = new QProgressBar(this);
    progBar->setGeometry(240, 254, 393, 30);
    progBar->setRange(0, 100);
    progBar->setValue(0);
    progBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #7a8a99; border-radius: 3px; text-align: "
                       "center; background: white; }"
                       "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                       "stop:0 #3a7bd5, stop:1 #00d2ff); }"));

    BitBtn1 = new QPushButton(QStringLiteral("BAŞLAT"), this);
    BitBtn1->setGeometry(480, 293, 75, 40);
    ui::ClickOnReturn(BitBtn1);
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { ui::Application::Guard([this] { BitBtn1Click(); }); });
    BitBtn2 = new QPushButton(QStringLiteral("KAPAT"), this);
    BitBtn2->setGeometry(560, 293, 75, 40);
    ui::ClickOnReturn(BitBtn2);
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { ui::Application::Guard([this] { BitBtn2Click(); }); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this,
            [this] { ui::Application::Guard([this] { Timer1Timer(); }); });
    Timer1->start();
}

void TfAna::centreOnScreen() {
    // Centred by the program itself: without a window manager nobody else
    // places the window, and window managers keep a position asked for.
    // The frame counts once its size is known.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize frame = frameGeometry().size();
    move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
}

void TfAna::showEvent(QShowEvent* event) {
    if (!event->spontaneous() && !shownOnce_) {
        shownOnce_ = true;
        centreOnScreen();
    }
    QWidget::showEvent(event);
}

void TfAna::paintEvent(QPaintEvent*) {
    // The background picture: a calm gradient with the program's name on the
    // left, painted rather than loaded so the program needs no image files.
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0.0, QColor(232, 240, 248));
    g.setColorAt(1.0, QColor(196, 212, 230));
    p.fillRect(rect(), g);
    QFont f = font();
    f.setPointSize(20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(40, 70, 110));
    p.drawText(QRect(20, 30, 210, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Arkavo v3"));
}

void TfAna::FormCreate() {
    orvikUtil_ = std::make_unique<TOrvikUtil>(start_.exePath);
}

QString TfAna::param(int position) const {
    return position <= start_.params.size() ? start_.params[position - 1] : QString();
}

void TfAna::Timer1Timer() {
    Timer1->stop();
    IniFile = std::make_unique<QSettings>(QStringLiteral("Arkavo.ini"), QSettings::IniFormat);
    const bool parametersValid = checkParameters();
    fillJobRecord();
    const bool prepared = prepareWindow(parametersValid);
    // A run whose parameters failed their checks has asked to end: no job
    // starts by itself, whatever the other parameters say.
    if (!parametersValid || !prepared) return;
    startAutomatically();
}

bool TfAna::checkParameters() {
    const QString p1 = param(1), p2 = param(2), p3 = param(3), p4 = param(4);
    bool valid = true;
    auto fail = [&](const QString& message) {
        valid = false;
        orvikUtil_->ErrorMesaj_(this, message);
        TOrvikUtil::nos();
    };
    if (p1 != QLatin1String("-E") && p1 != QLatin1String("-H"))
        fail(QStringLiteral("1. parametere Otomatik İşlem: -E[vet]/-H[ayır] olabilir."));
    if (p2 != QLatin1String("-B") && p2 != QLatin1String("-R"))
        fail(QStringLiteral("2. parametere Görev: -B[ackup]/-R[estore] olabilir."));
    if (p3.left(2) != QLatin1String("-D") && p3.left(2) != QLatin1String("-T"))
        fail(QStringLiteral("3. parametere Vt: -T veya -D[atabase]DbName olabilir."));
    if (p4.left(2) != QLatin1String("-L") && p4.left(2) != QLatin1String("-C"))
        fail(QStringLiteral(
            "4. parametere Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı olabilir.\r\r\n"
            "Hizmet Adı: DropBox/GoogleDrive"));
    return valid;
}

void TfAna::fillJobRecord() {
    Param.DbAd.clear();
    Param.LokasyonAd.clear();
    Param.ydkYol = QString::fromUtf8(orvikUtil_->fPath()) + QStringLiteral("Yedekler");

    Param.OtomatikYedekParam = param(1);
    Param.GorevParam = param(2);
    Param.DbParam = param(3);
    if (Param.DbParam.startsWith(QLatin1String("-D"))) {
        Param.DbAd = Param.DbParam.mid(2);
        Param.DbParam = QStringLiteral("-D");
    }
    Param.LokasyonParam = param(4);
    if (Param.LokasyonParam.startsWith(QLatin1String("-C")))
        Param.LokasyonAd = rtl::LowerCase(Param.LokasyonParam.mid(2));
    // Copied again, so that after "-C" it holds the whole parameter.
    Param.LokasyonParam = param(4);
    if (param(2) == QLatin1String("-R") && Param.LokasyonParam.startsWith(QLatin1String("-L"))) {
        Param.LokasyonAd = rtl::LowerCase(Param.LokasyonParam.mid(2));
        Param.LokasyonParam = QStringLiteral("-L");
    }
}

bool TfAna::prepareWindow(bool parametersValid) {
    bool prepared = true;
    if (param(2) == QLatin1String("-B"))
        prepareBackupPanel();
    else
        prepared = prepareRestorePanel(parametersValid);
    progBar->setValue(0);
    proglabel->clear();
    // A fixed first focus, so that Return and Tab do the same in every run:
    // BAŞLAT once a job is prepared, else the restore box to choose an
    // archive in. Its mark shows from the start.
    QWidget* first = BitBtn1;
    if (param(2) != QLatin1String("-B") && R_Dosya->Text().trimmed().isEmpty())
        first = R_Dosya->Edit();
    first->setFocus(Qt::TabFocusReason);
    setAttribute(Qt::WA_KeyboardFocusChange);
    return prepared;
}

void TfAna::prepareBackupPanel() {
    setGrey(lGeriYukle);
    B_Yol->SetText(Param.ydkYol);
    B_Dosya->setText(fileNamePart(Param.DbAd) + u'_' +
                     rtl::FormatDateTime(kTimeStampFormat, rtl::Now()) + QStringLiteral(".sql"));
    B_Dosya->setCursorPosition(static_cast<int>(B_Dosya->text().size()));
    // "-T" backs up every database of the product: no name to show.
    P_Backup->setTitle(Param.DbAd.isEmpty()
                           ? QStringLiteral(" Tüm veri tabanlarından bilgileri yedekle ")
                           : QStringLiteral(" [") + rtl::UpperCase(Param.DbAd) +
                                 QStringLiteral("] veri tabanından bilgileri yedekle "));
    P_Restore->setEnabled(false);
}

bool TfAna::prepareRestorePanel(bool parametersValid) {
    bool fetched = true;
    setGrey(lYedek);
    if (cloudLocation()) {
        // The newest archive on the service lands in the box (the operator sees it before
        // "BAŞLAT").
        if (parametersValid && (param(1) == QLatin1String("-E") || start_.operatorPresent))
            fetched = runJob(&TfAna::fetchFromCloud, false);
    } else if (!Param.LokasyonAd.trimmed().isEmpty()) {
        // The name was lower-cased, but archive names keep the database's
        // case and file names are case-sensitive here: take the backup
        // folder's file that matches without regard to case.
        QString name = Param.LokasyonAd;
        if (!QFileInfo::exists(Param.ydkYol + u'/' + name)) {
            const QStringList files = QDir(Param.ydkYol).entryList(QDir::Files);
            for (const QString& f : files)
                if (f.compare(name, Qt::CaseInsensitive) == 0) {
                    name = f;
                    break;
                }
        }
        R_Dosya->SetText(Param.ydkYol + u'/' + name);
    }
    // The name comes with the archive when none was given.
    P_Restore->setTitle(Param.DbAd.isEmpty()
                            ? QStringLiteral(" Veri tabanına bilgileri geri yükle ")
                            : QStringLiteral(" [") + rtl::UpperCase(Param.DbAd) +
                                  QStringLiteral("] veri tabanına bilgileri geri yükle "));
    R_Dosya->SetInitialDir(Param.ydkYol);
    R_Dosya->SetFilter(QStringLiteral("Yedek Dosyaları|*.zip"));
    R_Dosya->CaretToEnd();
    P_Backup->setEnabled(false);
    return fetched;
}

void TfAna::startAutomatically() {
    if (Param.OtomatikYedekParam == QLatin1String("-E")) {
        BitBtn1->setEnabled(false);
        BitBtn2->setEnabled(false);
        if (Param.GorevParam == QLatin1String("-B")) runJob(&TfAna::RunBackup);
        if (Param.GorevParam == QLatin1String("-R")) runJob(&TfAna::RunRestore);
    } else if (!start_.operatorPresent) {
        orvikUtil_->ErrorMesaj_(this,
                                QStringLiteral("Etkileşimli çalışma (-H) için ekran gerekiyor; "
                                               "zamanlanmış görevlerde -E kullanın."));
        TOrvikUtil::nos();
    }
}

void TfAna::BitBtn1Click() {
    if (Param.GorevParam == QLatin1String("-B")) {
        P_Restore->setEnabled(false);
        runJob(&TfAna::RunBackup);
    }
    if (Param.GorevParam == QLatin1String("-R")) {
        P_Backup->setEnabled(false);
        runJob(&TfAna::RunRestore);
    }
}

void TfAna::BitBtn2Click() {
    close();
}

void TfAna::closeEvent(QCloseEvent* event) {
    if (jobRunning_) {
        // A close that arrives while the job lets the window process its
        // messages is the operator's (the close box, or "KAPAT" once a
        // statement error enabled it). Stopping a restore leaves its
        // database half loaded, so that is asked first; a stopped backup
        // loses nothing.
        if (pumping_ > 0 && !closeRequested_ && runningJob_ == &TfAna::RunRestore &&
            orvikUtil_->AskYesNo(this, kStopRestoreQuestion) != 100) {
            event->ignore();
            return;
        }
        // The job shows its outcome through the utility object, so the
        // window closes once the job has ended, at its next row or statement.
        // (A job's own closing at its end arrives here too and is carried
        // out by runJob a moment later.)
        closeRequested_ = true;
        event->ignore();
        return;
    }
    closed_ = true;
    orvikUtil_.reset();
    event->accept();
}

bool TfAna::runJob(void (TfAna::*job)(), bool endsRun) {
    jobRunning_ = true;
    bool ended = true;
    runningJob_ = job;
    try {
        (this->*job)();
    } catch (...) {
        jobRunning_ = false;
        ended = false;
        ui::Application::HandleException();
    }
    jobRunning_ = false;
    runningJob_ = nullptr;
    const bool automatic = Param.OtomatikYedekParam == QLatin1String("-E");
    if (!closed_ &&
        (closeRequested_ || (automatic && !start_.operatorPresent && (endsRun || !ended)))) {
        ui::Application::SetCursor(ui::TCursor::crDefault);
        close();
        return false;
    }
    // A restore that stopped before its end (no archive chosen, not an
    // archive, no connection) leaves the window open: the operator can
    // choose another archive and start again.
    if (!closed_ && !closeRequested_ && job == &TfAna::RunRestore) {
        R_Dosya->SetReadOnly(false);
        BitBtn1->setEnabled(true);
        BitBtn2->setEnabled(true);
    }
    return ended && !closed_;
}

void TfAna::checkCancel() const {
    if (closeRequested_) throw EJobCancelled(stopSignal_, runningJob_ == &TfAna::RunRestore);
}

void TfAna::StopBySignal(int signal) {
    stopSignal_ = signal;
    // A running job ends at its next row or statement, as after the
    // window's stop, without the question: nobody is there to answer it.
    if (jobRunning_) {
        closeRequested_ = true;
        return;
    }
    close();
}

void TfAna::keepAlive(bool force) {
    const std::uint32_t now = rtl::GetTickCount();
    if (!force && now - lastPump_ < 25) return;
    lastPump_ = now;
    ++pumping_;
    const rtl::TScopeGuard pumped([this] { --pumping_; });
    ui::Application::ProcessMessages();
}

void TfAna::RunBackup() {
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    B_Yol->SetReadOnly(true);

    // The server's own database is never backed up by name.
    if (rtl::LowerCase(Param.DbAd) == QLatin1String("mysql")) Param.DbAd.clear();

    // Temporary files of a run that was killed are of no use to anyone.
    TZipArchive::RemoveLeftovers(B_Yol->Text());
    if (B_Yol->Text() != Param.ydkYol) TZipArchive::RemoveLeftovers(Param.ydkYol);

    // The backup reads in 8-bit mode, where names are their UTF-8 bytes.
    ConnectSession(TMyConnection::EightBitForm(Param.DbAd), false);

    ui::Application::SetCursor(ui::TCursor::crHourGlass);
    progBar->setValue(0);
    keepAlive(true);
    proglabel->setText(QStringLiteral("Veriler alınıyor lütfen bekleyiniz..."));

    QStringList failures;
    if (Param.DbParam == QLatin1String("-D")) {
        const TJobLock lock(Param.ydkYol, Param.DbAd);
        if (lock.Taken())
            backupOne(B_Yol->Text(), B_Dosya->text(), failures);
        else
            failures << busyMessage(Param.DbAd);
    }

    if (Param.DbParam == QLatin1String("-T")) {
        qSQL.SetSQL(kSchemaQuery);
        qSQL.Open();
        if (qSQL.RecordCount() != 0) {
            while (!qSQL.Eof()) {
                keepAlive(true);
                checkCancel();
                const QString schema = qSQL.AsString(0);  // 8-bit: the name's bytes
                const QString name = TMyConnection::TextForm(schema);
                B_Dosya->setText(fileNamePart(name) + u'_' +
                                 rtl::FormatDateTime(kTimeStampFormat, rtl::Now()) +
                                 QStringLiteral(".sql"));
                B_Dosya->setCursorPosition(static_cast<int>(B_Dosya->text().size()));
                // One schema that fails is reported; the others are still backed up.
                const TJobLock lock(Param.ydkYol, name);
                if (!lock.Taken()) {
                    failures << busyMessage(name);
                } else {
                    try {
                        MyCon.SetDatabase(schema);
                        backupOne(Param.ydkYol, B_Dosya->text(), failures);
                    } catch (const EDAError& e) {
                        failures << name + QStringLiteral(": ") + e.Message();
                    }
                }
                qSQL.Next();
            }
        }
        qSQL.Close();
    }

    // Every failed schema or archive is reported, and no success message follows one.
    for (const QString& failure : failures)
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Malesef yedekleme işlemi gerçekleştirilemedi. \r\n") + failure);
    if (failures.isEmpty() && Param.OtomatikYedekParam == QLatin1String("-H"))
        orvikUtil_->NormalMesaj_(
            this, Param.DbAd + QStringLiteral(" veri tabanı yedekleme işlemi tamamlanmıştır."));

    ui::Application::SetCursor(ui::TCursor::crDefault);
    close();
}

void TfAna::noteInRestoreLog(const QString& note) {
    try {
        AppendLogLine(orvikUtil_->fPath() + "Logs/Restore.Log",
                      rtl::DateTimeToStr(rtl::Now()) + u'|' + R_Dosya->Text() + u'|' + note);
    } catch (const Exception&) {
        // The attempt's own line was written at the start; the messages
        // still say what the note would have.
    }
}

bool TfAna::mayReplace(const QString& database) {
    // What the server holds under the name now; the restore's own session,
    // with the name as a literal of its UTF-8 bytes.
    const QString hex = QString::fromLatin1(database.toUtf8().toHex());
    qSQL.Close();
    qSQL.SetSQL(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                       "TABLE_SCHEMA = CONVERT(X'%1' USING utf8mb4)), (SELECT COUNT(*) FROM "
                       "information_schema.SCHEMATA WHERE SCHEMA_NAME = CONVERT(X'%1' USING "
                       "utf8mb4) AND BINARY SCHEMA_NAME = X'%1')")
            .arg(hex));
    qSQL.Open();
    const QString tables = qSQL.AsString(0);
    const bool exists = qSQL.AsString(1) != QLatin1String("0");
    qSQL.Close();
    if (!exists) return true;
    const QString replaced =
        QStringLiteral(
            "%1 veri tabanı sunucuda zaten var (%2 tablo ya da görünüm); geri yükleme "
            "onu yedekteki haliyle değiştirir, içindeki veriler ve geri yükleme "
            "sırasında başka oturumların yazdıkları kaybolur.")
            .arg(database, tables);
    if (Param.OtomatikYedekParam != QLatin1String("-H") || !start_.operatorPresent) {
        // Nobody to ask: the log says what was replaced.
        noteInRestoreLog(QStringLiteral("%1 veri tabanı değiştirildi (%2 tablo ya da görünüm)")
                             .arg(database, tables));
        return true;
    }
    if (orvikUtil_->AskYesNo(this, replaced + QStringLiteral("\r\nDevam edilsin mi?")) == 100)
        return true;
    orvikUtil_->ErrorMesaj_(
        this,
        QStringLiteral("Geri yükleme yapılmadı; %1 veri tabanına dokunulmadı.").arg(database));
    return false;
}

bool TfAna::IsServerDatabase(const QString& database) {
    for (const char* own : {"mysql", "information_schema", "performance_schema", "sys"}) {
        if (database.compare(QLatin1String(own), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString TfAna::busyMessage(const QString& database) {
    return QStringLiteral(
               "%1 veri tabanı üzerinde başka bir yedekleme ya da geri yükleme işi sürüyor; "
               "o iş bitince tekrar deneyin.")
        .arg(database);
}

void TfAna::backupOne(const QString& folder, const QString& fileName, QStringList& failures) {
    // The script goes straight into its archive's one entry, compressed as
    // it is written: no uncompressed copy on disk, and the archive appears
    // under its name only once its entry reads back as the dump wrote it.
    const QString archive = folder + u'/' + changeExtension(fileName, QStringLiteral(".zip"));
    const QString database = QFileInfo(fileName).completeBaseName();
    if (!QFileInfo(folder).isDir()) {
        failures << QStringLiteral(
                        "'%1' klasörü bulunamadı; yedek arşivi yazılamadı. Yedeklerin "
                        "yazılacağı klasörü oluşturun (kurulumda programın "
                        "klasöründeki 'Yedekler').")
                        .arg(folder);
        return;
    }
    for (int attempt = 1;; ++attempt) {
        TZipStreamWriter writer(archive, QFileInfo(fileName).fileName(), Zip1.CompressionLevel);
        try {
            MyDump1.BackupToStream(&writer, QString());
        } catch (const EDAError& e) {
            // A table rebuilt by another session (ALTER TABLE) since the
            // snapshot began cannot be read in it: the database is read
            // once more, from a new snapshot.
            if (e.ErrorCode() == kTableDefinitionChanged) {
                if (attempt == 1) continue;
                failures << database + QStringLiteral(
                                           ": %1 tablosu yedekleme sırasında başka bir "
                                           "oturum tarafından değiştirildi (ALTER TABLE); "
                                           "yedekleme yeni bir anlık görüntüyle bir kez daha "
                                           "denendi, yine olmadı. Daha sonra tekrar deneyin.")
                                           .arg(shownTableName(progressObject_));
                return;
            }
            // A dump cut off by a server error is reported with the others
            // and leaves no archive. (A silent abort, a lost session or a
            // cancelled job still ends the job.)
            if (e.ErrorCode() != 0 && sessionLost(e.ErrorCode())) throw;
            failures << database + QStringLiteral(": ") + e.Message();
            return;
        } catch (const Exception& e) {
            // The archive could not be written (a full disk): reported like
            // an archive that failed.
            if (writer.ErrCode() == 0) throw;
            failures << QString::number(writer.ErrCode()) + u':' + writer.ErrMessage();
            return;
        }
        checkCancel();
        if (!writer.Commit()) {
            failures << QString::number(writer.ErrCode()) + u':' + writer.ErrMessage();
            return;
        }
        break;
    }
    Zip1.SetZipFileName(archive);
    if (cloudLocation()) sendToCloud(archive, failures);
}

QString TfAna::shownTableName(const QString& dumpName) {
    // The dump hands the name as the script writes it (quoted where it needs
    // quotes); the operator sees the bare name, on one line.
    return rtl::OneLine(TMyConnection::TextForm(TDAIdentifierRules::Unquote(dumpName)));
}

QString TfAna::scriptEntry(QString& problem) const {
    QStringList scripts;
    for (const TZipDirEntry& e : Zip1.Directory()) {
        // A name stored with folders, in either kind of separator, counts by
        // its last part.
        if (TZipArchive::BareName(e.FileName).endsWith(QLatin1String(".sql"), Qt::CaseInsensitive))
            scripts << e.FileName;
    }
    if (scripts.size() > 1) {
        problem = QStringLiteral(
            "Hata - Seçilen arşivde birden fazla '.sql' dosyası var; hangisinin geri "
            "yükleneceği belli değil.");
        return QString();
    }
    if (scripts.isEmpty()) {
        problem = QStringLiteral(
            "Hata - yedekleme dosyası açılamadı. Arşivde geri yüklenecek '.sql' dosyası yok.");
        return QString();
    }
    return scripts.front();
}

bool TfAna::entryIsWhole(const QString& entry) {
    const std::unique_ptr<QIODevice> data = Zip1.OpenEntry(entry);
    if (!data) return false;
    // The device checks the entry's size and CRC-32 when it reaches the
    // entry's end, whatever size the directory claims.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        keepAlive();
        checkCancel();
        const qint64 n = data->read(chunk.data(), chunk.size());
        if (n < 0) return false;
        if (n == 0) return true;
    }
}

void TfAna::RunRestore() {
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    R_Dosya->SetReadOnly(true);

    try {
        WriteRestoreLog(orvikUtil_->fPath(), R_Dosya->Text());
    } catch (const Exception& e) {
        // Nothing runs that the log could not record.
        const QString logs = QString::fromUtf8(orvikUtil_->fPath()) + QStringLiteral("Logs");
        orvikUtil_->ErrorMesaj_(
            this, (QDir(logs).exists()
                       ? QStringLiteral("Hata - Geri yükleme günlüğü (%1/Restore.Log) yazılamadı; "
                                        "geri yükleme başlatılmadı. Klasörün yazma iznini "
                                        "denetleyin. (%2)")
                       : QStringLiteral("Hata - '%1' klasörü bulunamadı; geri yükleme günlüğü "
                                        "yazılamadığı için geri yükleme başlatılmadı. Programın "
                                        "klasöründe 'Logs' klasörünü oluşturun. (%2)"))
                      .arg(logs, e.Message()));
        return;
    }

    Zip1.SetZipFileName(R_Dosya->Text());

    const QString legacyScript = Param.ydkYol + QStringLiteral("/DB.sql");
    if (QFileInfo::exists(legacyScript)) QFile::remove(legacyScript);
    TZipArchive::RemoveLeftovers(Param.ydkYol);

    if (R_Dosya->Text().trimmed().isEmpty()) {
        orvikUtil_->ErrorMesaj_(
            this,
            QStringLiteral("Hata - Lütfen geri yüklemek istediğiniz yedekleme dosyasını seçiniz."));
        return;
    }
    if (!QFileInfo::exists(R_Dosya->Text())) {
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Hata - seçilen yedekleme dosyası bulunamadı: %1\r"
                                 "Lütfen yedekleme yaptığınız dosyalarından birini seçin")
                      .arg(QFileInfo(R_Dosya->Text()).fileName()));
        return;
    }
    if (Zip1.Count() == 0) {
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Hata - seçilen dosya '.zip' uzantılı değil.\r"
                                 "Lütfen yedekleme yaptığınız dosyalarından birini seçin"));
        return;
    }
    QString problem;
    const QString entry = scriptEntry(problem);
    if (entry.isEmpty()) {
        orvikUtil_->ErrorMesaj_(this, problem);
        return;
    }
    const int sessions = restoreSessions(problem);
    if (sessions == 0) {
        orvikUtil_->ErrorMesaj_(this, problem);
        return;
    }
    MyDump1.SetRestoreSessions(sessions);
    // The database named on the command line is claimed at once; with -T the
    // archive (its name only suggests a database): the databases the script
    // really writes are claimed as its statements reach them.
    const QString lockName = Param.DbParam == QLatin1String("-D") && !Param.DbAd.isEmpty()
                                 ? Param.DbAd
                                 : QFileInfo(R_Dosya->Text()).fileName();
    const TJobLock lock(Param.ydkYol, lockName);
    if (!lock.Taken()) {
        orvikUtil_->ErrorMesaj_(this, QStringLiteral("Hata - ") + busyMessage(lockName));
        return;
    }
    // Nothing of a damaged archive may reach the server: its script is read
    // through once, to its real end, before the first statement runs.
    proglabel->setText(QStringLiteral("Yedekleme dosyası denetleniyor..."));
    if (!entryIsWhole(entry)) {
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Hata - Seçilen yedekleme dosyası bozuk: arşivdeki '%1' "
                                 "dosyası denetimden geçmedi. Veri tabanında hiçbir değişiklik "
                                 "yapılmadı.")
                      .arg(TZipArchive::BareName(entry)));
        return;
    }
    // The script is read from the archive as it is inflated: nothing is
    // extracted, so nothing in the backup folder can be overwritten and no
    // copy of the database is left behind however the restore ends.
    std::unique_ptr<QIODevice> script;
    try {
        script = Zip1.OpenEntry(entry);
    } catch (...) {
        orvikUtil_->ErrorMesaj_(this, QStringLiteral("Hata - Dll dosyasında hata tesbit edildi."));
        return;
    }
    if (!script) {
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Hata - yedekleme dosyası açılamadı. ") + Zip1.ErrMessage());
        return;
    }

    proglabel->setText(QStringLiteral("Veritabanı yükleniyor..."));
    // The server's system database; its name is lower case on servers whose
    // database names are case-sensitive.
    ConnectSession(QStringLiteral("mysql"), true);
    progBar->setValue(0);

    MyCon.ExecSQL(QStringLiteral("SET NAMES utf8mb4"));
    MyCon.ExecSQL(QStringLiteral("SET character_set_client = utf8mb4"));
    MyCon.ExecSQL(QStringLiteral("SET character_set_results = utf8mb4"));
    MyCon.ExecSQL(QStringLiteral("SET character_set_connection = utf8mb4"));
    MyCon.ExecSQL(QStringLiteral("SET collation_connection = utf8mb4_turkish_ci"));

    // Every database the script writes is claimed before its first
    // statement on it runs (the archive's name need not tell which): a
    // backup of a half-restored database is refused, and so is a second
    // restore. The server's own databases are shared by every script.
    std::vector<std::unique_ptr<TJobLock>> claimed;
    QStringList claimedNames{lockName};
    QStringList checked;  // databases whose replacement was asked or logged
    MyDump1.OnDatabaseStatement = [&](const QString& database, bool& stop) {
        if (IsServerDatabase(database)) return;
        if (!claimedNames.contains(database)) {
            auto claim = std::make_unique<TJobLock>(Param.ydkYol, database);
            if (!claim->Taken()) {
                orvikUtil_->ErrorMesaj_(this, QStringLiteral("Hata - ") + busyMessage(database));
                restoreStopped_ = true;
                stop = true;
                return;
            }
            claimedNames << database;
            claimed.push_back(std::move(claim));
        }
        if (checked.contains(database)) return;
        checked << database;
        if (!mayReplace(database)) {
            restoreStopped_ = true;
            stop = true;
        }
    };
    const rtl::TScopeGuard unhooked([this] { MyDump1.OnDatabaseStatement = nullptr; });

    failedStatements_ = 0;
    quietFailures_ = false;
    restoreStopped_ = false;
    restoreRunning_ = true;
    const rtl::TScopeGuard running([this] { restoreRunning_ = false; });
    try {
        MyDump1.RestoreFromStream(script.get());
    } catch (const EStatementTooLarge& e) {
        orvikUtil_->ErrorMesaj_(
            this,
            QStringLiteral(
                "Hata - Betikteki %1 baytlık bir SQL komutu, sunucunun tek seferde kabul ettiği "
                "en büyük boyutu (max_allowed_packet = %2 bayt) aşıyor. Geri yükleme durduruldu.")
                .arg(e.Length())
                .arg(e.Limit()));
        restoreStopped_ = true;
    } catch (const EClientCommand& e) {
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Hata - Betiğin %1. satırındaki \"%2\" komutu bir SQL komutu "
                                 "değil, istemci komutudur ve çalıştırılamaz. Geri yükleme "
                                 "durduruldu.")
                      .arg(e.Line())
                      .arg(e.Command()));
        restoreStopped_ = true;
    }
    if (restoreStopped_) return;

    if (QFileInfo::exists(legacyScript)) QFile::remove(legacyScript);
    // A restore that lost statements is no success, in either mode: each
    // failure was shown as it happened; this says what it amounts to.
    if (failedStatements_ > 0) {
        // The log keeps what the boxes said, also of failures shown in none.
        noteInRestoreLog(QStringLiteral("%1 SQL komutu hata verdi").arg(failedStatements_));
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Hata - Geri yükleme sırasında %1 SQL komutu hata verdi. %2 veri "
                                 "tabanı eksik yüklenmiş olabilir.")
                      .arg(failedStatements_)
                      .arg(Param.DbAd));
    } else if (Param.OtomatikYedekParam == QLatin1String("-H")) {
        orvikUtil_->NormalMesaj_(
            this, Param.DbAd + QStringLiteral(" veri tabanı geri yükleme işlemi tamamlanmıştır."));
    }
    close();
}

void TfAna::MyDump1BackupProgress(QObject*, const QString& ObjectName, int, int, int Percent) {
    keepAlive();
    checkCancel();
    // Called for every row: the label changes only with the object.
    if (ObjectName != progressObject_) {
        progressObject_ = ObjectName;
        proglabel->setText(QStringLiteral("Tablo Adı: ") +
                           rtl::UpperCase(shownTableName(ObjectName)));
    }
    if (progBar->value() != Percent) {
        progBar->setValue(Percent);
        progBar->repaint();
    }
}

void TfAna::MyDump1RestoreProgress(QObject*, int Percent) {
    keepAlive();
    checkCancel();
    if (progBar->value() != Percent) {
        progBar->setValue(Percent);
        progBar->repaint();
    }
}

void TfAna::MyDump1Error(QObject*, const Exception& E, const QString& SQL, TErrorAction& Action) {
    ++failedStatements_;
    BitBtn2->setEnabled(true);
    B_Yol->SetReadOnly(false);
    R_Dosya->SetReadOnly(false);
    const QString profileMessage = std::exchange(pendingProfileMessage_, QString());
    if (SelectsDatabase(SQL)) {
        // Without its database every statement that follows would run in the
        // server's system database, or in another one.
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Hata - Betiğin veri tabanı oluşturulamadı ya da seçilemedi, "
                                 "geri yükleme durduruldu: ") +
                      E.Message());
        restoreStopped_ = true;
        Action = eaAbort;
        return;
    }
    if (!profileMessage.isEmpty()) {
        // The profile's own words for it; the statement counts as failed.
        orvikUtil_->ErrorMesaj_(this, profileMessage);
        Action = eaContinue;
        return;
    }
    if (Param.OtomatikYedekParam != QLatin1String("-H") || !start_.operatorPresent) return;
    // An operator sees the first failure and chooses: go on without a box
    // for every further one (they are still counted and reported at the
    // end), or stop. One box per statement would bury the window.
    if (quietFailures_) {
        Action = eaContinue;
        return;
    }
    const QString question =
        QStringLiteral("Betikteki bir SQL komutu hata verdi:\r\n") + E.Message() +
        QStringLiteral(
            "\r\n\r\nGeri yükleme, bundan sonraki hatalar tek tek gösterilmeden "
            "sürsün mü? Hatalar sayılır ve sonunda bildirilir. \"Hayır\" geri "
            "yüklemeyi durdurur.");
    if (orvikUtil_->AskYesNo(this, question) == 100) {
        quietFailures_ = true;
        Action = eaContinue;
        return;
    }
    orvikUtil_->ErrorMesaj_(this, QStringLiteral("Hata - Geri yükleme durduruldu. %1 veri tabanı "
                                                 "eksik yüklenmiş olabilir.")
                                      .arg(Param.DbAd));
    restoreStopped_ = true;
    Action = eaAbort;
}

void TfAna::Zip1Progress(TZipArchive& Sender, const TZipProgressDetails& Details) {
    proglabel->setText(Sender.ZipFileName());
    progBar->setValue(Details.TotalPerCent);
    keepAlive();
}

void TfAna::Zip1Message(TZipArchive&, int, const QString&) {}

bool TfAna::sessionLost(int code) {
    switch (code) {
        case 1045:
        case 1053:
        case 2003:
        case 2006:
        case 2013:
            return true;
        default:
            return false;
    }
}

void TfAna::MyConError(TMyConnection&, const EDAError& E, bool& Fail) {
    const int code = E.ErrorCode();
    if (jobRunning_ && (code == 2006 || code == 2013)) {
        // Every statement after it would fail the same way: one message, and
        // the job ends.
        if (orvikUtil_)
            orvikUtil_->ErrorMesaj_(
                this, restoreRunning_
                          ? QStringLiteral("Hata - 'MySQL' sunucusu ile bağlantı koptu; "
                                           "geri yükleme yarıda kaldı.")
                          : QStringLiteral("Hata - 'MySQL' sunucusu ile bağlantı koptu; "
                                           "yedekleme yarıda kaldı."));
        ui::Application::Terminate();
        Fail = false;
        return;
    }
    const QString message = ConnectionProfile::ErrorMessage(E);
    if (message.isEmpty()) return;
    if (jobRunning_ && !connecting_ && !sessionLost(code)) {
        // A statement's own failure in the middle of a job: the job goes on
        // (a restore counts it, a backup of all schemas goes to the next).
        if (restoreRunning_) {
            pendingProfileMessage_ = message;  // shown with the statement's failure
        } else if (orvikUtil_) {
            orvikUtil_->ErrorMesaj_(this, message);
        }
        return;
    }
    if (orvikUtil_) orvikUtil_->ErrorMesaj_(this, message);
    ui::Application::Terminate();
    Fail = false;
}

void TfAna::ConnectSession(const QString& database, bool unicode) {
    ConnectionProfile::Setup(MyCon, database);
    MyCon.SetUseUnicode(unicode);
    connecting_ = true;
    const rtl::TScopeGuard connected([this] { connecting_ = false; });
    try {
        MyCon.Connect();
    } catch (const EDAError& e) {
        // A code of the profile's table was shown by the error event, and the
        // application ends; any other is shown here with the server's text.
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Hata - 'MySQL' sunucusuna bağlanılamadı: ") + e.Message());
        Abort();
    }
}

void TfAna::R_DosyaChange() {
    const QString text = R_Dosya->Text();
    if (!Param.DbAd.isEmpty() || text.isEmpty()) return;
    const QString name = QFileInfo(text).fileName();
    if (rtl::LowerCase(name) == QLatin1String("db.zip")) {  // the older archive form
        P_Restore->setTitle(QStringLiteral(" [Selvira] veri tabanına bilgileri geri yükle "));
        Param.DbAd = QStringLiteral("selvira_db");
        return;
    }
    const QStringList parts = name.split(u'_', Qt::KeepEmptyParts);
    if (parts.size() < 2 || parts[1].isEmpty()) return;
    P_Restore->setTitle(QStringLiteral(" [") + rtl::UpperCase(parts[1]) +
                        QStringLiteral("] veri tabanına bilgileri geri yükle "));
    Param.DbAd = parts[0] + u'_' + parts[1];
}

// --- Cloud copies ("-C<service>") ---------------------------------------

TCloudCopy TfAna::cloudCopy() {
    TCloudCopy cloud(Param.LokasyonAd, orvikUtil_->fPath() + "Logs/Cloud.Log",
                     TCloudSettings::Read());
    cloud.OnProgress = [this](const QString& status, int percent) {
        proglabel->setText(status);
        progBar->setValue(percent);
        keepAlive();
        checkCancel();
    };
    return cloud;
}

void TfAna::sendToCloud(const QString& archive, QStringList& failures) {
    try {
        cloudCopy().Upload(archive);
    } catch (const ECloudError& e) {
        failures << e.Message() + QStringLiteral("\r\nYerel yedek dosyası saklandı: ") + archive;
    }
}

void TfAna::fetchFromCloud() {
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    R_Dosya->SetReadOnly(true);
    ui::Application::SetCursor(ui::TCursor::crHourGlass);
    const rtl::TScopeGuard ready([this] {
        ui::Application::SetCursor(ui::TCursor::crDefault);
        R_Dosya->SetReadOnly(false);
        const bool interactive = Param.OtomatikYedekParam == QLatin1String("-H");
        BitBtn1->setEnabled(interactive);
        BitBtn2->setEnabled(interactive);
    });
    const QString database = Param.DbParam == QLatin1String("-D") ? Param.DbAd : QString();
    R_Dosya->SetText(cloudCopy().DownloadNewest(Param.ydkYol, database));
}
