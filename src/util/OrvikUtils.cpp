#include "util/OrvikUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/Application.h"

TOrvikUtil::TOrvikUtil(const QString& prg_path_arg) {
    rtl::SetProgramFormat();

    c_verion = QStringLiteral("1.0");
    const QFileInfo exe(prg_path_arg);
    QString folder = exe.path();
    if (!folder.endsWith(u'/')) folder += u'/';
    prg_path = folder.toUtf8();
    c_HxH = QString::number(rtl::GetTickCount());
    c_portNo = 8091;
    c_dosyaadi = QStringLiteral("radar.xml");
    c_fakebool = false;

    dlg.title = ui::Application::Title();
    dlg.owner = nullptr;  // the main window does not exist yet while it creates us
}

int TOrvikUtil::show(QWidget* own, const QString& instruction, ui::TaskDialogIcon icon,
                     const QStringList& buttons, const QString& Bilgi,
                     ui::TaskDialogRequest request) {
    request.owner = own ? own : QApplication::activeWindow();
    request.alwaysOnTop = true;
    request.title = ui::Application::Title();
    request.instruction = instruction;
    request.content = rtl::Trim(Bilgi);
    request.icon = icon;
    request.buttons = buttons;
    const ui::TaskDialogResult r = ui::Presenter().Execute(request);
    return r.modalResult + (request.verificationText.isEmpty() ? 0 : (r.verified ? -1 : 0));
}

int TOrvikUtil::mesajTimeOut_(QWidget* own, const QString& Bilgi, int sure) {
    ui::TaskDialogRequest request;
    request.marquee = true;
    request.autoCloseMs = sure > 0 ? sure : 0;
    return show(own, QString(), ui::TaskDialogIcon::Error, {QStringLiteral("Kapat")}, Bilgi,
                request);
}

int TOrvikUtil::ErrorMesaj_(QWidget* own, const QString& Bilgi) {
    ui::TaskDialogRequest request;
    request.beep = true;
    ui::Application::NoteFailureShown();
    const int result = show(own, QStringLiteral("Dikkat!"), ui::TaskDialogIcon::Error,
                            {QStringLiteral("Kapat")}, Bilgi, request);
    if (QWidget* active = QApplication::activeWindow()) active->setFocus();
    return result;
}

int TOrvikUtil::NormalMesaj_(QWidget* own, const QString& Bilgi) {
    return show(own, QStringLiteral("Dikkat!"), ui::TaskDialogIcon::Shield,
                {QStringLiteral("Kapat")}, Bilgi);
}

int TOrvikUtil::Mesaj_(QWidget* own, const QString& Bilgi) {
    return show(own, QStringLiteral("Dikkat!"), ui::TaskDialogIcon::Shield,
                {QStringLiteral("Tamam"), QStringLiteral("Vazgeç")}, Bilgi);
}

int TOrvikUtil::MesajEHI_(QWidget* own, const QString& Bilgi) {
    return show(own, QStringLiteral("Dikkat!"), ui::TaskDialogIcon::Shield,
                {QStringLiteral("Evet"), QStringLiteral("Hayır"), QStringLiteral("İptal")}, Bilgi);
}

int TOrvikUtil::MesajVerify_(QWidget* own, const QString& Bilgi, const QString& Verify) {
    ui::TaskDialogRequest request;
    request.verificationText = Verify;
    return show(own, QStringLiteral("Dikkat!"), ui::TaskDialogIcon::Shield,
                {QStringLiteral("Tamam"), QStringLiteral("Vazgeç")}, Bilgi, request);
}

int TOrvikUtil::AskYesNo(QWidget* own, const QString& Bilgi) {
    // The question guards something that cannot be undone: a Return that
    // was meant for something else, Escape and the close box all say no.
    ui::TaskDialogRequest request;
    request.focusButton = 1;
    request.escapeButton = 1;
    return show(own, QStringLiteral("Dikkat!"), ui::TaskDialogIcon::Shield,
                {QStringLiteral("Evet"), QStringLiteral("Hayır")}, Bilgi, request);
}

void TOrvikUtil::SelfCheckRun(const QString& fName) {
    // The name may hold any character; the lock file's name is its digest so
    // that no name can point outside the runtime folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    const QByteArray digest =
        QCryptographicHash::hash(fName.toUtf8(), QCryptographicHash::Sha1).toHex();
    const QByteArray path =
        (folder + QStringLiteral("/arkavo-instance-") + QString::fromLatin1(digest)).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;                               // no lock could be made: the program goes on
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;  // held until the process ends
    ::close(fd);
    ui::TaskDialogRequest request;
    request.title = ui::Application::Title();
    request.content = QStringLiteral("Bu program çalışıyor! Tekrar çalıştırılamaz.");
    request.buttons = {QStringLiteral("OK")};
    ui::Presenter().Execute(request);
    ::_exit(1);
}

bool TOrvikUtil::Wait(int sure) {
    Bekle(sure > 0 ? static_cast<std::uint32_t>(sure) : 0u);
    return true;
}

void TOrvikUtil::Bekle(std::uint32_t Zaman) {
    const std::uint32_t start = rtl::GetTickCount();
    for (;;) {
        ui::Application::ProcessMessages();
        if (rtl::GetTickCount() - start > Zaman) break;
        // A short pause between passes keeps the wait from occupying a core.
        QThread::usleep(500);
    }
}

void TOrvikUtil::nos() {
    ui::Application::Terminate();
    ui::Application::ProcessMessages();
    if (ui::Application::Terminated()) return;
    ::_exit(ui::Application::ExitCode());
}

TfOrvikUtils::TfOrvikUtils(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fOrvikUtils"));
    setWindowTitle(QStringLiteral("OrvikUtils"));
    setFixedSize(446, 201);
    setFont(QFont(QStringLiteral("Tahoma")));
    hintTimer = new QTimer(this);
    hintTimer->setObjectName(QStringLiteral("hintTimer"));
    hintTimer->setInterval(1800);
}
