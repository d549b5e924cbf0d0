// The automatic notice popup over an HTML notice: cleaned (script, handlers and the iframe gone), styled, with the
// two popup choices and the confirm button.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 420
    implicitHeight: 820
    color: shot.Material.theme === Material.Dark ? "#0B1120" : "#F4F7FE"
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    Component.onCompleted: Qt.callLater(() => dialog.open())
    NoticeDetailDialog {
        id: dialog
        parent: Overlay.overlay
        model: NoticeDialogModel {
            showFooter: true
            notices: [{ id: 9, title: "系统维护通知 / Maintenance", updatedAt: 1769900000,
                        content: "<h2>维护时间</h2><p onclick=\"alert(1)\">2026-02-01 <strong>02:00–04:00</strong>（北京时间）。<script>alert(1)</script></p><ul><li>部分节点短暂不可用</li><li>Some nodes may be briefly unavailable</li></ul><blockquote>维护期间请勿更新订阅。</blockquote><p>代码示例：<code>clash -d .</code></p><hr><p><a href=\"https://example.com/status\">状态页 / Status page</a> <a href=\"javascript:alert(2)\">bad</a></p><iframe src=\"https://evil.example\"></iframe>" }]
        }
    }
}
