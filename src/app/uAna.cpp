#include "app/uAna.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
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
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <optional>
#include <type_traits>

#include "app/BrowseEdit.h"
#include "app/HelpVersion.h"
#include "app/MomentPanel.h"
#include "app/ProgramIcon.h"
#include "app/TablePicker.h"
#include "app/binlog/LogArchiver.h"
#include "app/binlog/LogChain.h"
#include "app/binlog/LogDestructive.h"
#include "app/binlog/LogStage.h"
#include "app/check/ContentRecord.h"
#include "app/jobs/BackupJob.h"
#include "app/jobs/ConnectionProfile.h"
#include "app/jobs/Job.h"
#include "app/jobs/JobReport.h"
#include "app/jobs/RestoreJob.h"
#include "app/jobs/VerifyJob.h"
#include "app/notify/Notify.h"
#include "app/outcome/JournalLine.h"
#include "app/outcome/OutcomeListener.h"
#include "app/status/StatusCommand.h"
#include "app/store/ArchiveName.h"
#include "app/store/ArchiveStore.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/ui/Application.h"
#include "platform/ui/ButtonKeys.h"
#include "script/DAScript.h"

TParam Param;

namespace {

const QColor kGrey(128, 128, 128);

// The fourth parameter names a cloud service ("-C<service>").
bool cloudLocation() {
    return Param.LokasyonParam.startsWith(QLatin1String("-C"));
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
    // Taller than the first design's 341: the restore panel holds the name
    // to restore as and the tables besides the archive.
    setFixedSize(646, 400);
    centreOnScreen();
    buildControls();
    MyCon.OnError = [this](TMyConnection& sender, const EDAError& e, bool& fail) {
        MyConError(sender, e, fail);
    };

    PrepareJobParts(jobParts());
    MyDump1.OnBackupProgress = [this](QObject* sender, const QString& name, int num, int count,
                                      int percent) {
        MyDump1BackupProgress(sender, name, num, count, percent);
    };
    MyDump1.OnRestoreProgress = [this](QObject* sender, int percent) {
        MyDump1RestoreProgress(sender, percent);
    };
    MyDump1.OnStatementError = [this](QObject* sender, const Exception& e, const QString& sql,
                                      const TStatementClass& kind, TErrorAction& action) {
        MyDump1Error(sender, e, sql, kind, action);
    };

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
    P_Restore->setGeometry(240, 142, 393, 144);
    caption(QStringLiteral("Dosya Adı"), P_Restore, 16, 28);
    R_Dosya = new TBrowseEdit(TBrowseEdit::Kind::File, P_Restore);
    R_Dosya->setGeometry(16, 44, 368, 26);
    R_Dosya->SetDialogTitle(QStringLiteral("Geri Yükleme Dosyaları"));
    blackOnWhite(R_Dosya->Edit());
    connect(R_Dosya, &TBrowseEdit::textChanged, this,
            [this] { ui::Application::Guard([this] { R_DosyaChange(); }); });
    caption(QStringLiteral("Farklı adla:"), P_Restore, 16, 82);
    R_Target = new QLineEdit(P_Restore);
    R_Target->setGeometry(112, 76, 272, 26);
    R_Target->setPlaceholderText(QStringLiteral("boş: yedekteki adıyla"));
    R_Target->setToolTip(
        QStringLiteral("Yedekteki veri tabanı bu adla geri yüklenir; yedekteki ada dokunulmaz."));
    blackOnWhite(R_Target);
    connect(R_Target, &QLineEdit::textChanged, this, [this] { showRestoreCaption(); });
    caption(QStringLiteral("Tablolar:"), P_Restore, 16, 114);
    R_Tables = new TBrowseEdit(TBrowseEdit::Kind::Choice, P_Restore);
    R_Tables->setGeometry(112, 108, 272, 26);
    R_Tables->Edit()->setPlaceholderText(QStringLiteral("boş: tüm tablolar"));
    R_Tables->Edit()->setToolTip(
        QStringLiteral("Yalnızca bu tablolar geri yüklenir (virgülle ayrılmış); düğme yedekteki "
                       "tabloları listeler."));
    R_Tables->SetChooser([this](const QString& current) { return chooseTables(current); });
    blackOnWhite(R_Tables->Edit());

    proglabel = new QLabel(this);
    proglabel->setGeometry(244, 289, 384, 25);
    proglabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    progBar = new QProgressBar(this);
    progBar->setGeometry(240, 313, 393, 30);
    progBar->setRange(0, 100);
    progBar->setValue(0);
    progBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #7a8a99; border-radius: 3px; text-align: "
                       "center; background: white; }"
                       "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                       "stop:0 #3a7bd5, stop:1 #00d2ff); }"));

    BitBtn1 = new QPushButton(QStringLiteral("BAŞLAT"), this);
    BitBtn1->setGeometry(480, 352, 75, 40);
    ui::ClickOnReturn(BitBtn1);
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { ui::Application::Guard([this] { BitBtn1Click(); }); });
    BitBtn2 = new QPushButton(QStringLiteral("KAPAT"), this);
    BitBtn2->setGeometry(560, 352, 75, 40);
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
    // Whatever an automatic run comes to from here on is mailed when it ends.
    if (parametersValid) mailAlert_ = mailAlertOfRun();
    const rtl::TScopeGuard mailed([this] { mailRun(); });
    const bool prepared = prepareWindow(parametersValid);
    // A run whose parameters failed their checks has asked to end: no job
    // starts by itself, whatever the other parameters say.
    if (!parametersValid || !prepared) return;
    startAutomatically();
}

bool TfAna::checkParameters() {
    const QString p1 = param(1), p2 = param(2), p3 = param(3), p4 = param(4);
    bool valid = true;
    // Each message keeps its words and says where the parameters are explained.
    auto fail = [&](const QString& message) {
        valid = false;
        ui::Application::SetExitStatus(ExitStatus(TOutcomeKind::BadInput));
        orvikUtil_->ErrorMesaj_(this, message + QStringLiteral("\r\n") + HelpVersion::HelpHint());
        TOrvikUtil::nos();
    };
    if (p1 != QLatin1String("-E") && p1 != QLatin1String("-H"))
        fail(QStringLiteral("1. parametere Otomatik İşlem: -E[vet]/-H[ayır] olabilir."));
    // "-V" (a verification run) is the restore's sibling; the message keeps
    // the words the product has always shown.
    if (p2 != QLatin1String("-B") && p2 != QLatin1String("-R") && p2 != QLatin1String("-V") &&
        p2 != QLatin1String("-G"))
        fail(QStringLiteral("2. parametere Görev: -B[ackup]/-R[estore] olabilir."));
    if (p3.left(2) != QLatin1String("-D") && p3.left(2) != QLatin1String("-T"))
        fail(QStringLiteral("3. parametere Vt: -T veya -D[atabase]DbName olabilir."));
    if (p4.left(2) != QLatin1String("-L") && p4.left(2) != QLatin1String("-C"))
        fail(QStringLiteral(
            "4. parametere Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı olabilir.\r\r\n"
            "Hizmet Adı: DropBox/GoogleDrive"));
    // A restore's choices after the four, each once: a mistyped one must
    // not restore over the archive's own database, so none is passed over.
    moment_.reset();
    QStringList seen;
    for (int position = 5; position <= start_.params.size(); ++position) {
        const QString p = param(position);
        const QString form = p.left(2);
        if (form == QLatin1String("-Z") && !seen.contains(form)) {
            seen << form;
            checkMoment(position, fail);
            continue;
        }
        if ((form != QLatin1String("-A") && form != QLatin1String("-S") &&
             form != QLatin1String("-Z")) ||
            (p.size() == 2 && form != QLatin1String("-Z")))
            fail(QStringLiteral("%1. parametere Farklı Ad / Tablolar: -A[dıyla]YeniAd veya "
                                "-S[adece]Tablo1,Tablo2 olabilir.")
                     .arg(position));
        else if (seen.contains(form))
            fail(QStringLiteral("%1. parametere: %2 bir kez verilebilir.").arg(position).arg(form));
        else if (p2 != QLatin1String("-R"))
            fail(QStringLiteral("%1. parametere: %2 yalnızca geri yüklemede (-R) verilebilir.")
                     .arg(position)
                     .arg(form));
        seen << form;
    }
    return valid;
}

void TfAna::checkMoment(int position, const std::function<void(const QString&)>& fail) {
    const QString p = param(position);
    const std::optional<QDateTime> moment = ReadMoment(p.mid(2));
    if (p.size() > 2 && !moment) {
        fail(QStringLiteral("%1. parametere An: -Z (arşivlenmiş günlükteki son olaya kadar) "
                            "ya da -Z\"05.03.2024 14:23:01\" biçiminde bir an olabilir.")
                 .arg(position));
        return;
    }
    if (param(2) != QLatin1String("-R")) {
        fail(QStringLiteral("%1. parametere An: -Z yalnızca geri yüklemede (-R) kullanılır.")
                 .arg(position));
        return;
    }
    if (param(4).startsWith(QLatin1String("-C"))) {
        fail(QStringLiteral("%1. parametere An: bir ana geri yükleme bu makinedeki "
                            "arşivlenmiş ikili günlükle yapılır; -C ile değil, -L ile "
                            "kullanılır.")
                 .arg(position));
        return;
    }
    moment_ = std::make_unique<TReplayTarget>();
    moment_->moment = moment;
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
    if ((param(2) == QLatin1String("-R") || param(2) == QLatin1String("-V")) &&
        Param.LokasyonParam.startsWith(QLatin1String("-L"))) {
        Param.LokasyonAd = rtl::LowerCase(Param.LokasyonParam.mid(2));
        Param.LokasyonParam = QStringLiteral("-L");
    }
}

bool TfAna::prepareWindow(bool parametersValid) {
    bool prepared = true;
    if (param(2) == QLatin1String("-B"))
        prepareBackupPanel();
    else if (param(2) == QLatin1String("-G"))
        prepareArchiverPanel();
    else
        prepared = prepareRestorePanel(parametersValid);
    progBar->setValue(0);
    // How the backups stand (app/status), until a job says what it does.
    showStatus(StatusCommand::WindowLine(QString::fromUtf8(orvikUtil_->fPath())));
    // A fixed first focus, so that Return and Tab do the same in every run:
    // BAŞLAT once a job is prepared, else the restore box to choose an
    // archive in. Its mark shows from the start.
    QWidget* first = BitBtn1;
    if (param(2) != QLatin1String("-B") && param(2) != QLatin1String("-G") &&
        R_Dosya->Text().trimmed().isEmpty())
        first = R_Dosya->Edit();
    first->setFocus(Qt::TabFocusReason);
    setAttribute(Qt::WA_KeyboardFocusChange);
    return prepared;
}

void TfAna::prepareBackupPanel() {
    setGrey(lGeriYukle);
    B_Yol->SetText(Param.ydkYol);
    B_Dosya->setText(ArchiveName::ScriptName(Param.DbAd, rtl::CurrentDateTime()));
    B_Dosya->setCursorPosition(static_cast<int>(B_Dosya->text().size()));
    // "-T" backs up every database of the product: no name to show.
    P_Backup->setTitle(Param.DbAd.isEmpty()
                           ? QStringLiteral(" Tüm veri tabanlarından bilgileri yedekle ")
                           : QStringLiteral(" [") + rtl::UpperCase(Param.DbAd) +
                                 QStringLiteral("] veri tabanından bilgileri yedekle "));
    P_Restore->setEnabled(false);
}

void TfAna::prepareArchiverPanel() {
    // The archiver fills neither panel: it takes the server's whole log.
    setGrey(lYedek);
    setGrey(lGeriYukle);
    P_Backup->setEnabled(false);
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
    R_Dosya->SetInitialDir(Param.ydkYol);
    R_Dosya->SetFilter(QStringLiteral("Yedek Dosyaları|*.zip"));
    R_Dosya->CaretToEnd();
    // The choices after the four parameters; a verification has none.
    for (int position = 5; position <= start_.params.size(); ++position) {
        const QString p = param(position);
        if (p.startsWith(QLatin1String("-A"))) R_Target->setText(p.mid(2));
        if (p.startsWith(QLatin1String("-S"))) R_Tables->SetText(p.mid(2));
    }
    const bool restore = param(2) == QLatin1String("-R");
    for (QWidget* choice : {static_cast<QWidget*>(R_Target), static_cast<QWidget*>(R_Tables)})
        choice->setEnabled(restore);
    showRestoreCaption();
    P_Backup->setEnabled(false);
    // The binary log kept beside the archives gives a restore any moment
    // after its archive.
    if (param(2) == QLatin1String("-R") && (moment_ || !LogChains::Read(Param.ydkYol).empty()))
        showMomentPanel();
    return fetched;
}

void TfAna::showMomentPanel() {
    if (P_An) return;
    // Below the restore panel, over the window's width, where the status
    // line stood; it and what stood below it move down.
    constexpr int kHeight = 214;
    constexpr int kShift = kHeight + 6;
    P_An = new TMomentPanel(this);
    P_An->setGeometry(16, proglabel->y(), 617, kHeight);
    for (QWidget* below : {static_cast<QWidget*>(proglabel), static_cast<QWidget*>(progBar),
                           static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(BitBtn2)})
        below->move(below->x(), below->y() + kShift);
    setFixedSize(width(), height() + kShift);
    // Grown after it was placed: centred again, whole on the screen.
    centreOnScreen();
    if (moment_) P_An->SetTarget(*moment_);
    // After the restore box and before BAŞLAT.
    setTabOrder(R_Dosya->Edit(), P_An->Z_Isle);
    setTabOrder(P_An->Z_Isle, P_An->Z_An);
    setTabOrder(P_An->Z_An, P_An->Z_Komutlar);
    setTabOrder(P_An->Z_Komutlar, BitBtn1);
    P_An->show();
    // Another archive may be of another database.
    connect(R_Dosya, &TBrowseEdit::textChanged, this,
            [this] { ui::Application::Guard([this] { listDestructiveStatements(); }); });
    listDestructiveStatements();
}

void TfAna::listDestructiveStatements() {
    if (!P_An) return;
    // The database the archive's record names, else the one the panel's
    // caption names.
    QString database = Param.DbAd;
    const QFileInfo archive(R_Dosya->Text());
    if (archive.isFile())
        if (const std::optional<QString> owner =
                TArchiveRecords(archive.absolutePath()).Database(archive.fileName()))
            database = *owner;
    if (database.isEmpty()) {
        listed_.clear();
        P_An->ShowStatements({}, QStringLiteral("Veri tabanı belli olunca listelenir."));
        return;
    }
    if (listed_ == database) return;
    listed_ = database;
    ui::Application::SetCursor(ui::TCursor::crHourGlass);
    const rtl::TScopeGuard cursor([] { ui::Application::SetCursor(ui::TCursor::crDefault); });
    try {
        P_An->ShowStatements(LogDestructive::Latest(Param.ydkYol, database),
                             QStringLiteral("Arşivlenmiş günlükte bu veri tabanının silme ya da "
                                            "değiştirme komutu yok."));
    } catch (const Exception& e) {
        P_An->ShowStatements({}, e.Message());
    }
}

void TfAna::showRestoreCaption() {
    // The name comes with the archive when none was given; another name to
    // restore as names the database the restore writes.
    const QString shown = R_Target->text().isEmpty() ? Param.DbAd : R_Target->text();
    P_Restore->setTitle(shown.isEmpty()
                            ? QStringLiteral(" Veri tabanına bilgileri geri yükle ")
                            : QStringLiteral(" [") + rtl::UpperCase(shown) +
                                  QStringLiteral("] veri tabanına bilgileri geri yükle "));
}

void TfAna::setRestoreBoxesReadOnly(bool readOnly) {
    R_Dosya->SetReadOnly(readOnly);
    R_Target->setReadOnly(readOnly);
    R_Tables->SetReadOnly(readOnly);
}

QString TfAna::chooseTables(const QString& current) {
    const QString archive = R_Dosya->Text();
    if (archive.trimmed().isEmpty()) {
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Önce geri yüklenecek yedekleme dosyasını seçin; tabloları "
                                 "onun içerik kaydından listelenir."));
        return {};
    }
    ui::Application::SetCursor(ui::TCursor::crHourGlass);
    const std::optional<TContentRecord> record = ReadArchiveRecord(archive);
    ui::Application::SetCursor(ui::TCursor::crDefault);
    QStringList tables;
    for (const QString& object : record ? record->objects : QStringList()) {
        const TObjectKey key = TObjectKey::Of(object);
        if (key.IsTable() || key.type == QLatin1String("SEQUENCE"))
            tables << TMyConnection::TextForm(key.name);
    }
    if (tables.isEmpty()) {
        orvikUtil_->ErrorMesaj_(
            this, QStringLiteral("Seçilen yedekleme dosyasının içerik kaydı yok ya da okunamıyor "
                                 "(bu sürümden önce ya da başka bir programla alınmış olabilir); "
                                 "tabloları tek tek geri yüklenemez."));
        return {};
    }
    tables.sort();
    TTablePicker picker(tables, ParseTableList(current), this);
    if (picker.exec() != QDialog::Accepted) return {};
    // Nothing checked is every table: the box is emptied.
    const QString chosen = TableListText(picker.Chosen());
    if (chosen.isEmpty()) R_Tables->SetText(QString());
    return chosen;
}

void TfAna::startAutomatically() {
    if (Param.OtomatikYedekParam == QLatin1String("-E")) {
        BitBtn1->setEnabled(false);
        BitBtn2->setEnabled(false);
        if (Param.GorevParam == QLatin1String("-B")) runJob(&TfAna::RunBackup);
        if (Param.GorevParam == QLatin1String("-R")) runJob(&TfAna::RunRestore);
        if (Param.GorevParam == QLatin1String("-V")) runJob(&TfAna::RunVerify);
        if (Param.GorevParam == QLatin1String("-G")) runJob(&TfAna::RunArchiver);
    } else if (!start_.operatorPresent) {
        ui::Application::SetExitStatus(ExitStatus(TOutcomeKind::BadInput));
        orvikUtil_->ErrorMesaj_(this,
                                QStringLiteral("Etkileşimli çalışma (-H) için ekran gerekiyor; "
                                               "zamanlanmış görevlerde -E kullanın."));
        TOrvikUtil::nos();
    }
}

void TfAna::BitBtn1Click() {
    // A job started again after one that was refused or stopped: the exit
    // status follows this one's outcome.
    ui::Application::ForgetFailuresShown();
    runKind_ = TOutcomeKind::Done;
    if (Param.GorevParam == QLatin1String("-B")) {
        P_Restore->setEnabled(false);
        runJob(&TfAna::RunBackup);
    }
    if (Param.GorevParam == QLatin1String("-R")) {
        P_Backup->setEnabled(false);
        runJob(&TfAna::RunRestore);
    }
    if (Param.GorevParam == QLatin1String("-V")) {
        P_Backup->setEnabled(false);
        runJob(&TfAna::RunVerify);
    }
    if (Param.GorevParam == QLatin1String("-G")) runJob(&TfAna::RunArchiver);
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
    lastFailure_.clear();
    try {
        (this->*job)();
    } catch (...) {
        jobRunning_ = false;
        ended = false;
        // A failure no outcome carried is still the run's, for its mail.
        if (const std::optional<QString> message = ui::Application::ExceptionMessage();
            message && mailAlert_) {
            TOutcome escaped;
            escaped.job = task();
            escaped.database = Param.DbAd;
            escaped.Fail(TOutcomeKind::Failed, *message);
            mailAlert_->Done(escaped);
        }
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
    // archive, refused, stopped at a failed statement, no connection)
    // leaves the window open: the operator can choose another archive and
    // start again. The status line says why it stopped, and BAŞLAT has the
    // focus again, so that Return starts it again.
    if (!closed_ && !closeRequested_ && (job == &TfAna::RunRestore || job == &TfAna::RunVerify)) {
        setRestoreBoxesReadOnly(false);
        BitBtn1->setEnabled(true);
        BitBtn2->setEnabled(true);
        showStatus(lastFailure_.isEmpty()
                       ? (job == &TfAna::RunVerify ? QStringLiteral("Doğrulama tamamlanmadı.")
                                                   : QStringLiteral("Geri yükleme tamamlanmadı."))
                       : rtl::OneLine(lastFailure_.section(u'\r', 0, 0)));
        BitBtn1->setFocus(Qt::OtherFocusReason);
    }
    return ended && !closed_;
}

void TfAna::StopBySignal(int signal) {
    stopSignal_ = signal;
    // A running job ends at its next row or statement, as after the
    // window's stop, without the question: nobody is there to answer it.
    // So does an automatic run's job that has not started yet: it starts
    // and stops at once, with its message and its log line.
    if (jobRunning_ || (Timer1->isActive() && start_.params.value(0) == QLatin1String("-E"))) {
        closeRequested_ = true;
        return;
    }
    // Nothing runs: the program ends, and says why.
    ui::Application::SetExitStatus(ExitStatus(TOutcomeKind::Stopped));
    if (orvikUtil_)
        orvikUtil_->ErrorMesaj_(this, QStringLiteral("Program, sonlandırma isteği (%1) alındığı "
                                                     "için kapatıldı; çalışan bir iş yoktu.")
                                          .arg(StopSignalName(signal)));
    close();
}

void TfAna::keepAlive(bool force) {
    // Asked at every row: the coarse clock, whose few milliseconds are
    // nothing to a pump every 25.
    const std::uint32_t now = rtl::CoarseTickCount();
    if (!force && now - lastPump_ < 25) return;
    lastPump_ = now;
    ++pumping_;
    const rtl::TScopeGuard pumped([this] { --pumping_; });
    ui::Application::ProcessMessages();
}

// The window as the report of the job it runs: the status line, the bar
// and the dialogs; a stop is the window's close or a stop signal.
class TfAna::TReport final : public TJobReport {
  public:
    explicit TReport(TfAna& window) : w_(window) {}

    void Status(const QString& text) override { w_.showStatus(text); }
    void Progress(int percent) override {
        // Called for every row, and a repaint of the bar costs more than the
        // rows of a small table: the bar follows at most every 40 ms (a
        // value held back shows at the next poll), its ends at once.
        pendingPercent_ = percent;
        showProgress(percent == 0 || percent == 100);
    }
    void Script(const QString& scriptName) override {
        w_.B_Dosya->setText(scriptName);
        w_.B_Dosya->setCursorPosition(static_cast<int>(scriptName.size()));
    }
    std::optional<int> Poll(bool force) override {
        showProgress(false);
        w_.keepAlive(force);
        if (w_.closeRequested_) return w_.stopSignal_;
        return std::nullopt;
    }
    void Failure(const QString& message) override { w_.showFailure(message); }
    bool Ask(const QString& question) override {
        return w_.orvikUtil_ && w_.orvikUtil_->AskYesNo(&w_, question) == 100;
    }
    void StatementFailed() override {
        // The operator may close the window or choose another archive.
        w_.BitBtn2->setEnabled(true);
        w_.B_Yol->SetReadOnly(false);
        w_.setRestoreBoxesReadOnly(false);
    }

  private:
    void showProgress(bool now) {
        if (pendingPercent_ < 0) return;
        if (w_.progBar->value() == pendingPercent_) {
            pendingPercent_ = -1;
            return;
        }
        const std::uint32_t tick = rtl::CoarseTickCount();
        if (!now && tick - lastBar_ < 40) return;
        lastBar_ = tick;
        w_.progBar->setValue(pendingPercent_);
        w_.progBar->repaint();
        pendingPercent_ = -1;
    }

    TfAna& w_;
    int pendingPercent_ = -1;  // a value not shown yet
    std::uint32_t lastBar_ = 0;
};

template <class J, class F>
TOutcome TfAna::withJob(F&& run) {
    TReport report(*this);
    J job(jobParts(), jobSettings(), report);
    job_ = &job;
    if constexpr (std::is_base_of_v<TBackupJob, J>)
        backupJob_ = &job;
    else
        restoreJob_ = &job;
    const rtl::TScopeGuard detached([this] {
        job_ = nullptr;
        backupJob_ = nullptr;
        restoreJob_ = nullptr;
    });
    return run(job);
}

TJobParts TfAna::jobParts() {
    return TJobParts{MyCon, qSQL, MyDump1, Zip1};
}

TJobSettings TfAna::jobSettings() const {
    TJobSettings settings;
    settings.backupFolder = Param.ydkYol;
    settings.programFolder = orvikUtil_->fPath();
    settings.automatic = Param.OtomatikYedekParam != QLatin1String("-H");
    settings.operatorPresent = start_.operatorPresent;
    settings.cloud = cloudLocation();
    settings.cloudService = Param.LokasyonAd;
    settings.conf = conf_;
    return settings;
}

TJobKind TfAna::task() const {
    return Param.GorevParam == QLatin1String("-B")   ? TJobKind::Backup
           : Param.GorevParam == QLatin1String("-V") ? TJobKind::Verify
           : Param.GorevParam == QLatin1String("-G") ? TJobKind::Archive
                                                     : TJobKind::Restore;
}

bool TfAna::readSettings(TOutcome& refused) {
    unsigned uses = task() == TJobKind::Backup    ? kBackupJob
                    : task() == TJobKind::Verify  ? kVerifyJob
                    : task() == TJobKind::Archive ? kArchiveJob
                                                  : kRestoreJob;
    if (cloudLocation()) uses |= kCloudService;
    const TSettingsRead read = ReadSettings(uses);
    conf_ = read.values;
    refused = TOutcome{};
    refused.job = task();
    for (const QString& problem : read.problems) refused.Fail(TOutcomeKind::BadInput, problem);
    return read.Ok();
}

// The window as a listener of the jobs' outcomes: each failure in its error
// box, a success in its box (to an operator only) once the bar is full; the
// exit status from the kind of the first failure since the job was
// started, or of a stop; a connection that ends the program ends it now.
class TfAna::TOutcomeView final : public TOutcomeListener {
  public:
    explicit TOutcomeView(TfAna& window) : w_(window) {}

    QString Done(const TOutcome& outcome) override {
        for (const QString& text : outcome.texts) {
            if (outcome.Ok())
                w_.showSuccess(text);
            else
                w_.showFailure(text);
        }
        if (w_.runKind_ == TOutcomeKind::Done || outcome.kind == TOutcomeKind::Stopped)
            w_.runKind_ = outcome.kind;
        ui::Application::SetExitStatus(ExitStatus(w_.runKind_));
        if (outcome.endsProgram) ui::Application::Terminate();
        return {};
    }

  private:
    TfAna& w_;
};

void TfAna::deliver(const TOutcome& outcome) {
    TJournalLine journal;
    TOutcomeView window(*this);
    for (TOutcomeListener* listener :
         {static_cast<TOutcomeListener*>(&journal), static_cast<TOutcomeListener*>(&window),
          static_cast<TOutcomeListener*>(mailAlert_.get())})
        if (listener) listener->Done(outcome);
}

std::unique_ptr<TMailAlert> TfAna::mailAlertOfRun() const {
    if (Param.OtomatikYedekParam != QLatin1String("-E") || !orvikUtil_) return nullptr;
    return std::make_unique<TMailAlert>(
        task(), orvikUtil_->fPath(), Param.DbParam == QLatin1String("-D") ? Param.DbAd : QString(),
        ReadSettings(kMailAlert));
}

void TfAna::mailRun() {
    // However the mail goes, the run's outcome and exit status stay as they are.
    if (mailAlert_) mailAlert_->Finish();
    mailAlert_.reset();
}

void TfAna::RunBackup() {
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    B_Yol->SetReadOnly(true);

    // The server's own database is never backed up by name: the job says so.
    const QString named = Param.DbAd;
    if (rtl::LowerCase(Param.DbAd) == QLatin1String("mysql")) Param.DbAd.clear();

    ui::Application::SetCursor(ui::TCursor::crHourGlass);
    const rtl::TScopeGuard cursor([] { ui::Application::SetCursor(ui::TCursor::crDefault); });
    TOutcome outcome;
    if (readSettings(outcome))
        outcome = withJob<TBackupJob>([&](TBackupJob& job) {
            return Param.DbParam == QLatin1String("-T")
                       ? job.RunAll()
                       : job.RunOne(named, B_Yol->Text(), B_Dosya->text());
        });
    deliver(outcome);
    close();
}

void TfAna::RunRestore() {
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    setRestoreBoxesReadOnly(true);

    TOutcome outcome;
    if (readSettings(outcome)) {
        const TRestorePlan::TRequest request{
            Param.DbParam == QLatin1String("-D") ? Param.DbAd : QString(), R_Target->text(),
            ParseTableList(R_Tables->Text())};
        TRestorePlan plan = TRestorePlan::Of(conf_, request);
        // The log kept beside the archives: replayed up to the moment asked
        // for, and told where it carries the restored database on from.
        std::optional<TReplayTarget> target;
        if (P_An)
            target = P_An->Target();
        else if (moment_)
            target = *moment_;
        plan.log = std::make_shared<TArchivedLogStage>(Param.ydkYol, target);
        outcome = withJob<TRestoreJob>(
            [&](TRestoreJob& job) { return job.Run(R_Dosya->Text(), plan, Param.DbAd); });
    }
    deliver(outcome);
    // A restore that did not start or stopped leaves the window open for
    // another archive (runJob gives the controls back).
    if (outcome.restore.completed) close();
}

void TfAna::RunVerify() {
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    setRestoreBoxesReadOnly(true);

    TOutcome refused;
    if (!readSettings(refused)) {
        deliver(refused);
        return;
    }
    // "-L" without a name: the newest archive in the backup folder of the
    // database (with "-T": of every product database), as a scheduled run
    // wants it.
    QStringList archives;
    if (!cloudLocation() && R_Dosya->Text().trimmed().isEmpty())
        archives = TVerifyJob::NewestArchives(Param.ydkYol, Param.DbAd);
    else
        archives << R_Dosya->Text();
    if (archives.isEmpty()) {
        TOutcome none;
        none.job = TJobKind::Verify;
        none.Fail(TOutcomeKind::Damaged,
                  QStringLiteral("Hata - '%1' klasöründe doğrulanacak yedekleme dosyası yok.")
                      .arg(Param.ydkYol));
        deliver(none);
        close();
        return;
    }
    bool stopped = false;
    for (const QString& archive : std::as_const(archives)) {
        const TOutcome outcome =
            withJob<TVerifyJob>([&](TVerifyJob& job) { return job.Run(archive, Param.DbAd); });
        deliver(outcome);
        if (!outcome.restore.completed) stopped = true;
        // A stop ends the run, not only this archive's verification.
        if (outcome.kind == TOutcomeKind::Stopped || outcome.endsProgram) break;
    }
    // One archive that could not be verified leaves the window open for
    // another, as a restore does.
    if (stopped && archives.size() == 1) return;
    close();
}

void TfAna::RunArchiver() {
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(true);  // the archiver runs until the window closes
    TOutcome outcome;
    if (Param.DbParam != QLatin1String("-T")) {
        outcome.job = TJobKind::Archive;
        outcome.Fail(TOutcomeKind::BadInput,
                     QStringLiteral("Hata - İkili günlük arşivleyicisi (-G) sunucunun tüm ikili "
                                    "günlüğünü arşivler; üçüncü parametre -T olmalıdır (örneğin "
                                    "arkavo -E -G -T -Lx)."));
    } else if (readSettings(outcome)) {
        TReport report(*this);
        TLogArchiver archiver(jobParts(), jobSettings(), report);
        job_ = &archiver;
        const rtl::TScopeGuard detached([this] { job_ = nullptr; });
        WriteJournalLine(QStringLiteral("İkili günlük arşivleyici başladı."));
        outcome = archiver.Run();
    }
    deliver(outcome);
    close();
}

void TfAna::showStatus(const QString& text) {
    // A text longer than the line (a long name, a large scale) ends in "…"
    // rather than losing its start.
    proglabel->setText(proglabel->fontMetrics().elidedText(text, Qt::ElideRight,
                                                           proglabel->contentsRect().width()));
    proglabel->setToolTip(text);
}

void TfAna::showFailure(const QString& message) {
    lastFailure_ = message;
    if (orvikUtil_) orvikUtil_->ErrorMesaj_(this, message);
}

void TfAna::showSuccess(const QString& message) {
    // The bar's share may come from the last object's own progress (a view
    // or a trigger has none): a job that succeeded fills it.
    progBar->setValue(100);
    progBar->repaint();
    if (Param.OtomatikYedekParam == QLatin1String("-H")) orvikUtil_->NormalMesaj_(this, message);
}

void TfAna::MyDump1BackupProgress(QObject*, const QString& ObjectName, int, int, int Percent) {
    if (backupJob_) backupJob_->BackupProgress(ObjectName, Percent);
}

void TfAna::MyDump1RestoreProgress(QObject*, int Percent) {
    if (restoreJob_) restoreJob_->RestoreProgress(Percent);
}

void TfAna::MyDump1Error(QObject* Sender, const Exception& E, const QString& SQL,
                         const TStatementClass& Kind, TErrorAction& Action) {
    // The script component says where the failed statement starts.
    const auto* script = dynamic_cast<const TDAScript*>(Sender);
    if (restoreJob_)
        restoreJob_->StatementFailed(E, SQL, Kind, script ? script->StartLine() + 1 : 0, Action);
}

void TfAna::Zip1Progress(TZipArchive& Sender, const TZipProgressDetails& Details) {
    proglabel->setText(Sender.ZipFileName());
    progBar->setValue(Details.TotalPerCent);
    keepAlive();
}

void TfAna::Zip1Message(TZipArchive&, int, const QString&) {}

void TfAna::MyConError(TMyConnection&, const EDAError& E, bool& Fail) {
    if (job_) {
        job_->ConnectionError(E, Fail);
        return;
    }
    // Outside a job the profile's codes end the application.
    const QString message = ConnectionProfile::ErrorMessage(E);
    if (message.isEmpty()) return;
    ui::Application::SetExitStatus(ExitStatus(TOutcomeKind::CannotConnect));
    if (orvikUtil_) orvikUtil_->ErrorMesaj_(this, message);
    ui::Application::Terminate();
    Fail = false;
}

void TfAna::ConnectSession(const QString& database, bool unicode) {
    try {
        ConnectionProfile::Connect(MyCon, database, unicode);
    } catch (const EDAError& e) {
        // A code of the profile's table was shown by the error event, and the
        // application ends; any other is shown here with the server's text.
        ui::Application::SetExitStatus(ExitStatus(TOutcomeKind::CannotConnect));
        orvikUtil_->ErrorMesaj_(this, ConnectionProfile::ConnectFailure(e));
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
        if (R_Target && !R_Target->text().isEmpty()) showRestoreCaption();
        return;
    }
    const QStringList parts = name.split(u'_', Qt::KeepEmptyParts);
    if (parts.size() < 2 || parts[1].isEmpty()) return;
    P_Restore->setTitle(QStringLiteral(" [") + rtl::UpperCase(parts[1]) +
                        QStringLiteral("] veri tabanına bilgileri geri yükle "));
    Param.DbAd = parts[0] + u'_' + parts[1];
    // Another name to restore as stays in the caption.
    if (R_Target && !R_Target->text().isEmpty()) showRestoreCaption();
}

void TfAna::fetchFromCloud() {
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    setRestoreBoxesReadOnly(true);
    ui::Application::SetCursor(ui::TCursor::crHourGlass);
    const rtl::TScopeGuard ready([this] {
        ui::Application::SetCursor(ui::TCursor::crDefault);
        setRestoreBoxesReadOnly(false);
        const bool interactive = Param.OtomatikYedekParam == QLatin1String("-H");
        BitBtn1->setEnabled(interactive);
        BitBtn2->setEnabled(interactive);
    });
    // Nothing is fetched with a setting the restore would refuse.
    TOutcome failed;
    if (readSettings(failed)) {
        TReport report(*this);
        TRestoreJob job(jobParts(), jobSettings(), report);
        const QString database = Param.DbParam == QLatin1String("-D") ? Param.DbAd : QString();
        try {
            R_Dosya->SetText(job.FetchFromCloud(database));
            return;
        } catch (const ECloudError& e) {
            failed.Fail(e.NoArchive() ? TOutcomeKind::Damaged : TOutcomeKind::Failed, e.Message());
        }
    }
    // The restore has no archive: the job does not start.
    deliver(failed);
    Abort();
}
