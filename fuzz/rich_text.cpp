// The panel's rich fields as the screens draw them (plan descriptions, notice bodies, ticket messages, article
// bodies): each goes to Qt's rich-text renderer, which reads every image and style URL it meets, from the network
// and from local files alike. Whatever the panel sends, the cleaned text must make that renderer load nothing.

#include "account/features/docs/utils/article_html.h"
#include "account/features/docs/utils/html_sanitizer.h"
#include "account/features/notice/notice_content.h"

#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Any resource the renderer asks for is a failure: the screens give it nothing to load.
class RefusingDocument : public QTextDocument {
protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        std::fprintf(stderr, "rich text asked for resource %d: %s\n", type, name.toString().toUtf8().constData());
        std::abort();
    }
};

void layOut(const QString &html)
{
    RefusingDocument document;
    document.setHtml(html);
    document.setTextWidth(320);
    (void)document.size();
}

} // namespace

// Qt's font database keeps the fonts a layout loaded (with their FreeType and HarfBuzz data) for the life of the
// process, which a fuzzer never ends: no leak of the code under test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Gui\n"
           "leak:libfreetype\n"
           "leak:libharfbuzz\n"
           "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Laying text out needs fonts, which need the application object; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vesk::account;
    if (size > 64 * 1024) {
        return 0;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const NoticeColours colours = NoticeColours::forTheme(size % 2 == 0, QColor(0x1189b6));
    layOut(sanitizeUntrustedHtml(text, HtmlResources::none));     // a plan description with tags
    layOut(sanitizeUntrustedMarkdown(text, HtmlResources::none)); // one without, and a ticket message's text
    layOut(noticeBodyDocument(std::optional<QString>(text), colours));
    layOut(articleToHtmlFragment(text, HtmlResources::none));
    return 0;
}
