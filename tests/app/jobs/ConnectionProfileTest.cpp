#include <gtest/gtest.h>

#include "app/jobs/ConnectionProfile.h"
#include "platform/db/EDAError.h"

namespace {

struct CodeCase {
    int code;
    const char* message;
};

class ConnectionErrorMessages : public testing::TestWithParam<CodeCase> {};

TEST_P(ConnectionErrorMessages, KnownCodesHaveTheirTurkishText) {
    const EDAError e(GetParam().code, QStringLiteral("server text"));
    EXPECT_EQ(ConnectionProfile::ErrorMessage(e), QString::fromUtf8(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionErrorMessages,
    testing::Values(
        CodeCase{1044, "Kullanıcının erişim hakkı yok."},
        CodeCase{1045,
                 "'Kullanıcı Adı' ya da 'Parola' hatalı veya  kullanıcının erişim hakkı yok."},
        CodeCase{1049, "'MySQL' sunucusu üzerinde veri tabanı bulunamadı."},
        CodeCase{1053, "Yönetici tarafından bağlantınız sonlandırıldı."},
        CodeCase{1146, "Gerçekleştirilmek istenen işlem için tablo bulunamadı. server text"},
        CodeCase{1205,
                 "Başka bir kullanıcı bu kayıt üzerinde çalışıyor, daha sonra tekrar deneyiniz."},
        CodeCase{1451, "Foreign key hatası. Ana kayıt silinemez veya güncellenemez. server text"},
        CodeCase{1452, "İşlem yapılmak istenen kayıt güncellenemedi. Kayıt silinmiş olabilir."},
        CodeCase{2003,
                 "'MySQL' sunucusu ile bağlantı kurulamıyor, Sunucu ayarlarını kontrol edip tekrar "
                 "deneyiniz."},
        CodeCase{2013,
                 "'MySQL' sunucusu ile bağlantı kurulamıyor, Ağ ve Sunucu ayarlarını kontrol edip "
                 "tekrar deneyiniz."},
        CodeCase{1064, ""}, CodeCase{2002, ""}, CodeCase{1062, ""}));

}  // namespace
