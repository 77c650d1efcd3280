// Shotcut's description of the native MLT filter quillmarrow: its name and search words in the filter list,
// its panel (ui.qml), its rectangle on the player (vui.qml) and what can be keyframed.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    objectName: 'quillmarrow'
    name: qsTr('Quillmarrow')
    keywords: qsTr('threshold replace colour color dark region rectangle keying', 'search keywords for the Quillmarrow video filter') + ' quillmarrow'
    mlt_service: 'quillmarrow'
    qml: 'ui.qml'
    vui: 'vui.qml'
    icon: 'icon.png'

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['rect', 'red', 'green', 'blue']
        parameters: [
            Parameter {
                name: qsTr('Region')
                property: 'rect'
                isRectangle: true
            },
            Parameter {
                name: qsTr('Red threshold')
                property: 'red'
                isCurve: true
                minimum: 0
                maximum: 100
            },
            Parameter {
                name: qsTr('Green threshold')
                property: 'green'
                isCurve: true
                minimum: 0
                maximum: 100
            },
            Parameter {
                name: qsTr('Blue threshold')
                property: 'blue'
                isCurve: true
                minimum: 0
                maximum: 100
            }
        ]
    }
}
