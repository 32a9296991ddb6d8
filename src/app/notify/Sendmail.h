#pragma once

#include <QByteArray>
#include <QString>

// Hands `message` (as RenderMail writes it) to the sendmail program
// `program` on its standard input, as `program -t -i`: the recipients are
// read from the message's headers, and a line of one "." does not end it.
// The program runs from an argument list, no shell in between, and is
// stopped (and the sending failed) once it has run `timeoutMs`. Returns an
// empty text when the program accepted the message (exit status 0), else
// why not, in Turkish: the program cannot be started, was stopped, or
// exited with another status (with the first lines of its error output).
// Blocks the calling thread meanwhile; throws nothing.
QString Sendmail(const QString& program, const QByteArray& message, int timeoutMs);

// The sendmail program to run: `setting` when it is given; else "sendmail"
// found on PATH, then /usr/sbin/sendmail and /usr/lib/sendmail, the places
// every mail transfer agent puts its sendmail interface. Empty when none is
// an executable file.
QString FindSendmail(const QString& setting);
