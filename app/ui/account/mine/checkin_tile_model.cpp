/*
 * Drives the check-in chip from one status record. The first status read waits until the
 * configuration enables check-in, and later reads follow a return to the foreground or a refused
 * check-in. A check-in that succeeds patches the record locally instead of reading it again. Work
 * that waits on the network copies the `alive` flag and the services first, then tests the flag
 * before touching members, since the model may be destroyed meanwhile.
 */
#include "ui/account/mine/checkin_tile_model.h"

#include "boardsdk/api/interfaces/user_api.h"
#include "boardsdk/board_sdk.h"
#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"

#include <QGuiApplication>

namespace vesk::account {

namespace {

const FileLogger checkinLogger(QStringLiteral("checkin_tile"));

} // namespace

CheckinTileModel::CheckinTileModel(QObject *parent) : CheckinTileModel(installedMineServices(), parent) {}

CheckinTileModel::CheckinTileModel(MineServices s, QObject *parent) : QObject(parent), services(std::move(s))
{
    // `qGuiApp` is only a cast of the application instance, so the type is checked first; without
    // a GUI application the foreground refresh is not connected.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &CheckinTileModel::applicationStateChanged);
    }
    // A configuration that switches check-in on after the user centre opened shows the chip and asks for its
    // status then, not only at the next visit.
    if (services.watchFeatures) {
        services.watchFeatures(this, [this] {
            emit changed();
            maybeProbe();
        });
    }
}

CheckinTileModel::~CheckinTileModel()
{
    *alive = false;
}

bool CheckinTileModel::visible() const
{
    return services.features().checkin && status.enabled;
}

bool CheckinTileModel::canCheckin() const
{
    // Does not look at `running`; `checkinNow` tests that separately.
    return status.enabled && !status.checkedToday && !status.reason;
}

QString CheckinTileModel::tooltip() const
{
    // The order matters: a reason from the panel wins over the checked-in text, and that over the
    // streak. A streak of 1 or less gives the plain entry text, a streak of 5 the text with "5".
    if (status.reason) {
        return *status.reason;
    }
    if (status.checkedToday) {
        return appLocalizations().checkinChecked();
    }
    if (status.streak <= 1) {
        return appLocalizations().checkinEntry();
    }
    return appLocalizations().checkinStreakDays(QString::number(status.streak));
}

void CheckinTileModel::maybeProbe()
{
    // `probed` stays false while the feature is off, so the features callback can still start the
    // first read later.
    if (probed || !services.features().checkin) {
        return;
    }
    // Set before the launch, so a second call during the wait starts nothing.
    probed = true;
    launch(QStringLiteral("checkin status"), probe());
}

Task<void> CheckinTileModel::probe()
{
    const std::shared_ptr<bool> shown = alive;
    const MineServices s = services;
    boardsdk::CheckinStatus next;
    try {
        co_await s.ensureSdk();
        const std::shared_ptr<boardsdk::UserApi> api = s.sdk().user();
        next = co_await api->getCheckinStatus();
    } catch (...) {
        // The chip hides: a check-in that cannot be read is not offered.
        next = boardsdk::CheckinStatus::neutral();
    }
    // `status` belongs to the model, so the flag is tested before it is written.
    if (!*shown) {
        co_return;
    }
    status = next;
    emit changed();
}

void CheckinTileModel::checkin()
{
    launch(QStringLiteral("checkin"), checkinNow());
}

Task<void> CheckinTileModel::checkinNow()
{
    // With `running` set before the first wait, a second tap during the request ends here.
    if (running || !canCheckin()) {
        co_return;
    }
    const std::shared_ptr<bool> shown = alive;
    const MineServices s = services;
    running = true;
    emit changed();
    try {
        co_await s.ensureSdk();
        const std::shared_ptr<boardsdk::UserApi> api = s.sdk().user();
        const boardsdk::CheckinResult result = co_await api->doCheckin();
        if (!*shown) {
            co_return;
        }
        if (!result.success) {
            // A missing or empty panel message falls back to the general failure text.
            s.notify(MineNotice::error, result.message && !result.message->isEmpty()
                                            ? mineUserText(*result.message)
                                            : appLocalizations().checkinFailed());
            // The refusal may mean the shown status is stale, so it is read again; `running` stays
            // true until that read ends.
            co_await probe();
        } else {
            status.enabled = true;
            status.checkedToday = true;
            // Without a streak in the answer the old one stays: 4 remains 4, while an answer of 5
            // replaces it.
            status.streak = result.streak.value_or(status.streak);
            status.reason.reset();
            s.notify(MineNotice::success, result.traffic ? appLocalizations().checkinSuccess(*result.traffic)
                                                         : appLocalizations().checkinSuccessPlain());
            // The reward shows in the user record; a failure of that reload changes nothing here.
            launch(QStringLiteral("user after checkin"), [s]() -> Task<void> {
                try {
                    co_await s.refreshUserInfo();
                } catch (...) {
                    checkinLogger.info(QStringLiteral("[签到] 签到后刷新用户信息失败"));
                }
            });
        }
    } catch (...) {
        if (*shown) {
            const std::optional<QString> message = minePanelMessage(std::current_exception());
            s.notify(MineNotice::error, message.value_or(appLocalizations().checkinFailed()));
        }
    }
    // Tested again because the read after a refusal is one more wait in which the model can go.
    if (*shown) {
        running = false;
        emit changed();
    }
}

void CheckinTileModel::applicationStateChanged(Qt::ApplicationState state)
{
    // The first read is left to `maybeProbe`, and none starts during a check-in, whose result it
    // could overwrite.
    if (state == Qt::ApplicationActive && probed && !running && services.features().checkin) {
        launch(QStringLiteral("checkin status"), probe());
    }
}

} // namespace vesk::account
