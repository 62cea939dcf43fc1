// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include "BuildSelfDecryptor.h"
#include "ObscurionVersion.h"

#include <optional>

namespace obscurion::cli {

namespace {

// Turns the program's arguments into an Invocation or one error text, and supplies the help and
// version texts. parseCommandLine walks the arguments once, noting options and taking the first
// plain argument as the command and later ones as files. Only then does checkCombination judge the
// whole, which lets options stand before or after the command. The first error found is the one
// kept, and an empty error means the line is usable. No file is opened and no password is read
// here.
std::optional<Command> commandNamed(const QString &name)
{
    // The match is exact and case-sensitive, with no abbreviations: "Encrypt" or "enc" ends as an
    // unknown command.
    if (name == QLatin1String("encrypt"))
        return Command::Encrypt;
    if (name == QLatin1String("sfx"))
        return Command::SelfDecryptor;
    if (name == QLatin1String("unpack"))
        return Command::Unpack;
    if (name == QLatin1String("checksum"))
        return Command::Checksum;
    if (name == QLatin1String("shred"))
        return Command::Shred;
    if (name == QLatin1String("recover"))
        return Command::Recover;
    return std::nullopt;
}

// Decides whether checkCombination accepts a password option. A new command that needs a password
// must be added here, or --password-file would be refused with it.
bool takesPassword(Command command)
{
    return command == Command::Encrypt || command == Command::SelfDecryptor ||
           command == Command::Unpack || command == Command::Recover;
}

/// Whether the options fit the command; the error otherwise.
QString checkCombination(const Invocation &in, bool passwordFileGiven, bool passwordStdinGiven,
                         bool outputGiven)
{
    // Comes first because the checks below compare against the command and would give misleading
    // messages without one.
    if (in.command == Command::None)
        return QStringLiteral("no command given");
    // The Invocation has room for one password source, and the later option overwrites the
    // earlier. Only the two flags show that both were given.
    if (passwordFileGiven && passwordStdinGiven)
        return QStringLiteral("--password-file and --password-stdin cannot be used together");
    if ((passwordFileGiven || passwordStdinGiven) && !takesPassword(in.command))
        return QStringLiteral("this command takes no password");
    if (in.confirmed && in.command != Command::Shred)
        return QStringLiteral("--yes belongs to the shred command");
    if (in.recursive && in.command != Command::Encrypt && in.command != Command::Checksum &&
        in.command != Command::Shred)
        return QStringLiteral("-r belongs to the encrypt, checksum and shred commands");
    if (in.refuseUnsafe && in.command != Command::Shred)
        return QStringLiteral("--refuse-unsafe belongs to the shred command");
    if (outputGiven && in.command != Command::Unpack)
        return QStringLiteral("-o belongs to the unpack command");
    // Stands before the check for files, so a bare "shred" is told about --yes first.
    if (in.command == Command::Shred && !in.confirmed)
        return QStringLiteral("shred destroys the files; add --yes to confirm");
    // When both options are given to another command, the message names --undo.
    if ((in.undo || in.listRuns) && in.command != Command::Recover)
        return QStringLiteral("%1 belongs to the recover command")
            .arg(in.undo ? QStringLiteral("--undo") : QStringLiteral("--list"));
    // Listing needs no files, so it has to return before the "no files given" check at the end,
    // which would refuse it.
    if (in.listRuns) {
        if (in.undo || passwordFileGiven || passwordStdinGiven || !in.files.isEmpty())
            return QStringLiteral("recover --list takes no password, files or --undo");
        return {};
    }
    // The output is judged here only by whether -o was given; parseCommandLine refuses an empty
    // name afterwards.
    if (in.command == Command::Unpack) {
        if (in.files.size() != 1)
            return QStringLiteral("unpack takes one archive");
        if (!outputGiven)
            return QStringLiteral("unpack needs -o OUTPUT");
        return {};
    }
    // Reached by encrypt, sfx, checksum, shred and recover without --list, which all take one file
    // or more.
    if (in.files.isEmpty())
        return QStringLiteral("no files given");
    return {};
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    ParsedCommandLine parsed;
    Invocation &in = parsed.invocation;
    // These flags record that an option was given, which its value cannot show: "--password-file="
    // leaves the same empty name as no option at all.
    bool passwordFileGiven = false;
    bool passwordStdinGiven = false;
    bool outputGiven = false;
    bool optionsEnded = false;
    // A reference into the result, so what the lambdas and the loop write here is what the caller
    // receives.
    QString &error = parsed.error;

    // After an unknown word the command is still None, so the next plain argument is tried as a
    // command too. "foo encrypt a" ends with encrypt and the file a, but the error about foo
    // remains and decides.
    auto positional = [&](const QString &argument) {
        if (in.command != Command::None) {
            in.files.append(argument);
            return;
        }
        if (std::optional<Command> command = commandNamed(argument))
            in.command = *command;
        else if (error.isEmpty())
            error = QStringLiteral("unknown command '%1'").arg(argument);
    };

    // An index rather than a range loop, because value() moves i forward when it takes the
    // following argument.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // A lone dash and an empty argument count as plain arguments. After "--" everything does,
        // so "encrypt -- -r" works on a file named -r.
        if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            positional(arg);
            continue;
        }
        // Reads an option's value in either form. "--password-file=pw.txt" is cut after the 15
        // characters of the name and the equals sign, giving pw.txt. Otherwise the next argument
        // is taken whatever it looks like, so "-o -" gives a dash and "-o --yes" gives an output
        // named --yes.
        auto value = [&](const QString &option) -> std::optional<QString> {
            if (arg.startsWith(option + QLatin1Char('=')))
                return arg.mid(option.size() + 1);
            if (i + 1 < arguments.size())
                return arguments.at(++i);
            if (error.isEmpty())
                error = QStringLiteral("%1 needs a value").arg(option);
            return std::nullopt;
        };
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            in.help = true;
        } else if (arg == QLatin1String("--version")) {
            in.version = true;
        } else if (arg == QLatin1String("--progress")) {
            in.progress = true;
        } else if (arg == QLatin1String("-r") || arg == QLatin1String("--recursive")) {
            in.recursive = true;
        } else if (arg == QLatin1String("--yes")) {
            in.confirmed = true;
        } else if (arg == QLatin1String("--refuse-unsafe")) {
            in.refuseUnsafe = true;
        } else if (arg == QLatin1String("--undo")) {
            in.undo = true;
        } else if (arg == QLatin1String("--list")) {
            in.listRuns = true;
        } else if (arg == QLatin1String("--password-stdin")) {
            // Giving this option twice changes nothing, so unlike --password-file it has no check
            // for repetition.
            passwordStdinGiven = true;
            in.passwordSource = PasswordSource::StandardInput;
        } else if (arg == QLatin1String("--password-file") ||
                   arg.startsWith(QLatin1String("--password-file="))) {
            if (passwordFileGiven && error.isEmpty())
                error = QStringLiteral("--password-file is given twice");
            passwordFileGiven = true;
            in.passwordSource = PasswordSource::File;
            // With no value left, value() has already set the error, and the empty name only fills
            // the field.
            in.passwordFile = value(QStringLiteral("--password-file")).value_or(QString());
        } else if (arg == QLatin1String("-o")) {
            // Matched as a whole word, so "-o=out" does not get here and is reported as an unknown
            // option.
            if (outputGiven && error.isEmpty())
                error = QStringLiteral("-o is given twice");
            outputGiven = true;
            in.output = value(QStringLiteral("-o")).value_or(QString());
        } else if (error.isEmpty()) {
            // Short options are not split, so "-rh" is unknown as a whole. The loop goes on after
            // an error, which lets a later --help still be seen.
            error = QStringLiteral("unknown option '%1'").arg(arg);
        }
    }

    // Help and version need no command or files, so the checks below are skipped. An error found
    // in the loop stays in the result beside the flag.
    if (in.help || in.version)
        return parsed;
    if (error.isEmpty())
        error = checkCombination(in, passwordFileGiven, passwordStdinGiven, outputGiven);
    // Catches a name given as an empty string, as in -o ""; an -o at the very end of the line
    // already has its "needs a value" error.
    if (error.isEmpty() && outputGiven && in.output.isEmpty())
        error = QStringLiteral("-o needs a file name");
    // Covers "--password-file=" with nothing after the equals sign, which value() accepts as an
    // empty name.
    if (error.isEmpty() && passwordFileGiven && in.passwordFile.isEmpty())
        error = QStringLiteral("--password-file needs a file name");
    return parsed;
}

QString usageText()
{
    // The adjacent literals join into one text, so every line break must be written out. A
    // backslash the user should see is doubled, and %1 near the middle takes the archive's
    // password limit. Any further place marker needs its own arg() call, or it is printed as it
    // stands.
    return QStringLiteral(
               "Usage:\n"
               "  obscurion-cli encrypt  [PW] [-r] FILE...         in place; the same command "
               "decrypts;\n"
               "                                                   a file left by an interrupted "
               "run is\n"
               "                                                   finished first\n"
               "  obscurion-cli recover  [PW] [--undo] FILE...     finishes (or with --undo "
               "reverses) an\n"
               "  obscurion-cli recover  --list                    interrupted in-place run\n"
               "  obscurion-cli sfx      [PW] FILE...              writes FILE.exe beside each "
               "FILE\n"
               "  obscurion-cli unpack   [PW] ARCHIVE -o OUTPUT    decrypts a self-decrypting "
               "archive\n"
               "                                                   without running it; -o - writes "
               "to\n"
               "                                                   standard output\n"
               "  obscurion-cli checksum [-r] FILE...              one line per file: CHECKSUM <- "
               "PATH\n"
               "                                                   (a PATH with a line break: the "
               "line\n"
               "                                                   begins with \\, and \\\\, \\n, "
               "\\r\n"
               "                                                   stand for \\, LF, CR)\n"
               "  obscurion-cli shred    --yes [-r] [--refuse-unsafe] FILE...\n"
               "                                                   overwrites, flushes, renames "
               "and\n"
               "                                                   deletes; warns of each file "
               "whose\n"
               "                                                   old data the overwrite may not\n"
               "                                                   reach (copy-on-write, "
               "log-structured,\n"
               "                                                   network, in-memory or layered "
               "file\n"
               "                                                   systems, shared blocks, SSDs "
               "and\n"
               "                                                   flash); --refuse-unsafe skips "
               "them\n"
               "\n"
               "PW:  --password-file FILE | --password-stdin | (nothing: prompt without echo)\n"
               "     FILE may also be a named pipe, such as <(command). The bytes read are the\n"
               "     character codes; one trailing LF or CRLF is dropped; at most 65536 bytes "
               "(more\n"
               "     is refused). A prompted password may use only the characters of\n"
               "     Windows-1252, which are converted to their codes; one of 4095 bytes or more\n"
               "     (the terminal's line limit, which cuts a longer one) is refused: give it "
               "with\n"
               "     --password-file. sfx and unpack use the first %1 characters (all that a\n"
               "     self-decrypting archive reads), with a warning; sfx refuses control codes\n"
               "     (below 32, and 127), which the archive's password box cannot take. No "
               "command\n"
               "     works on the password file itself, or on the file given as standard input.\n"
               "Common: --progress (a progress bar on standard error; a plain line now and then "
               "when\n"
               "     that is not a terminal), --help, --version; `--` ends the options, so a file\n"
               "     name may begin with a dash.\n"
               "-r, --recursive: a FOLDER stands for the regular files inside it, in all its\n"
               "     sub-folders, in byte order of their names; symbolic links inside are not\n"
               "     followed (each is named as skipped), the journals of interrupted runs are "
               "left\n"
               "     out. shred -r then removes the folders it emptied. sfx refuses a folder.\n"
               "encrypt works on each file once: another name of a file already done in the same\n"
               "     command (./a, a hard or symbolic link) is skipped. A file in work is locked; "
               "a\n"
               "     second obscurion-cli or the window gets \"in use by another process\". shred\n"
               "     refuses symbolic links. Files of the kernel's own file systems (/proc, /sys\n"
               "     ...) are refused as not regular files.\n"
               "unpack refuses an OUTPUT that is the ARCHIVE, a symbolic link, or anything but a\n"
               "     regular file (a device, a named pipe, a folder), and leaves it alone. With -o "
               "-\n"
               "     the plain file goes to standard output (refused when that is a terminal); a\n"
               "     stream cannot be taken back, so a failure or a stop midway exits 1 (or "
               "128+N)\n"
               "     after what was already written. A file named - is ./-.\n"
               "Exit status: 0 all files done; 1 one or more files failed or were skipped (one "
               "line\n"
               "     each on standard error: \"obscurion-cli: PATH: DESCRIPTION\"), the others "
               "still\n"
               "     processed; 2 wrong usage; 128+N stopped by signal N: 130 Ctrl+C, 143 "
               "SIGTERM,\n"
               "     129 SIGHUP, and so for every signal that would end the program. A stopped\n"
               "     encrypt leaves the file as it was, sfx and unpack write nothing (but see\n"
               "     -o - above).\n"
               "Interrupted runs: encrypt keeps a journal of the run in the per-user state folder\n"
               "     ($XDG_STATE_HOME/obscurion/runs, by default ~/.local/state/obscurion/runs) "
               "and\n"
               "     is done when the file's bytes are on the disk. After SIGKILL, a crash or a "
               "power\n"
               "     cut, encrypt with the same password finishes the run (\"PATH: finished an\n"
               "     interrupted run\"; once more reverses it as always); recover does the same,\n"
               "     recover --undo puts the file back exactly as it was before the run, recover\n"
               "     --list names the files of the interrupted runs. Another password is refused.\n"
               "     checksum and sfx refuse such a file; shred shreds it and drops its journal.\n"
               "     A journal holds no password, key or content: a random salt, a check of the\n"
               "     key, the file's name, identity and length, and keyed checksums of 512-byte\n"
               "     sectors; a journal whose file no longer matches is reported, never applied.\n")
        .arg(MaxArchivePasswordLength);
}

// Ends with a line break, as the usage text does, so a caller can print either without adding one.
QString versionText()
{
    return QStringLiteral("obscurion-cli %1\n").arg(QLatin1String(Version::Text));
}

} // namespace obscurion::cli
