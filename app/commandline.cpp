// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "desktop/instancechannel.h"
#include "store/store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

enum class Request { Start, Help, Version, ListDictionaries };

struct Arguments {
    Request request = Request::Start;
    QString dictionaries;
    QString platform;            // -platform NAME, or ""
    QString display;             // -display NAME, or ""
    QStringList engineArguments; // after --webEngineArgs
    std::optional<QString> term; // TERM or --lookup TERM
    bool fromSelection = false;  // --selection
    QString error;               // what is wrong with the command line, or ""
};

QString usageLine() {
    return QCoreApplication::translate(
        "commandline", "Usage: augurdex [--dictionaries DIR] [TERM | --lookup TERM | --selection]\n"
                       "       augurdex --list-dictionaries | --version | --help\n");
}

QString usageText() {
    return usageLine() +
           QCoreApplication::translate(
               "commandline",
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
               "With a term, the window shows its entry, looked up over all the dictionaries, or the\n"
               "keywords close to it. When Augurdex already runs, the term goes to the running window,\n"
               "which comes to the front, and this command ends at once.\n"
               "\n"
               "Options:\n"
               "  TERM, --lookup TERM  look the term up (at most 1,000 characters)\n"
               "  --selection          look up the text selected on the desktop (or else the\n"
               "                       clipboard's text): bind it to a key of the desktop\n"
               "  --dictionaries DIR   read and update the dictionaries in the folder DIR\n"
               "  --list-dictionaries  show the dictionary folder and the dictionaries its catalogue\n"
               "                       lists with their numbers of keys, and end\n"
               "  -h, --help           show this help and end\n"
               "  -v, --version        show the version of Augurdex and of its database engine and\n"
               "                       the folders in use, and end\n"
               "Qt's own options, such as -platform NAME or -style NAME, are accepted as well; the\n"
               "arguments after --webEngineArgs are the web engine's.\n"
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

// Qt's own options, which QApplication reads and takes out of the arguments: the windowing ones
// of QGuiApplication and its X11 plug-in, and the style ones of QApplication. -platform and
// -display are read here as well, to judge whether a display can be reached.
const char *const QtValueOptions[] = {"platformpluginpath",
                                      "platformtheme",
                                      "plugin",
                                      "qwindowgeometry",
                                      "geometry",
                                      "qwindowicon",
                                      "icon",
                                      "qwindowtitle",
                                      "title",
                                      "name",
                                      "visual",
                                      "session",
                                      "style",
                                      "stylesheet"};
const char *const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// Everything after it is the web engine's own (Chromium's switches), never ours.
const QString WebEngineArgs = QStringLiteral("--webEngineArgs");

Arguments parseArguments(const QStringList &arguments) {
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption list(QStringLiteral("list-dictionaries"));
    const QCommandLineOption dictionaries(QStringLiteral("dictionaries"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption platform(QStringLiteral("platform"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption display(QStringLiteral("display"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption lookUp(QStringLiteral("lookup"), QString(), QStringLiteral("TERM"));
    const QCommandLineOption selection(QStringLiteral("selection"));

    QCommandLineParser parser;
    // Qt's own options (-platform, -stylesheet, ...) are single-dash words; read as letters they
    // could spell -h or -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, version, list, dictionaries, platform, display, lookUp, selection});
    for (const char *name : QtValueOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("VALUE")));
    for (const char *name : QtFlagOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    const qsizetype engineStart = arguments.indexOf(WebEngineArgs);
    Arguments result;
    if (engineStart >= 0)
        result.engineArguments = arguments.mid(engineStart + 1);
    if (!parser.parse(engineStart >= 0 ? arguments.mid(0, engineStart) : arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // The words of a term need no quotes: augurdex tarot card looks up "tarot card".
    const QStringList words = parser.positionalArguments();
    const int sources =
        (words.isEmpty() ? 0 : 1) + (parser.isSet(lookUp) ? 1 : 0) + (parser.isSet(selection) ? 1 : 0);
    if (sources > 1 || parser.values(lookUp).size() > 1) {
        result.error = QCoreApplication::translate("commandline",
                                                   "one term at a time: TERM, --lookup TERM or --selection.");
        return result;
    }
    if (sources == 1 && !parser.isSet(selection)) {
        const QString given = words.isEmpty() ? parser.value(lookUp) : words.join(QLatin1Char(' '));
        const QString term = desktop::HandOverTerm(given);
        if (term.isEmpty()) {
            result.error = QCoreApplication::translate("commandline", "the term to look up is empty.");
            return result;
        }
        if (const QString problem = desktop::HandOverTermProblem(term); !problem.isEmpty()) {
            result.error = problem + QLatin1Char('.');
            return result;
        }
        result.term = term;
    }
    result.fromSelection = parser.isSet(selection);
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
    if (parser.isSet(platform))
        result.platform = parser.value(platform);
    if (parser.isSet(display))
        result.display = parser.value(display);
    if (parser.isSet(version))
        result.request = Request::Version;
    else if (parser.isSet(list))
        result.request = Request::ListDictionaries;
    return result;
}

// Whether the platform plug-in Qt will load can show a window. Without a display server to reach,
// QApplication ends the process with an abort; the usual way to get there is a terminal with no
// desktop session (ssh, a container, a service). Only the plug-ins that need a server are judged,
// by the variables that name it; any other (offscreen, eglfs, vnc, ...) is left to Qt.
bool displayReachable(const Arguments &line) {
    QString platforms = line.platform;
    if (platforms.isEmpty())
        platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        platforms = QStringLiteral("xcb;wayland");
    // Qt tries the names of a list in turn and starts on the first that loads.
    for (const QString &entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            if (!line.display.isEmpty() || !qEnvironmentVariable("DISPLAY").isEmpty())
                return true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (!qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty())
                return true;
        } else if (!name.isEmpty()) {
            return true;
        }
    }
    return false;
}

// The web engine's processes run in a sandbox that refuses to start as root, and the engine then
// ends the whole program with a single line of its own. The sandbox is off when the user says so
// through the engine's variable or its --no-sandbox switch.
bool engineRefusesRoot(const Arguments &line) {
#ifdef Q_OS_UNIX
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    const QString noSandbox = QStringLiteral("--no-sandbox");
    return !line.engineArguments.contains(noSandbox) &&
           !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' ')).contains(noSandbox);
#else
    Q_UNUSED(line)
    return false;
#endif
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
        write(stderr,
              QCoreApplication::translate("commandline", "augurdex: %1\n").arg(store::Printable(line.error)) +
                  usageLine() + QCoreApplication::translate("commandline", "Try 'augurdex --help'.\n"));
        plan.exitStatus = 2;
        return plan;
    }
    if (line.request == Request::Help) {
        plan.exitStatus = answer(usageText());
        return plan;
    }
    plan.term = line.term;
    plan.fromSelection = line.fromSelection;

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

    if (line.request == Request::Start) {
        // Checked before the user's folder is filled: a start that cannot open its window
        // changes nothing.
        if (!displayReachable(line)) {
            write(stderr,
                  QCoreApplication::translate(
                      "commandline",
                      "augurdex: no display found; start it from a desktop session, or under xvfb-run\n"));
            plan.exitStatus = 1;
            return plan;
        }
        if (engineRefusesRoot(line)) {
            write(stderr,
                  QCoreApplication::translate(
                      "commandline",
                      "augurdex: not started as root: the web engine's sandbox cannot run as root; start "
                      "it as your own user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run it without the "
                      "sandbox\n"));
            plan.exitStatus = 1;
            return plan;
        }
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
