#include "commandline.h"

#include "store/store.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace {

QString usageText() {
    return QStringLiteral(
        "Usage: augurdex [--help] [--version]\n"
        "\n"
        "Augurdex, a dictionary of divination terms. Without options it opens its window on the\n"
        "dictionaries in its program folder.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and end\n"
        "  -v, --version  show the version of Augurdex and of its database engine, and end\n"
        "\n"
        "augurdex-dict makes, prints and merges the dictionary files from the command line.\n");
}

QString versionText() {
    return QStringLiteral("Augurdex " AUGURDEX_VERSION "\n") + store::EngineVersion() + QLatin1Char('\n');
}

} // namespace

std::optional<int> AnswerCommandLine(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // Qt's own options (-platform, -stylesheet, ...) are single-dash words; read as letters they
    // could spell -h or -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    // Options it does not know belong to Qt or are ignored, as they always were.
    parser.parse(arguments);

    QString answer;
    if (parser.isSet(help))
        answer = usageText();
    else if (parser.isSet(version))
        answer = versionText();
    else
        return std::nullopt;
    const QByteArray bytes = answer.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
