import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Ostrel

// Shows a received attachment. A picture opens in a dialog 16 pixels inside the window, with
// close, its name and share, zoomable (wheel, pinch, buttons, double click) and pannable. Any other
// file opens a small dialog with its name and size, Save as… and Open; Open hands the file to the
// system's default application only when its type cannot run as a program, otherwise a warning
// stands in its place and Save as… remains.
Item {
    id: viewer
    // What the page shows in its message bar: text, whether it stays until dismissed, and a
    // written file that the bar's Share action can share ("" for none).
    signal message(string text, bool persistent, string sharePath)

    readonly property alias pictureDialog: pictureDialog
    readonly property alias fileDialog: fileDialog
    readonly property alias saveDialog: saveDialog

    property var _bytes: null
    property string _name
    readonly property string _shownName: AttachmentFiles.shownName(_name)
    property string _mimeType
    property double _length: 0
    property bool _decrypting: false
    property string _error
    // Save as… was asked for a file still being decrypted: the save dialog opens when it is ready.
    property bool _saveWhenReady: false

    // Shows or offers the file (bytes already decrypted).
    function viewOrOpenFile(bytes, name, mimeType) {
        _bytes = bytes
        _name = name
        _mimeType = mimeType
        _length = bytes ? bytes.byteLength : 0
        _decrypting = false
        _error = ""
        if (AttachmentFiles.isPicture(mimeType) && pictureView.valid) {
            pictureDialog.open()
            return
        }
        fileDialog.open()
    }
    // Opens the file dialog while the file is still being decrypted; finish with
    // fileReady(bytes) or fileFailed(error).
    function offerFile(name, mimeType, length) {
        _bytes = null
        _name = name
        _mimeType = mimeType
        _length = length
        _decrypting = true
        _error = ""
        fileDialog.open()
    }
    // Save as… straight away (the message menu): the same save dialog and checks as the file dialog's.
    function saveFile(bytes, name, mimeType) {
        _bytes = bytes
        _name = name
        _mimeType = mimeType
        _length = bytes ? bytes.byteLength : 0
        _decrypting = false
        _error = ""
        _saveWhenReady = false
        _saveAs()
    }
    // The same for a file still to be decrypted; finish with fileReady(bytes) or fileFailed(error).
    function saveWhenDecrypted(name, mimeType, length) {
        _bytes = null
        _name = name
        _mimeType = mimeType
        _length = length
        _decrypting = true
        _error = ""
        _saveWhenReady = true
    }
    function fileReady(bytes) {
        _bytes = bytes
        _length = bytes ? bytes.byteLength : 0
        _decrypting = false
        if (_saveWhenReady) {
            _saveWhenReady = false
            _saveAs()
            return
        }
        if (AttachmentFiles.isPicture(_mimeType) && pictureView.valid) {
            fileDialog.close()
            pictureDialog.open()
        }
    }
    function fileFailed(error) {
        _decrypting = false
        _error = error
        if (_saveWhenReady) {
            _saveWhenReady = false
            viewer.message(I18n.tr("attachment_open_error") + error, false, "")
        }
    }

    function _open() {
        const result = AttachmentFiles.openFile(_bytes, _name, _mimeType)
        if (result.dangerous)
            return // the dialog already shows the warning instead of Open
        fileDialog.close()
        if (result.ok)
            return
        if (result.path.length > 0)
            viewer.message(I18n.tr("attachment_open_failed") + result.error, true, result.path)
        else
            viewer.message(I18n.tr("attachment_open_error") + result.error, false, "")
    }
    function _share() {
        const result = AttachmentFiles.shareFile(_bytes, _name, _mimeType)
        if (result.ok)
            Notices.showShort(Share.copiedText())
        else
            viewer.message(I18n.tr("attachment_open_error") + result.error, false, "")
    }
    function _saveAs() {
        if (!FileDialogSupport.open(saveDialog, fileDialog.contentItem, FileDialogSupport.SaveReceived,
                                    AttachmentFiles.plainFileName(_name)))
            viewer.message(I18n.tr("file_dialog_unavailable"), false, "")
    }
    function _saveTo(url) {
        const error = AttachmentFiles.saveAs(_bytes, url)
        if (error.length > 0) {
            viewer.message(I18n.tr("attachment_save_failed") + error, false, "")
            return
        }
        fileDialog.close()
        Notices.show(I18n.tr("attachment_saved") + decodeURIComponent(url.toString().replace(/^file:\/\//, "")))
    }

    // ---- the picture
    // A dialog for its title: the name a screen reader gives it (its own bar shows the name).
    Dialog {
        id: pictureDialog
        objectName: "pictureDialog"
        title: UiFormat.isolated(viewer._shownName)
        header: null
        footer: null
        parent: Overlay.overlay
        x: 16
        y: 16
        width: parent ? parent.width - 32 : 400
        height: parent ? parent.height - 32 : 300
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onOpened: {
            pictureView.fit()
            flick.forceActiveFocus()
        }
        background: DialogSurface {}
        Overlay.modal: DialogScrim {}

        // Ids inside keep the content from being deferred, as qmllint notes. That is meant: an
        // alias or bindings outside reach those ids, so the content is made with the control.
        contentItem: ColumnLayout { // qmllint disable deferred-property-id
            spacing: 0
            Accessible.role: Accessible.Dialog
            Accessible.name: UiFormat.isolated(viewer._shownName)
            Keys.onEscapePressed: pictureDialog.close()

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                spacing: 4
                IconButton {
                    objectName: "pictureClose"
                    glyph: ChatTheme.close
                    label: I18n.tr("attachment_close")
                    onClicked: pictureDialog.close()
                }
                Label {
                    objectName: "pictureTitle"
                    Layout.fillWidth: true
                    text: viewer._shownName
                    textFormat: Text.PlainText
                    color: AppTheme.text
                    font.pixelSize: AppTheme.appBarTitleSize
                    font.weight: Font.DemiBold
                    elide: Text.ElideMiddle
                }
                IconButton {
                    glyph: ChatTheme.zoomOut
                    label: "−"
                    Accessible.name: I18n.tr("zoom_out")
                    onClicked: pictureView.zoomBy(1 / 1.25)
                }
                IconButton {
                    glyph: ChatTheme.fitScreen
                    label: "1:1"
                    Accessible.name: I18n.tr("zoom_fit")
                    onClicked: pictureView.fit()
                }
                IconButton {
                    glyph: ChatTheme.zoomIn
                    label: "+"
                    Accessible.name: I18n.tr("zoom_in")
                    onClicked: pictureView.zoomBy(1.25)
                }
                IconButton {
                    objectName: "pictureShare"
                    glyph: ChatTheme.share
                    label: I18n.tr("attachment_share")
                    onClicked: viewer._share()
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }

            Flickable {
                id: flick
                objectName: "pictureFlick"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 12
                clip: true
                contentWidth: Math.max(width, pictureView.width)
                contentHeight: Math.max(height, pictureView.height)
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                ScrollBar.horizontal: ScrollBar {}
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) { pictureView.zoomBy(1.25); event.accepted = true }
                    else if (event.key === Qt.Key_Minus) { pictureView.zoomBy(1 / 1.25); event.accepted = true }
                    else if (event.key === Qt.Key_0) { pictureView.fit(); event.accepted = true }
                }

                AttachmentPicture {
                    id: pictureView
                    objectName: "pictureView"
                    // 1 = the whole picture fits the view, never larger than its own pixels.
                    property real zoom: 1
                    readonly property real fitScale: valid
                        ? Math.min(1 / Screen.devicePixelRatio, flick.width / sourceWidth, flick.height / sourceHeight) : 1
                    x: Math.max(0, (flick.width - width) / 2)
                    y: Math.max(0, (flick.height - height) / 2)
                    width: valid ? sourceWidth * fitScale * zoom : 0
                    height: valid ? sourceHeight * fitScale * zoom : 0
                    data: viewer._bytes && AttachmentFiles.isPicture(viewer._mimeType) ? viewer._bytes : ""
                    fillMode: AttachmentPicture.Fit

                    function fit() { zoom = 1; flick.contentX = 0; flick.contentY = 0 }
                    // Zooms about the view's centre, between the fitted size and 8 times it.
                    function zoomBy(factor) {
                        const next = Math.max(1, Math.min(8, zoom * factor))
                        const cx = (flick.contentX + flick.width / 2) / Math.max(1, flick.contentWidth)
                        const cy = (flick.contentY + flick.height / 2) / Math.max(1, flick.contentHeight)
                        zoom = next
                        flick.contentX = Math.max(0, cx * flick.contentWidth - flick.width / 2)
                        flick.contentY = Math.max(0, cy * flick.contentHeight - flick.height / 2)
                    }
                }
                WheelHandler {
                    acceptedModifiers: Qt.NoModifier | Qt.ControlModifier
                    onWheel: event => pictureView.zoomBy(event.angleDelta.y > 0 ? 1.15 : 1 / 1.15)
                }
                PinchHandler {
                    target: null
                    property real startZoom: 1
                    onActiveChanged: if (active) startZoom = pictureView.zoom
                    onActiveScaleChanged: pictureView.zoom = Math.max(1, Math.min(8, startZoom * activeScale))
                }
                TapHandler {
                    onDoubleTapped: pictureView.zoom > 1 ? pictureView.fit() : pictureView.zoomBy(2)
                }
            }
        }
    }

    // ---- any other file
    Dialog {
        id: fileDialog
        objectName: "fileDialog"
        readonly property bool dangerous: AttachmentFiles.isDangerous(viewer._name)
        title: UiFormat.isolated(viewer._shownName)
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(440, parent ? parent.width - 32 : 440)
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 24
        topPadding: 20
        bottomPadding: 16
        header: null
        footer: null
        background: DialogSurface {}
        Overlay.modal: DialogScrim {}

        // Ids inside keep the content from being deferred, as qmllint notes. That is meant: an
        // alias or bindings outside reach those ids, so the content is made with the control.
        contentItem: ColumnLayout { // qmllint disable deferred-property-id
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: UiFormat.isolated(viewer._shownName)
            Keys.onEscapePressed: fileDialog.close()
            Keys.onReturnPressed: event => { viewer._defaultAction(); event.accepted = true }
            Keys.onEnterPressed: event => { viewer._defaultAction(); event.accepted = true }

            RowLayout {
                spacing: 12
                MaterialIcon {
                    glyph: ChatTheme.file
                    size: 36
                    color: AppTheme.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "fileDialogName"
                        Layout.fillWidth: true
                        text: viewer._shownName
                        textFormat: Text.PlainText
                        color: AppTheme.text
                        font.pixelSize: AppTheme.bodySize + 2
                        font.bold: true
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 3
                        elide: Text.ElideMiddle
                    }
                    Label {
                        objectName: "fileDialogSize"
                        text: AttachmentFiles.sizeText(viewer._length)
                        color: AppTheme.textSecondary
                        font.pixelSize: AppTheme.smallSize
                    }
                }
            }
            // A file that would run as a program: no Open, a warning in its place.
            Rectangle {
                objectName: "dangerWarning"
                Layout.fillWidth: true
                visible: fileDialog.dangerous
                implicitHeight: warningRow.implicitHeight + 20
                radius: 10
                color: AppTheme.warningFill
                RowLayout {
                    id: warningRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    MaterialIcon {
                        Layout.alignment: Qt.AlignTop
                        glyph: ChatTheme.warningIcon
                        size: 20
                        color: AppTheme.warning
                    }
                    Label {
                        Layout.fillWidth: true
                        text: I18n.tr("attachment_dangerous")
                        color: AppTheme.text
                        font.pixelSize: AppTheme.smallSize + 1
                        wrapMode: Text.Wrap
                    }
                }
            }
            RowLayout {
                visible: viewer._decrypting
                spacing: 8
                BusyIndicator { running: viewer._decrypting; implicitWidth: 24; implicitHeight: 24 }
                Label { text: I18n.tr("decrypting"); color: AppTheme.textSecondary }
            }
            Label {
                objectName: "fileDialogError"
                Layout.fillWidth: true
                visible: viewer._error.length > 0
                text: I18n.tr("attachment_open_error") + viewer._error
                textFormat: Text.PlainText
                color: AppTheme.errorText
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "fileCloseButton"
                    text: I18n.tr("attachment_close")
                    flat: true
                    font.capitalization: Font.MixedCase
                    Material.foreground: AppTheme.primary
                    onClicked: fileDialog.close()
                }
                Button {
                    id: saveAsButton
                    objectName: "saveAsButton"
                    text: I18n.tr("attachment_save_as")
                    flat: !fileDialog.dangerous
                    highlighted: fileDialog.dangerous
                    enabled: viewer._bytes !== null
                    Material.accent: AppTheme.buttonFill
                    Material.foreground: AppTheme.primary
                    contentItem: ButtonText { button: saveAsButton; filled: fileDialog.dangerous }
                    onClicked: viewer._saveAs()
                }
                Button {
                    id: openButton
                    objectName: "openButton"
                    visible: !fileDialog.dangerous
                    text: I18n.tr("attachment_open")
                    highlighted: true
                    enabled: viewer._bytes !== null
                    Material.accent: AppTheme.buttonFill
                    contentItem: ButtonText { button: openButton; filled: true }
                    onClicked: viewer._open()
                }
            }
        }
    }

    // A button's label: white on the filled buttons in both themes.
    component ButtonText: Label {
        property Button button
        property bool filled: false
        text: button.text
        font.pixelSize: button.font.pixelSize
        font.weight: Font.Medium
        // As written, like the buttons of every other dialog.
        font.capitalization: Font.MixedCase
        color: filled ? AppTheme.buttonText : AppTheme.primary
        opacity: button.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    function _defaultAction() {
        if (_bytes === null)
            return
        if (fileDialog.dangerous)
            _saveAs()
        else
            _open()
    }

    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        title: I18n.tr("attachment_save_as")
        fileMode: FileDialog.SaveFile
        acceptLabel: I18n.tr("save")
        onAccepted: {
            FileDialogSupport.remember(FileDialogSupport.SaveReceived, selectedFile)
            viewer._saveTo(selectedFile)
        }
    }
}
