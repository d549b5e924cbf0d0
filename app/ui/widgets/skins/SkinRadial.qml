// A circle filled with a radial gradient from `color` at `strength` (inside `innerStop` of the radius) to fully
// transparent at the rim: the glows, halos and soft round shadows of the skins.
import QtQuick
import QtQuick.Shapes

Shape {
    id: shape
    property real diameter: 100
    property color color: "#29C9F2"
    property real strength: 1
    property real innerStop: 0
    readonly property color inner: Qt.rgba(color.r, color.g, color.b, color.a * strength)

    width: diameter
    height: diameter
    enabled: false

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: shape.diameter / 2
            centerY: shape.diameter / 2
            centerRadius: shape.diameter / 2
            focalX: centerX
            focalY: centerY
            GradientStop { position: 0; color: shape.inner }
            GradientStop { position: Math.max(0, Math.min(0.99, shape.innerStop)); color: shape.inner }
            GradientStop { position: 1; color: Qt.rgba(shape.color.r, shape.color.g, shape.color.b, 0) }
        }
        PathAngleArc {
            centerX: shape.diameter / 2
            centerY: shape.diameter / 2
            radiusX: shape.diameter / 2
            radiusY: shape.diameter / 2
            startAngle: 0
            sweepAngle: 360
        }
    }
}
