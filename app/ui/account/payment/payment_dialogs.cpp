/*
 * Shows the payment dialogs, opens checkout results and draws QR codes. Each dialog function
 * builds a model, passes a raw pointer to it to the dialog service, and keeps ownership in its
 * coroutine until the dialog answers. The launcher sorts a checkout result into paid, QR code, web
 * page or unusable, and acts through hooks whose empty entries get defaults. One process-wide slot
 * holds those hooks and the open QR dialog, so that a payment confirmed elsewhere can close it.
 */
#include "ui/account/payment/payment_dialogs.h"

#include "account/common/board_notification.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "common/external_links.h"
#include "log/file_logger.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QVariantMap>

#include <qrencode.h>

namespace vesk::account {
namespace {

const FileLogger launcherLogger(QStringLiteral("payment_result_launcher"));

struct LauncherSlot {
    PaymentLauncherPorts ports;
    // A QPointer turns null when the dialog object is destroyed, so the slot never holds a
    // dangling pointer.
    QPointer<QObject> qrDialog;
};

LauncherSlot &launcherSlot()
{
    static LauncherSlot slot;
    return slot;
}

// The model belongs to this coroutine's frame, so it stays alive for as long as the dialog is
// awaited.
Task<void> showQrDialog(QString data)
{
    auto model = std::make_unique<QrPayDialogModel>(data);
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    // The dialog object is remembered as it opens, so that the waiting overlay's success can close it.
    const QMetaObject::Connection remember =
        QObject::connect(&DialogService::instance(), &DialogService::dialogOpened,
                         [](QObject *dialog) { launcherSlot().qrDialog = dialog; });
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/payment/QrPayDialog.qml")), properties, true);
    // Disconnected right after the request, so that a dialog opened later is not taken for the QR
    // dialog.
    QObject::disconnect(remember);
    const QPointer<QObject> mine = launcherSlot().qrDialog;
    (void)co_await showing;
    // Another QR dialog may have taken the slot during the wait; clearing it then would leave that
    // one impossible to close from closeQrDialog.
    if (launcherSlot().qrDialog == mine) {
        launcherSlot().qrDialog = nullptr;
    }
}

PaymentLauncherPorts launcherPorts()
{
    PaymentLauncherPorts ports = launcherSlot().ports;
    // Filled before openUrl, whose default captures this hook for its own fallback.
    if (!ports.copyText) {
        ports.copyText = [](const QString &text) {
            if (QClipboard *clipboard = QGuiApplication::clipboard()) {
                clipboard->setText(text);
            }
        };
    }
    if (!ports.openUrl) {
        // The desktop answers after the request: a page no browser opened is copied and the user told, as for a
        // refusal, while the caller goes on waiting for the payment.
        ports.openUrl = [copy = ports.copyText](const QUrl &url) {
            // The address and the copy hook are passed as arguments and not captured: the lambda
            // object is gone once this statement ends, while a coroutine's parameters live on in
            // its frame.
            launch(QStringLiteral("payment page"),
                   [](QUrl target, std::function<void(const QString &)> copy) -> Task<void> {
                       Task<std::optional<QString>> opening = openOutside(target);
                       const std::optional<QString> failure = co_await opening;
                       if (!failure) {
                           co_return;
                       }
                       launcherLogger.warning(QStringLiteral("[PaymentLauncher] 浏览器没有打开支付页面: ") + *failure);
                       try {
                           copy(target.toString());
                       } catch (...) {
                           // The notice below still tells the user what to do; the copy is a convenience.
                       }
                       BoardNotification::showInfo(appLocalizations().paymentLinkCopied());
                   }(url, copy));
            // Reports success before the desktop has answered, so launch does not run its own
            // copy-and-notify fallback; a later failure is handled in the coroutine above.
            return true;
        };
    }
    if (!ports.showQr) {
        ports.showQr = [](const QString &data) { launch(QStringLiteral("payment QR dialog"), showQrDialog(data)); };
    }
    if (!ports.closeQr) {
        ports.closeQr = [] {
            const QPointer<QObject> dialog = launcherSlot().qrDialog;
            // The slot is emptied before closing, so a second call finds nothing to close. When
            // the waiting showQrDialog resumes, it no longer finds its dialog there and leaves the
            // slot alone.
            launcherSlot().qrDialog = nullptr;
            if (dialog) {
                // Called by name because the dialog is known here only as a QObject.
                QMetaObject::invokeMethod(dialog, "close");
            }
        };
    }
    return ports;
}

} // namespace

// ---- selector ----

PaymentMethodSelectorModel::PaymentMethodSelectorModel(QList<DomainPaymentMethod> methods, double amount,
                                                       QObject *parent)
    : QObject(parent), methods(std::move(methods)), amount(amount)
{
}

QVariantList PaymentMethodSelectorModel::rows() const
{
    const AppLocalizations &l10n = appLocalizations();
    QVariantList out;
    for (int i = 0; i < methods.size(); ++i) {
        const DomainPaymentMethod &method = methods[i];
        // The range line is filled only for a method that refuses this amount and has a range to
        // show; otherwise it is empty.
        const bool accepts = acceptsAmount(method, amount);
        const std::optional<QString> range = amountRange(method);
        out.append(QVariantMap{
            {QStringLiteral("name"), method.name},
            {QStringLiteral("iconUrl"), method.iconUrl.value_or(QString())},
            {QStringLiteral("feeLine"), feeLine(method, l10n, amount).value_or(QString())},
            {QStringLiteral("rangeLine"), !accepts && range ? l10n.paymentMethodAmountRange(*range) : QString()},
            {QStringLiteral("accepts"), accepts},
            {QStringLiteral("selected"), i == selected},
        });
    }
    return out;
}

// True for an empty list as well, since no method in it accepts.
bool PaymentMethodSelectorModel::noneAccepts() const
{
    return std::none_of(methods.begin(), methods.end(),
                        [this](const DomainPaymentMethod &m) { return acceptsAmount(m, amount); });
}

bool PaymentMethodSelectorModel::canConfirm() const
{
    // The bounds are checked before indexing, so a selection outside the list simply cannot be
    // confirmed.
    return selected >= 0 && selected < methods.size() && acceptsAmount(methods[selected], amount);
}

void PaymentMethodSelectorModel::select(int index)
{
    // Bad rows, methods that refuse the amount and the row already selected are ignored without a
    // signal.
    if (index < 0 || index >= methods.size() || !acceptsAmount(methods[index], amount) || index == selected) {
        return;
    }
    selected = index;
    emit changed();
}

std::optional<DomainPaymentMethod> PaymentMethodSelectorModel::selectedMethod() const
{
    if (!canConfirm()) {
        return std::nullopt;
    }
    return methods[selected];
}

Task<std::optional<DomainPaymentMethod>> PaymentMethodSelectorDialog::show(QList<DomainPaymentMethod> methods,
                                                                           double amount)
{
    auto model = std::make_unique<PaymentMethodSelectorModel>(std::move(methods), amount);
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/payment/PaymentMethodSelectorDialog.qml")), properties, true);
    const std::optional<QVariant> answer = co_await showing;
    // No answer and a false answer both count as cancelled. A true answer can still give no
    // method, as selectedMethod checks the selection again.
    if (!answer || !answer->toBool()) {
        co_return std::nullopt;
    }
    co_return model->selectedMethod();
}

// ---- launcher ----

PaymentResultKind PaymentResultLauncher::classify(int type, const QVariant &data)
{
    // Tested before the data, so a paid result counts as done whatever it carries.
    if (type == -1) {
        return PaymentResultKind::done;
    }
    // With the text "abc", type 0 gives a QR code and type 1 a redirect; with an empty text or a
    // value that is not a string, both are invalid.
    if (data.typeId() == QMetaType::QString && !data.toString().isEmpty()) {
        return type == 0 ? PaymentResultKind::qrCode : PaymentResultKind::redirect;
    }
    return PaymentResultKind::invalid;
}

// True means the result was dealt with, even if the link was only copied. False means there was
// nothing usable or the address was refused.
bool PaymentResultLauncher::launch(int type, const QVariant &data)
{
    const PaymentResultKind kind = classify(type, data);
    const PaymentLauncherPorts ports = launcherPorts();
    switch (kind) {
    case PaymentResultKind::done:
        launcherLogger.info(QStringLiteral("[PaymentLauncher] type=%1, 已支付").arg(type));
        return true;
    case PaymentResultKind::invalid:
        launcherLogger.warning(QStringLiteral("[PaymentLauncher] type=%1, 无可用数据").arg(type));
        return false;
    case PaymentResultKind::qrCode:
        // The QR content is a payment credential: only its length is logged.
        launcherLogger.info(
            QStringLiteral("[PaymentLauncher] type=%1, 二维码, 长度=%2").arg(type).arg(data.toString().size()));
        ports.showQr(data.toString());
        return true;
    case PaymentResultKind::redirect:
        break;
    }
    // Trimmed first so that the guard, the parser and the copy all use the same text. A text of
    // spaces alone is classified as a redirect but reaches the guard empty.
    const QString text = data.toString().trimmed();
    if (!PaymentUrlGuard::isSafe(text)) {
        launcherLogger.warning(
            QStringLiteral("[PaymentLauncher] type=%1, 拒绝打开非 https 地址, 长度=%2").arg(type).arg(text.size()));
        return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    // As with the QR code, only lengths are logged, never the address or its host.
    launcherLogger.info(QStringLiteral("[PaymentLauncher] type=%1, 支付页面, 主机长度=%2, 长度=%3")
                            .arg(type)
                            .arg(url.host().size())
                            .arg(text.size()));
    bool opened = false;
    try {
        opened = ports.openUrl(url);
    } catch (...) {
        // An exception from the hook counts as a refusal, so the user still gets the link below.
        opened = false;
    }
    if (!opened) {
        try {
            ports.copyText(text);
        } catch (...) {
            // The notice below still tells the user what to do; the copy is a convenience.
        }
        BoardNotification::showInfo(appLocalizations().paymentLinkCopied());
    }
    return true;
}

void PaymentResultLauncher::closeQrDialog()
{
    launcherPorts().closeQr();
}

bool PaymentResultLauncher::openInBrowser(const QUrl &url)
{
    return launcherPorts().openUrl(url);
}

// Unlike openInBrowser, this waits for the desktop's answer and returns it. It neither copies the
// link nor notifies the user; that is left to the caller.
Task<bool> PaymentResultLauncher::openInBrowserChecked(QUrl url)
{
    // A browser installed by a test answers at once.
    if (const auto installed = launcherSlot().ports.openUrl) {
        co_return installed(url);
    }
    Task<std::optional<QString>> opening = openOutside(url);
    const std::optional<QString> failure = co_await opening;
    if (failure) {
        launcherLogger.warning(QStringLiteral("[PaymentLauncher] 浏览器没有打开支付页面: ") + *failure);
    }
    co_return !failure;
}

void PaymentResultLauncher::setPorts(PaymentLauncherPorts ports)
{
    // Replaces the whole set, so hooks left empty go back to their defaults. Hooks are looked up
    // on each call, so the change applies from the next one.
    launcherSlot().ports = std::move(ports);
}

void QrPayDialogModel::copyLink()
{
    launcherPorts().copyText(text);
    BoardNotification::showSuccess(appLocalizations().copiedToClipboard());
}

// ---- QR code ----

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Modules are plain squares, and smoothing would blur their edges.
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == content) {
        return;
    }
    content = text;
    // Encoded once per change of text, so that repaints only draw the stored matrix.
    modules = encode(text);
    emit textChanged();
    update();
}

// Gives a square matrix, true for dark modules. Empty text or a failed encoding gives an empty
// matrix, which paint shows as a plain white area.
std::vector<std::vector<bool>> QrCodeItem::encode(const QString &text)
{
    std::vector<std::vector<bool>> out;
    if (text.isEmpty()) {
        return out;
    }
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick a size that fits the text. It returns null when it cannot
    // encode, for instance when the text is too long.
    QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code) {
        return out;
    }
    const int width = code->width;
    out.assign(width, std::vector<bool>(width, false));
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the lowest bit of each byte tells dark from light; the others carry the
            // module's role. Bytes run row by row: with width 21, x 3 and y 2 is byte 45.
            out[y][x] = (code->data[y * width + x] & 1) != 0;
        }
    }
    // The library allocated the code, so it is released with the library's own call once the
    // modules are copied out.
    QRcode_free(code);
    return out;
}

void QrCodeItem::paint(QPainter *painter)
{
    const QRectF area = boundingRect();
    painter->fillRect(area, Qt::white);
    if (modules.empty()) {
        return;
    }
    const int count = static_cast<int>(modules.size());
    const int quiet = 2;
    const double side = std::min(area.width(), area.height());
    // The white margin of two modules on each side counts towards the size. For 21 modules in an
    // area 250 wide and 300 high at the origin, side is 250 and cell is 250 / 25 = 10, so left is
    // 20 and top is 25 + 20 = 45.
    const double cell = side / (count + 2 * quiet);
    const double left = area.left() + (area.width() - side) / 2 + quiet * cell;
    const double top = area.top() + (area.height() - side) / 2 + quiet * cell;
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int y = 0; y < count; ++y) {
        for (int x = 0; x < count; ++x) {
            if (modules[y][x]) {
                // The extra half unit makes neighbouring squares overlap, hiding hairline gaps
                // when the cell size is not a whole number.
                painter->drawRect(QRectF(left + x * cell, top + y * cell, cell + 0.5, cell + 0.5));
            }
        }
    }
}

// ---- recent pending order ----

RecentPendingOrderDialogModel::RecentPendingOrderDialogModel(const QList<DomainOrder> &orders, const QDateTime &now,
                                                             QObject *parent)
    : QObject(parent)
{
    const AppLocalizations &l10n = appLocalizations();
    // The text is built once from the time passed in, so the minutes do not advance while the
    // dialog is open.
    const RecentPendingOrderText t = recentPendingOrderText(orders, now, l10n);
    body = l10n.recentPendingOrderKindLine(t.kind) + QStringLiteral("\n\n") +
           l10n.recentPendingOrderBody(QString::number(t.minutes), t.amount);
}

Task<bool> showRecentPendingOrderDialog(QList<DomainOrder> orders)
{
    auto model = std::make_unique<RecentPendingOrderDialogModel>(orders, Clock::instance().now());
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/payment/RecentPendingOrderDialog.qml")), properties, false);
    const std::optional<QVariant> answer = co_await showing;
    // A dialog closed without an answer counts as false.
    co_return answer && answer->toBool();
}

} // namespace vesk::account
