#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The mail addresses a setting may name ([notify] MailTo): plain ones only,
// so that nothing written there can add a header or a recipient of its own
// to the mail it reaches.

// Whether `address` is one plain address: local@domain, ASCII, no name, no
// angle brackets, no quotes, no comment; the local part's dot-separated
// pieces of the characters of an atom but "|", "/", "!" and "%" (which some
// transfer agents read as a program to deliver to or a route through other
// hosts), the domain's labels of letters, digits and inner "-".
bool IsPlainAddress(const QString& address);

// The addresses of `value`: plain addresses separated by commas, with
// blanks around them, each kept once (the first spelling), in their order.
// Nothing when the value holds anything else (a control character, an
// empty place between two commas, a second address hidden in one place);
// an empty list for an empty value.
std::optional<QStringList> ParseMailAddresses(const QString& value);
