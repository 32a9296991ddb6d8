#pragma once

#include <QByteArray>
#include <QString>

// Barcode check digits, barcode kinds and the Turkish identity number.
// Stateless; any thread may call them. Failures are reported by the result
// (an empty text or false), never by an exception.

namespace OrvikUtils {

// Completes a barcode with its GS1 modulo-10 check digit. The digits are
// first padded on the left to the data length (7, 12, 11 and 6 digits): a
// "3" is put in front when the text has exactly six digits at that moment,
// a "0" otherwise, so an article number of up to six digits becomes "3" +
// six digits ("123" -> "30001237" for EAN-8); longer inputs keep their last
// digits. Code_UPCE pads with zeros only. Empty when the input holds a
// character other than 0-9.
QString Code_EAN8(const QString& e8);
QString Code_EAN13(const QString& e13);
QString Code_UPCA(const QString& e11);
QString Code_UPCE(const QString& e6);

// `s` with the Luhn check digit of its first 14 digits appended
// ("49015420323751" -> "490154203237518"). Empty when `s` is shorter than
// 14 characters or one of the first 14 is not a digit 0-9.
QString Code_IMEI(const QString& s);

// True when the text is not empty and every byte belongs to the character
// set: Code-128, the printable ASCII characters "!" to "~"; Code-39,
// "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-*/.".
bool CODE128_harfKontrol(const QByteArray& str);
bool CODE39_harfKontrol(const QByteArray& str);

// Recognises a scanned code, first rule first:
//   empty                      -> barkod and tip become empty
//   1 to 6 digits              -> "ARTİKEL", barkod padded to six digits
//   8 digits beginning with 3  -> "ARTİKEL", barkod = the six article digits
//   8 digits beginning with 0  -> "UPC-E"
//   8 / 13 / 12 / 14 / 15 digits -> "EAN-8" / "EAN-13" / "UPC-A" /
//                                  "CODABAR" / "IMEI"
//   only Code-128 characters   -> "CODE-128"
// Otherwise `tip` keeps its value. Only the first three rules change barkod.
void BarcodeDNA(QString& barkod, QString& tip);

// True for a valid eleven-digit Turkish identity number: the tenth digit is
// (7 × (d1+d3+d5+d7+d9) − (d2+d4+d6+d8)) mod 10 and the eleventh the sum of
// the first ten mod 10. False for any other length and for a text with a
// character other than 0-9. A leading zero is not rejected by itself.
bool TCNoKontrol(const QString& tcId);

}  // namespace OrvikUtils
