#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The font family emoji runs are drawn in (the colour emoji font the client ships).
inline constexpr auto kEmojiFontFamily = "Noto Color Emoji";

// One run of a text: plain text, or one emoji (a single emoji or an emoji sequence).
struct TextRun {
    QString text;
    bool emoji = false;
    bool operator==(const TextRun &) const = default;
};

// The text cut into runs around every emoji match, left to right; empty runs are left out.
QList<TextRun> emojiRuns(const QString &text);

// The same runs as styled text for a QML Text (format StyledText): plain runs escaped, emoji runs in the
// emoji font.
QString emojiStyledText(const QString &text);

// A text whose natural width exceeds the room it has gets a tooltip with the full text; one that fits
// exactly does not.
inline bool needsTooltip(double maxWidth, double textWidth)
{
    return maxWidth < textWidth;
}

class TextKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString emojiFamily READ emojiFamily CONSTANT)
public:
    explicit TextKit(QObject *parent = nullptr) : QObject(parent) {}
    QString emojiFamily() const { return QString::fromLatin1(kEmojiFontFamily); }
    Q_INVOKABLE QString emojiText(const QString &text) const { return emojiStyledText(text); }
    Q_INVOKABLE bool needsTooltip(double maxWidth, double textWidth) const
    {
        return vesk::needsTooltip(maxWidth, textWidth);
    }
};

} // namespace vesk
