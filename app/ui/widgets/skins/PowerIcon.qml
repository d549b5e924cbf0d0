// The power symbol of the connect buttons, drawn so that it needs no icon font.
import QtQuick

Canvas {
    id: icon
    property real size: 24
    property color color: "white"

    width: size
    height: size
    onColorChanged: requestPaint()
    onSizeChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const c = size / 2
        const stroke = Math.max(1.5, size * 0.1)
        ctx.strokeStyle = color
        ctx.lineWidth = stroke
        ctx.lineCap = "round"
        ctx.beginPath()
        ctx.arc(c, c * 1.08, size * 0.36, -Math.PI / 2 + 0.7, 1.5 * Math.PI - 0.7, false)
        ctx.stroke()
        ctx.beginPath()
        ctx.moveTo(c, size * 0.1)
        ctx.lineTo(c, c)
        ctx.stroke()
    }
}
