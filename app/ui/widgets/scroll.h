#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// What a user's scroll leaves behind for a list that follows its end: the offset, or -1 when the list was
// left exactly at its end (following resumes).
double followOffset(double pixels, double maxScrollExtent);
// Whether new items scroll the list to its end: only while the kept offset is below 0 (a missing entry
// counts as -1).
bool followsEnd(double keptOffset);

// Keeps a list scrolled to its end while items arrive, until the user scrolls away. The kept offset lives
// in GlobalState per list tag, so a list opened again finds the user's last choice.
class ScrollToEndModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int tag MEMBER listTag NOTIFY tagChanged)
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)

public:
    explicit ScrollToEndModel(QObject *parent = nullptr) : QObject(parent) {}

    QVariantList items() const { return current; }
    // A list with the same items (same length, equal items) is no change; the first list never scrolls.
    void setItems(const QVariantList &value);

    Q_INVOKABLE void userScrolled(double pixels, double maxScrollExtent);
    Q_INVOKABLE bool following() const;

signals:
    void tagChanged();
    void itemsChanged();
    // After the frame that lays out new items: animate to the end (200 ms, ease-out).
    void scrollToEnd();

private:
    int listTag = 0;
    bool hasItems = false;
    QVariantList current;
};

} // namespace vesk
