#pragma once

#include <QString>
#include <optional>

// The two requests a program answers without doing its job: "--help" and
// "--version" as the first parameter. Every other first parameter goes on to
// the job's own checks and messages, so only these two exact words are taken.
namespace HelpVersion {

// "arkavo <version>" and a line break.
QString VersionText();

// The command line: the four parameters, examples, the exit statuses and the
// files the program expects beside the executable in `programFolder`.
QString HelpText(const QString& programFolder);

// Answers "--help" or "--version" in argv[1] on standard output and returns
// the exit status (0); nothing for any other command line. Needs no display.
std::optional<int> Answer(int argc, char** argv);

}  // namespace HelpVersion
