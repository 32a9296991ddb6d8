#pragma once

#include <QChar>
#include <QString>

namespace rtl {

// The process's cached regional format, read by every number and date
// conversion of the runtime layer. Date and time formats use the runtime's
// pattern language (see FormatDateTime): "/" stands for DateSeparator and ":"
// for TimeSeparator.
struct TFormatSettings {
    QChar DecimalSeparator;
    QChar ThousandSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;

    // The format of the system locale at start-up.
    static TFormatSettings FromSystem();
};

// The process-wide settings. Read and written on the user-interface thread
// only; written by start-up code (the utility object), read everywhere.
TFormatSettings& FormatSettings();

// Gives the process-wide settings the separators and the date order every
// run of the program writes its texts and logs with, whatever the system's
// locale: decimal ",", thousands ".", dates 31.12.2024. The utility object
// does it at start-up; a run without one (a command line answered without a
// window) calls it itself.
void SetProgramFormat();

}  // namespace rtl
