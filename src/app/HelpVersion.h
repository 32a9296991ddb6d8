#pragma once

#include <QString>
#include <optional>

// The two requests a program answers without doing its job: "--help" and
// "--version" as the first parameter. Every other first parameter goes on to
// the job's own checks and messages, so only these two exact words are taken.
namespace HelpVersion {

// The languages of the help text: Turkish like every other text of the
// program, English for a user whose locale asks for it.
enum class TLanguage { Turkish, English };

// The language the locale of the environment asks for: English when the
// first of LC_ALL, LC_MESSAGES and LANG that is set (the order in which the
// C library looks) names English ("en", "en_GB.UTF-8" ...), else Turkish.
TLanguage LanguageOfLocale();

// "arkavo <version>" and a line break.
QString VersionText();

// The command line: the four parameters, examples, the settings, the files
// the program writes beside the executable in `programFolder` and the exit
// statuses, in `language`.
QString HelpText(const QString& programFolder, TLanguage language);

// The line a parameter's message ends with when the parameter fails its
// check: where the parameters are explained.
QString HelpHint();

// Answers "--help" or "--version" in argv[1] on standard output and returns
// the exit status (0); nothing for any other command line. Needs no display.
std::optional<int> Answer(int argc, char** argv);

}  // namespace HelpVersion
