/*
 * Answers --version and --help on standard output before the program proper starts. Answer is the
 * way in: it looks at the first argument and gives back an exit status when it has printed
 * something, or nothing when the caller should carry on. For the help it takes the language from
 * the environment, fills the version and the program's folder into one of two fixed texts and
 * prints the result. The functions share no changing state, so they can be called in any order.
 */
#include "app/HelpVersion.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "platform/rtl/StandardStreams.h"

namespace HelpVersion {

namespace {

// Both texts name the same parameters, settings and files; a change to one
// is made to the other.
const char* const kTurkish =
    "Arkavo v3 (%1): Selvira'nın bu makinedeki MySQL veri tabanlarını yedekler ve\n"
    "geri yükler (sunucu 127.0.0.1:3314, hesap tervalon_net).\n"
    "\n"
    "Kullanım: arkavo <kip> <görev> <veri tabanı> <konum>\n"
    "          arkavo --status [-D<ad>]\n"
    "          arkavo --help | --version\n"
    "\n"
    "  1. Otomatik İşlem: -E[vet]/-H[ayır]\n"
    "     -E            otomatik: iş hemen başlar, bitince program kapanır; yalnızca\n"
    "                   hatalar gösterilir\n"
    "     -H            etkileşimli: pencere \"BAŞLAT\" düğmesine basılmasını bekler\n"
    "  2. Görev: -B[ackup]/-R[estore], ya da -V\n"
    "     -B            yedekleme\n"
    "     -R            geri yükleme\n"
    "     -V            doğrulama: arşiv kendine ait geçici bir veri tabanına\n"
    "                   (arkavo_dogrulama_...) geri yüklenir, yedeğin kaydıyla\n"
    "                   karşılaştırılır ve silinir; gerçek veri tabanına dokunulmaz\n"
    "  3. Vt: -T veya -D[atabase]DbName\n"
    "     -T            adında selvira_ geçen tüm veri tabanları\n"
    "     -D<ad>        yalnızca <ad> veri tabanı\n"
    "  4. Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı\n"
    "     -L<dosya>     yerel yedek arşivi: geri yüklemede ve doğrulamada\n"
    "                   Yedekler içindeki adı (doğrulamada boş bırakılırsa en yeni\n"
    "                   arşiv); yedeklemede yalnızca -L yeter\n"
    "     -C<hizmet>    bulut hizmeti: o addaki rclone uzak bağlantısı, büyük küçük\n"
    "                   harf farkı gözetilmeden (-CDropBox: dropbox); yedekleme\n"
    "                   arşivleri oraya da gönderir, geri yükleme oradaki en yeni\n"
    "                   arşivi alır\n"
    "\n"
    "Örnekler:\n"
    "  arkavo -E -B -Dselvira_db -Lx\n"
    "      selvira_db veri tabanını hemen yedekler\n"
    "  arkavo -E -B -T -Lx\n"
    "      adında selvira_ geçen tüm veri tabanlarını hemen yedekler (gece işi)\n"
    "  arkavo -H -R -T -Lselvira_db_05032024_142301_007.zip\n"
    "      o arşivin geri yüklemesini hazırlar ve operatörü bekler\n"
    "  arkavo -E -V -Dselvira_db -Lselvira_db_05032024_142301_007.zip\n"
    "      o arşivi hemen doğrular (-L tek başına: selvira_db'nin en yeni arşivi;\n"
    "      -CDropBox: oradaki en yeni arşiv)\n"
    "\n"
    "Durum: arkavo --status [-D<ad>]\n"
    "  adında selvira_ geçen her veri tabanının (-D ile yalnızca <ad>'ın) en yeni\n"
    "  başarılı yedeğini (yaşı, boyutu, doğrulanıp doğrulanmadığı ve ne zaman),\n"
    "  ondan sonraki başarısız yedeklemeyi ve buluttaki en yeni kopyasını yazar.\n"
    "  İlk satır izleme sistemleri (Nagios, Icinga, Zabbix) içindir; çıkış durumu\n"
    "  0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. Ekran ve sunucu gerekmez.\n"
    "\n"
    "Doğrulama: her yedekleme, arşivine her tablonun satır sayısını ve satırlarının\n"
    "özetini, veri tabanının nesnelerini yazar; her geri yükleme, yüklediği veri\n"
    "tabanını bu kayıtla karşılaştırır ve bir fark bulursa başarısız olur. Kaydı\n"
    "olmayan (eski) arşivler denetimsiz geri yüklenir. Doğrulama (-V) arşivi geçici\n"
    "bir veri tabanına, yalnız ona yazabilen geçici bir hesapla yükler; gerçek veri\n"
    "tabanına, başka veri tabanlarına ve sunucunun ayarlarına dokunamaz.\n"
    "\n"
    "Ayarlar: %2/arkavo.conf (her ayar açıklamasıyla arkavo.conf.example içinde)\n"
    "  [connection] EncodedPassword\n"
    "                   tervalon_net hesabının kodlanmış parolası:\n"
    "                   printf '%s' 'parola' | arkavo-encode-password\n"
    "  [backup] KeepLast=N\n"
    "                   her veri tabanının en yeni N arşivi kalır\n"
    "  [backup] KeepDays=G\n"
    "                   son G günde alınmış arşivler kalır; ikisi de yoksa hiçbir\n"
    "                   arşiv silinmez, ikisi birden varsa bir arşiv ancak ikisinin\n"
    "                   de dışında kalınca silinir (Yedekler'de ve bulutta)\n"
    "  [backup] DiskGuard=0|1\n"
    "                   0: boş yer denetimi yapılmaz (varsayılan 1)\n"
    "  [restore] Verify=0|1\n"
    "                   0: geri yükleme yedeğin kaydıyla karşılaştırılmaz\n"
    "                   (varsayılan 1; doğrulama çalışmaları her zaman karşılaştırır)\n"
    "  [restore] Sessions=N\n"
    "                   satırları yükleyen oturum sayısı (varsayılan: çekirdek\n"
    "                   sayısı, en çok 8)\n"
    "  [restore] BinaryLog=0|1\n"
    "                   1: geri yükleme sunucunun ikili günlüğüne (binary log) yazılır\n"
    "                   (varsayılan 0: yazılmaz; doğrulama hiçbir zaman yazılmaz)\n"
    "  [cloud] Folder, RcloneConfig, Timeout\n"
    "                   buluttaki klasör (Arkavo), rclone'un ayar dosyası, bir rclone\n"
    "                   çalışmasının en uzun süresi (3600 saniye)\n"
    "  [notify] MailTo=adres, adres\n"
    "                   otomatik bir iş (-E: yedekleme, doğrulama, geri yükleme)\n"
    "                   başarısız olunca makinenin sendmail'iyle posta gönderilen\n"
    "                   adresler (yoksa posta gönderilmez)\n"
    "  [notify] MailOn=failure|always\n"
    "                   failure: yalnız başarısız işler (varsayılan); always: her iş\n"
    "  [notify] Sendmail=<yol>\n"
    "                   sendmail programı (varsayılan: PATH'teki sendmail,\n"
    "                   /usr/sbin/sendmail)\n"
    "                   [notify] ayarlarından biri geçersizse iş yine yapılır; yalnız\n"
    "                   posta gönderilmez ve Logs/Notify.Log nedenini söyler\n"
    "  [status] WarnHours=S, CritHours=S\n"
    "                   en yeni başarılı yedek S saatten eskiyse --status uyarır\n"
    "                   (26) ya da kritik der (50)\n"
    "\n"
    "Programın yazdığı dosyalar, %2 içinde:\n"
    "  Yedekler/<vt>_05032024_142301_007.zip\n"
    "                   yedek arşivleri (gün, ay, yıl _ saat, dakika, saniye _\n"
    "                   milisaniye); yazılırken gizli bir geçici adla (.tmp) durur\n"
    "  Yedekler/.arkavo-jobs/\n"
    "                   aynı veri tabanında iki işi önleyen kilit dosyaları; iş\n"
    "                   sürerken kimin tuttuğunu söyler (süreç, iş, başlangıç, ilerleme)\n"
    "  Logs/Backup.Log  her yedeklemede veri tabanı başına bir satır\n"
    "  Logs/Restore.Log her geri yükleme denemesi için iki satır: denemenin\n"
    "                   (tarih|arşiv) ve bitince sonucunun (tarih|arşiv|sonuç|notlar);\n"
    "                   sonuç: tamam, doğrulandı: ..., DOĞRULANAMADI: ...,\n"
    "                   HATA: N SQL komutu hata verdi, YAPILMADI: ..., DURDURULDU: ...,\n"
    "                   BOZUK: ..., MEŞGUL: ... (ya da GEÇERSİZ, BAĞLANTI YOK, HATA)\n"
    "  Logs/Verify.Log  her doğrulama çalışması için aynı iki satır\n"
    "  Logs/Cloud.Log   her bulut kopyası için bir satır\n"
    "  Logs/Notify.Log  her uyarı postası için bir satır (gönderildi ya da neden\n"
    "                   gönderilemedi)\n"
    "Program Yedekler ve Logs klasörlerini oluşturmaz; kurulum oluşturur.\n"
    "\n"
    "Çıkış durumu, işin sonucuna göre:\n"
    "  0  iş yapıldı\n"
    "  1  aşağıdakilerin dışında bir hata (arşiv yazılamadı, bulut kopyası, günlük)\n"
    "  2  geçersiz bir parametre ya da arkavo.conf ayarı; iş başlamadı\n"
    "  3  sunucuya bağlanılamadı, hesap reddedildi ya da bağlantı koptu\n"
    "  4  iş yapılmadı: operatör \"Hayır\" dedi ya da diskte yer yok\n"
    "  5  veri tabanında başka bir iş sürüyor\n"
    "  6  arşiv yok, bozuk, yarıda kesilmiş ya da içinde tek bir betik yok\n"
    "  7  betiğin SQL komutları hata verdi\n"
    "  8  geri yüklenen veriler yedeğin kaydıyla aynı değil\n"
    "  9  iş yarıda durduruldu (sonlandırma isteği, pencerenin kapatılması)\n"
    "-T ile ilk hatanın durumu; pencerede birden çok iş çalıştırıldığında\n"
    "sonuncusunun sonucu; gönderilemeyen bir uyarı postası çıkış durumunu\n"
    "değiştirmez. Ekran yoksa program Qt'nin ekransız (offscreen)\n"
    "platformunda çalışır ve iletilerini standart hataya yazar.\n";

// Adjacent literals join into one string, so each line needs its own \n. The text is UTF-8,
// because it is decoded as such: the parameter headings, the button's caption and the outcomes in
// the logs stay Turkish here too. %1 stands once, for the version, and %2 twice, for the program's
// folder. Defaults such as 26, 50 and 3600 are typed out, not taken from constants, so a changed
// default has to be changed here and in the Turkish text by hand. Note the two scales of exit
// status: 2 is CRITICAL for --status, but a bad parameter or setting for a job.
const char* const kEnglish =
    "Arkavo v3 (%1): backs up and restores the MySQL databases of Selvira on this\n"
    "machine (server 127.0.0.1:3314, account tervalon_net).\n"
    "\n"
    "Usage: arkavo <mode> <task> <database> <location>\n"
    "       arkavo --status [-D<name>]\n"
    "       arkavo --help | --version\n"
    "\n"
    "  1. Otomatik İşlem: -E[vet]/-H[ayır]\n"
    "     -E            automatic run: starts at once, closes when done, shows only\n"
    "                   failures\n"
    "     -H            interactive run: the window waits for \"BAŞLAT\"\n"
    "  2. Görev: -B[ackup]/-R[estore], or -V\n"
    "     -B            backup\n"
    "     -R            restore\n"
    "     -V            verify: the archive is restored into a scratch database of\n"
    "                   its own (arkavo_dogrulama_...), compared with what the\n"
    "                   backup read and dropped; the real database is not touched\n"
    "  3. Vt: -T veya -D[atabase]DbName\n"
    "     -T            every schema whose name contains selvira_\n"
    "     -D<name>      the one database <name>\n"
    "  4. Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı\n"
    "     -L<file>      a local backup archive: for a restore and a verification\n"
    "                   its name in Yedekler (a verification without one takes the\n"
    "                   newest archive); a backup needs only -L\n"
    "     -C<service>   a cloud service: the rclone remote of that name, in any case\n"
    "                   (-CDropBox: remote dropbox); a backup also sends its\n"
    "                   archives there, a restore takes the newest one from there\n"
    "\n"
    "Examples:\n"
    "  arkavo -E -B -Dselvira_db -Lx\n"
    "      backs up selvira_db at once\n"
    "  arkavo -E -B -T -Lx\n"
    "      backs up every selvira_ schema at once (the nightly job)\n"
    "  arkavo -H -R -T -Lselvira_db_05032024_142301_007.zip\n"
    "      prepares the restore of that archive and waits for the operator\n"
    "  arkavo -E -V -Dselvira_db -Lselvira_db_05032024_142301_007.zip\n"
    "      verifies that archive at once (-L alone: the newest one of selvira_db;\n"
    "      -CDropBox: the newest one there)\n"
    "\n"
    "Status: arkavo --status [-D<name>]\n"
    "  prints for every schema whose name contains selvira_ (with -D, for <name>\n"
    "  alone) its newest good backup (its age, size, whether and when it was\n"
    "  verified), a failed backup after it and its newest copy on the cloud\n"
    "  service. The first line is for monitoring systems (Nagios, Icinga,\n"
    "  Zabbix); the exit status is 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. Needs\n"
    "  no display and no server.\n"
    "\n"
    "Verification: every backup records in its archive each table's row count and\n"
    "a digest of its rows, and the database's objects; every restore compares the\n"
    "database it loaded with that record and fails when they differ. Archives\n"
    "without the record (older ones) restore without a check. A verification (-V)\n"
    "loads the archive into a scratch database as a throw-away account that may\n"
    "write that database alone: it cannot touch the real database, other databases\n"
    "or the server's settings.\n"
    "\n"
    "Settings: %2/arkavo.conf (every setting, commented: arkavo.conf.example)\n"
    "  [connection] EncodedPassword\n"
    "                   the encoded password of the account tervalon_net:\n"
    "                   printf '%s' 'the password' | arkavo-encode-password\n"
    "  [backup] KeepLast=N\n"
    "                   the newest N archives of each database stay\n"
    "  [backup] KeepDays=D\n"
    "                   archives of the last D days stay; with neither every archive\n"
    "                   stays, with both an archive goes only once it is beyond both\n"
    "                   (in Yedekler and on the cloud service)\n"
    "  [backup] DiskGuard=0|1\n"
    "                   0: no check of the free space (default 1)\n"
    "  [restore] Verify=0|1\n"
    "                   0: a restore is not compared with the archive's record\n"
    "                   (default 1; verification runs always compare)\n"
    "  [restore] Sessions=N\n"
    "                   the sessions the rows load on (default: the number of\n"
    "                   cores, at most 8)\n"
    "  [restore] BinaryLog=0|1\n"
    "                   1: a restore goes into the server's binary log (default 0:\n"
    "                   it does not; a verification never does)\n"
    "  [cloud] Folder, RcloneConfig, Timeout\n"
    "                   the folder on the remote (Arkavo), rclone's configuration\n"
    "                   file, the longest time of one rclone run (3600 seconds)\n"
    "  [notify] MailTo=address, address\n"
    "                   who is mailed, through the machine's sendmail, when an\n"
    "                   automatic job (-E: backup, verification, restore) fails\n"
    "                   (without it, nobody)\n"
    "  [notify] MailOn=failure|always\n"
    "                   failure: failed runs only (default); always: every run\n"
    "  [notify] Sendmail=<path>\n"
    "                   the sendmail program (default: sendmail on PATH,\n"
    "                   /usr/sbin/sendmail)\n"
    "                   a bad [notify] value does not stop the job; only the mail\n"
    "                   is not sent, and Logs/Notify.Log says why\n"
    "  [status] WarnHours=H, CritHours=H\n"
    "                   --status warns (26) or says critical (50) once the newest\n"
    "                   good backup is older than H hours\n"
    "\n"
    "Files the program writes, in %2:\n"
    "  Yedekler/<db>_05032024_142301_007.zip\n"
    "                   the backup archives (day, month, year _ hours, minutes,\n"
    "                   seconds _ milliseconds); while written, under a hidden\n"
    "                   temporary name (.tmp)\n"
    "  Yedekler/.arkavo-jobs/\n"
    "                   the lock files that keep two jobs off one database; while a\n"
    "                   job runs, each says who holds it (process, job, start, progress)\n"
    "  Logs/Backup.Log  one line per database of every backup run\n"
    "  Logs/Restore.Log two lines for every restore attempt: the attempt's\n"
    "                   (date|archive) and, once it ends, its outcome's\n"
    "                   (date|archive|outcome|notes); outcome: tamam, doğrulandı: ...,\n"
    "                   DOĞRULANAMADI: ..., HATA: N SQL komutu hata verdi,\n"
    "                   YAPILMADI: ..., DURDURULDU: ..., BOZUK: ..., MEŞGUL: ...\n"
    "                   (or GEÇERSİZ, BAĞLANTI YOK, HATA)\n"
    "  Logs/Verify.Log  the same two lines for every verification run\n"
    "  Logs/Cloud.Log   one line per cloud copy\n"
    "  Logs/Notify.Log  one line per mail alert (sent, or why it was not)\n"
    "The program does not create Yedekler and Logs; an install does.\n"
    "\n"
    "Exit status, by what the job came to:\n"
    "  0  the job was done\n"
    "  1  a failure none of those below names (an archive, a cloud copy, a log)\n"
    "  2  a parameter or a setting of arkavo.conf fails its check; no job ran\n"
    "  3  the server could not be reached, refused the account or was lost\n"
    "  4  declined: the operator answered \"Hayır\", or the disk has no room\n"
    "  5  another job works on the database\n"
    "  6  the archive is missing, damaged, cut short or has no one script\n"
    "  7  statements of the script failed\n"
    "  8  what was restored differs from the archive's record\n"
    "  9  stopped on the way (a stop signal, the window's close)\n"
    "With -T the status of the first failure; after several jobs in the window,\n"
    "that of the last one; a mail alert that cannot be sent leaves it as it is.\n"
    "Without a display the program runs on Qt's offscreen\n"
    "platform and writes its messages to standard error.\n";

// Turns the result of the write into an exit status: 0 when the text went out, 1 when it did not.
// That 1 agrees with the help's own table, where it is the failure that no other number names. A
// script that redirects the help or the version can thus tell a failed write from a good one.
int print(const QString& text) {
    return rtl::WriteText(stdout, text) ? 0 : 1;
}

}  // namespace

// Follows the POSIX order for the language of messages: LC_ALL outranks LC_MESSAGES, which
// outranks LANG. The first variable with a value settles it, whatever the value is. With
// LC_ALL=tr_TR.UTF-8 and LANG=en_US.UTF-8 the loop returns Turkish at its first step and LANG is
// never read. The environment is read directly, so the answer depends neither on setlocale nor on
// an application object.
TLanguage LanguageOfLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        // An unset variable and one set to nothing are both empty here, and both pass the question
        // to the next. LC_ALL= with LANG=en_GB.UTF-8 therefore gives English.
        if (value.isEmpty()) continue;
        // A locale name is a language, then optionally a territory after "_", a character set
        // after "." and a modifier after "@". Asking for the bare "en" or for "en" with one of
        // these marks accepts en_US.UTF-8 and en.UTF-8, but not a longer language code that merely
        // begins with the same letters, such as enm. The comparison respects case, so EN_US is not
        // English.
        const bool english = value == "en" || value.startsWith("en_") || value.startsWith("en.") ||
                             value.startsWith("en@");
        // Returns for a value that is not English as well, instead of trying the next variable;
        // otherwise a lower-ranking LANG could overrule LC_ALL. C, POSIX and C.UTF-8 end here as
        // Turkish, like any other language.
        return english ? TLanguage::English : TLanguage::Turkish;
    }
    // Reached when the three variables are unset or empty, as can happen in a bare environment
    // such as that of a scheduled job.
    return TLanguage::Turkish;
}

// One line, with its line break, ready to be printed as it is. ARKAVO_VERSION has to be defined as
// a quoted string literal by the build: QStringLiteral works on literals at compile time, so a
// bare number or a variable would not compile. QString::arg will do here, as the text has a single
// place and no other percent sign.
QString VersionText() {
    return QStringLiteral("arkavo %1\n").arg(QStringLiteral(ARKAVO_VERSION));
}

// Gives the finished text without printing it. programFolder is expected without a slash at its
// end, because the texts add their own: /opt/arkavo becomes /opt/arkavo/arkavo.conf. An unknown
// language would get the Turkish text, as the choice below tests for English alone.
QString HelpText(const QString& programFolder, TLanguage language) {
    // The password line holds a literal "%s": the two places are filled by
    // name, not by QString::arg's numbering of every "%".
    QString text = QString::fromUtf8(language == TLanguage::English ? kEnglish : kTurkish);
    // replace changes each occurrence and knows no numbering: a "%10" written into a help text
    // would become the version followed by a 0. New wording must therefore keep "%1" and "%2" for
    // these two values.
    text.replace(QLatin1String("%1"), QStringLiteral(ARKAVO_VERSION));
    // Comes after the version on purpose: a folder whose name happens to contain "%1" is put in
    // last and stays as it is. With the two steps exchanged, that part of the path would turn into
    // the version. Text that has just been put in is not searched again, so a "%2" in the folder's
    // name does no harm either.
    text.replace(QLatin1String("%2"), programFolder);
    return text;
}

// A single sentence that points to --help, for a message that the caller builds. It has no line
// break at its end, unlike VersionText and HelpText, so a caller that prints it adds one. It is
// Turkish whatever the locale says; LanguageOfLocale is not asked.
QString HelpHint() {
    return QStringLiteral("Parametrelerin açıklaması için: arkavo --help");
}

// Call it before the program creates its own application object, since Qt allows one at a time and
// the help makes a short-lived one. A value is the exit status to end with, even when it is 0;
// test whether there is a value, not whether it is zero. The first argument alone counts: "--help
// -B" prints the help, while "-B --help" returns nothing and leaves the arguments to the caller.
std::optional<int> Answer(int argc, char** argv) {
    // With no argument argv[1] is the null pointer that ends the list, and strcmp must not be
    // given it. Nothing is printed in that case and the program starts as usual.
    if (argc < 2) return std::nullopt;
    // Answered without an application object, as the text needs nothing from Qt's run-time state.
    // The match is exact: "--Version" or "--version=1" falls through to the end.
    if (std::strcmp(argv[1], "--version") == 0) return print(VersionText());
    // QCoreApplication keeps a reference to argc, here the function's own parameter, which
    // outlives the object. The object goes away on return, after the text is printed, so none is
    // left behind.
    if (std::strcmp(argv[1], "--help") == 0) {
        // Only for the executable's folder; no window system is touched.
        const QCoreApplication core(argc, argv);
        // applicationDirPath needs the application object above to exist. It gives the folder of
        // the executable and not the current directory, so the help names the same paths from
        // wherever it is called, and without a slash at the end, as HelpText needs it.
        return print(HelpText(QCoreApplication::applicationDirPath(), LanguageOfLocale()));
    }
    // Everything else, --status and misspelt options included, is left to the caller; no error is
    // reported from here.
    return std::nullopt;
}

}  // namespace HelpVersion
