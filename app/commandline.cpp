// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "store/store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

enum class Request { Start, Help, Version, ListDictionaries };

struct Arguments {
    Request request = Request::Start;
    QString dictionaries;
    QString error; // what is wrong with the command line, or ""
};

QString usageText() {
    return QStringLiteral(
        "Usage: augurdex [--dictionaries DIR] [--help] [--version] [--list-dictionaries]\n"
        "\n"
        "Augurdex, a dictionary of divination terms. Without options it opens its window on the\n"
        "dictionaries of its dictionary folder, which is, in this order:\n"
        "  - the folder given with --dictionaries;\n"
        "  - the program's own folder, when it holds the catalogue (divination.dll): a build or\n"
        "    a portable copy;\n"
        "  - the user's data folder (~/.local/share/augurdex), which each start fills with the\n"
        "    installed dictionaries it lacks, never replacing a file that is there.\n"
        "File, Update merges update files into that folder.\n"
        "\n"
        "Options:\n"
        "  --dictionaries DIR   read and update the dictionaries in the folder DIR\n"
        "  --list-dictionaries  show the dictionary folder and the dictionaries its catalogue\n"
        "                       lists with their numbers of keys, and end\n"
        "  -h, --help           show this help and end\n"
        "  -v, --version        show the version of Augurdex and of its database engine and\n"
        "                       the folders in use, and end\n"
        "\n"
        "augurdex-dict makes, prints and merges the dictionary files from the command line.\n");
}

// Paths and names from outside stay on their line whatever characters they hold.
QString shown(const QString &text) {
    return store::Printable(QDir::toNativeSeparators(text));
}

QString versionText(const session::ProgramFolders &folders) {
    return QStringLiteral("Augurdex " AUGURDEX_VERSION "\n") + store::EngineVersion() +
           QCoreApplication::translate("commandline", "\nDictionary folder: ") + shown(folders.dictionaries) +
           QCoreApplication::translate("commandline", "\nPages folder: ") + shown(folders.pages) +
           QLatin1Char('\n');
}

bool write(std::FILE *stream, const QString &text) {
    const QByteArray bytes = text.toLocal8Bit();
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    return std::fflush(stream) == 0 && written;
}

int answer(const QString &text) {
    return write(stdout, text) ? 0 : 1;
}

// What the main window would list, read the way it reads: the catalogue's usable names in order,
// each with its number of keys. False when the catalogue or a dictionary could not be read.
bool listDictionaries(const QString &folder, QString &out, QString &errors) {
    bool complete = true;
    try {
        store::ScanFile(
            store::CataloguePath(folder),
            [&](const store::Recordset &catalogue) {
                const store::Value name = catalogue.value(u"names");
                if (name.isNull || name.isEmpty())
                    return true;
                const QString text = name.toString();
                if (const QString problem = store::DictionaryNameProblem(text); !problem.isEmpty()) {
                    out += QCoreApplication::translate("commandline", "Dictionary name refused: %1: %2\n")
                               .arg(shown(text), shown(problem));
                    complete = false;
                    return true;
                }
                int keys = 0;
                try {
                    store::ScanDictionary(folder, text,
                                          [&](const store::Recordset &) {
                                              ++keys;
                                              return true;
                                          },
                                          {QStringLiteral("Key")});
                    out += QCoreApplication::translate("commandline", "Dictionary: %1, %2 keys\n")
                               .arg(shown(text))
                               .arg(keys);
                } catch (const store::StoreError &error) {
                    out += QCoreApplication::translate("commandline", "Dictionary not read: %1: %2\n")
                               .arg(shown(text), shown(error.reason()));
                    complete = false;
                }
                return true;
            },
            {QStringLiteral("names")});
    } catch (const store::StoreError &error) {
        errors += QCoreApplication::translate("commandline", "augurdex: the catalogue was not read: %1\n")
                      .arg(shown(error.message()));
        complete = false;
    }
    return complete;
}

// QCommandLineParser fails on options it does not know, and Qt's own (-platform, -style, ...) are
// among them; only a failure those do not explain is the user's.
QString ownError(const QCommandLineParser &parser, const QList<QCommandLineOption> &options) {
    if (parser.unknownOptionNames().isEmpty())
        return parser.errorText();
    QCommandLineParser unknownOnly;
    unknownOnly.addOptions(options);
    QStringList arguments{QStringLiteral("augurdex")};
    for (const QString &name : parser.unknownOptionNames())
        arguments << QStringLiteral("--") + name;
    unknownOnly.parse(arguments);
    return parser.errorText() == unknownOnly.errorText() ? QString() : parser.errorText();
}

Arguments parseArguments(const QStringList &arguments) {
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption list(QStringLiteral("list-dictionaries"));
    const QCommandLineOption dictionaries(QStringLiteral("dictionaries"), QString(), QStringLiteral("DIR"));
    const QList<QCommandLineOption> options{help, version, list, dictionaries};

    QCommandLineParser parser;
    // Qt's own options (-platform, -stylesheet, ...) are single-dash words; read as letters they
    // could spell -h or -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options);
    Arguments result;
    if (!parser.parse(arguments)) {
        result.error = ownError(parser, options);
        if (!result.error.isEmpty())
            return result;
    }
    if (parser.isSet(help)) {
        result.request = Request::Help;
        return result;
    }
    if (parser.isSet(dictionaries)) {
        result.dictionaries = parser.value(dictionaries);
        if (const QString problem = session::GivenFolderProblem(result.dictionaries); !problem.isEmpty()) {
            result.error = QCoreApplication::translate("commandline", "--dictionaries: ") + problem;
            return result;
        }
    }
    if (parser.isSet(version))
        result.request = Request::Version;
    else if (parser.isSet(list))
        result.request = Request::ListDictionaries;
    return result;
}

} // namespace

StartPlan PlanStart(int argc, char *argv[]) {
    const QFileInfo executable(session::ExecutablePath(argc > 0 ? argv[0] : nullptr));
    // The user's data folder is named after the executable, as its settings and lock are.
    const QString name = executable.completeBaseName();
    QCoreApplication::setApplicationName(name.isEmpty() ? QStringLiteral("augurdex") : name);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Arguments line = parseArguments(arguments);

    StartPlan plan;
    if (!line.error.isEmpty()) {
        write(stderr, QCoreApplication::translate("commandline", "augurdex: %1\nTry 'augurdex --help'.\n")
                          .arg(store::Printable(line.error)));
        plan.exitStatus = 2;
        return plan;
    }
    if (line.request == Request::Help) {
        plan.exitStatus = answer(usageText());
        return plan;
    }

    session::FolderInputs inputs;
    inputs.given = line.dictionaries;
    inputs.programDir = executable.absolutePath();
    inputs.installedDir = QDir::cleanPath(inputs.programDir + QStringLiteral("/" AUGURDEX_DATA_FROM_BINDIR));
    inputs.userDataDir = session::UserDataFolder();
    plan.folders = session::ChooseProgramFolders(inputs);
    if (line.request == Request::Version) {
        plan.exitStatus = answer(versionText(plan.folders));
        return plan;
    }

    if (plan.folders.source == session::DictionarySource::UserData) {
        plan.filled = session::FillUserFolder(plan.folders.installedDir, plan.folders.dictionaries);
        for (const QString &problem : plan.filled.problems)
            write(stderr, QStringLiteral("augurdex: %1\n").arg(store::Printable(problem)));
    }
    if (line.request == Request::ListDictionaries) {
        QString out = QCoreApplication::translate("commandline", "Dictionary folder: ") +
                      shown(plan.folders.dictionaries) + QLatin1Char('\n');
        for (const QString &file : plan.filled.copied)
            out += QCoreApplication::translate("commandline", "Copied from the installed dictionaries: ") +
                   shown(file) + QLatin1Char('\n');
        QString errors;
        const bool complete = listDictionaries(plan.folders.dictionaries, out, errors);
        const bool written = write(stdout, out);
        write(stderr, errors);
        plan.exitStatus = complete && written && plan.filled.problems.isEmpty() ? 0 : 1;
    }
    return plan;
}
