// The tray's context menu, drawn as the desktop shows it, for the screenshots: disconnected and connected
// (global mode, TUN on, system proxy off), in each theme and locale.
#include "tray_menu_shots.h"

#include "common/app_localizations.h"
#include "desktop/system_tray_backend.h"
#include "desktop/tray_menu.h"
#include "l10n/locale_name.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>

#include <memory>

namespace vesk::screens {

namespace {

// The active and inactive colours a dark desktop would hand to the menu. The style sheet in
// renderTrayMenus repeats several of them as hex text, such as #303030 for the window and #29C9F2
// for the highlight, so a colour changed here has to change there too.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    p.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Highlight, QColor(0x29, 0xC9, 0xF2));
    p.setColor(QPalette::HighlightedText, Qt::black);
    // This has to follow the plain Text colour above: setColor without a colour group writes every
    // group, so in the other order the grey for disabled entries would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    return p;
}

// Runs the event loop for at least the given time. processEvents returns as soon as nothing is
// pending, so the loop around it keeps asking until the time is up.
void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// Draws one picture per theme, locale and state: two themes, four locales and the two states make
// 16 files. It needs a running QApplication and an existing outDir, since neither is created here.
int renderTrayMenus(const QString &outDir, const QStringList &themes, const QStringList &locales)
{
    int failures = 0;
    // QWidget::setStyle does not take ownership, so the style is held here, where it outlives
    // every menu built in the loops.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    models::TrayState disconnected;
    disconnected.port = 7890;
    models::TrayState connected = disconnected;
    connected.isStart = true;
    connected.mode = models::Mode::global;
    connected.tunEnable = true;
    connected.systemProxy = false;
    connected.autoLaunch = true;
    // The first half of each pair becomes the state part of the file name.
    const std::pair<const char *, models::TrayState> states[] = {{"disconnected", disconnected},
                                                                 {"connected", connected}};
    for (const QString &theme : themes) {
        for (const QString &localeName : locales) {
            const auto locale = Locale::parse(localeName);
            if (!locale) {
                // Counted once per theme, not once per state: an unknown locale with two themes
                // adds 2.
                ++failures;
                continue;
            }
            const auto texts = AppLocalizations::load(*locale);
            for (const auto &[name, state] : states) {
                // A fresh menu for each picture keeps entries, palette and style sheet from
                // carrying over into the next one.
                QMenu menu;
                menu.setStyle(fusion.get());
                // Any theme name other than dark keeps the default palette and still goes into the
                // file name as given.
                if (theme == u"dark") {
                    menu.setPalette(darkPalette());
                    // Fusion outlines tick boxes and separators a shade darker than the window, which vanishes on
                    // a dark one; a dark desktop theme draws them lighter, as here.
                    menu.setStyleSheet(
                        QStringLiteral("QMenu { background: #303030; color: #EEEEEE; padding: 4px 0; }"
                                       "QMenu::item { padding: 4px 24px 4px 28px; }"
                                       "QMenu::item:selected { background: #29C9F2; color: black; }"
                                       "QMenu::indicator { width: 12px; height: 12px; left: 8px; }"
                                       "QMenu::indicator:unchecked { border: 1px solid #9A9A9A; background: #2A2A2A; }"
                                       "QMenu::indicator:checked { border: 1px solid #29C9F2; background: #29C9F2; }"
                                       "QMenu::separator { height: 1px; background: #5A5A5A; margin: 4px 8px; }"));
                }
                // Nothing is picked while the picture is taken, so the callback for a chosen entry
                // does nothing.
                fillTrayMenu(menu, buildTrayMenu(state, *texts), [](int) {});
                // popup returns at once, where exec would block until the menu closes; the wait
                // below then lets the show and paint events run before the grab.
                menu.popup(QPoint(40, 40));
                pump(150);
                const QPixmap picture = menu.grab();
                const QString file = QDir(outDir).filePath(
                    QStringLiteral("tray-menu-%1-%2-%3.png").arg(QString::fromLatin1(name), theme, localeName));
                if (picture.isNull() || !picture.save(file)) {
                    QTextStream(stderr) << "screens: cannot write " << file << Qt::endl;
                    ++failures;
                }
                menu.hide();
            }
        }
    }
    return failures;
}

} // namespace vesk::screens
