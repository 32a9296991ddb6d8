#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "platform/ui/MessagePresenter.h"

class QTimer;

// The utility object of an application of this family. One is created at
// start-up by the main window and kept until the main window closes; every
// user-facing message goes through its dialog operations. Construction sets
// the process's regional format (decimal ",", thousands ".", dates
// dd.mm.yyyy). The user's desktop settings are never written: only this
// process's own format changes.
//
// The stateless helpers of the library live in namespace OrvikUtils, one
// header per area (TurkishText.h, Numbers.h, ...).
//
// All operations run on the user-interface thread. The dialogs and the delays
// re-enter the application's event processing, so timers and window events of
// the application can run while they wait.
class TOrvikUtil {
  public:
    // `prg_path` is the full path of the executable; its folder (with a
    // trailing separator) becomes fPath.
    explicit TOrvikUtil(const QString& prg_path);
    TOrvikUtil(const TOrvikUtil&) = delete;
    TOrvikUtil& operator=(const TOrvikUtil&) = delete;

    // Host application context: plain storage with fixed defaults.
    QString fVersion() const { return c_verion; }
    void SetfVersion(const QString& v) { c_verion = v; }
    QString fSirketNO() const { return c_sirketNo; }
    void SetfSirketNO(const QString& v) { c_sirketNo = v; }
    QString fSirketID() const { return c_sirketid; }
    void SetfSirketID(const QString& v) { c_sirketid = v; }
    QString fDonemNO() const { return c_donemNo; }
    void SetfDonemNO(const QString& v) { c_donemNo = v; }
    QString fDonemYIL() const { return c_donemYil; }
    void SetfDonemYIL(const QString& v) { c_donemYil = v; }
    QString fLokasyon() const { return c_lokasyon; }
    void SetfLokasyon(const QString& v) { c_lokasyon = v; }
    QString fHxH() const { return c_HxH; }
    void SetfHxH(const QString& v) { c_HxH = v; }
    std::int32_t fPortNo() const { return c_portNo; }
    void SetfPortNo(std::int32_t v) { c_portNo = v; }
    QString fdosyaadi() const { return c_dosyaadi; }
    void Setfdosyaadi(const QString& v) { c_dosyaadi = v; }
    QString fdataPath() const { return c_datapath; }
    void SetfdataPath(const QString& v) { c_datapath = v; }
    QString fyedekPath() const { return c_yedekpath; }
    void SetfyedekPath(const QString& v) { c_yedekpath = v; }
    bool ffakeBool() const { return c_fakebool; }
    void SetffakeBool(bool v) { c_fakebool = v; }
    std::int32_t fBFiyat_Kurus() const { return c_bfiyat_kurus; }
    void SetfBFiyat_Kurus(std::int32_t v) { c_bfiyat_kurus = v; }
    std::int32_t fMali_Donem() const { return c_mali_donem; }
    void SetfMali_Donem(std::int32_t v) { c_mali_donem = v; }

    // The program folder with its trailing separator, as 8-bit text.
    const QByteArray& fPath() const { return prg_path; }

    // The shared dialog prepared for the host application (title, no default
    // button, centred on its owner). The message operations below do not use
    // it; each builds a dialog of its own.
    ui::TaskDialogRequest dlg;

    // Message dialogs. `own` is the owning window; when null, the active
    // window (which may be none). The text is shown with leading and trailing
    // blanks and control characters removed. Results are the pressed
    // button's number: 100 for the first custom button, 101, 102 ...

    // Self-closing error notice with a running marquee and a "Kapat" button;
    // closes itself after `sure` ms (never when `sure` is 0 or less).
    int mesajTimeOut_(QWidget* own, const QString& Bilgi, int sure);
    // Error message ("Dikkat!", error icon, "Kapat"); beeps first and gives
    // the focus back to the active window afterwards. Marks the run as failed
    // (non-zero exit status).
    int ErrorMesaj_(QWidget* own, const QString& Bilgi);
    // Information message ("Dikkat!", shield icon, "Kapat").
    int NormalMesaj_(QWidget* own, const QString& Bilgi);
    // Question: "Tamam" (100), "Vazgeç" (101).
    int Mesaj_(QWidget* own, const QString& Bilgi);
    // Question: "Evet" (100), "Hayır" (101), "İptal" (102).
    int MesajEHI_(QWidget* own, const QString& Bilgi);
    // Question with a check box labelled `Verify`: "Tamam" (100) or "Vazgeç"
    // (101), minus 1 when the box is ticked.
    int MesajVerify_(QWidget* own, const QString& Bilgi, const QString& Verify);
    // Question: "Evet" (100), "Hayır" (101). "Hayır" has the focus when the
    // dialog opens and is the answer of Escape and the close box. Laid out
    // like the questions above.
    int AskYesNo(QWidget* own, const QString& Bilgi);

    // Single-instance guard: when another live process holds the name
    // `fName`, shows "Bu program çalışıyor! Tekrar çalıştırılamaz." and ends
    // this process at once (exit status 1). Otherwise holds the name until
    // this process ends. The name is held by a lock on a file in the runtime
    // folder, which the system releases with the process, also after a crash.
    static void SelfCheckRun(const QString& fName);

    // Keep the user interface alive for `sure` / `Zaman` milliseconds,
    // processing pending events at least once. Wait always returns true.
    static bool Wait(int sure);
    static void Bekle(std::uint32_t Zaman);

    // Ends the application: the quit request, one pass of event processing,
    // and an immediate process exit if the application did not reach its
    // terminated state. Normally returns; the caller's handler finishes and
    // the message loop ends.
    static void nos();

  private:
    int show(QWidget* own, const QString& instruction, ui::TaskDialogIcon icon,
             const QStringList& buttons, const QString& Bilgi, ui::TaskDialogRequest extra = {});

    QString c_verion;
    QString c_sirketNo;
    QString c_sirketid;
    QString c_donemNo;
    QString c_donemYil;
    QString c_lokasyon;
    QString c_HxH;
    std::int32_t c_portNo = 0;
    QString c_dosyaadi;
    QString c_datapath;
    QString c_yedekpath;
    bool c_fakebool = false;
    QByteArray prg_path;
    std::int32_t c_bfiyat_kurus = 0;
    std::int32_t c_mali_donem = 0;
};

// The utility form: hidden, holds the hint machinery of the form helpers.
class TfOrvikUtils : public QWidget {
    Q_OBJECT
  public:
    explicit TfOrvikUtils(QWidget* parent = nullptr);
    QTimer* hintTimer = nullptr;
};
