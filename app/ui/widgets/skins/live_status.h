#pragma once

#include "common/app_localizations.h"
#include "enum/enum.h"
#include "models/common.h"
#include "models/record.h"
#include "state/node_line.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesk {

// What the skins that draw their own status block show of the connection, as plain values.
struct HomeStatus {
    bool connected = false;
    // Where the traffic goes (region and route line), or the disconnected text.
    QString label;
    // HH:MM:SS since the connection came up; empty when down.
    QString runTime;
    QString up;
    QString down;

    bool operator==(const HomeStatus &) const = default;
};

// What a connect button of a skin shows; a busy button takes no taps.
struct ConnectVisual {
    bool connected = false;
    // Disconnected and not yet able to connect.
    bool busy = false;

    bool tappable() const { return !busy; }
    bool operator==(const ConnectVisual &) const = default;
};

struct HomeStatusTexts {
    QString connected;
    QString disconnected;
};

// The node the traffic goes through: in global mode the member chosen in "GLOBAL" (or the first group), else in
// the first visible group other than "GLOBAL" (or the first group); a URLTest group's own pick wins when set.
QString currentNodeName(const QList<models::Group> &groups, const models::TextMap &selectedMap, models::Mode mode);

HomeStatus buildHomeStatus(const std::optional<qint64> &runTimeMs, const std::optional<models::Traffic> &lastSample,
                           const QString &nodeName, const std::optional<NodeLine> &routeLine,
                           const HomeStatusTexts &texts);

ConnectVisual buildConnectVisual(bool shownConnected, bool notReady);

// The orb skin's detail line under its status: the run time alone when the label says no more than "connected",
// else label and run time; a single blank while disconnected so the line keeps its height.
QString orbDetailLine(const HomeStatus &status, const QString &connectedText);

// A home status as the skins read it in QML. The account home hands a `LiveHomeStatus` to the skin; pictures and
// tests set the fields themselves.
class HomeStatusSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString runTime READ runTime WRITE setRunTime NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString up READ up WRITE setUp NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString down READ down WRITE setDown NOTIFY statusChanged FINAL)
    // The orb skin's detail line (see orbDetailLine).
    Q_PROPERTY(QString detailLine READ detailLine NOTIFY statusChanged FINAL)
    // The brand skin's run-time line: a single blank while disconnected, so the block keeps its height.
    Q_PROPERTY(QString runTimeLine READ runTimeLine NOTIFY statusChanged FINAL)

public:
    explicit HomeStatusSource(QObject *parent = nullptr);
    ~HomeStatusSource() override;

    const HomeStatus &status() const { return current; }
    void setStatus(const HomeStatus &status);

    bool connected() const { return current.connected; }
    QString label() const { return current.label; }
    QString runTime() const { return current.runTime; }
    QString up() const { return current.up; }
    QString down() const { return current.down; }
    void setConnected(bool value);
    void setLabel(const QString &value);
    void setRunTime(const QString &value);
    void setUp(const QString &value);
    void setDown(const QString &value);
    QString detailLine() const;
    QString runTimeLine() const;

signals:
    void statusChanged();

protected:
    // Every instance announces each load of the texts.
    AppLocalizations localeWatch;

private:
    template <class T> void setField(T HomeStatus::*field, const T &value);

    HomeStatus current;
};

// The home status of the application state, rebuilt whenever any input of it changes.
class LiveHomeStatus : public HomeStatusSource {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit LiveHomeStatus(QObject *parent = nullptr);
    ~LiveHomeStatus() override;

private:
    void refresh();

    struct Bindings;
    std::unique_ptr<Bindings> bindings;
};

// The connect button's state for a skin. The connect-toggle logic (tap lock, subscription guard, the debounced
// connect and disconnect) belongs to the account home: it sets `connected` and `notReady` and answers
// `switchStart`. Without it the button shows a disconnected state and a tap only announces itself.
class LiveConnectBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY visualChanged FINAL)
    Q_PROPERTY(bool notReady READ notReady WRITE setNotReady NOTIFY visualChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY visualChanged FINAL)
    Q_PROPERTY(bool tappable READ tappable NOTIFY visualChanged FINAL)

public:
    using QObject::QObject;

    ConnectVisual visual() const { return buildConnectVisual(shownConnected, isNotReady); }
    bool connected() const { return shownConnected; }
    bool notReady() const { return isNotReady; }
    bool busy() const { return visual().busy; }
    bool tappable() const { return visual().tappable(); }
    void setConnected(bool value);
    void setNotReady(bool value);

    // A tap on the skin's connect button: ignored while busy.
    Q_INVOKABLE void tap();

signals:
    void visualChanged();
    void switchStart();

private:
    bool shownConnected = false;
    bool isNotReady = false;
};

} // namespace vesk
