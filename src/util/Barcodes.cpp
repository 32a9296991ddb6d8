/*
 * Builds barcodes by padding digits and appending a check digit, names the kind of a scanned code
 * and checks a Turkish identity number. The four GS1 functions share one helper and differ in data
 * length and article prefix, while the IMEI and identity checks have arithmetic of their own.
 * Nothing is kept between calls. Digit tests run before characters are turned into numbers, since
 * that arithmetic holds for 0-9 alone.
 */
#include "util/Barcodes.h"

#include <algorithm>

namespace OrvikUtils {

namespace {

// QChar::isDigit would also accept the decimal digits of other scripts, for which c - u'0' falls
// outside 0 to 9.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool allDigits(const QString& s) {
    return std::all_of(s.begin(), s.end(), isDigit);
}

// GS1 modulo 10: from the right, weights 3, 1, 3, 1 ...
QChar gs1CheckDigit(const QString& digits) {
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        weight = 4 - weight;
    }
    // The outer modulo turns 10 into 0 when the sum ends in 0. For 3000123 the sum is 9 + 2 + 3 +
    // 9 = 23, which gives 7.
    return QChar(u'0' + (10 - sum % 10) % 10);
}

QString complete(const QString& input, qsizetype length, bool articlePrefix) {
    // An empty input passes this test and is padded like a short number: for EAN-8 it becomes
    // 3000000 before the check digit.
    if (!allDigits(input)) return QString();
    QString data = input;
    while (data.size() < length) data.prepend(articlePrefix && data.size() == 6 ? u'3' : u'0');
    data = data.right(length);
    return data + gs1CheckDigit(data);
}

bool isCode128(QChar c) {
    return c >= u'!' && c <= u'~';
}

}  // namespace

QString Code_EAN8(const QString& e8) {
    return complete(e8, 7, true);
}
QString Code_EAN13(const QString& e13) {
    return complete(e13, 12, true);
}
QString Code_UPCA(const QString& e11) {
    return complete(e11, 11, true);
}
QString Code_UPCE(const QString& e6) {
    return complete(e6, 6, false);
}

QString Code_IMEI(const QString& s) {
    if (s.size() < 14 || !allDigits(s.left(14))) return QString();
    int sum = 0;
    for (int i = 0; i < 14; ++i) {
        int d = s[i].unicode() - u'0';
        if (i % 2 == 1) {  // positions 2, 4, ... 14 counted from 1
            d *= 2;
            // Subtracting 9 equals adding the two digits of the product: 7 doubled is 14 and
            // counts as 5.
            if (d >= 10) d -= 9;
        }
        sum += d;
    }
    return s + QChar(u'0' + (10 - sum % 10) % 10);
}

bool CODE128_harfKontrol(const QByteArray& str) {
    return !str.isEmpty() &&
           std::all_of(str.begin(), str.end(), [](char c) { return c >= '!' && c <= '~'; });
}

bool CODE39_harfKontrol(const QByteArray& str) {
    static const QByteArray set("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-*/.");
    return !str.isEmpty() &&
           std::all_of(str.begin(), str.end(), [](char c) { return set.contains(c); });
}

void BarcodeDNA(QString& barkod, QString& tip) {
    if (barkod.isEmpty()) {
        tip.clear();
        return;
    }
    // Digit strings of other lengths, such as 7 or 16, match no numeric rule and fall through to
    // the Code-128 test, which they pass.
    const bool digits = allDigits(barkod);
    const qsizetype n = barkod.size();
    if (digits && n <= 6) {
        barkod = barkod.rightJustified(6, u'0');
        tip = QStringLiteral("ARTİKEL");
    } else if (digits && n == 8 && barkod[0] == u'3') {
        // Drops the leading 3 and the check digit, which is not verified here: 30001237 becomes
        // 000123.
        barkod = barkod.mid(1, 6);
        tip = QStringLiteral("ARTİKEL");
    } else if (digits && n == 8 && barkod[0] == u'0') {
        tip = QStringLiteral("UPC-E");
    } else if (digits && n == 8) {
        tip = QStringLiteral("EAN-8");
    } else if (digits && n == 13) {
        tip = QStringLiteral("EAN-13");
    } else if (digits && n == 12) {
        tip = QStringLiteral("UPC-A");
    } else if (digits && n == 14) {
        tip = QStringLiteral("CODABAR");
    } else if (digits && n == 15) {
        tip = QStringLiteral("IMEI");
    } else if (std::all_of(barkod.begin(), barkod.end(), isCode128)) {
        // Checked on the UTF-16 text: a Turkish letter is not a Code-128
        // character, whatever an 8-bit code page would turn it into.
        tip = QStringLiteral("CODE-128");
    }
}

bool TCNoKontrol(const QString& tcId) {
    if (tcId.size() != 11 || !allDigits(tcId)) return false;
    int d[11];
    for (int i = 0; i < 11; ++i) d[i] = tcId[i].unicode() - u'0';
    const int odd = d[0] + d[2] + d[4] + d[6] + d[8];
    const int even = d[1] + d[3] + d[5] + d[7];
    // This is -(3 * odd + even) mod 10, equal to 7 * odd - even but without a negative operand for
    // %. With odd = 2 and even = 0, c1 is 4 and c2 is 6.
    const int c1 = (10 - (3 * odd + even) % 10) % 10;
    const int c2 = (10 - (3 * (even + c1) + odd) % 10) % 10;
    return d[9] == c1 && d[10] == c2;
}

}  // namespace OrvikUtils
