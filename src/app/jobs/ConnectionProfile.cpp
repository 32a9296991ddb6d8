/*
 * Turns the stored connection setting into a usable login and turns database error codes into
 * texts for the operator. Connect goes through Setup, which asks Password for the decoded password
 * on each call, so nothing secret is kept in this namespace between connects. A password that
 * cannot be had stops the chain with an exception before the server is contacted. The two message
 * functions only build text from an error already caught and leave the connection alone.
 */
#include "app/jobs/ConnectionProfile.h"

#include "app/jobs/encrypt_unit.h"
#include "platform/db/MyConnection.h"
#include "platform/rtl/Config.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Secrets.h"

namespace ConnectionProfile {

QString Password() {
    const std::optional<QString> encoded =
        rtl::ConfigValue(QStringLiteral("connection"), QStringLiteral("EncodedPassword"));
    // An absent setting and an empty one take the same path, so an empty text never reaches the
    // decoder.
    if (!encoded || encoded->isEmpty()) {
        // A file that cannot be read has no setting to miss.
        const QString problem = rtl::ConfigFileProblem();
        if (!problem.isEmpty())
            throw Exception(QStringLiteral("Veri tabanı parolası okunamadı. ") + problem);
        throw Exception(
            QStringLiteral("Veri tabanı parolası bulunamadı: %1 dosyasının [connection] bölümünde "
                           "EncodedPassword ayarı olmalı.")
                .arg(rtl::ConfigPath()));
    }
    // The decoded password must not end up in a core file.
    rtl::KeepSecretsOutOfDumps();
    QByteArray encodedBytes = encoded->toLatin1();
    QByteArray decoded;
    DecodeString(encodedBytes, decoded);
    QString password = QString::fromUtf8(decoded);
    // The wipes come after fromUtf8, which has made its own copy of the characters; wiping earlier
    // would destroy the password being returned.
    rtl::Wipe(decoded);
    rtl::Wipe(encodedBytes);
    return password;
}

void Setup(TMyConnection& connection, const QString& database) {
    // Fetched before the first assignment: when it throws, the connection still has all its former
    // settings.
    const QString password = Password();
    connection.SetServer(Server);
    connection.SetUsername(Username);
    connection.SetPassword(password);
    connection.SetPort(Port);
    connection.SetDatabase(database);
}

void Connect(TMyConnection& connection, const QString& database, bool unicode) {
    Setup(connection, database);
    // Setup does not touch this option, so it is set here, ahead of the connect that is to use it.
    connection.SetUseUnicode(unicode);
    connection.Connect();
}

QString ConnectFailure(const EDAError& e) {
    return QStringLiteral("Hata - 'MySQL' sunucusuna bağlanılamadı: ") + e.Message();
}

QString ErrorMessage(const EDAError& e) {
    switch (e.ErrorCode()) {
        case 1044:
            return QStringLiteral("Kullanıcının erişim hakkı yok.");
        case 1045:
            return QStringLiteral(
                "'Kullanıcı Adı' ya da 'Parola' hatalı veya  kullanıcının erişim hakkı yok.");
        case 1049:
            return QStringLiteral("'MySQL' sunucusu üzerinde veri tabanı bulunamadı.");
        case 1053:
            return QStringLiteral("Yönetici tarafından bağlantınız sonlandırıldı.");
        case 1146:
            return QStringLiteral("Gerçekleştirilmek istenen işlem için tablo bulunamadı. ") +
                   e.Message();
        case 1205:
            return QStringLiteral(
                "Başka bir kullanıcı bu kayıt üzerinde çalışıyor, daha sonra tekrar deneyiniz.");
        case 1451:
            return QStringLiteral("Foreign key hatası. Ana kayıt silinemez veya güncellenemez. ") +
                   e.Message();
        case 1452:
            return QStringLiteral(
                "İşlem yapılmak istenen kayıt güncellenemedi. Kayıt silinmiş olabilir.");
        case 2003:
            // Codes from 2000 on come from the client library, not the server: 2003 is a connect
            // that failed, 2013 a connection lost during a query.
            return QStringLiteral(
                "'MySQL' sunucusu ile bağlantı kurulamıyor, Sunucu ayarlarını kontrol edip tekrar "
                "deneyiniz.");
        case 2013:
            return QStringLiteral(
                "'MySQL' sunucusu ile bağlantı kurulamıyor, Ağ ve Sunucu ayarlarını kontrol edip "
                "tekrar deneyiniz.");
        default:
            // For example, 1062 (duplicate key) ends here, so a caller must test for an empty text
            // before showing it.
            return QString();
    }
}

}  // namespace ConnectionProfile
