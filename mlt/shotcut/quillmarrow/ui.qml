// The filter's panel in Shotcut: the region (also dragged on the player, see vui.qml), the three thresholds
// in percent, each keyframable, the replacement colour, the method, and a configuration file or the saved
// configuration, either of which replaces the settings above.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut
import org.shotcut.qml 1.0 as Shotcut

Shotcut.KeyframableFilter {
    id: root

    property string rectProperty: 'rect'
    property rect filterRect
    // The region at the start, middle and end of the simple fade keyframes, shared with vui.qml.
    property string startRect: '_shotcut:startValue'
    property string middleRect: '_shotcut:middleValue'
    property string endRect: '_shotcut:endValue'
    property var thresholdDefaults: [17, 0, 0]
    property url settingsOpenPath: 'file:///' + settings.openPath

    // FileDialog's onAccepted does not see the context properties; this signal carries the folder out.
    signal fileOpened(string path)

    function sliders() {
        return [redSlider, greenSlider, blueSlider];
    }

    function keyframeButtons() {
        return [redKeyframesButton, greenKeyframesButton, blueKeyframesButton];
    }

    function setRectControls() {
        var position = getPosition();
        var r = filter.getRect(rectProperty, position);
        if (filterRect !== r) {
            filterRect = r;
            rectX.value = filterRect.x.toFixed();
            rectY.value = filterRect.y.toFixed();
            rectW.value = filterRect.width.toFixed();
            rectH.value = filterRect.height.toFixed();
        }
        var enabled = isSimpleKeyframesActive();
        rectX.enabled = rectY.enabled = rectW.enabled = rectH.enabled = enabled;
        regionKeyframesButton.checked = filter.keyframeCount(rectProperty) > 0 && filter.animateIn <= 0 && filter.animateOut <= 0;
    }

    function setThresholdControls() {
        var position = getPosition();
        blockUpdate = true;
        for (var i = 0; i < keyframableParameters.length; ++i) {
            sliders()[i].value = filter.getDouble(keyframableParameters[i], position);
            keyframeButtons()[i].checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(keyframableParameters[i]) > 0;
            sliders()[i].enabled = isSimpleKeyframesActive();
        }
        blockUpdate = false;
    }

    function setFileControls() {
        configFile.url = filter.get('resource');
        if (filter.get('resource') === '') {
            fileLabel.text = qsTr('None: the settings above');
            fileLabelTip.text = qsTr('Click "Open..." to use a preferences file made with the dialog or hyhost config --config FILE.');
        } else {
            fileLabel.text = configFile.fileName;
            fileLabelTip.text = configFile.filePath;
        }
        fileLabel.color = (filter.get('resource') === '' || configFile.exists()) ? activePalette.text : 'red';
        savedCheckBox.checked = filter.getDouble('saved') === 1;
    }

    function setControls() {
        setRectControls();
        setThresholdControls();
        // Showing the colour is no change of it.
        blockUpdate = true;
        colourPicker.value = filter.get('colour');
        blockUpdate = false;
        methodCombo.currentIndex = filter.get('method') === 'all' ? 1 : 0;
        setFileControls();
    }

    // The region's keyframes follow the same rules as the thresholds' (KeyframableFilter.updateFilter).
    function updateRect(position) {
        if (position !== null) {
            filter.blockSignals = true;
            if (position <= 0 && filter.animateIn > 0)
                filter.set(startRect, filterRect);
            else if (position >= filter.duration - 1 && filter.animateOut > 0)
                filter.set(endRect, filterRect);
            else
                filter.set(middleRect, filterRect);
            filter.blockSignals = false;
        }
        if (filter.animateIn > 0 || filter.animateOut > 0) {
            filter.resetProperty(rectProperty);
            regionKeyframesButton.checked = false;
            if (filter.animateIn > 0) {
                filter.set(rectProperty, filter.getRect(startRect), 0);
                filter.set(rectProperty, filter.getRect(middleRect), filter.animateIn - 1);
            }
            if (filter.animateOut > 0) {
                filter.set(rectProperty, filter.getRect(middleRect), filter.duration - filter.animateOut);
                filter.set(rectProperty, filter.getRect(endRect), filter.duration - 1);
            }
        } else if (!regionKeyframesButton.checked) {
            filter.resetProperty(rectProperty);
            filter.set(rectProperty, filter.getRect(middleRect));
        } else if (position !== null) {
            filter.set(rectProperty, filterRect, position);
        }
    }

    function updateSimpleKeyframes() {
        for (var i = 0; i < keyframableParameters.length; ++i)
            updateFilter(keyframableParameters[i], sliders()[i].value, keyframeButtons()[i], null);
        updateRect(null);
    }

    function initializeSimpleRect() {
        filter.blockSignals = true;
        filter.set(middleRect, filter.getRect(rectProperty, filter.animateIn + 1));
        if (filter.animateIn > 0)
            filter.set(startRect, filter.getRect(rectProperty, 0));
        if (filter.animateOut > 0)
            filter.set(endRect, filter.getRect(rectProperty, filter.duration - 1));
        filter.blockSignals = false;
    }

    function rectSpinChanged() {
        updateRect(getPosition());
    }

    keyframableParameters: ['red', 'green', 'blue']
    startValues: [17, 0, 0]
    middleValues: [17, 0, 0]
    endValues: [17, 0, 0]
    width: 420
    height: 330
    onFileOpened: {
        settings.openPath = path;
        fileDialog.folder = 'file:///' + path;
    }
    Component.onCompleted: {
        filter.blockSignals = true;
        var whole = Qt.rect(0, 0, profile.width, profile.height);
        filter.set(startRect, whole);
        filter.set(middleRect, whole);
        filter.set(endRect, whole);
        if (filter.isNew) {
            // The filter's own defaults: the whole frame, red below 17 %, black, any channel.
            filter.set(rectProperty, '0% 0% 100% 100%');
            filter.set('red', thresholdDefaults[0]);
            filter.set('green', thresholdDefaults[1]);
            filter.set('blue', thresholdDefaults[2]);
            filter.set('colour', '#000000');
            filter.set('method', 'any');
            filter.set('resource', '');
            filter.set('saved', 0);
            filter.savePreset(preset.parameters);
        }
        filter.blockSignals = false;
        if (!filter.isNew)
            initializeSimpleRect();
        setControls();
        if (filter.isNew)
            filter.set(rectProperty, filter.getRect(rectProperty));
    }

    SystemPalette {
        id: activePalette

        colorGroup: SystemPalette.Active
    }

    Shotcut.File {
        id: configFile
    }

    FileDialog {
        id: fileDialog

        title: qsTr('Open Configuration File')
        modality: application.dialogModality
        selectMultiple: false
        selectFolder: false
        selectExisting: true
        folder: settingsOpenPath
        nameFilters: [qsTr('All Files (*)')]
        onAccepted: {
            configFile.url = fileDialog.fileUrl;
            root.fileOpened(configFile.path);
            filter.set('resource', configFile.url);
            setFileControls();
        }
    }

    GridLayout {
        columns: 4
        anchors.fill: parent
        anchors.margins: 8

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: [rectProperty, 'red', 'green', 'blue', 'colour', 'method', 'resource', 'saved']
            Layout.columnSpan: 3
            onBeforePresetLoaded: {
                filterRect = Qt.rect(0, 0, 0, 0);
                filter.resetProperty(rectProperty);
                resetSimpleKeyframes();
            }
            onPresetSelected: {
                initializeSimpleKeyframes();
                initializeSimpleRect();
                setControls();
            }
        }

        Label {
            text: qsTr('Position')
            Layout.alignment: Qt.AlignRight
        }

        RowLayout {
            Shotcut.DoubleSpinBox {
                id: rectX

                Layout.minimumWidth: 90
                horizontalAlignment: Qt.AlignRight
                decimals: 0
                stepSize: 1
                from: -1e+09
                to: 1e+09
                onValueModified: {
                    if (filterRect.x !== value) {
                        filterRect.x = value;
                        rectSpinChanged();
                    }
                }
            }

            Label {
                text: ','
                Layout.minimumWidth: 20
                horizontalAlignment: Qt.AlignHCenter
            }

            Shotcut.DoubleSpinBox {
                id: rectY

                Layout.minimumWidth: 90
                horizontalAlignment: Qt.AlignRight
                decimals: 0
                stepSize: 1
                from: -1e+09
                to: 1e+09
                onValueModified: {
                    if (filterRect.y !== value) {
                        filterRect.y = value;
                        rectSpinChanged();
                    }
                }
            }
        }

        Shotcut.UndoButton {
            onClicked: {
                rectX.value = rectY.value = 0;
                filterRect.x = filterRect.y = 0;
                rectSpinChanged();
            }
        }

        Shotcut.KeyframesButton {
            id: regionKeyframesButton

            Layout.rowSpan: 2
            onToggled: {
                if (checked) {
                    filter.blockSignals = true;
                    filter.clearSimpleAnimation(rectProperty);
                    filter.blockSignals = false;
                    filter.set(rectProperty, filterRect, getPosition());
                } else {
                    filter.blockSignals = true;
                    filter.resetProperty(rectProperty);
                    filter.blockSignals = false;
                    filter.set(rectProperty, filterRect);
                }
                checked = filter.keyframeCount(rectProperty) > 0 && filter.animateIn <= 0 && filter.animateOut <= 0;
            }
        }

        Label {
            text: qsTr('Size')
            Layout.alignment: Qt.AlignRight
        }

        RowLayout {
            Shotcut.DoubleSpinBox {
                id: rectW

                Layout.minimumWidth: 90
                horizontalAlignment: Qt.AlignRight
                decimals: 0
                stepSize: 1
                from: 0
                to: 1e+09
                onValueModified: {
                    if (filterRect.width !== value) {
                        filterRect.width = value;
                        rectSpinChanged();
                    }
                }
            }

            Label {
                text: 'x'
                Layout.minimumWidth: 20
                horizontalAlignment: Qt.AlignHCenter
            }

            Shotcut.DoubleSpinBox {
                id: rectH

                Layout.minimumWidth: 90
                horizontalAlignment: Qt.AlignRight
                decimals: 0
                stepSize: 1
                from: 0
                to: 1e+09
                onValueModified: {
                    if (filterRect.height !== value) {
                        filterRect.height = value;
                        rectSpinChanged();
                    }
                }
            }
        }

        Shotcut.UndoButton {
            onClicked: {
                rectW.value = profile.width;
                rectH.value = profile.height;
                filterRect.width = profile.width;
                filterRect.height = profile.height;
                rectSpinChanged();
            }
        }

        Label {
            text: qsTr('Red threshold')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: redSlider

            minimumValue: 0
            maximumValue: 100
            stepSize: 1
            decimals: 0
            suffix: ' %'
            onValueChanged: updateFilter('red', value, redKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: redSlider.value = thresholdDefaults[0]
        }

        Shotcut.KeyframesButton {
            id: redKeyframesButton

            onToggled: {
                redSlider.enabled = true;
                toggleKeyframes(checked, 'red', redSlider.value);
            }
        }

        Label {
            text: qsTr('Green threshold')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: greenSlider

            minimumValue: 0
            maximumValue: 100
            stepSize: 1
            decimals: 0
            suffix: ' %'
            onValueChanged: updateFilter('green', value, greenKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: greenSlider.value = thresholdDefaults[1]
        }

        Shotcut.KeyframesButton {
            id: greenKeyframesButton

            onToggled: {
                greenSlider.enabled = true;
                toggleKeyframes(checked, 'green', greenSlider.value);
            }
        }

        Label {
            text: qsTr('Blue threshold')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: blueSlider

            minimumValue: 0
            maximumValue: 100
            stepSize: 1
            decimals: 0
            suffix: ' %'
            onValueChanged: updateFilter('blue', value, blueKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: blueSlider.value = thresholdDefaults[2]
        }

        Shotcut.KeyframesButton {
            id: blueKeyframesButton

            onToggled: {
                blueSlider.enabled = true;
                toggleKeyframes(checked, 'blue', blueSlider.value);
            }
        }

        Label {
            text: qsTr('Colour')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ColorPicker {
            id: colourPicker

            property bool isReady: false

            Component.onCompleted: isReady = true
            onValueChanged: {
                if (isReady && !blockUpdate) {
                    filter.set('colour', value);
                    filter.set('disable', 0);
                }
            }
            onPickStarted: filter.set('disable', 1)
            onPickCancelled: filter.set('disable', 0)
        }

        Shotcut.UndoButton {
            onClicked: colourPicker.value = '#000000'
        }

        Item {
            width: 1
        }

        Label {
            text: qsTr('Replace when')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: methodCombo

            property var values: ['any', 'all']

            implicitWidth: 220
            model: [qsTr('Any channel is below'), qsTr('All channels are below')]
            onActivated: filter.set('method', values[currentIndex])
        }

        Shotcut.UndoButton {
            onClicked: {
                methodCombo.currentIndex = 0;
                filter.set('method', 'any');
            }
        }

        Item {
            width: 1
        }

        Label {
            text: qsTr('Configuration file')
            Layout.alignment: Qt.AlignRight
        }

        RowLayout {
            Shotcut.Button {
                id: openButton

                text: qsTr('Open...')
                onClicked: fileDialog.open()
            }

            Label {
                id: fileLabel

                Layout.fillWidth: true
                elide: Text.ElideMiddle

                Shotcut.HoverTip {
                    id: fileLabelTip
                }
            }
        }

        Shotcut.UndoButton {
            onClicked: {
                filter.set('resource', '');
                setFileControls();
            }
        }

        Item {
            width: 1
        }

        Item {
            width: 1
        }

        CheckBox {
            id: savedCheckBox

            text: qsTr('Use the saved configuration')
            Layout.columnSpan: 3
            onClicked: filter.set('saved', checked ? 1 : 0)

            Shotcut.HoverTip {
                text: qsTr('The configuration saved with the dialog\'s OK or hyhost config.')
            }
        }

        Label {
            text: qsTr('A configuration file or the saved configuration replaces the settings above.')
            wrapMode: Text.WordWrap
            Layout.columnSpan: 4
            Layout.fillWidth: true
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setRectControls();
            setThresholdControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged(name) {
            setRectControls();
            setThresholdControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setRectControls();
            setThresholdControls();
        }

        target: producer
    }
}
