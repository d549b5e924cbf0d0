// A hostile HTML article, cleaned: scripts, handlers and javascript: links gone, text and safe links kept.
import QtQuick
import QtQuick.Controls.Material
import Vesk

ArticlePage {
    id: shot
    // The kit colours follow the picture's theme, as the client's theme sets them.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    implicitWidth: 420
    implicitHeight: 760
    model: ArticlePageModel {
        article: ({ id: 1, category: "使用教程", title: "Windows 客户端使用说明", createdAt: 1765800000, body: "<h2>使用说明</h2><p onclick=\"alert(1)\" class=\"lead\">订阅地址请妥善保管。<script>alert(1)</script></p><ul><li>第一步：下载客户端</li><li>第二步：<a href=\"javascript:alert(1)\">登录</a></li></ul><p><a href=\"https://example.com\" target=\"_blank\">帮助中心</a></p><table border=\"1\"><tr><th>平台</th><th>版本</th></tr><tr><td>Windows</td><td>10+</td></tr></table><iframe src=\"https://evil.example\"></iframe><p style=\"color:#c62828\">红色提示</p>" })
    }
}
