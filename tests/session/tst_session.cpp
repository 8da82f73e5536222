// SPDX-License-Identifier: GPL-3.0-or-later
// Program-wide logic without windows: the search engine's address template and the preferences.
#include "platform/platform.h"
#include "session/addresses.h"
#include "session/contrast.h"
#include "session/preferences.h"
#include "session/remembered.h"
#include "session/searchengine.h"
#include "session/settingstext.h"
#include "session/zoom.h"

#include <QMap>
#include <QTest>

using session::ParseSearchTemplate;

namespace {

// Settings kept in memory, as the store keeps them: keys and values as given.
class Settings final : public platform::SettingsStore {
public:
    QString value(const QString &section, const QString &key) override {
        return values.value(section + '/' + key);
    }
    bool setValue(const QString &section, const QString &key, const QString &value) override {
        if (readOnly)
            return false;
        values.insert(section + '/' + key, value);
        return true;
    }
    QMap<QString, QString> values;
    bool readOnly = false;
};

QString fields(const session::SearchForm &form) {
    QStringList out;
    for (const auto &[name, value] : form.fixedFields)
        out << name + '=' + value;
    return out.join('&');
}

// Colours as QRgb holds them, without linking the GUI library.
constexpr quint32 rgba(quint32 r, quint32 g, quint32 b, quint32 a) {
    return a << 24 | r << 16 | g << 8 | b;
}
constexpr quint32 rgb(quint32 r, quint32 g, quint32 b) {
    return rgba(r, g, b, 255);
}
QString hex(quint32 colour) {
    return QStringLiteral("#%1").arg(colour, 8, 16, QLatin1Char('0'));
}

} // namespace

class TestSession final : public QObject {
    Q_OBJECT

private slots:
    void fitOnScreen_data();
    void fitOnScreen();
    void dictionaryNamesSurviveTheEncoding_data();
    void dictionaryNamesSurviveTheEncoding();
    void usableTemplates_data();
    void usableTemplates();
    void refusedTemplates_data();
    void refusedTemplates();
    void presetsAreUsable();
    void preferencesSurviveARestart();
    void unusableStoredTemplateReadsAsTheDefault();
    void entryScriptsSurviveARestart();
    void keepHistorySurvivesARestart();
    void storedEntryScriptsValue_data();
    void storedEntryScriptsValue();
    void addressesFollowTheTemplate();
    void matchesAsYouTypeSurviveARestart_data();
    void matchesAsYouTypeSurviveARestart();
    void contrastRatio_data();
    void contrastRatio();
    void readableTextOnThePalette_data();
    void readableTextOnThePalette();
    void readableTextAtTheThreshold_data();
    void readableTextAtTheThreshold();
    void zoomSteps_data();
    void zoomSteps();
    void zoomSurvivesARestart();
    void storedZoom_data();
    void storedZoom();
};

void TestSession::usableTemplates_data() {
    QTest::addColumn<QString>("addressTemplate");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("queryField");
    QTest::addColumn<QString>("fixedFields");
    QTest::addColumn<QString>("homePage");
    QTest::newRow("plain") << "https://duckduckgo.com/?q=%s"
                           << "https://duckduckgo.com/"
                           << "q"
                           << ""
                           << "https://duckduckgo.com/";
    QTest::newRow("fields around the term") << "http://127.0.0.1:8123/custom?client=pub-1&q=%s&hl=en"
                                            << "http://127.0.0.1:8123/custom"
                                            << "q"
                                            << "client=pub-1&hl=en"
                                            << "http://127.0.0.1:8123/";
    QTest::newRow("encoded fixed value") << "https://example.org/find?lang=en%20GB&search=%s"
                                         << "https://example.org/find"
                                         << "search"
                                         << "lang=en GB"
                                         << "https://example.org/";
    QTest::newRow("spaces around the template") << "  https://www.bing.com/search?q=%s  "
                                                << "https://www.bing.com/search"
                                                << "q"
                                                << ""
                                                << "https://www.bing.com/";
    QTest::newRow("fragment dropped") << "https://example.org/s?q=%s#top"
                                      << "https://example.org/s"
                                      << "q"
                                      << ""
                                      << "https://example.org/";
}

void TestSession::usableTemplates() {
    QFETCH(QString, addressTemplate);
    QFETCH(QString, action);
    QFETCH(QString, queryField);
    QFETCH(QString, fixedFields);
    QFETCH(QString, homePage);
    QString problem;
    const std::optional<session::SearchForm> form = ParseSearchTemplate(addressTemplate, &problem);
    QVERIFY2(form, qPrintable(problem));
    QCOMPARE(form->action, action);
    QCOMPARE(form->queryField, queryField);
    QCOMPARE(fields(*form), fixedFields);
    QCOMPARE(form->homePage, homePage);
}

void TestSession::refusedTemplates_data() {
    QTest::addColumn<QString>("addressTemplate");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no %s") << "https://duckduckgo.com/?q="
                           << "hold %s";
    QTest::newRow("%s twice") << "https://example.org/?q=%s&r=%s"
                              << "hold %s";
    QTest::newRow("empty") << ""
                           << "hold %s";
    QTest::newRow("other scheme") << "ftp://example.org/?q=%s"
                                  << "http:// or https://";
    QTest::newRow("script") << "javascript:alert('%s')"
                            << "http:// or https://";
    QTest::newRow("file") << "file:///etc/passwd?q=%s"
                          << "http:// or https://";
    QTest::newRow("no scheme") << "example.org/?q=%s"
                               << "http:// or https://";
    QTest::newRow("term in the path") << "https://example.org/search/%s"
                                      << "whole value of a query field";
    QTest::newRow("term inside a value") << "https://example.org/?q=tarot+%s"
                                         << "whole value of a query field";
    QTest::newRow("term as a field name") << "https://example.org/?%s=1"
                                          << "whole value of a query field";
    QTest::newRow("user and password") << "https://me:secret@example.org/?q=%s"
                                       << "user name or password";
    QTest::newRow("space inside") << "https://example.org/?q=%s&a=b c"
                                  << "no spaces";
    QTest::newRow("non-ASCII") << QString::fromUtf8("https://bücher.example/?q=%s") << "percent-encoded";
}

void TestSession::refusedTemplates() {
    QFETCH(QString, addressTemplate);
    QFETCH(QString, reason);
    QString problem;
    QVERIFY(!ParseSearchTemplate(addressTemplate, &problem));
    QVERIFY2(problem.contains(reason), qPrintable(problem));
}

void TestSession::presetsAreUsable() {
    QVERIFY(!session::SearchEnginePresets().isEmpty());
    QCOMPARE(session::SearchEnginePresets().first().name, QStringLiteral("Google"));
    QCOMPARE(session::DefaultSearchTemplate(), session::SearchEnginePresets().first().addressTemplate);
    for (const session::SearchEngine &engine : session::SearchEnginePresets())
        QVERIFY2(ParseSearchTemplate(engine.addressTemplate), qPrintable(engine.name));
}

void TestSession::preferencesSurviveARestart() {
    Settings settings;
    QCOMPARE(session::LoadPreferences(settings).searchTemplate, session::DefaultSearchTemplate());
    session::Preferences chosen;
    chosen.searchTemplate = QStringLiteral("https://en.wikipedia.org/w/index.php?search=%s");
    QVERIFY(session::SavePreferences(settings, chosen));
    // Stored encoded, as every setting of the program.
    QCOMPARE(settings.values.value("Settings/" + session::EncodeSettingText("SearchEngine")),
             session::EncodeSettingText(chosen.searchTemplate));
    QCOMPARE(session::LoadPreferences(settings).searchTemplate, chosen.searchTemplate);

    settings.readOnly = true;
    QVERIFY(!session::SavePreferences(settings, chosen));
}

void TestSession::unusableStoredTemplateReadsAsTheDefault() {
    Settings settings;
    settings.values.insert("Settings/" + session::EncodeSettingText("SearchEngine"),
                           session::EncodeSettingText("javascript:alert(%s)"));
    QCOMPARE(session::LoadPreferences(settings).searchTemplate, session::DefaultSearchTemplate());
}

void TestSession::entryScriptsSurviveARestart() {
    Settings settings;
    QVERIFY(!session::LoadPreferences(settings).entryScripts);
    session::Preferences chosen = session::LoadPreferences(settings);
    chosen.entryScripts = true;
    QVERIFY(session::SavePreferences(settings, chosen));
    QVERIFY(session::LoadPreferences(settings).entryScripts);
    // The search engine is kept beside it.
    QCOMPARE(session::LoadPreferences(settings).searchTemplate, session::DefaultSearchTemplate());
    // Turned off again, it stays off.
    chosen.entryScripts = false;
    QVERIFY(session::SavePreferences(settings, chosen));
    QVERIFY(!session::LoadPreferences(settings).entryScripts);

    settings.readOnly = true;
    chosen.entryScripts = true;
    QVERIFY(!session::SavePreferences(settings, chosen));
    QVERIFY(!session::LoadPreferences(settings).entryScripts);
}

void TestSession::keepHistorySurvivesARestart() {
    Settings settings;
    // On until the user turns it off; a value edited into something else keeps it on.
    QVERIFY(session::LoadPreferences(settings).keepHistory);
    settings.values.insert("Settings/" + session::EncodeSettingText("KeepHistory"),
                           session::EncodeSettingText("maybe"));
    QVERIFY(session::LoadPreferences(settings).keepHistory);
    session::Preferences chosen = session::LoadPreferences(settings);
    chosen.keepHistory = false;
    QVERIFY(session::SavePreferences(settings, chosen));
    QVERIFY(!session::LoadPreferences(settings).keepHistory);
    chosen.keepHistory = true;
    QVERIFY(session::SavePreferences(settings, chosen));
    QVERIFY(session::LoadPreferences(settings).keepHistory);
}

void TestSession::storedEntryScriptsValue_data() {
    QTest::addColumn<QString>("stored"); // as the settings store holds it
    QTest::addColumn<bool>("entryScripts");
    QTest::newRow("on") << session::EncodeSettingText("1") << true;
    QTest::newRow("off") << session::EncodeSettingText("0") << false;
    QTest::newRow("empty") << QString() << false;
    // Edited by hand: only the program's own "on" turns scripts on.
    QTest::newRow("not encoded") << "1" << false;
    QTest::newRow("true") << session::EncodeSettingText("true") << false;
    QTest::newRow("one and a blank") << session::EncodeSettingText("1 ") << false;
    QTest::newRow("garbage") << QString::fromLatin1("\xff\xfe<script>") << false;
}

void TestSession::storedEntryScriptsValue() {
    QFETCH(QString, stored);
    QFETCH(bool, entryScripts);
    Settings settings;
    settings.values.insert("Settings/" + session::EncodeSettingText("EntryScripts"), stored);
    QCOMPARE(session::LoadPreferences(settings).entryScripts, entryScripts);
}

void TestSession::addressesFollowTheTemplate() {
    session::Addresses addresses = session::Addresses::defaults(QStringLiteral("/opt/augurdex/pages"));
    QCOMPARE(addresses.webSearchAddress(), QStringLiteral("https://www.google.com/"));
    addresses.searchTemplate = QStringLiteral("https://duckduckgo.com/?q=%s");
    QCOMPARE(addresses.webSearchAddress(), QStringLiteral("https://duckduckgo.com/"));
    QCOMPARE(addresses.searchForm().queryField, QStringLiteral("q"));
    // A template that cannot be used never reaches a page: the default engine serves.
    addresses.searchTemplate = QStringLiteral("ftp://example.org/%s");
    QCOMPARE(addresses.searchForm().action, QStringLiteral("https://www.google.com/search"));
    QCOMPARE(addresses.forum, QStringLiteral("file:///opt/augurdex/pages/forum.html"));
    QCOMPARE(addresses.forumName(), QStringLiteral("Help, Visit Us Online, Forum"));
}

// "List matches as you type": off until saved on, stored encoded like every setting; a stored
// value other than the saved "1" reads as off. "Suggest close keys as you type": on until saved
// off; only the saved "0" reads as off.
void TestSession::matchesAsYouTypeSurviveARestart_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("stored"); // "<none>": never saved
    QTest::addColumn<bool>("on");
    QTest::newRow("never saved") << "MatchesAsYouType"
                                 << "<none>" << false;
    QTest::newRow("saved on") << "MatchesAsYouType"
                              << "1" << true;
    QTest::newRow("saved off") << "MatchesAsYouType"
                               << "0" << false;
    QTest::newRow("edited by hand") << "MatchesAsYouType"
                                    << "yes" << false;
    QTest::newRow("suggestions never saved") << "SuggestAsYouType"
                                             << "<none>" << true;
    QTest::newRow("suggestions saved on") << "SuggestAsYouType"
                                          << "1" << true;
    QTest::newRow("suggestions saved off") << "SuggestAsYouType"
                                           << "0" << false;
    QTest::newRow("suggestions edited by hand") << "SuggestAsYouType"
                                                << "no" << true;
}

void TestSession::matchesAsYouTypeSurviveARestart() {
    QFETCH(QString, setting);
    QFETCH(QString, stored);
    QFETCH(bool, on);
    bool session::Preferences::*const chosenSetting = setting == "SuggestAsYouType"
                                                          ? &session::Preferences::suggestAsYouType
                                                          : &session::Preferences::listMatchesAsYouType;
    const QString key = "Settings/" + session::EncodeSettingText(setting);
    Settings settings;
    if (stored != "<none>")
        settings.values.insert(key, session::EncodeSettingText(stored));
    const session::Preferences loaded = session::LoadPreferences(settings);
    QCOMPARE(loaded.*chosenSetting, on);
    QCOMPARE(loaded.searchTemplate, session::DefaultSearchTemplate());

    session::Preferences chosen = loaded;
    chosen.*chosenSetting = !on;
    QVERIFY(session::SavePreferences(settings, chosen));
    QCOMPARE(settings.values.value(key), session::EncodeSettingText(on ? "0" : "1"));
    QCOMPARE(session::LoadPreferences(settings).*chosenSetting, !on);
}

void TestSession::contrastRatio_data() {
    QTest::addColumn<quint32>("a");
    QTest::addColumn<quint32>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << rgb(0, 0, 0) << rgb(255, 255, 255) << 21.0;
    QTest::newRow("white on black") << rgb(255, 255, 255) << rgb(0, 0, 0) << 21.0;
    QTest::newRow("equal colours") << rgb(0, 128, 128) << rgb(0, 128, 128) << 1.0;
    QTest::newRow("alpha ignored") << rgba(255, 255, 255, 0) << rgb(0, 0, 0) << 21.0;
    // Figures from the WCAG formula worked out apart from this code.
    QTest::newRow("green on magenta") << rgb(255, 0, 255) << rgb(0, 255, 0) << 2.2855;
    QTest::newRow("red on cyan") << rgb(0, 255, 255) << rgb(255, 0, 0) << 3.1889;
    QTest::newRow("white on teal") << rgb(0, 128, 128) << rgb(255, 255, 255) << 4.7734;
    QTest::newRow("white on bright orange") << rgb(255, 128, 0) << rgb(255, 255, 255) << 2.5181;
    QTest::newRow("dark grey on light grey") << rgb(192, 192, 192) << rgb(63, 63, 63) << 5.7881;
}

void TestSession::contrastRatio() {
    QFETCH(quint32, a);
    QFETCH(quint32, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(session::ContrastRatio(a, b) - ratio) < 0.0005,
             qPrintable(QString::number(session::ContrastRatio(a, b), 'f', 4)));
}

void TestSession::readableTextOnThePalette_data() {
    // Every colour of the 16-colour palette as a background, its inverse as the preferred text.
    QTest::addColumn<quint32>("background");
    QTest::addColumn<quint32>("text");
    const quint32 black = rgb(0, 0, 0);
    const quint32 white = rgb(255, 255, 255);
    QTest::newRow("0 black") << black << white;
    QTest::newRow("1 navy") << rgb(0, 0, 128) << rgb(255, 255, 127);
    QTest::newRow("2 green: pink fails, white") << rgb(0, 128, 0) << white;
    QTest::newRow("3 teal: salmon fails, white") << rgb(0, 128, 128) << white;
    QTest::newRow("4 maroon") << rgb(128, 0, 0) << rgb(127, 255, 255);
    QTest::newRow("5 purple") << rgb(128, 0, 128) << rgb(127, 255, 127);
    QTest::newRow("6 olive: lavender fails, black") << rgb(128, 128, 0) << black;
    QTest::newRow("7 light grey") << rgb(192, 192, 192) << rgb(63, 63, 63);
    QTest::newRow("8 grey: its own inverse, black") << rgb(128, 128, 128) << black;
    QTest::newRow("9 blue") << rgb(0, 0, 255) << rgb(255, 255, 0);
    QTest::newRow("10 lime: magenta fails, black") << rgb(0, 255, 0) << black;
    QTest::newRow("11 cyan: red fails, black") << rgb(0, 255, 255) << black;
    QTest::newRow("12 red: cyan fails, black") << rgb(255, 0, 0) << black;
    QTest::newRow("13 magenta: lime fails, black") << rgb(255, 0, 255) << black;
    QTest::newRow("14 yellow") << rgb(255, 255, 0) << rgb(0, 0, 255);
    QTest::newRow("15 white") << white << black;
}

void TestSession::readableTextOnThePalette() {
    QFETCH(quint32, background);
    QFETCH(quint32, text);
    const quint32 chosen = session::ReadableTextColour(background, background ^ 0xFFFFFF);
    QCOMPARE(hex(chosen), hex(text));
    QVERIFY2(session::ContrastRatio(background, chosen) >= session::MinimumTextContrast,
             qPrintable(QString::number(session::ContrastRatio(background, chosen))));
}

void TestSession::readableTextAtTheThreshold_data() {
    QTest::addColumn<quint32>("background");
    QTest::addColumn<quint32>("preferred");
    QTest::addColumn<quint32>("text");
    // Grey 118 on white reads at 4.54:1, grey 119 at 4.48:1; on black, grey 116 at 4.49:1.
    QTest::newRow("just enough: kept") << rgb(255, 255, 255) << rgb(118, 118, 118) << rgb(118, 118, 118);
    QTest::newRow("just short on white: black") << rgb(255, 255, 255) << rgb(119, 119, 119) << rgb(0, 0, 0);
    QTest::newRow("just short on black: white") << rgb(0, 0, 0) << rgb(116, 116, 116) << rgb(255, 255, 255);
    QTest::newRow("kept as given, alpha and all")
        << rgb(0, 0, 0) << rgba(255, 255, 255, 128) << rgba(255, 255, 255, 128);
}

void TestSession::readableTextAtTheThreshold() {
    QFETCH(quint32, background);
    QFETCH(quint32, preferred);
    QFETCH(quint32, text);
    QCOMPARE(hex(session::ReadableTextColour(background, preferred)), hex(text));
}

void TestSession::fitOnScreen_data() {
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("fitted");

    const QRect screen(0, 30, 1600, 1170); // a panel across the top
    const QMargins none;
    const QMargins frame(4, 28, 4, 4);
    QTest::newRow("on the screen") << QRect(100, 100, 800, 600) << screen << none
                                   << QRect(100, 100, 800, 600);
    QTest::newRow("under the panel") << QRect(100, 0, 800, 600) << screen << none << QRect(100, 30, 800, 600);
    QTest::newRow("off to the right and below")
        << QRect(3000, 2000, 800, 600) << screen << none << QRect(800, 600, 800, 600);
    QTest::newRow("off to the left and above")
        << QRect(-900, -700, 800, 600) << screen << none << QRect(0, 30, 800, 600);
    QTest::newRow("wider and taller") << QRect(200, 200, 2000, 1500) << screen << none << screen;
    QTest::newRow("title bar kept on the screen")
        << QRect(100, 0, 800, 600) << screen << frame << QRect(100, 58, 800, 600);
    QTest::newRow("too large with its frame")
        << QRect(0, 0, 1600, 1170) << screen << frame << QRect(4, 58, 1592, 1138);
    // A second screen to the left of the first.
    QTest::newRow("screen left of the origin")
        << QRect(-2500, 100, 800, 600) << QRect(-1920, 0, 1920, 1080) << none << QRect(-1920, 100, 800, 600);
}

void TestSession::fitOnScreen() {
    QFETCH(QRect, saved);
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, fitted);
    QCOMPARE(session::FitOnScreen(saved, available, frame), fitted);
}

void TestSession::dictionaryNamesSurviveTheEncoding_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("Tarot");
    QTest::newRow("letters beyond the encoding") << QStringLiteral("R\u00eaves \u0420\u0443\u043d\u044b");
    QTest::newRow("percent and comma") << QStringLiteral("100% Runes, Norse");
}

// The settings' encoding loses letters beyond the first half of Latin-1: a name must not.
void TestSession::dictionaryNamesSurviveTheEncoding() {
    QFETCH(QString, name);
    Settings settings;
    QVERIFY(session::SaveChosenDictionary(settings, name));
    QCOMPARE(session::LoadChosenDictionary(settings), name);
}

void TestSession::zoomSteps_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<int>("change");
    QTest::addColumn<double>("to");
    const int in = int(session::ZoomChange::In);
    const int out = int(session::ZoomChange::Out);
    const int reset = int(session::ZoomChange::Reset);
    QTest::newRow("in from the default") << 1.0 << in << 1.1;
    QTest::newRow("out from the default") << 1.0 << out << 0.9;
    QTest::newRow("in past the browser's 67%") << 0.67 << in << 0.75;
    QTest::newRow("in at the top stays") << 3.0 << in << 3.0;
    QTest::newRow("out at the bottom stays") << 0.25 << out << 0.25;
    QTest::newRow("in from between steps") << 1.3 << in << 1.5;
    QTest::newRow("out from between steps") << 1.3 << out << 1.25;
    QTest::newRow("reset") << 2.5 << reset << 1.0;
}

void TestSession::zoomSteps() {
    QFETCH(double, from);
    QFETCH(int, change);
    QFETCH(double, to);
    QCOMPARE(session::ChangeZoom(from, session::ZoomChange(change)), to);
}

void TestSession::zoomSurvivesARestart() {
    Settings settings;
    QCOMPARE(session::LoadEntryZoom(settings), 1.0);
    QVERIFY(session::SaveEntryZoom(settings, 1.75));
    QCOMPARE(session::LoadEntryZoom(settings), 1.75);
    // Beside the other preferences, encoded as they are.
    QCOMPARE(session::DecodeSettingText(
                 settings.values.value("Settings/" + session::EncodeSettingText("EntryZoom"))),
             QStringLiteral("175"));
}

void TestSession::storedZoom_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("zoom");
    QTest::newRow("a step") << "150" << 1.5;
    QTest::newRow("between steps") << "120" << 1.2;
    QTest::newRow("too large") << "100000" << 3.0;
    QTest::newRow("too small") << "5" << 0.25;
    QTest::newRow("negative") << "-150" << 0.25;
    QTest::newRow("zero") << "0" << 0.25;
    QTest::newRow("a fraction") << "1.5" << 1.0;
    QTest::newRow("text") << "large" << 1.0;
    QTest::newRow("empty") << "" << 1.0;
}

void TestSession::storedZoom() {
    QFETCH(QString, stored);
    QFETCH(double, zoom);
    Settings settings;
    settings.values.insert("Settings/" + session::EncodeSettingText("EntryZoom"),
                           session::EncodeSettingText(stored));
    QCOMPARE(session::LoadEntryZoom(settings), zoom);
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
